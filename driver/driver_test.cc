#include "driver/driver.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "driver/conversion_store.h"
#include "tests/res_fixture.h"

namespace {

namespace fs = std::filesystem;

const char USAGE[] =
    "Usage: pnxfer <input.res> <output.nrv>\n\nConverts an HP 3048A Option 301 "
    "result (.RES) file to a\nNorvane .NRV phase-noise file.\n";

struct RunOutcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string open_error(const std::string& argument) {
  return "Error: unable to open input file " + argument + "\n";
}

std::string no_segment_error(const std::string& input_path) {
  return "Error: no valid trace segments found in " + input_path + "\n";
}

// A complete result file whose tags are all unused: it reads, but yields no
// segment.
std::vector<uint8_t> file_without_segments() { return build_res(ResFixture{}); }

// Each test runs in a fresh, empty working directory, so that relative
// input names hold exactly the dots the test gives them.
class DriverTest : public testing::Test {
 protected:
  void SetUp() override {
    reset_conversion_store();
    std::random_device random;
    for (;;) {
      dir_ = fs::path(testing::TempDir()) /
             ("pnxfer_driver_" + std::to_string(random()) + "_" +
              std::to_string(random()));
      if (fs::create_directory(dir_)) break;
    }
    saved_cwd_ = fs::current_path();
    fs::current_path(dir_);
  }

  void TearDown() override {
    fs::current_path(saved_cwd_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Runs pnxfer with `args` after the program name, from a zeroed store.
  RunOutcome run(const std::vector<std::string>& args) {
    reset_conversion_store();
    std::vector<std::string> storage{"pnxfer"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    RunOutcome r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.status = run_pnxfer(static_cast<int>(storage.size()), argv.data());
    r.err = testing::internal::GetCapturedStderr();
    r.out = testing::internal::GetCapturedStdout();
    return r;
  }

  static void put(const std::string& path, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(write_bytes(path, bytes)) << path;
  }

  fs::path dir_;
  fs::path saved_cwd_;
};

TEST_F(DriverTest, FewerThanTwoArgumentsPrintUsage) {
  put("in.res", file_without_segments());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"in.res"}}) {
    SCOPED_TRACE(args.size());
    const RunOutcome r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, USAGE);
    EXPECT_EQ(r.out, "");
  }
  // No argument vector at all beyond the terminator.
  char* no_args[] = {nullptr};
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_pnxfer(0, no_args), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), USAGE);
}

TEST_F(DriverTest, ArgumentsBeyondTheSecondAreIgnored) {
  put("in.res", file_without_segments());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"in.res", "out.nrv"},
        std::vector<std::string>{"in.res", "out.nrv", "extra"},
        std::vector<std::string>{"in.res", "out.nrv", "missing.res", "x"},
        std::vector<std::string>{"missing", "out.nrv", "in.res"}}) {
    SCOPED_TRACE(args.size());
    const RunOutcome r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, args[0] == "missing" ? open_error("missing")
                                          : no_segment_error("in.res"));
    EXPECT_EQ(r.out, "");
  }
}

// Which name is opened: the argument, or the argument with ".res" appended
// when it holds no '.' anywhere; a directory counts as a file that cannot
// be opened.  A readable file gives the no-segment message with the name as
// opened; an empty file gives the reader's message.
TEST_F(DriverTest, InputNameResolution) {
  struct Case {
    const char* label;
    std::vector<std::string> readable_files;
    std::vector<std::string> empty_files;
    std::vector<std::string> directories;
    std::string argument;
    std::string message;
  };
  const std::string empty_eof = "Error: unexpected EOF reading start time\n";
  const Case cases[] = {
      {"name as given", {"in.res"}, {}, {}, "in.res", no_segment_error("in.res")},
      {"suffix appended", {"plain.res"}, {}, {}, "plain", no_segment_error("plain.res")},
      {"name without suffix wins", {"plain"}, {"plain.res"}, {}, "plain",
       no_segment_error("plain")},
      {"suffix in a dotless directory", {"sub/name.res"}, {}, {"sub"}, "sub/name",
       no_segment_error("sub/name.res")},
      {"neither name", {}, {}, {}, "missing", open_error("missing")},
      {"dot in the name", {"name.x.res"}, {}, {}, "name.x", open_error("name.x")},
      {"dot in a directory name", {"sub.d/name.res"}, {}, {"sub.d"}, "sub.d/name",
       open_error("sub.d/name")},
      {"leading ./", {"name.res"}, {}, {}, "./name", open_error("./name")},
      {"empty argument, .res present", {".res"}, {}, {}, "", no_segment_error(".res")},
      {"empty argument, nothing present", {}, {}, {}, "", open_error("")},
      {"suffix, file empty", {}, {"short.res"}, {}, "short", empty_eof},
      {"directory beside the suffixed file", {"x.res"}, {}, {"x"}, "x",
       no_segment_error("x.res")},
      {"directory alone", {}, {}, {"x"}, "x", open_error("x")},
      {"both names directories", {}, {}, {"x", "x.res"}, "x", open_error("x")},
      {"directory with a dot", {"y.d.res"}, {}, {"y.d"}, "y.d", open_error("y.d")},
      {"directory named with the suffix", {}, {}, {"z.res"}, "z.res", open_error("z.res")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::error_code ignored;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_))
      fs::remove_all(e.path(), ignored);
    for (const std::string& d : c.directories) fs::create_directories(d);
    for (const std::string& f : c.readable_files) put(f, file_without_segments());
    for (const std::string& f : c.empty_files) put(f, {});

    const RunOutcome r = run({c.argument, "out.nrv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists("out.nrv"));
  }
}

// input_path keeps the first 1019 characters of the argument.
// An argument longer than 1019 characters is refused whole: a file at its
// first 1019 characters (or those and ".res") is another file, and is never
// converted in its place.  Up to 1019 characters the argument is opened as
// it stands, the ".res" fallback included.
TEST_F(DriverTest, ArgumentLongerThan1019CharactersIsRefused) {
  const std::string component(200, 'd');
  const std::string dirs = component + "/" + component + "/" + component + "/" +
                           component + "/";  // 804 characters
  const std::string cut = dirs + std::string(1019 - dirs.size(), 'f');
  ASSERT_EQ(cut.size(), 1019u);
  const std::string argument = cut + "TAIL";

  // Nothing there: the message shows the whole argument.
  RunOutcome r = run({argument, "out.nrv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, open_error(argument));

#ifndef _WIN32  // paths this long exceed the Windows path limit
  fs::create_directories(dirs);
  // The cut name exists, but the argument names another file.
  put(cut, file_without_segments());
  r = run({argument, "out.nrv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, open_error(argument));
  // 1019 characters are opened as they stand.
  r = run({cut, "out.nrv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, no_segment_error(cut));

  // The cut name with ".res" appended: 1023 characters, reached from the
  // 1019-character argument alone.
  fs::remove(cut);
  put(cut + ".res", file_without_segments());
  r = run({argument, "out.nrv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, open_error(argument));
  r = run({cut, "out.nrv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, no_segment_error(cut + ".res"));
  // One character more is refused, although that file exists too.
  r = run({cut + "x", "out.nrv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, open_error(cut + "x"));
#endif
  EXPECT_FALSE(fs::exists("out.nrv"));
}

// The reader prints its own message; the driver adds none.
TEST_F(DriverTest, ReaderFailureEndsTheRun) {
  ResFixture out_of_range;
  set_indices(out_of_range, 0, 15, 0, 9);
  std::vector<uint8_t> cut_in_tags = file_without_segments();
  cut_in_tags.resize(500);
  ResFixture cut_rows;
  cut_rows.ff1 = cut_rows.ff2 = 3;
  std::vector<uint8_t> cut_in_rows = build_res(cut_rows);
  cut_in_rows.resize(112);

  struct Case {
    std::vector<uint8_t> bytes;
    std::string message;
  };
  const Case cases[] = {
      {{}, "Error: unexpected EOF reading start time\n"},
      {cut_in_tags, "Error: unexpected EOF reading FFT tags\n"},
      {cut_in_rows, "Error: unexpected EOF reading FFT plot data\n"},
      {build_res(out_of_range),
       "Error: segment indices out of range (ff=0..15, rf=0..9)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    put("bad.res", c.bytes);
    const RunOutcome r = run({"bad", "out.nrv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists("out.nrv"));
    // The input has been closed (Windows refuses to delete an open file).
    EXPECT_TRUE(fs::remove("bad.res"));
  }
}

// ---------------------------------------------------------------------------
// Which rows become segments.  These runs go through the segment builder.

FixtureTag whole_row_tag(double stop_hz) { return {0, 1000, 0, stop_hz, 0}; }

std::array<int16_t, 1001> noise_rf_row() {
  std::array<int16_t, 1001> row{};
  row.fill(noise_word(-120.0));
  return row;
}

TEST_F(DriverTest, RowsOutsideTheRangesBuildNoSegment) {
  struct Case {
    const char* label;
    int16_t ff1, ff2, rf1, rf2;
    int16_t rfa_bins_used;
  };
  const Case cases[] = {
      {"RFA bins used 0", -1, -1, 0, 0, 0},
      {"RFA bins used negative", -1, -1, 0, 1, -1},
      {"RFA bins used most negative", -1, -1, 0, 0, -32768},
      {"FFT first index negative", -1, 14, -1, -1, 200},
      {"FFT range inverted", 1, 0, -1, -1, 200},
      {"RF first index negative", -1, -1, -1, 9, 200},
      {"RF range inverted", -1, -1, 1, 0, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResFixture f;
    set_indices(f, c.ff1, c.ff2, c.rf1, c.rf2);
    f.rfa_bins_used = c.rfa_bins_used;
    // Every tag in use and every row of noise: only the ranges and "RFA
    // bins used" keep them from becoming segments.
    for (FixtureTag& t : f.fft_tags) t = whole_row_tag(100.0);
    for (FixtureTag& t : f.rf_tags) t = whole_row_tag(1e7);
    for (auto& row : f.fft_rows) row.fill(noise_word(-100.0));
    for (auto& row : f.rf_rows) row = noise_rf_row();
    put("rows.res", build_res(f));
    const RunOutcome r = run({"rows", "out.nrv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, no_segment_error("rows.res"));
    EXPECT_EQ(conversion_store.segment_count, 0);
  }
}

TEST_F(DriverTest, FftRowsThenRfRowsInAscendingOrder) {
  ResFixture f;
  set_indices(f, 1, 2, 3, 4);
  f.rfa_bins_used = 200;  // RF rows hold bins 0 to 200
  // Each row's only bin in use tells the rows apart by its offset.
  f.fft_tags[1] = {10, 10, 0, 400, 0};  // bin 10 at 10 Hz
  f.fft_tags[2] = {20, 20, 0, 400, 0};  // bin 20 at 20 Hz
  f.rf_tags[3] = {0, 1000, 1000, 201000, 0};  // bins 0..200, 1 kHz apart
  f.rf_tags[4] = {5, 5, 0, 200e6, 0};         // bin 5 at 5 MHz
  for (auto& row : f.fft_rows) row.fill(noise_word(-100.0));
  for (auto& row : f.rf_rows) row = noise_rf_row();
  put("order.res", build_res(f));

  // The writer may still refuse; the segments are built before it runs.
  run({"order.res", "out.nrv"});
  ASSERT_EQ(conversion_store.segment_count, 4);
  EXPECT_EQ(conversion_store.segments[0].count, 1);
  EXPECT_EQ(conversion_store.segments[0].offset_hz[0], 10.0);
  EXPECT_EQ(conversion_store.segments[1].count, 1);
  EXPECT_EQ(conversion_store.segments[1].offset_hz[0], 20.0);
  // bin_count is "RFA bins used" + 1 = 201: the spacing is 200000 / 200.
  EXPECT_EQ(conversion_store.segments[2].count, 201);
  EXPECT_EQ(conversion_store.segments[2].offset_hz[0], 1000.0);
  EXPECT_EQ(conversion_store.segments[2].offset_hz[200], 201000.0);
  EXPECT_EQ(conversion_store.segments[3].count, 1);
  EXPECT_EQ(conversion_store.segments[3].offset_hz[0], 5e6);
}

// ---------------------------------------------------------------------------
// Complete runs: these go through the whole chain, the writer included.

struct SummaryCase {
  const char* label;
  int fft_rows;          // rows 0 .. fft_rows - 1, each tag bins 0..last_fft_bin
  double last_fft_bin;
  const char* summary;   // after "<input_path>: "
};

TEST_F(DriverTest, SummaryCountsPointsAndSegments) {
  const SummaryCase cases[] = {
      {"one point", 1, 0, "1 point in 1 segment written to out.nrv\n"},
      {"two points", 1, 1, "2 points in 1 segment written to out.nrv\n"},
      {"whole row", 1, 400, "401 points in 1 segment written to out.nrv\n"},
      {"two whole rows", 2, 400, "802 points in 2 segments written to out.nrv\n"},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.label);
    ResFixture f;
    f.ff1 = 0;
    f.ff2 = static_cast<int16_t>(c.fft_rows - 1);
    for (int s = 0; s < c.fft_rows; ++s) {
      f.fft_tags[s] = {0, c.last_fft_bin, 1, 401, 0};
      f.fft_rows[s].fill(noise_word(-110.0));
    }
    put("sum.res", build_res(f));
    std::error_code ignored;
    fs::remove("out.nrv", ignored);
    const RunOutcome r = run({"sum", "out.nrv"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string("sum.res: ") + c.summary);
    EXPECT_TRUE(fs::exists("out.nrv"));
  }
}

// A conversion marks the store written, one that fails included, and only
// a reset clears the mark.
TEST_F(DriverTest, ConversionMarksTheStoreWritten) {
  EXPECT_FALSE(conversion_store_written);
  put("none.res", file_without_segments());
  const RunOutcome failed = run({"none.res", "out.nrv"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(conversion_store_written);
  reset_conversion_store();
  EXPECT_FALSE(conversion_store_written);
  EXPECT_EQ(run({"missing.res", "out.nrv"}).status, 1);  // never opened: not a conversion
  EXPECT_FALSE(conversion_store_written);
}

TEST_F(DriverTest, OutputThatCannotBeCreatedEndsWithWriterMessage) {
  ResFixture f;
  f.ff1 = f.ff2 = 0;
  f.fft_tags[0] = {0, 400, 0, 100, 0};
  f.fft_rows[0].fill(noise_word(-110.0));
  put("in.res", build_res(f));
  const RunOutcome r = run({"in.res", "no_such_dir/out.nrv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: unable to open output file no_such_dir/out.nrv\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(conversion_store.segment_count, 1);
}

}  // namespace
