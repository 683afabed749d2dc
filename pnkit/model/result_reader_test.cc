// The result-file path against pnxfer's own output read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "driver/conversion.h"
#include "driver/conversion_store.h"
#include "driver/driver.h"
#include "driver/file_system.h"
#include "phase_noise_file/phase_noise_file.h"
#include "pnkit/model/each_on_a_thread.h"
#include "pnkit/model/model_test_support.h"
#include "pnkit/model/readers.h"
#include "tests/largest_fixture.h"
#include "tests/res_fixture.h"

namespace pnkit {
namespace {

// Three segments (two FFT rows, one RF row) with spur runs inside a row,
// at a row's end and across rows, an offset limit, a title with trailing
// blanks and a carrier that needs all ten digits.
ResFixture mixed_fixture() {
  ResFixture f;
  f.title = "MIXED  FIXTURE   ";
  f.carrier_hz = 1234567890.123;
  set_indices(f, 0, 1, 0, 0);
  f.fft_tags[0] = make_tag(0, 400, 0, 100);
  f.fft_tags[1] = make_tag(0, 400, 100, 10000);
  for (int s = 0; s < 2; ++s)
    for (int i = 0; i < 401; ++i)
      f.fft_rows[static_cast<std::size_t>(s)][static_cast<std::size_t>(i)] =
          noise_word(-60.0 - 0.1 * i - 20 * s);
  f.fft_rows[0][50] = spur_word(-70.25);
  f.fft_rows[0][51] = spur_word(-71.5);
  f.fft_rows[0][400] = spur_word(-80.0);
  f.fft_rows[1][0] = spur_word(-81.0);
  f.fft_rows[1][333] = spur_word(-90.0);
  f.rfa_bins_used = 600;
  f.rf_tags[0] = make_tag(0, 600, 1e4, 3.7e6);
  for (int i = 0; i < 1001; ++i)
    f.rf_rows[0][static_cast<std::size_t>(i)] = noise_word(-140.0 - 0.01 * i);
  f.rf_rows[0][123] = spur_word(-95.5);
  f.rf_rows[0][599] = spur_word(-99.0);
  f.has_extension = true;
  f.extension_values[14] = 3e6;
  return f;
}

// What a conversion gives, three ways.
struct ThreeWays {
  Measurement from_store;  // measurement_from_conversion_store
  Measurement read_back;   // pnxfer's output file, read back
  std::string input_path;
};

// Converts `res_path` as pnxfer does, writes pnxfer's phase-noise file for
// it to `nrv_path` and reads that back.  The store keeps the conversion.
void convert_three_ways(const std::string& res_path, const std::string& nrv_path,
                        ThreeWays& out) {
  reset_conversion_store();
  char input_path[INPUT_PATH_CHARS];
  std::FILE* input = open_result_file(res_path.c_str(), input_path);
  ASSERT_NE(input, nullptr);
  int32_t total = 0;
  ASSERT_EQ(convert_result_file(input, input_path, &total), 1);
  out.input_path = input_path;
  // The store is the same, byte for byte, before and after.
  const unsigned char* store_bytes = reinterpret_cast<const unsigned char*>(&conversion_store);
  const std::vector<unsigned char> before(store_bytes, store_bytes + sizeof conversion_store);
  measurement_from_conversion_store(input_path, out.from_store);
  ASSERT_TRUE(std::equal(before.begin(), before.end(), store_bytes));
  ASSERT_EQ(write_phase_noise_file(nrv_path.c_str(), input_path), 1);
  const std::string text = read_file_bytes(nrv_path);
  std::string error;
  ASSERT_TRUE(parse_phase_noise_text(text.data(), text.size(), nrv_path, out.read_back, error))
      << error;
}

// The text read back holds the store's doubles: every point bit for bit,
// the spur fields to the digits the writer gives them.
void expect_store_values(const Measurement& m) {
  const ConversionStore& store = conversion_store;
  ASSERT_EQ(m.stages.size(), static_cast<std::size_t>(store.segment_count));
  for (int32_t i = 0; i < store.segment_count; ++i) {
    const TraceSegment& segment = store.segments[i];
    const auto& points = m.stages[static_cast<std::size_t>(i)].points;
    ASSERT_EQ(points.size(), static_cast<std::size_t>(segment.count));
    for (int32_t j = 0; j < segment.count; ++j) {
      ASSERT_EQ(bits_of(points[static_cast<std::size_t>(j)].offset_hz),
                bits_of(segment.offset_hz[j]));
      ASSERT_EQ(bits_of(points[static_cast<std::size_t>(j)].level_dbc_hz),
                bits_of(segment.level_dbc_hz[j]));
    }
  }
  ASSERT_EQ(m.spurs.size(), static_cast<std::size_t>(store.spur_count));
  for (int32_t i = 0; i < store.spur_count; ++i) {
    const SpurEntry& entry = store.spurs[i];
    const SpurRecord& spur = m.spurs[static_cast<std::size_t>(i)];
    EXPECT_EQ(bits_of(spur.offset_hz), bits_of(entry.offset_hz));
    EXPECT_NEAR(spur.dbc, entry.dbc, 0.005);
    EXPECT_NEAR(spur.lower_noise_dbc_hz, entry.lower_noise_dbc_hz, 0.005);
    EXPECT_NEAR(spur.upper_noise_dbc_hz, entry.upper_noise_dbc_hz, 0.005);
    const double lower = entry.offset_hz - entry.lower_edge_hz;
    const double upper = entry.upper_edge_hz - entry.offset_hz;
    EXPECT_NEAR(spur.lower_width_hz, lower, 5e-6 * std::fabs(lower));
    EXPECT_NEAR(spur.upper_width_hz, upper, 5e-6 * std::fabs(upper));
    char label[SPUR_LABEL_CHARS];
    format_spur_label(entry.offset_hz, label);
    EXPECT_EQ(spur.label, label);
  }
}

class ResultReader : public ScratchDirTest {
 protected:
  // mixed.res written, and converted by pnxfer's own code to mixed.nrv.
  static void write_mixed_and_its_phase_noise_file() {
    ASSERT_TRUE(write_bytes("mixed.res", build_res(mixed_fixture())));
    reset_conversion_store();
    testing::internal::CaptureStdout();
    ASSERT_EQ(convert_to_phase_noise_file("mixed.res", "mixed.nrv"), 0);
    testing::internal::GetCapturedStdout();
  }
};

TEST_F(ResultReader, MixedFixtureReadsBackBitForBit) {
  ASSERT_TRUE(write_bytes("mixed.res", build_res(mixed_fixture())));
  ThreeWays got;
  convert_three_ways("mixed.res", "mixed.nrv", got);
  ASSERT_GE(conversion_store.segment_count, 3);
  ASSERT_GE(conversion_store.spur_count, 4);
  expect_store_values(got.read_back);
  expect_same_measurement(got.from_store, got.read_back);
  EXPECT_EQ(got.from_store.kind, InputKind::result_file);

  const Measurement& m = got.from_store;
  EXPECT_EQ(m.title, "MIXED  FIXTURE");
  EXPECT_EQ(m.carrier_hz, 1234567890.0);  // "%.10G"
  EXPECT_EQ(m.date_text, "3/7/1991 2:05:09 PM");
  EXPECT_EQ(m.duration_s, 1800.0);
  EXPECT_EQ(m.max_scale_dbc_hz, -20.0);
  EXPECT_EQ(m.min_scale_dbc_hz, -180.0);
  EXPECT_EQ(m.max_offset_hz, 1e7);
  EXPECT_EQ(m.min_offset_hz, 0.1);
  ASSERT_EQ(m.settings.size(), 15u);
  EXPECT_EQ(m.settings[2].name, "Imported From");
  EXPECT_EQ(m.settings[2].value, "mixed.res");
  EXPECT_EQ(m.settings[14].name, "Autoscale Noise");
}

TEST_F(ResultReader, LargestFixtureReadsBackBitForBit) {
  ASSERT_TRUE(write_bytes("largest.res", build_res(make_largest_fixture())));
  ThreeWays got;
  convert_three_ways("largest.res", "largest.nrv", got);
  int32_t points = 0;
  for (int32_t i = 0; i < conversion_store.segment_count; ++i)
    points += conversion_store.segments[i].count;
  ASSERT_EQ(points, MAX_POINTS);
  expect_store_values(got.read_back);
  expect_same_measurement(got.from_store, got.read_back);
}

// With workers started, a long file's spurs are worked out on one of them
// beside the settings and the points: the same values.
TEST_F(ResultReader, LargestFixtureWithWorkersReadsBackBitForBit) {
  if (processor_count() < 2) GTEST_SKIP() << "one processor";
  // A worker counts once it runs, which may be after the call returns.
  each_on_a_thread(2, [](std::size_t, bool) {});
  for (int i = 0; i < 2000 && work_pool::workers_started() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GT(work_pool::workers_started(), 0u);
  ASSERT_TRUE(write_bytes("largest.res", build_res(make_largest_fixture())));
  ThreeWays got;
  convert_three_ways("largest.res", "largest.nrv", got);
  ASSERT_GT(conversion_store.spur_count, 0);
  expect_store_values(got.from_store);
  expect_same_measurement(got.from_store, got.read_back);
}

TEST_F(ResultReader, BundledSampleReadsBackBitForBit) {
  ThreeWays got;
  convert_three_ways(PNKIT_SAMPLE_RES, "sample.nrv", got);
  expect_store_values(got.read_back);
  expect_same_measurement(got.from_store, got.read_back);
}

// Values only a damaged file holds: NaN and infinite offsets and widths,
// a NaN carrier, no duration (stop before start), a title with a tab and
// a control byte.
TEST_F(ResultReader, OddValuesReadBackBitForBit) {
  ResFixture f;
  f.title = "ODD\tTITLE\x01";
  f.carrier_hz = -std::numeric_limits<double>::quiet_NaN();
  f.stop_time = {91, 3, 7, 14, 5, 8};
  set_indices(f, 0, 1, -1, -1);
  f.fft_tags[0] = make_tag(0, 3, std::numeric_limits<double>::quiet_NaN(), 10);
  f.fft_tags[1] = make_tag(0, 3, 1e308, std::numeric_limits<double>::infinity());
  for (int s = 0; s < 2; ++s) {
    f.fft_rows[static_cast<std::size_t>(s)][0] = noise_word(-100);
    f.fft_rows[static_cast<std::size_t>(s)][1] = spur_word(-50);
    f.fft_rows[static_cast<std::size_t>(s)][2] = noise_word(-110);
    f.fft_rows[static_cast<std::size_t>(s)][3] = spur_word(-60);
  }
  ASSERT_TRUE(write_bytes("odd.res", build_res(f)));
  ThreeWays got;
  convert_three_ways("odd.res", "odd.nrv", got);
  expect_same_measurement(got.from_store, got.read_back);
  EXPECT_TRUE(std::isnan(got.from_store.carrier_hz));
  EXPECT_TRUE(std::isnan(got.from_store.duration_s));
  EXPECT_EQ(got.from_store.title, "ODD\tTITLE\x01");

  // Carriers whose "%.10G" reads back as a value of its own: the largest
  // double is written 1.797693135E+308, beyond it, and reads as infinity.
  const double max = std::numeric_limits<double>::max();
  const double carriers[] = {max, -max, std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::infinity(), 9999999999.5};
  for (double carrier : carriers) {
    f.carrier_hz = carrier;
    ASSERT_TRUE(write_bytes("odd.res", build_res(f)));
    convert_three_ways("odd.res", "odd.nrv", got);
    expect_same_measurement(got.from_store, got.read_back);
  }
  EXPECT_EQ(got.from_store.carrier_hz, 1e10);
}

// read_measurement of the result file equals read_measurement of pnxfer's
// output file for it, and both name the file as given.
TEST_F(ResultReader, ReadMeasurementOfBothFilesAgrees) {
  write_mixed_and_its_phase_noise_file();

  Measurement from_res;
  Measurement from_nrv;
  std::string error;
  ASSERT_TRUE(read_measurement("mixed.res", from_res, error)) << error;
  ASSERT_TRUE(read_measurement("mixed.nrv", from_nrv, error)) << error;
  EXPECT_EQ(from_res.kind, InputKind::result_file);
  EXPECT_EQ(from_nrv.kind, InputKind::phase_noise_file);
  EXPECT_EQ(from_res.path, "mixed.res");
  EXPECT_EQ(from_nrv.path, "mixed.nrv");
  expect_same_measurement(from_res, from_nrv);

  // The ".res" fallback, as pnxfer opens its input.
  Measurement fallback;
  ASSERT_TRUE(read_measurement("mixed", fallback, error)) << error;
  EXPECT_EQ(fallback.path, "mixed");
  expect_same_measurement(fallback, from_res);
}

// A thread with a ReadingStore converts each file in a store that holds
// nothing of the file before: after the largest file, after a damaged one
// and in between text files, each reads as it reads alone in the process's
// store.
TEST_F(ResultReader, ReadingStoreKeepsNothingFromTheFileBefore) {
  write_mixed_and_its_phase_noise_file();
  ASSERT_TRUE(write_bytes("largest.res", build_res(make_largest_fixture())));
  const std::vector<uint8_t> good = build_res(mixed_fixture());
  ASSERT_TRUE(write_bytes("cut.res", std::vector<uint8_t>(good.begin(), good.begin() + 2000)));

  Measurement mixed_alone;
  Measurement largest_alone;
  std::string error;
  ASSERT_TRUE(read_measurement("mixed.res", mixed_alone, error)) << error;
  ASSERT_TRUE(read_measurement("largest.res", largest_alone, error)) << error;

  const char* const order[] = {"largest.res", "mixed.res", "cut.res",    "mixed.res",
                               "mixed.nrv",   "largest.res", "largest.res", "mixed.res"};
  std::vector<Measurement> read(std::size(order));
  std::vector<bool> ok(std::size(order));
  std::thread reader([&] {
    const ReadingStore store;
    for (std::size_t i = 0; i < std::size(order); ++i) {
      std::string message;
      ok[i] = read_measurement(order[i], read[i], message);
    }
  });
  reader.join();
  for (std::size_t i = 0; i < std::size(order); ++i) {
    const std::string name = order[i];
    SCOPED_TRACE(std::to_string(i) + ": " + name);
    if (name == "cut.res") {
      EXPECT_FALSE(ok[i]);
      continue;
    }
    ASSERT_TRUE(ok[i]);
    expect_same_measurement(read[i], name == "largest.res" ? largest_alone : mixed_alone);
  }
}

// A damaged result file gets exactly the message pnxfer prints for it
// (read_measurement hands it back without "Error: " and the line end).
TEST_F(ResultReader, MessagesAreThoseOfPnxfer) {
  const std::vector<uint8_t> good = build_res(mixed_fixture());
  ResFixture out_of_range = mixed_fixture();
  set_indices(out_of_range, 0, 15, 0, 0);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;  // with "%s" for the file name
  };
  const Case cases[] = {
      {"empty", {}, "Error: unexpected EOF reading start time\n"},
      {"cut in the title", std::vector<uint8_t>(good.begin(), good.begin() + 50),
       "Error: unexpected EOF reading title\n"},
      {"cut in the RF rows", std::vector<uint8_t>(good.begin(), good.begin() + 2000),
       "Error: unexpected EOF reading RF plot data\n"},
      {"indices out of range", build_res(out_of_range),
       "Error: segment indices out of range (ff=0..15, rf=0..0)\n"},
      {"no segment", build_res(ResFixture{}), "Error: no valid trace segments found in %s\n"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(write_bytes("damaged", c.bytes));
    std::string expected = c.message;
    const std::size_t at = expected.find("%s");
    if (at != std::string::npos) expected.replace(at, 2, "damaged");

    reset_conversion_store();
    testing::internal::CaptureStderr();
    EXPECT_EQ(convert_to_phase_noise_file("damaged", "damaged.nrv"), 1) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected) << c.what;

    Measurement m;
    std::string error;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_measurement("damaged", m, error)) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
    EXPECT_EQ("Error: " + error + "\n", expected) << c.what;

    // pnxfer itself still prints it, once the messages are no longer taken.
    reset_conversion_store();
    testing::internal::CaptureStderr();
    EXPECT_EQ(convert_to_phase_noise_file("damaged", "damaged.nrv"), 1) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected) << c.what;
  }

  Measurement m;
  std::string error;
  EXPECT_FALSE(read_measurement("missing", m, error));
  EXPECT_EQ(error, "unable to open input file missing");
}

}  // namespace
}  // namespace pnkit
