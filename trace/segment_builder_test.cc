#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "driver/conversion_store.h"
#include "trace/trace.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class SegmentBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_conversion_store(); }

  static ConversionStore& store() { return conversion_store; }
  static const TraceSegment& segment(int index) { return conversion_store.segments[index]; }
};

// Every word of an FFT row a noise word at -100 dBc/Hz.
std::vector<int16_t> noise_row(int words) { return std::vector<int16_t>(words, -20001); }

TEST_F(SegmentBuilderTest, FftRowTakesBinsOneToFourHundred) {
  const std::vector<int16_t> row = noise_row(FFT_ROW_WORDS);
  build_segment(SegmentTag{1, 400, 0, 100}, row.data(), 401);

  ASSERT_EQ(store().segment_count, 1);
  const TraceSegment& s = segment(0);
  ASSERT_EQ(s.count, 400);
  for (int p = 0; p < 400; ++p) {
    EXPECT_EQ(s.offset_hz[p], (p + 1) * 0.25) << "point " << p;
    EXPECT_EQ(s.level_dbc_hz[p], -100.0);
    EXPECT_EQ(s.is_spur[p], 0);
  }
  EXPECT_EQ(s.offset_hz[0], 0.25);
  EXPECT_EQ(s.offset_hz[399], 100.0);
}

TEST_F(SegmentBuilderTest, OffsetLimitEndsRowAfterFiftyHertz) {
  store().offset_limit_hz = 50.0;
  const std::vector<int16_t> row = noise_row(FFT_ROW_WORDS);
  build_segment(SegmentTag{1, 400, 0, 100}, row.data(), 401);

  ASSERT_EQ(store().segment_count, 1);
  ASSERT_EQ(segment(0).count, 200);
  EXPECT_EQ(segment(0).offset_hz[199], 50.0);  // bin 200; bin 201 (50.25 Hz) ends the loop
}

TEST_F(SegmentBuilderTest, RfLastBinBeyondBinsInUseIsCutBack) {
  int16_t* row = store().rf_rows[0];
  for (int i = 0; i < RF_ROW_WORDS; ++i) row[i] = -20001;
  build_segment(SegmentTag{0, 1000, 100000, 10100000}, row, 201);

  ASSERT_EQ(store().segment_count, 1);
  const TraceSegment& s = segment(0);
  ASSERT_EQ(s.count, 201);
  for (int p = 0; p < 201; ++p) EXPECT_EQ(s.offset_hz[p], 100000.0 + p * 50000.0) << "point " << p;
  EXPECT_EQ(s.offset_hz[200], 10100000.0);
}

TEST_F(SegmentBuilderTest, DecodesNoiseAndSpurWords) {
  struct Case {
    int16_t word;
    int32_t is_spur;
    double level;
  };
  const Case cases[] = {
      {-20001, 0, -100.0}, {-15001, 0, 0.0},   {-1, 0, 300.0},     {-32768, 0, -355.34},
      {0, 1, -300.02},     {11001, 1, -80.0},  {32767, 1, 355.32}, {15001, 1, 0.0},
  };
  const int n = static_cast<int>(sizeof cases / sizeof cases[0]);
  std::vector<int16_t> row(FFT_ROW_WORDS, -20001);
  for (int i = 0; i < n; ++i) row[i] = cases[i].word;
  build_segment(SegmentTag{0, static_cast<double>(n - 1), 0, 400}, row.data(), 401);

  ASSERT_EQ(store().segment_count, 1);
  const TraceSegment& s = segment(0);
  ASSERT_EQ(s.count, n);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(cases[i].word);
    EXPECT_EQ(s.offset_hz[i], static_cast<double>(i));
    EXPECT_EQ(s.is_spur[i], cases[i].is_spur);
    EXPECT_EQ(s.level_dbc_hz[i], cases[i].level);
    // A spur point carries its level twice; a noise point's spur level stays 0.
    EXPECT_EQ(s.spur_dbc[i], cases[i].is_spur ? cases[i].level : 0.0);
  }
}

TEST_F(SegmentBuilderTest, RowOfSpurWordsGivesSpurPointsOnly) {
  const std::vector<int16_t> row(FFT_ROW_WORDS, 11001);
  build_segment(SegmentTag{10, 19, 0, 400}, row.data(), 401);

  ASSERT_EQ(store().segment_count, 1);
  ASSERT_EQ(segment(0).count, 10);
  for (int p = 0; p < 10; ++p) {
    EXPECT_EQ(segment(0).is_spur[p], 1);
    EXPECT_EQ(segment(0).spur_dbc[p], -80.0);
  }
}

// Bin ranges on an FFT row with 0.25 Hz spacing.  Before each case one
// segment is already in the store, so "no segment" means segment_count
// stays 1 and segment 0 is untouched.
TEST_F(SegmentBuilderTest, BinRangeIsTruncatedAndClipped) {
  struct Case {
    const char* name;
    double first_bin, last_bin;
    int32_t count;      // 0: no segment
    int32_t first = 0;  // bin of the first point
  };
  const Case cases[] = {
      {"fractional bins", 2.9, 5.9, 4, 2},
      {"just below whole bins", 0.999, 1.999, 2, 0},
      {"negative first bin", -3.7, 3, 4, 0},
      {"first bin -0.5", -0.5, 1, 2, 0},
      {"last bin -0.5 truncates to 0", 0, -0.5, 1, 0},
      {"first equals last", 7, 7, 1, 7},
      {"last bin 2147483647", 0, 2147483647.0, 401, 0},
      {"last bin 2147483647 from bin 400", 400, 2147483647.0, 1, 400},
      {"last below first", 8, 7, 0},
      {"last bin -1", 0, -1, 0},
      {"first above last bin of row", 401, 1000, 0},
      {"first bin 2147483647", 2147483647.0, 2147483647.0, 0},
      {"first bin exactly 1e300", 1e300, 400, 0},
      {"first bin +inf", kInf, 400, 0},
      {"first bin just below 1e300", std::nextafter(1e300, 0.0), 400, 0},
      {"first bin 2147483648", 2147483648.0, 400, 0},
      {"first bin NaN", kNaN, 400, 0},
      {"first bin -inf", -kInf, 3, 4, 0},
      {"first bin -1e20", -1e20, 3, 4, 0},
      {"last bin 2147483648", 10, 2147483648.0, 391, 10},
      {"last bin 1e300", 10, 1e300, 391, 10},
      {"last bin +inf", 10, kInf, 391, 10},
      {"last bin NaN", 0, kNaN, 0},
      {"last bin -inf", 0, -kInf, 0},
      {"last bin -1e20", 0, -1e20, 0},
  };
  std::vector<int16_t> row(FFT_ROW_WORDS);
  for (int i = 0; i < FFT_ROW_WORDS; ++i) row[i] = static_cast<int16_t>(-20001 - i);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_conversion_store();
    build_segment(SegmentTag{0, 0, 0, 100}, row.data(), 401);
    build_segment(SegmentTag{c.first_bin, c.last_bin, 0, 100}, row.data(), 401);

    ASSERT_EQ(segment(0).count, 1);
    EXPECT_EQ(segment(0).offset_hz[0], 0.0);
    if (c.count == 0) {
      EXPECT_EQ(store().segment_count, 1);
      EXPECT_EQ(segment(1).count, 0);
      continue;
    }
    ASSERT_EQ(store().segment_count, 2);
    const TraceSegment& s = segment(1);
    ASSERT_EQ(s.count, c.count);
    for (int p = 0; p < s.count; ++p) {
      const int bin = c.first + p;
      ASSERT_EQ(s.offset_hz[p], bin * 0.25) << "point " << p;
      ASSERT_EQ(s.level_dbc_hz[p], (-20001.0 - bin + 15001.0) / 50.0) << "point " << p;
    }
  }
}

// Spacing is the difference over bin_count - 1, and each offset is a
// product then a sum, each rounded on its own.  Values worked out with
// separately rounded binary64 steps; a fused multiply-add gives
// 0.10975 at bin 13, and start + i * (stop - start) / 400 gives
// 0.11125000000000002 at bin 15.
TEST_F(SegmentBuilderTest, OffsetsRoundEachOperation) {
  const std::vector<int16_t> row = noise_row(FFT_ROW_WORDS);
  build_segment(SegmentTag{0, 400, 0.1, 0.4}, row.data(), 401);

  ASSERT_EQ(store().segment_count, 1);
  const TraceSegment& s = segment(0);
  ASSERT_EQ(s.count, 401);
  EXPECT_EQ(s.offset_hz[0], 0.1);
  EXPECT_EQ(s.offset_hz[13], 0x1.c189374bc6a80p-4);   // 0.10975000000000001
  EXPECT_EQ(s.offset_hz[15], 0x1.c7ae147ae147bp-4);   // 0.11125
  EXPECT_EQ(s.offset_hz[400], 0x1.999999999999ap-2);  // 0.4
}

// An offset exactly equal to limit * 1.000001 is taken and the next one
// ends the row.  The axis is set so that bin 1 lands on that product:
// bins T - 0.25, T, T + 0.25 with T = 50 * 1.000001 (all exact in the
// binade of 50).
TEST_F(SegmentBuilderTest, OffsetEqualToLimitThresholdIsTaken) {
  const double threshold = 50.0 * 1.000001;
  ASSERT_GT(threshold, 50.0);
  store().offset_limit_hz = 50.0;
  const std::vector<int16_t> row = noise_row(FFT_ROW_WORDS);
  build_segment(SegmentTag{0, 2, threshold - 0.25, threshold + 0.25}, row.data(), 3);

  ASSERT_EQ(store().segment_count, 1);
  ASSERT_EQ(segment(0).count, 2);
  EXPECT_EQ(segment(0).offset_hz[0], threshold - 0.25);
  EXPECT_EQ(segment(0).offset_hz[1], threshold);
}

// The tolerance scales with the limit: 1 MHz lets offsets up to about
// 1 Hz beyond it through.
TEST_F(SegmentBuilderTest, LimitToleranceIsRelative) {
  store().offset_limit_hz = 1e6;
  const std::vector<int16_t> row = noise_row(FFT_ROW_WORDS);
  // 0.25 Hz spacing from 999999 Hz: bins up to 1000000.75 Hz are taken,
  // 1000001 Hz lies just above 1e6 * 1.000001.
  build_segment(SegmentTag{0, 400, 999999, 1000099}, row.data(), 401);

  ASSERT_EQ(store().segment_count, 1);
  ASSERT_EQ(segment(0).count, 8);
  EXPECT_EQ(segment(0).offset_hz[7], 1000000.75);
}

TEST_F(SegmentBuilderTest, DescendingAxisWithFirstBinAboveLimitKeepsNoSegment) {
  store().offset_limit_hz = 500.0;
  const std::vector<int16_t> row = noise_row(FFT_ROW_WORDS);
  // Step -2.5 Hz: bin 0 at 1000 Hz is above the limit, so the loop ends at
  // once although bins from 201 on lie below it.
  build_segment(SegmentTag{0, 400, 1000, 0}, row.data(), 401);
  EXPECT_EQ(store().segment_count, 0);
  EXPECT_EQ(segment(0).count, 0);

  // Starting at bin 300 (250 Hz) every later bin lies below the limit.
  build_segment(SegmentTag{300, 400, 1000, 0}, row.data(), 401);
  ASSERT_EQ(store().segment_count, 1);
  ASSERT_EQ(segment(0).count, 101);
  EXPECT_EQ(segment(0).offset_hz[0], 250.0);
  EXPECT_EQ(segment(0).offset_hz[100], 0.0);
}

// "RFA bins used" above 1000: the row is cut at its last stored word, the
// spacing still from the bin count.  The row is a heap array of exactly
// RF_ROW_WORDS words, so a read past word 1000 shows under AddressSanitizer.
TEST_F(SegmentBuilderTest, RowWiderThanStoreIsCutAtLastWord) {
  std::vector<int16_t> row(RF_ROW_WORDS, -20001);
  row[RF_ROW_WORDS - 1] = 11001;  // spur word at bin 1000

  build_segment(SegmentTag{0, 5000, 0, 2000}, row.data(), 2001);
  ASSERT_EQ(store().segment_count, 1);
  const TraceSegment& s = segment(0);
  ASSERT_EQ(s.count, MAX_SEGMENT_POINTS);
  EXPECT_EQ(s.offset_hz[1], 1.0);  // 2000 Hz over 2000 spacings
  EXPECT_EQ(s.offset_hz[1000], 1000.0);
  EXPECT_EQ(s.is_spur[1000], 1);
  EXPECT_EQ(s.spur_dbc[1000], -80.0);

  // Largest bin count the header allows, last bin clipped via infinity.
  build_segment(SegmentTag{0, kInf, 0, 32767}, row.data(), 32768);
  ASSERT_EQ(store().segment_count, 2);
  EXPECT_EQ(segment(1).count, MAX_SEGMENT_POINTS);
  EXPECT_EQ(segment(1).offset_hz[1000], 1000.0);

  // A first bin past the stored words gives nothing.
  build_segment(SegmentTag{1001, 2000, 0, 2000}, row.data(), 2001);
  EXPECT_EQ(store().segment_count, 2);
}

TEST_F(SegmentBuilderTest, SegmentsAreAppendedInCallOrder) {
  std::vector<int16_t> row(FFT_ROW_WORDS, -20001);
  row[5] = 0;
  build_segment(SegmentTag{0, 9, 0, 400}, row.data(), 401);
  build_segment(SegmentTag{1e300, 9, 0, 400}, row.data(), 401);  // unused: no gap
  build_segment(SegmentTag{5, 6, 1000, 1400}, row.data(), 401);

  ASSERT_EQ(store().segment_count, 2);
  EXPECT_EQ(segment(0).count, 10);
  EXPECT_EQ(segment(0).offset_hz[9], 9.0);
  ASSERT_EQ(segment(1).count, 2);
  EXPECT_EQ(segment(1).offset_hz[0], 1005.0);
  EXPECT_EQ(segment(1).is_spur[0], 1);
  EXPECT_EQ(segment(1).level_dbc_hz[0], -300.02);
  EXPECT_EQ(segment(1).is_spur[1], 0);
}

TEST_F(SegmentBuilderTest, TwentyFiveCallsFillSegmentsExactly) {
  std::vector<int16_t> row(RF_ROW_WORDS, -20001);
  for (int call = 0; call < MAX_SEGMENTS; ++call) {
    row[0] = static_cast<int16_t>(-20001 + call);
    const int bin_count = call < MAX_FFT_SEGMENTS ? 401 : 1001;
    build_segment(SegmentTag{0, 1e9, 0, static_cast<double>(bin_count - 1)}, row.data(), bin_count);
  }
  ASSERT_EQ(store().segment_count, MAX_SEGMENTS);
  for (int s = 0; s < MAX_SEGMENTS; ++s) {
    EXPECT_EQ(segment(s).count, s < MAX_FFT_SEGMENTS ? 401 : 1001);
    EXPECT_EQ(segment(s).level_dbc_hz[0], (-5000.0 + s) / 50.0);
  }
  EXPECT_EQ(segment(24).offset_hz[1000], 1000.0);

  // A call beyond the driver's 25 leaves the store as it is.
  build_segment(SegmentTag{0, 10, 0, 400}, row.data(), 401);
  EXPECT_EQ(store().segment_count, MAX_SEGMENTS);
  EXPECT_EQ(segment(24).count, 1001);
}

}  // namespace
