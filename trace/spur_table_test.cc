#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "driver/conversion_store.h"
#include "trace/trace.h"

namespace {

// One segment point as spur gap filling leaves it.
struct Point {
  double offset_hz;
  int32_t is_spur;
  double spur_dbc;  // spur points only
  double level_dbc_hz;
};

constexpr int32_t N = 0;  // noise point
constexpr int32_t S = 1;  // spur point

class SpurTableTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_conversion_store(); }

  // Appends a segment to the store; noise points keep spur level 0.
  static void add_segment(const std::vector<Point>& points) {
    ConversionStore& store = conversion_store;
    TraceSegment& s = store.segments[store.segment_count++];
    s.count = static_cast<int32_t>(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      s.offset_hz[i] = points[i].offset_hz;
      s.is_spur[i] = points[i].is_spur;
      s.spur_dbc[i] = points[i].is_spur ? points[i].spur_dbc : 0.0;
      s.level_dbc_hz[i] = points[i].level_dbc_hz;
    }
  }

  static const SpurEntry& spur(int index) { return conversion_store.spurs[index]; }
};

void expect_entry(const SpurEntry& e, double offset_hz, double dbc, double lower_edge_hz,
                  double upper_edge_hz, double lower_noise, double upper_noise) {
  EXPECT_EQ(e.offset_hz, offset_hz);
  EXPECT_EQ(e.dbc, dbc);
  EXPECT_EQ(e.lower_edge_hz, lower_edge_hz);
  EXPECT_EQ(e.upper_edge_hz, upper_edge_hz);
  EXPECT_EQ(e.lower_noise_dbc_hz, lower_noise);
  EXPECT_EQ(e.upper_noise_dbc_hz, upper_noise);
}

TEST_F(SpurTableTest, FlatListHoldsEveryPointInSegmentOrder) {
  add_segment({{100, N, 0, -90.0}, {110, S, -70.0, -91.0}, {120, N, 0, -92.0}});
  add_segment({{50, S, -60.0, -80.0}, {60, N, 0, -81.0}});
  extract_spurs();

  const FlatPointList& f = conversion_store.flat_points;
  ASSERT_EQ(f.count, 5);
  const double offsets[] = {100, 110, 120, 50, 60};
  const double levels[] = {-90.0, -91.0, -92.0, -80.0, -81.0};
  const double spurs[] = {0.0, -70.0, 0.0, -60.0, 0.0};
  const int32_t flags[] = {N, S, N, S, N};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f.offset_hz[i], offsets[i]);
    EXPECT_EQ(f.level_dbc_hz[i], levels[i]);
    EXPECT_EQ(f.spur_dbc[i], spurs[i]);
    EXPECT_EQ(f.is_spur[i], flags[i]);
  }
}

TEST_F(SpurTableTest, NoSpurPointGivesEmptyTable) {
  add_segment({{100, N, 0, -90.0}, {110, N, 0, -91.0}});
  extract_spurs();
  EXPECT_EQ(conversion_store.flat_points.count, 2);
  EXPECT_EQ(conversion_store.spur_count, 0);
}

TEST_F(SpurTableTest, RunsOneSpacingApartInOneSegmentStaySeparate) {
  add_segment({{100, N, 0, -100.0},
               {110, S, -80.0, -101.0},
               {120, N, 0, -102.0},
               {130, S, -75.0, -103.0},
               {140, N, 0, -104.0},
               {150, N, 0, -105.0}});
  extract_spurs();

  ASSERT_EQ(conversion_store.spur_count, 2);
  expect_entry(spur(0), 110, -80.0, 110, 110, -101.0, -101.0);
  expect_entry(spur(1), 130, -75.0, 130, 130, -103.0, -103.0);
}

TEST_F(SpurTableTest, RunAfterSegmentBoundaryMergesAndMovesPeak) {
  add_segment({{980, N, 0, -110.0}, {990, N, 0, -111.0}, {1000, S, -70.0, -111.0}});
  add_segment({{1100, N, 0, -112.0}, {1110, S, -65.0, -113.0}, {1120, N, 0, -114.0}});
  extract_spurs();

  ASSERT_EQ(conversion_store.spur_count, 1);
  expect_entry(spur(0), 1110, -65.0, 1000, 1110, -111.0, -113.0);
}

// The merge test against one and a half spacings, at the boundary and just
// beyond it: previous run ending at 1000 Hz, noise at 1100 Hz (h 100), run
// at start_hz whose next entry is at 1200 Hz.
TEST_F(SpurTableTest, GapOfOneAndAHalfSpacingsMerges) {
  struct Case {
    double start_hz;
    int32_t spur_count;
  };
  const Case cases[] = {{1150, 1}, {1150.0000000000002, 2}, {1149, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start_hz);
    reset_conversion_store();
    add_segment({{990, N, 0, -100.0},
                 {1000, S, -70.0, -101.0},
                 {1100, N, 0, -102.0},
                 {c.start_hz, S, -72.0, -103.0},
                 {1200, N, 0, -104.0}});
    extract_spurs();
    ASSERT_EQ(conversion_store.spur_count, c.spur_count);
    if (c.spur_count == 1) {
      expect_entry(spur(0), 1000, -70.0, 1000, c.start_hz, -101.0, -103.0);
    } else {
      expect_entry(spur(1), c.start_hz, -72.0, c.start_hz, c.start_hz, -103.0, -103.0);
    }
  }
}

TEST_F(SpurTableTest, RunCrossingSegmentBoundaryIsOneRun) {
  add_segment({{100, S, -75.0, -90.0}, {110, N, 0, -91.0}, {120, S, -72.0, -92.0}});
  add_segment({{130, S, -60.0, -93.0}, {140, S, -61.0, -94.0}, {150, N, 0, -95.0}});
  extract_spurs();

  // The first run starts at flat index 0; the second spans both segments.
  ASSERT_EQ(conversion_store.spur_count, 2);
  expect_entry(spur(0), 100, -75.0, 100, 100, -90.0, -90.0);
  expect_entry(spur(1), 130, -60.0, 120, 140, -92.0, -94.0);
}

TEST_F(SpurTableTest, OverlappingSegmentsMergeWithNegativeGap) {
  add_segment({{100, N, 0, -90.0}, {110, S, -70.0, -91.0}, {120, N, 0, -92.0}});
  add_segment({{50, N, 0, -80.0}, {60, S, -80.0, -81.0}, {70, N, 0, -82.0}});
  extract_spurs();

  // gap 60 - 110 = -50 and m 10: merged, the upper edge now below the peak.
  ASSERT_EQ(conversion_store.spur_count, 1);
  expect_entry(spur(0), 110, -70.0, 110, 60, -91.0, -81.0);
}

TEST_F(SpurTableTest, MergesChainFromRunToRun) {
  add_segment({{980, N, 0, -110.0}, {990, N, 0, -111.0}, {1000, S, -70.0, -111.0}});
  add_segment({{1100, N, 0, -112.0}, {1110, S, -65.0, -113.0}, {1120, N, 0, -114.0}});
  // Third run: gap 1125 - 1110 = 15 against the second run, h 10, o 5.
  add_segment({{1125, S, -60.0, -115.0}, {1130, N, 0, -116.0}});
  extract_spurs();

  ASSERT_EQ(conversion_store.spur_count, 1);
  expect_entry(spur(0), 1125, -60.0, 1000, 1125, -111.0, -115.0);
}

TEST_F(SpurTableTest, FirstOfEqualMaximaIsPeak) {
  add_segment({{100, N, 0, -90.0},
               {110, S, -70.0, -91.0},
               {120, S, -60.0, -92.0},
               {130, S, -65.0, -93.0},
               {140, S, -60.0, -94.0},
               {150, N, 0, -95.0}});
  extract_spurs();

  ASSERT_EQ(conversion_store.spur_count, 1);
  expect_entry(spur(0), 120, -60.0, 110, 140, -91.0, -94.0);
}

TEST_F(SpurTableTest, MergedRunWithEqualPeakKeepsEarlierOffset) {
  add_segment({{980, N, 0, -110.0}, {990, N, 0, -111.0}, {1000, S, -70.0, -111.0}});
  add_segment({{1100, N, 0, -112.0}, {1110, S, -70.0, -113.0}, {1120, N, 0, -114.0}});
  extract_spurs();

  ASSERT_EQ(conversion_store.spur_count, 1);
  expect_entry(spur(0), 1000, -70.0, 1000, 1110, -111.0, -113.0);
}

// A run of one entry at the end of the list takes o equal to h.  A first
// call leaves a far offset just past the second list's end; rebuilding
// must not read it as the run's next entry.
TEST_F(SpurTableTest, RunAtLastIndexTakesSpacingBeforeIt) {
  add_segment({{0, S, -70.0, -90.0}, {10, N, 0, -91.0}, {16, S, -72.0, -92.0}, {1000, N, 0, -93.0}});
  extract_spurs();
  // With 1000 Hz following, o is 984 and the second run merges.
  ASSERT_EQ(conversion_store.spur_count, 1);

  conversion_store.segments[0].count = 3;
  extract_spurs();
  // gap 16, h 10, o = h: 15 < 16, a new entry.
  EXPECT_EQ(conversion_store.flat_points.count, 3);
  ASSERT_EQ(conversion_store.spur_count, 2);
  expect_entry(spur(0), 0, -70.0, 0, 0, -90.0, -90.0);
  expect_entry(spur(1), 16, -72.0, 16, 16, -92.0, -92.0);

  // gap 15 with o = h merges.
  conversion_store.segments[0].offset_hz[2] = 15;
  extract_spurs();
  ASSERT_EQ(conversion_store.spur_count, 1);
  expect_entry(spur(0), 0, -70.0, 0, 15, -90.0, -92.0);
}

TEST_F(SpurTableTest, NotANumberOffsetMakesNewEntry) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  add_segment({{100, S, -70.0, -90.0}, {110, N, 0, -91.0}, {nan, S, -60.0, -92.0}, {130, N, 0, -93.0}});
  extract_spurs();

  ASSERT_EQ(conversion_store.spur_count, 2);
  expect_entry(spur(0), 100, -70.0, 100, 100, -90.0, -90.0);
  EXPECT_TRUE(std::isnan(spur(1).offset_hz));
  EXPECT_EQ(spur(1).dbc, -60.0);
  EXPECT_TRUE(std::isnan(spur(1).lower_edge_hz));
  EXPECT_TRUE(std::isnan(spur(1).upper_edge_hz));
  EXPECT_EQ(spur(1).lower_noise_dbc_hz, -92.0);
  EXPECT_EQ(spur(1).upper_noise_dbc_hz, -92.0);
}

// Full store: 15 segments of 401 points and 10 of 1001, 16025 flat points
// 10 Hz apart throughout, alternating spur and noise from a spur at index 0
// to a spur at index 16024.  Runs are two spacings apart, so none merges
// and the table fills to 8013 entries.
TEST_F(SpurTableTest, AlternatingFullListFillsTable) {
  int32_t index = 0;
  for (int s = 0; s < MAX_SEGMENTS; ++s) {
    TraceSegment& seg = conversion_store.segments[s];
    seg.count = s < MAX_FFT_SEGMENTS ? FFT_ROW_WORDS : RF_ROW_WORDS;
    for (int p = 0; p < seg.count; ++p, ++index) {
      const bool is_spur = index % 2 == 0;
      seg.offset_hz[p] = 10.0 * index;
      seg.is_spur[p] = is_spur ? 1 : 0;
      seg.spur_dbc[p] = is_spur ? -50.0 - (index % 7) : 0.0;
      seg.level_dbc_hz[p] = -100.0 - (index % 5);
    }
  }
  conversion_store.segment_count = MAX_SEGMENTS;
  ASSERT_EQ(index, MAX_POINTS);

  extract_spurs();

  ASSERT_EQ(conversion_store.flat_points.count, MAX_POINTS);
  ASSERT_EQ(conversion_store.spur_count, MAX_SPURS);
  for (int e = 0; e < MAX_SPURS; ++e) {
    const int at = 2 * e;
    const double offset = 10.0 * at;
    const double level = -100.0 - (at % 5);
    SCOPED_TRACE(e);
    expect_entry(spur(e), offset, -50.0 - (at % 7), offset, offset, level, level);
    if (HasFailure()) break;
  }
}

}  // namespace
