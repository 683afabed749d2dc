/*
 * Checks the phase-noise writer byte for byte, mainly by filling the process-wide conversion
 * store, writing a file from it and comparing the text read back with literals. The fixture resets
 * that store, puts a small measurement in it, sets the time zone to UTC and gives the test a
 * directory of its own; a test then changes the store before it calls write_and_read. Plain tests
 * call the working-value functions directly and need no store. The error tests capture standard
 * error and look at what is left on disk. Because store, time zone, signal handler and file size
 * limit belong to the process, tests cannot share one process in parallel.
 */
#include "phase_noise_file/phase_noise_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "driver/conversion_store.h"
#include "phase_noise_file/phase_noise_file_internal.h"

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// The comment block that opens the spur table, after the blank line that
// ends the last stage.
#define SPUR_TABLE_HEAD                                                                   \
  ";\r\n"                                                                                  \
  ";Spur table\r\n"                                                                        \
  ";\r\n"                                                                                  \
  ";SPT <# of PM spurs>\r\n"                                                               \
  ";  <Offset> <dBc> <lower width Hz> <upper width Hz> <lower noise level dBc/Hz> "      \
  "<upper noise level dBc/Hz> [\"optional rounded offset label for spur chart\"]\r\n" \
  ";\r\n"                                                                                  \
  "\r\n"

// ---------------------------------------------------------------------------
// Helpers

// Sets the process's time zone in its POSIX form for one scope, so that the
// duration depends neither on the machine's zone nor on a zone database.
class ScopedTimeZone {
 public:
  // The old value is copied into a string before the change, since the pointer from getenv may no
  // longer be valid once the environment is modified.
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    set(zone);
  }
  // Puts back the state found by the constructor. Scopes may nest, as the duration test does
  // inside the fixture's UTC scope, because objects are destroyed in reverse order and the inner
  // one restores the outer one's zone.
  ~ScopedTimeZone() {
    if (had_old_) {
      set(old_.c_str());
    } else {
#ifdef _WIN32
      // On Windows an assignment with nothing after the equals sign removes the variable, so this
      // is the counterpart of unsetenv below.
      _putenv("TZ=");
      _tzset();
#else
      unsetenv("TZ");
      // Changing the environment alone is not enough: tzset makes the C library read TZ again, so
      // that later local-time conversions use the restored zone.
      tzset();
#endif
    }
  }
  // A copy would restore the old zone a second time, at the end of its own scope and possibly
  // while another zone is meant to be in force.
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  static void set(const char* zone) {
#ifdef _WIN32
    const std::string assignment = std::string("TZ=") + zone;
    _putenv(assignment.c_str());
    _tzset();
#else
    // The last argument 1 replaces a value that is already there; with 0 a TZ set on the machine
    // would stay in force and the duration cases would depend on it.
    setenv("TZ", zone, 1);
    tzset();
#endif
  }
  // Kept apart from old_ because an unset TZ and a TZ set to nothing are different states, and
  // old_ alone could not tell them apart.
  bool had_old_ = false;
  std::string old_;
};

std::string read_file(const fs::path& path) {
  // Binary mode keeps the CR LF pairs as they are on Windows too. A file that cannot be opened
  // gives an empty string, so the comparison in the test fails instead of an exception being
  // thrown here.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& bytes) {
  // Replaces earlier content. The stream closes when the function returns, so the bytes are in the
  // file before the writer under test looks at it.
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The whole line (CR LF included) that starts with `prefix`, or "" when
// there is none.
std::string line_starting(const std::string& text, const std::string& prefix) {
  // Walks from line start to line start, so a prefix found in the middle of a line does not count.
  // The first match wins: several records share the id 0x00000000, and for those the prefix has to
  // include the record name as well.
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    // The CR LF belongs to the returned line, hence the + 2; a last line without one runs to the
    // end of the text. Either way `at` moves forward, which ends the loop.
    end = end == std::string::npos ? text.size() : end + 2;
    if (text.compare(at, prefix.size(), prefix) == 0) return text.substr(at, end - at);
    at = end;
  }
  return "";
}

// The lines of a text, each without its CR LF.
std::vector<std::string> split_lines(const std::string& text) {
  // A CR LF at the very end adds no empty entry: "a\r\nb\r\n" moves `at` from 0 to 3 to 6, which
  // is the size, and gives two lines. An empty line inside the text does give an empty entry.
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Stores a title the way the header holds it: padded with spaces to its full width, then
// terminated. The padding is what the trimming in the writer has to remove again.
void set_title(const std::string& title) {
  char* stored = conversion_store.header.title;
  std::memset(stored, ' ', TITLE_CHARS);
  // Longer titles are cut at 81 characters. The number is written out, so it has to stay in step
  // with TITLE_CHARS, which sizes the padding above and places the terminator below.
  std::memcpy(stored, title.data(), title.size() < 81 ? title.size() : 81);
  stored[TITLE_CHARS] = '\0';
}

// Appends a segment to the shared store in the next unused slot. Tests that want none of the
// fixture's points set segment_count to 0 first; slots are then reused from the start, and old
// points beyond the new count stay in memory without being in use. The number of segments and of
// points per segment is not checked here, so callers have to keep within the store's capacity.
void add_segment(const std::vector<std::pair<double, double>>& points) {
  TraceSegment& segment = conversion_store.segments[conversion_store.segment_count++];
  segment.count = static_cast<int32_t>(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    segment.offset_hz[i] = points[i].first;
    segment.level_dbc_hz[i] = points[i].second;
  }
}

// Appends in call order, which is also the order expected in the written table. As with segments,
// the caller keeps within the capacity, MAX_SPURS.
void add_spur(const SpurEntry& spur) { conversion_store.spurs[conversion_store.spur_count++] = spur; }

// A store as a short measurement leaves it: 3/7/1991 14:05:09 to 14:35:09,
// 640 MHz, one segment of two points.  Every test runs in UTC.
class PhaseNoiseFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come first: the store outlives a test, and segments or spurs left by the previous one
    // would otherwise end up in this one's file.
    reset_conversion_store();
    ResultHeader& header = conversion_store.header;
    // The stored year 91 stands for 1991. Start and stop lie 30 minutes apart, so a test that
    // leaves the times alone gets a duration of 1800 s.
    header.start_time = ResultTime{91, 3, 7, 14, 5, 9};
    header.stop_time = ResultTime{91, 3, 7, 14, 35, 9};
    header.carrier_hz = 640e6;
    set_title("NOISE TEST");
    add_segment({{100.0, -110.0}, {1000.0, -120.5}});

    // Suite and test name make the directory different for each test, so tests run as separate
    // processes at the same time do not touch each other's files.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           (std::string("pnxfer_writer_") + info->test_suite_name() + "_" + info->name());
    std::error_code ignored;
    // Removes what an interrupted earlier run may have left. The overload with an error code does
    // not throw, so a failed removal does not stop the test here, whereas the creation below
    // throws when it fails.
    fs::remove_all(dir_, ignored);
    fs::create_directories(dir_);
    output_path_ = (dir_ / "out.nrv").string();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Writes the file from the store and gives back its bytes.
  std::string write_and_read(const char* input_path = "RUN1.RES") {
    // EXPECT_EQ and not ASSERT_EQ, because the fatal form can only be used in a function returning
    // void. After a failed write the reading goes on, and the caller's comparison then fails as
    // well.
    EXPECT_EQ(write_phase_noise_file(output_path_.c_str(), input_path), 1);
    return read_file(output_path_);
  }

  // As a member it is constructed before SetUp and destroyed after TearDown, so the whole test
  // runs in this zone. A test may put another ScopedTimeZone on top of it for a while.
  ScopedTimeZone utc_{"UTC0"};
  fs::path dir_;
  // Used by write_and_read at the time of the call, so a test can change it first to write to
  // another name inside dir_.
  std::string output_path_;
};

// ---------------------------------------------------------------------------
// Working values

TEST(PhaseNoiseFileYear, NormalizesStoredYears) {
  struct Case {
    int32_t stored, full;
  };
  // The values sit on both sides of the limits: 79 gives 2079 but 80 gives 1980, and 199 gives
  // 2099 but 200 stays 200. From 80 to 199 the rule adds 1900, so 150 becomes 2050. Negative years
  // and years already stored in full, such as 1991, pass through.
  const Case cases[] = {{-32768, -32768}, {-1, -1},   {0, 2000},    {5, 2005},
                        {79, 2079},       {80, 1980}, {91, 1991},   {99, 1999},
                        {100, 2000},      {150, 2050}, {199, 2099}, {200, 200},
                        {1991, 1991},     {32767, 32767}};
  for (const Case& c : cases) EXPECT_EQ(normalize_year(c.stored), c.full) << c.stored;
}

TEST(PhaseNoiseFileDate, FormatsStartTime) {
  struct Case {
    ResultTime start;
    const char* text;
  };
  // The hour is taken modulo 12, with a remainder of 0 shown as 12, and counts as PM from 12 on.
  // So 30 gives 6 PM, 24 gives 12 PM and 255, which is 21 * 12 + 3, gives 3 PM. Minutes and
  // seconds get at least two digits; month, day and hour are not padded.
  const Case cases[] = {
      {{91, 3, 7, 14, 5, 9}, "3/7/1991 2:05:09 PM"},
      {{5, 12, 31, 0, 0, 0}, "12/31/2005 12:00:00 AM"},
      {{1995, 1, 2, 12, 30, 0}, "1/2/1995 12:30:00 PM"},
      {{150, 6, 15, 23, 59, 59}, "6/15/2050 11:59:59 PM"},
      {{200, 7, 4, 9, 3, 7}, "7/4/200 9:03:07 AM"},
      // Hours around noon and midnight.
      {{91, 1, 1, 0, 0, 0}, "1/1/1991 12:00:00 AM"},
      {{91, 1, 1, 11, 59, 59}, "1/1/1991 11:59:59 AM"},
      {{91, 1, 1, 12, 0, 0}, "1/1/1991 12:00:00 PM"},
      {{91, 1, 1, 13, 0, 0}, "1/1/1991 1:00:00 PM"},
      {{91, 1, 1, 23, 0, 0}, "1/1/1991 11:00:00 PM"},
      // No field is range-checked.
      {{91, 0, 0, 30, 75, 99}, "0/0/1991 6:75:99 PM"},
      {{91, 13, 32, 24, 255, 255}, "13/32/1991 12:255:255 PM"},
      {{-1, 255, 255, 255, 255, 255}, "255/255/-1 3:255:255 PM"},
      {{-32768, 1, 1, 1, 1, 1}, "1/1/-32768 1:01:01 AM"},
  };
  for (const Case& c : cases) {
    char text[DATE_TEXT_CHARS];
    make_date_text(c.start, text);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(PhaseNoiseFileDate, CutsAtSixtyThreeCharacters) {
  // Only a store set up by hand can hold such values.
  const int32_t m = std::numeric_limits<int32_t>::min();
  char text[DATE_TEXT_CHARS];
  // Filled with a visible character so that a missing terminator would show up as extra text in
  // the comparison.
  std::memset(text, 'x', sizeof text);
  // The smallest int32_t makes each number as long as it can be. The hour is -2147483648 modulo
  // 12, which is -8 in C++ because the remainder takes the sign of the dividend, and being below
  // 12 it counts as AM.
  make_date_text(ResultTime{m, m, m, m, m, m}, text);
  // "-2147483648/-2147483648/-2147483648 -8:-2147483648:-2147483648 AM" cut
  // after the space.
  EXPECT_STREQ(text, "-2147483648/-2147483648/-2147483648 -8:-2147483648:-2147483648 ");
  // 63 characters and the terminator fill the 64 of DATE_TEXT_CHARS exactly.
  EXPECT_EQ(std::strlen(text), 63u);
}

// Compares for exact equality on purpose, since a result that is one unit off in the last place
// could turn a decade bound into a long decimal fraction.
TEST(PhaseNoiseFilePowerOfTen, IsCorrectlyRoundedAndClamped) {
  EXPECT_EQ(power_of_ten(0), 1.0);
  EXPECT_EQ(power_of_ten(-0.0), 1.0);
  EXPECT_EQ(power_of_ten(1), 10.0);
  EXPECT_EQ(power_of_ten(-1), 0.1);
  EXPECT_EQ(power_of_ten(-7), 1e-7);
  EXPECT_EQ(power_of_ten(22), 1e22);
  // 1e22 is the largest power of ten a double holds exactly. 1e23 has to be rounded, so it is the
  // first place where a result built by repeated multiplication can differ from the correctly
  // rounded one.
  EXPECT_EQ(power_of_ten(23), 1e23);
  EXPECT_EQ(power_of_ten(-308), 1e-308);
  EXPECT_EQ(power_of_ten(308), 1e308);
  // 1e-323 is a subnormal number near the smallest a double can hold, about 4.9e-324. The next
  // power down, 1e-324, is less than half of that and rounds to zero, which is why the lower limit
  // lies between -323 and -324.
  EXPECT_EQ(power_of_ten(-323), 1e-323);
  EXPECT_EQ(power_of_ten(309), std::numeric_limits<double>::infinity());
  EXPECT_EQ(power_of_ten(std::numeric_limits<double>::infinity()),
            std::numeric_limits<double>::infinity());
  EXPECT_EQ(power_of_ten(-324), 0.0);
  EXPECT_EQ(power_of_ten(-std::numeric_limits<double>::infinity()), 0.0);
  // NaN compares unequal even to itself, so this case needs isnan instead of EXPECT_EQ.
  EXPECT_TRUE(std::isnan(power_of_ten(std::numeric_limits<double>::quiet_NaN())));
}

// ---------------------------------------------------------------------------
// Settings records

TEST_F(PhaseNoiseFileTest, TrimsOnlyTrailingSpacesOfTitle) {
  struct Case {
    std::string stored;  // padded with spaces to 81 characters
    std::string line;
  };
  // set_title adds the padding, so each stored value is followed by spaces unless it has the full
  // 81 characters. Trimming stops at the first character from the end that is not a space: a tab
  // protects itself and whatever is before it. An empty title still leaves the space after the
  // record name.
  const Case cases[] = {
      {"", "STR 0x05000001 \"Trace\" \r\n"},
      {"NOISE TEST", "STR 0x05000001 \"Trace\" NOISE TEST\r\n"},
      {"  LEADING  AND INNER ", "STR 0x05000001 \"Trace\"   LEADING  AND INNER\r\n"},
      {"TAB\t", "STR 0x05000001 \"Trace\" TAB\t\r\n"},
      {"TAB\t ", "STR 0x05000001 \"Trace\" TAB\t\r\n"},
      {"QUOTE \"x\"", "STR 0x05000001 \"Trace\" QUOTE \"x\"\r\n"},
      {std::string(81, 'T'), "STR 0x05000001 \"Trace\" " + std::string(81, 'T') + "\r\n"},
  };
  for (const Case& c : cases) {
    set_title(c.stored);
    EXPECT_EQ(line_starting(write_and_read(), "STR 0x05000001"), c.line) << c.stored;
  }
}

TEST_F(PhaseNoiseFileTest, TitleStopsAtItsTerminator) {
  // Zeros instead of the usual space padding, with seven bytes copied in front. Trimming has to
  // start from the terminator here: looking back from the last position of the array it would meet
  // a zero, not a space, and leave the two spaces after SHORT in place.
  std::memset(conversion_store.header.title, 0, sizeof conversion_store.header.title);
  std::memcpy(conversion_store.header.title, "SHORT  ", 7);
  char trimmed[TITLE_CHARS + 1];
  make_trimmed_title(conversion_store.header.title, trimmed);
  EXPECT_STREQ(trimmed, "SHORT");
}

TEST_F(PhaseNoiseFileTest, WritesCarrierWithTenSignificantDigits) {
  struct Case {
    double carrier_hz;
    const char* line;
  };
  // Follows the rule of the C library's G format with ten digits: the plain form is used while the
  // decimal exponent is at least -4 and below 10. So 9999999999 is written out and 10000000000
  // becomes 1E+10, while 0.0001 stays plain and 0.00001 becomes 1E-05. In 5000000.123456 the seven
  // digits before the point leave three after it.
  const Case cases[] = {
      {640000000, "DBL 0x14200081 \"Input Freq\" 640000000\r\n"},
      {5000000.123456, "DBL 0x14200081 \"Input Freq\" 5000000.123\r\n"},
      {9999999999, "DBL 0x14200081 \"Input Freq\" 9999999999\r\n"},
      {10000000000, "DBL 0x14200081 \"Input Freq\" 1E+10\r\n"},
      {0, "DBL 0x14200081 \"Input Freq\" 0\r\n"},
      {0.0001, "DBL 0x14200081 \"Input Freq\" 0.0001\r\n"},
      {0.00001, "DBL 0x14200081 \"Input Freq\" 1E-05\r\n"},
  };
  for (const Case& c : cases) {
    conversion_store.header.carrier_hz = c.carrier_hz;
    EXPECT_EQ(line_starting(write_and_read(), "DBL 0x14200081"), c.line) << c.carrier_hz;
  }
}

TEST_F(PhaseNoiseFileTest, WritesDecadeBoundsOfOffsets) {
  struct Case {
    std::vector<double> offsets_hz;
    const char* min_value;
    const char* max_value;
  };
  // The lower bound goes down to a power of ten and the upper bound goes up: 0.25 gives 0.1 and
  // 40000000 gives 1E+08. An exact power stays, so 1000 is both bounds of itself, while 100001
  // already needs the next decade, 1E+06. When there is no offset above 0, both bounds are 1.
  const Case cases[] = {
      {{0.25, 40000000}, "0.1", "1E+08"},
      {{12.5, 100000}, "10", "100000"},
      {{1, 100001}, "1", "1E+06"},
      {{0.01, 9900000000}, "0.01", "1E+10"},
      // Offsets of 0 or less count for neither bound.
      {{0, -5, 0.25, 1000, -2e9}, "0.1", "1000"},
      {{0, -5}, "1", "1"},
      {{0.5}, "0.1", "1"},
      {{1000}, "1000", "1000"},
  };
  for (const Case& c : cases) {
    // Drops the fixture's points at 100 and 1000 Hz and those of the previous case, which would
    // otherwise take part in the bounds.
    conversion_store.segment_count = 0;
    // The smallest and largest in different segments, spur points included.
    for (double offset_hz : c.offsets_hz) add_segment({{offset_hz, -100.0}});
    const std::string text = write_and_read();
    EXPECT_EQ(line_starting(text, "DBL 0x00000000 \"PN Min Offset\""),
              std::string("DBL 0x00000000 \"PN Min Offset\" ") + c.min_value + "\r\n");
    EXPECT_EQ(line_starting(text, "DBL 0x00000000 \"PN Max Offset\""),
              std::string("DBL 0x00000000 \"PN Max Offset\" ") + c.max_value + "\r\n");
  }
}

TEST_F(PhaseNoiseFileTest, DecadeBoundsWithoutSegmentsAreOne) {
  conversion_store.segment_count = 0;
  // Checked directly as well as through the file, because the fallback value 1 is itself a power
  // of ten and passes through the decade rounding unchanged.
  const OffsetBounds bounds = find_offset_bounds();
  EXPECT_EQ(bounds.min_hz, 1.0);
  EXPECT_EQ(bounds.max_hz, 1.0);
  const std::string text = write_and_read();
  // The search text spans two records, so it also fixes their order: the maximum is written
  // directly before the minimum.
  EXPECT_NE(text.find("\"PN Max Offset\" 1\r\nDBL 0x00000000 \"PN Min Offset\" 1\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("FCS 0 0 0x09\r\n"), std::string::npos);
}

struct DurationCase {
  const char* zone;
  ResultTime start;
  ResultTime stop;
  const char* value;  // nullptr: no "Duration" record
};

TEST_F(PhaseNoiseFileTest, WritesDurationOnlyWhenAvailable) {
  // A duration of 0 is written, a negative one is left out. In the two daylight-saving cases 15
  // January to 15 July 2020 is 182 days, or 182 * 86400 = 15724800 s, and the hour skipped in
  // spring leaves 15721200 s. The range applies to each time by itself and not to the difference,
  // so two times half an hour apart in 3001 give no record. A seconds field of 2147483647 is
  // accepted, as the time it leads to is still far below LAST_TIME_VALUE.
  const DurationCase cases[] = {
      {"UTC0", {91, 3, 7, 14, 5, 9}, {91, 3, 7, 14, 5, 9}, "0s"},
      {"UTC0", {91, 3, 7, 14, 5, 9}, {91, 3, 7, 14, 35, 9}, "1800s"},
      {"UTC0", {91, 3, 7, 14, 5, 9}, {91, 3, 7, 14, 5, 8}, nullptr},
      // Out-of-range fields carry over: 14:05:75 is 14:06:15.
      {"UTC0", {91, 3, 7, 14, 5, 9}, {91, 3, 7, 14, 5, 75}, "66s"},
      // Across the turn of the year, stored years 99 and 0 (1999, 2000).
      {"UTC0", {99, 12, 31, 23, 59, 59}, {0, 1, 1, 0, 0, 0}, "1s"},
      // The whole range every platform accepts, and just beyond it.
      {"UTC0", {1970, 1, 1, 0, 0, 0}, {3000, 12, 31, 23, 59, 59}, "32535215999s"},
      {"UTC0", {1969, 12, 31, 23, 59, 59}, {1970, 1, 1, 0, 0, 0}, nullptr},
      {"UTC0", {3000, 12, 31, 23, 59, 59}, {3001, 1, 1, 0, 0, 0}, nullptr},
      {"UTC0", {3001, 1, 1, 0, 0, 0}, {3001, 1, 1, 0, 30, 0}, nullptr},
      // Local time: half a year across the start of daylight saving is an
      // hour shorter on the US east coast than in UTC.  The Windows runtime
      // (under wine at least) stops applying the daylight-saving rule of a
      // POSIX TZ once it has taken the zone from the system, which any
      // earlier test with TZ unset makes it do, so this one is not asked
      // there.
      {"UTC0", {2020, 1, 15, 0, 0, 0}, {2020, 7, 15, 0, 0, 0}, "15724800s"},
#ifndef _WIN32
      {"EST5EDT", {2020, 1, 15, 0, 0, 0}, {2020, 7, 15, 0, 0, 0}, "15721200s"},
#endif
      // 3000-12-31 20:00 EST is 3001-01-01 01:00 UTC: beyond the range.
      {"EST5EDT", {3000, 12, 31, 18, 0, 0}, {3000, 12, 31, 20, 0, 0}, nullptr},
      {"EST5EDT", {3000, 12, 31, 17, 0, 0}, {3000, 12, 31, 18, 0, 0}, "3600s"},
      // Fields carried over into the range before it is checked, the same
      // on every platform: day 0 of January 3001 is 31 December 3000, day
      // 32 of month 0 of 1970 is 1 January 1970, hour 47 of 30 December
      // 3000 is the range's last hour.
      {"UTC0", {3001, 1, 0, 12, 0, 0}, {3001, 1, 0, 13, 0, 0}, "3600s"},
      {"EST5EDT", {3001, 1, 0, 12, 0, 0}, {3001, 1, 0, 13, 0, 0}, "3600s"},
      {"UTC0", {1970, 0, 32, 0, 0, 0}, {1970, 1, 1, 1, 0, 0}, "3600s"},
      {"UTC0", {3000, 12, 31, 0, 0, 0}, {3000, 12, 30, 47, 59, 59}, "86399s"},
      {"UTC0", {3000, 12, 31, 0, 0, 0}, {3000, 12, 30, 48, 0, 0}, nullptr},
      {"UTC0", {3000, 13, 1, 0, 0, 0}, {3000, 12, 31, 0, 0, 0}, nullptr},
      {"UTC0", {1970, 1, 1, 0, 0, -1}, {1970, 1, 1, 0, 0, 0}, nullptr},
      // Local times on the far side of a range end whose UTC time is inside
      // it: 1969-12-31 23:00 EST is 04:00 UTC, 3001-01-01 05:00 JST is
      // 3000-12-31 20:00 UTC.
      {"EST5EDT", {1969, 12, 31, 23, 0, 0}, {1970, 1, 1, 1, 0, 0}, "7200s"},
      {"EST5EDT", {1969, 12, 31, 18, 59, 59}, {1970, 1, 1, 1, 0, 0}, nullptr},
      {"JST-9", {3000, 12, 31, 20, 0, 0}, {3001, 1, 1, 5, 0, 0}, "32400s"},
      {"JST-9", {3000, 12, 31, 20, 0, 0}, {3001, 1, 1, 9, 0, 0}, nullptr},
      // Fields far out of their range.
      {"UTC0", {1970, 1, 1, 0, 0, 0}, {1970, 1, 1, 0, 0, 2147483647}, "2147483647s"},
      {"UTC0", {1970, 1, 2147483647, 0, 0, 0}, {1970, 1, 1, 0, 0, 0}, nullptr},
      {"UTC0", {1970, -2147483647, 1, 0, 0, 0}, {1970, 1, 1, 0, 0, 0}, nullptr},
  };
  for (const DurationCase& c : cases) {
    // Lasts for one pass of the loop; at its end the fixture's UTC is in force again before the
    // next case sets its zone.
    ScopedTimeZone zone(c.zone);
    conversion_store.header.start_time = c.start;
    conversion_store.header.stop_time = c.stop;
    const std::string text = write_and_read();
    const std::string input_freq = "DBL 0x14200081 \"Input Freq\" 640000000\r\n";
    // What has to follow directly after the carrier record: either the duration or, when it is
    // left out, the scale record that comes next. Searching for both records as one text checks
    // the position along with the content, and shows that an omitted record leaves no blank line.
    const std::string next = c.value == nullptr
                                 ? std::string("DBL 0x00000000 \"L(f) Max Scale\" -20\r\n")
                                 : std::string("STR 0x3C001001 \"Duration\" ") + c.value + "\r\n";
    EXPECT_NE(text.find(input_freq + next), std::string::npos)
        << c.zone << " " << c.start.year << "-" << c.start.month << "-" << c.start.day << " "
        << c.start.hour << ":" << c.start.minute << ":" << c.start.second << " -> "
        << c.stop.year << "-" << c.stop.month << "-" << c.stop.day << " " << c.stop.hour << ":"
        << c.stop.minute << ":" << c.stop.second << " " << (c.value ? c.value : "(none)") << "\n"
        << line_starting(text, "STR 0x3C001001");
    // The check above proves that no duration stands at its usual place; this one proves that it
    // is nowhere else in the text either.
    if (c.value == nullptr) {
      EXPECT_EQ(text.find("\"Duration\""), std::string::npos);
    }
  }
}

TEST(PhaseNoiseFileDuration, FailedConversionIsMinusOne) {
  ScopedTimeZone zone("UTC0");
  const ResultTime ok{91, 3, 7, 14, 5, 9};
  const ResultTime late{3001, 1, 1, 0, 0, 0};
  // The smallest int32_t in each field makes sure that carrying such values over ends in the
  // failure result.
  const int32_t m = std::numeric_limits<int32_t>::min();
  EXPECT_EQ(measurement_duration_s(ok, late), -1.0);
  EXPECT_EQ(measurement_duration_s(late, ok), -1.0);
  EXPECT_EQ(measurement_duration_s(ResultTime{m, m, m, m, m, m}, ok), -1.0);
  // Here -1 is a true difference, one second backwards, and has the same value as a failed
  // conversion. The next line shows that other negative differences come back as they are.
  EXPECT_EQ(measurement_duration_s(ok, ResultTime{91, 3, 7, 14, 5, 8}), -1.0);
  EXPECT_EQ(measurement_duration_s(ok, ResultTime{91, 3, 7, 14, 5, 7}), -2.0);
}

// ---------------------------------------------------------------------------
// Noise stages

TEST_F(PhaseNoiseFileTest, WritesOneStageOf401Points) {
  conversion_store.segment_count = 0;
  std::vector<std::pair<double, double>> points;
  // Multiples of 250 and of 0.25 are exact in binary, so the 17 digits written show no rounding
  // residue. The last point, j = 400, is 100000 Hz at -200 dBc/Hz.
  for (int j = 0; j < 401; ++j) points.push_back({250.0 * j, -100.0 - 0.25 * j});
  add_segment(points);

  const std::string text = write_and_read();
  const std::string stage =
      ";\r\n"
      ";FCS <# of raw ADC channels for diagnostics> <# of FFT segments/stages> <Flags>\r\n"
      ";\r\n"
      ";   0x01: Real-only data\r\n"
      ";   0x08: Data is phase noise in dBc/Hz\r\n"
      ";\r\n"
      "\r\n"
      "FCS 0 1 0x09\r\n"
      "\r\n"
      ";\r\n"
      ";FPN <Total bins for stage 0> <First visible bin> <Last visible bin> <# averages>\r\n"
      ";  <Offset in Hz> <Phase noise in dBc/Hz>\r\n"
      ";\r\n"
      "\r\n"
      "FPN 401 0 400 1\r\n"
      "   0.0000000000000000E+00 -1.0000000000000000E+02\r\n"
      "   2.5000000000000000E+02 -1.0025000000000000E+02\r\n"
      "   5.0000000000000000E+02 -1.0050000000000000E+02\r\n";
  const std::size_t at = text.find(stage);
  // Fatal, because the next check counts back 41 characters from this position, the length of the
  // last settings record with its CR LF plus the empty line.
  ASSERT_NE(at, std::string::npos);
  // The settings block ends with an empty line right before the section.
  EXPECT_EQ(text.compare(at - 41, 41, "BLN 0x00000002 \"Autoscale Noise\" True\r\n\r\n"), 0);

  const std::vector<std::string> lines = split_lines(text.substr(text.find("FPN 401")));
  // One FPN line and 401 points. The text ends with CR LF, for which split_lines adds no entry.
  ASSERT_EQ(lines.size(), 1u + 401u);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Three spaces, 22 characters for a positive offset, one space and 23 for a negative level
    // make 49. Signs are not padded for, so this width holds only for this combination of signs.
    EXPECT_EQ(lines[i].size(), 49u) << lines[i];
    EXPECT_EQ(lines[i].compare(0, 3, "   "), 0);
  }
  // Index 0 is the FPN line, so entry 200 is the point j = 199: 250 * 199 = 49750 and -100 - 49.75
  // = -149.75.
  EXPECT_EQ(lines[200], "   4.9750000000000000E+04 -1.4975000000000000E+02");
  EXPECT_EQ(lines[401], "   1.0000000000000000E+05 -2.0000000000000000E+02");
  // No spurs: the file ends with the last point line.
  EXPECT_EQ(text.size() - text.rfind("   1.0000000000000000E+05"), 51u);
  // Without spurs the comment block of the table is left out too, not just its records.
  EXPECT_EQ(text.find("SPT"), std::string::npos);
  EXPECT_EQ(text.find(";Spur table"), std::string::npos);
}

TEST_F(PhaseNoiseFileTest, WritesEveryStageInSegmentOrder) {
  // The three segments differ in what could tempt a writer to rearrange them: their offsets
  // overlap, one has a single point and one starts below 0. They are expected as stored, neither
  // sorted nor merged. The last visible bin is the count less one, so the single point gives "FPN
  // 1 0 0 1".
  conversion_store.segment_count = 0;
  add_segment({{1000.0, -120.5}, {2000.0, -121.0}});
  add_segment({{0.0, -90.0}});                          // one point, offset 0
  add_segment({{-1.5, -80.125}, {1500.0, -130.0}});     // overlaps, offset below 0
  const std::string text = write_and_read();
  // The digit after FCS keeps the search from stopping at the comment line that explains the
  // record, where a "<" follows. Taking the text to its end also proves that nothing comes after
  // the last stage.
  const std::string section = text.substr(text.find("FCS 0 "));
  EXPECT_EQ(section,
            "FCS 0 3 0x09\r\n"
            "\r\n;\r\n"
            ";FPN <Total bins for stage 0> <First visible bin> <Last visible bin> <# averages>\r\n"
            ";  <Offset in Hz> <Phase noise in dBc/Hz>\r\n;\r\n\r\n"
            "FPN 2 0 1 1\r\n"
            "   1.0000000000000000E+03 -1.2050000000000000E+02\r\n"
            "   2.0000000000000000E+03 -1.2100000000000000E+02\r\n"
            "\r\n;\r\n"
            ";FPN <Total bins for stage 1> <First visible bin> <Last visible bin> <# averages>\r\n"
            ";  <Offset in Hz> <Phase noise in dBc/Hz>\r\n;\r\n\r\n"
            "FPN 1 0 0 1\r\n"
            "   0.0000000000000000E+00 -9.0000000000000000E+01\r\n"
            "\r\n;\r\n"
            ";FPN <Total bins for stage 2> <First visible bin> <Last visible bin> <# averages>\r\n"
            ";  <Offset in Hz> <Phase noise in dBc/Hz>\r\n;\r\n\r\n"
            "FPN 2 0 1 1\r\n"
            "   -1.5000000000000000E+00 -8.0125000000000000E+01\r\n"
            "   1.5000000000000000E+03 -1.3000000000000000E+02\r\n");
}

// ---------------------------------------------------------------------------
// Spur table

TEST(PhaseNoiseFileSpurLabel, RoundsToThreeSignificantDigits) {
  struct Case {
    double offset_hz;
    const char* label;
  };
  // The value is rounded to three digits first and then written as a whole number where it is
  // large enough: 1234.5 becomes 123 tens, so 1230, and 999.7 rounds up into the next decade,
  // 1000. Trailing zeros after the point go, so 49.96 gives 50 and not 50.0. Small offsets may
  // take the exponent form. Zero, negative offsets and NaN give 0.
  const Case cases[] = {
      {0.00001234, "1.23e-05"},
      {0.012345, "0.0123"},
      {0.5, "0.5"},
      {12.34, "12.3"},
      {49.96, "50"},
      {60, "60"},
      {123.456, "123"},
      {999.4, "999"},
      {999.7, "1000"},
      {1000, "1000"},
      {1234.5, "1230"},
      {1235, "1240"},
      {123456, "123000"},
      {1e9, "1000000000"},
      {0, "0"},
      {-0.0, "0"},
      {-60, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      // A w of 34 digits is cut to its first 31: 123 * 1e31 as a double is
      // 1230000000000000013762039436541952.
      {1.234e33, "1230000000000000013762039436541"},
  };
  for (const Case& c : cases) {
    char label[SPUR_LABEL_CHARS];
    // As in the date test, the filler would show a label that was cut without a terminator.
    std::memset(label, 'x', sizeof label);
    format_spur_label(c.offset_hz, label);
    EXPECT_STREQ(label, c.label) << c.offset_hz;
  }
}

TEST_F(PhaseNoiseFileTest, WritesSpurTableAfterLastStage) {
  // The third and fourth values are the edges of the spur as frequencies, whereas the file holds
  // distances from its offset: 60 - 59.5 and 60.5 - 60, both 0.5. The last two are the noise
  // levels below and above it.
  add_spur({60, -75.3, 59.5, 60.5, -110.25, -111.75});
  const std::string text = write_and_read();
  const std::string section =
      "   1.0000000000000000E+03 -1.2050000000000000E+02\r\n"
      "\r\n" SPUR_TABLE_HEAD
      "SPT 1\r\n"
      "   6.0000000000000000E+01 -75.30 0.5 0.5 -110.25 -111.75 \"60\"\r\n";
  // Keeps the subtraction on the next line from wrapping around when the text is shorter than
  // expected.
  ASSERT_GE(text.size(), section.size());
  EXPECT_EQ(text.substr(text.size() - section.size()), section);
}

TEST_F(PhaseNoiseFileTest, WritesSpurLinesInTableOrder) {
  // The order is deliberately not by offset, since lines are expected in the order of the store.
  // Levels have two decimals: -90.125 is exact in binary and lies midway, so it goes to the even
  // digit, -90.12, while -129.996 becomes -130.00. Widths have a limited number of digits, which
  // hides the residue of 1000.3 - 999.7, and go over to the exponent form for 3734567 - 1234567,
  // written 2.5E+06.
  const SpurEntry spurs[] = {
      {60, -75.3, 59.5, 60.5, -110.25, -111.75},
      // Widths 0 and 0, a label of exactly 1000.
      {1000, -80, 1000, 1000, -120, -121},
      // Widths with rounding noise: 1000.3 - 999.7 is written 0.6.
      {1000.3, -90.125, 999.7, 1001.5, -130.004, -129.996},
      // An earlier offset after a later one; a spur at 0 and one below.
      {49.96, -60, 49.5, 50, -100, -101},
      {0, -70, 0, 0.5, -100.5, -100.5},
      {-5, -70, -5.5, -4.5, -100.5, -100.5},
      // Widths in the exponent form and a spur above 0 dBc.
      {1234567, 3.5, 1234566.4999, 3734567, -150, -150},
  };
  for (const SpurEntry& spur : spurs) add_spur(spur);
  const std::string text = write_and_read();
  const std::string table = text.substr(text.find("SPT 7\r\n"));
  EXPECT_EQ(table,
            "SPT 7\r\n"
            "   6.0000000000000000E+01 -75.30 0.5 0.5 -110.25 -111.75 \"60\"\r\n"
            "   1.0000000000000000E+03 -80.00 0 0 -120.00 -121.00 \"1000\"\r\n"
            "   1.0003000000000000E+03 -90.12 0.6 1.2 -130.00 -130.00 \"1000\"\r\n"
            "   4.9960000000000001E+01 -60.00 0.46 0.04 -100.00 -101.00 \"50\"\r\n"
            "   0.0000000000000000E+00 -70.00 0 0.5 -100.50 -100.50 \"0\"\r\n"
            "   -5.0000000000000000E+00 -70.00 0.5 0.5 -100.50 -100.50 \"0\"\r\n"
            "   1.2345670000000000E+06 3.50 0.5001 2.5E+06 -150.00 -150.00 \"1230000\"\r\n");
}

// ---------------------------------------------------------------------------
// The whole file

TEST_F(PhaseNoiseFileTest, WritesCompleteFile) {
  // Replaces the fixture's segment so that the offsets run from 0.25 Hz to 40 MHz over two stages,
  // which leads to the decade bounds 0.1 and 1E+08 in the expected text.
  conversion_store.segment_count = 0;
  add_segment({{0.25, -90.0}, {10.0, -100.5}, {60.0, -110.25}});
  add_segment({{1000.0, -120.5}, {40000000.0, -150.125}});
  add_spur({60, -75.3, 59.5, 60.5, -110.25, -111.75});

  const std::string text = write_and_read("C:\\data\\RUN1.RES");
  // Written out in full and not built from helpers, so that a change to a separator, blank line or
  // record order shows up here. Only the output path is put in at run time, as it depends on the
  // temporary directory.
  const std::string expected =
      ";\r\n"
      ";Measurement log file " + output_path_ + "\r\n"
      ";Converted from HP 3048A result file by PNXFER\r\n"
      ";\r\n"
      "\r\n"
      "STR 0x05000001 \"Trace\" NOISE TEST\r\n"
      "STR 0xE6000001 \"Instrument\" HP 3048A\r\n"
      "STR 0xFA000000 \"Imported From\" C:\\data\\RUN1.RES\r\n"
      "STR 0xC8000000 \"Time/Date\" 3/7/1991 2:05:09 PM\r\n"
      "DBL 0x14200081 \"Input Freq\" 640000000\r\n"
      "STR 0x3C001001 \"Duration\" 1800s\r\n"
      "DBL 0x00000000 \"L(f) Max Scale\" -20\r\n"
      "DBL 0x00000000 \"L(f) Min Scale\" -180\r\n"
      "DBL 0x00000000 \"PN Max Offset\" 1E+08\r\n"
      "DBL 0x00000000 \"PN Min Offset\" 0.1\r\n"
      "BLN 0x00000002 \"Scale Jitter to DUT\" True\r\n"
      "BLN 0x00000002 \"Scale PN to DUT\" True\r\n"
      "DBL 0x6E100022 \"Add'l PN Gain\" 0.0\r\n"
      "DBL 0x60000082 \"Spur Min Hz\" 0.0\r\n"
      "BLN 0x00000002 \"Autoscale Noise\" True\r\n"
      "\r\n"
      ";\r\n"
      ";FCS <# of raw ADC channels for diagnostics> <# of FFT segments/stages> <Flags>\r\n"
      ";\r\n"
      ";   0x01: Real-only data\r\n"
      ";   0x08: Data is phase noise in dBc/Hz\r\n"
      ";\r\n"
      "\r\n"
      "FCS 0 2 0x09\r\n"
      "\r\n"
      ";\r\n"
      ";FPN <Total bins for stage 0> <First visible bin> <Last visible bin> <# averages>\r\n"
      ";  <Offset in Hz> <Phase noise in dBc/Hz>\r\n"
      ";\r\n"
      "\r\n"
      "FPN 3 0 2 1\r\n"
      "   2.5000000000000000E-01 -9.0000000000000000E+01\r\n"
      "   1.0000000000000000E+01 -1.0050000000000000E+02\r\n"
      "   6.0000000000000000E+01 -1.1025000000000000E+02\r\n"
      "\r\n"
      ";\r\n"
      ";FPN <Total bins for stage 1> <First visible bin> <Last visible bin> <# averages>\r\n"
      ";  <Offset in Hz> <Phase noise in dBc/Hz>\r\n"
      ";\r\n"
      "\r\n"
      "FPN 2 0 1 1\r\n"
      "   1.0000000000000000E+03 -1.2050000000000000E+02\r\n"
      "   4.0000000000000000E+07 -1.5012500000000000E+02\r\n"
      "\r\n" SPUR_TABLE_HEAD
      "SPT 1\r\n"
      "   6.0000000000000000E+01 -75.30 0.5 0.5 -110.25 -111.75 \"60\"\r\n";
  EXPECT_EQ(text, expected);
}

TEST_F(PhaseNoiseFileTest, WritesFullStoreAcrossBufferBoundaries) {
  // 25 segments, 16025 points and 8013 spurs make about 1.4 MB, more than
  // the writer's buffer holds at once.
  conversion_store.segment_count = 0;
  // Counts down to check that the segments at full length use up MAX_POINTS exactly: 15 FFT rows
  // of 401 and 10 RF rows of 1001 points make 6015 + 10010 = 16025.
  int32_t points_left = MAX_POINTS;
  for (int32_t s = 0; s < MAX_SEGMENTS; ++s) {
    TraceSegment& segment = conversion_store.segments[conversion_store.segment_count++];
    segment.count = s < MAX_FFT_SEGMENTS ? FFT_ROW_WORDS : RF_ROW_WORDS;
    for (int32_t j = 0; j < segment.count; ++j) {
      segment.offset_hz[j] = 1000;
      segment.level_dbc_hz[j] = -120.5;
    }
    points_left -= segment.count;
  }
  ASSERT_EQ(points_left, 0);
  for (int32_t i = 0; i < MAX_SPURS; ++i) add_spur({60, -75.3, 59.5, 60.5, -110.25, -111.75});

  const std::string text = write_and_read();
  std::string expected_tail;
  for (int32_t s = 0; s < MAX_SEGMENTS; ++s) {
    const bool fft = s < MAX_FFT_SEGMENTS;
    expected_tail += "\r\n;\r\n;FPN <Total bins for stage " + std::to_string(s) +
                     "> <First visible bin> <Last visible bin> <# averages>\r\n"
                     ";  <Offset in Hz> <Phase noise in dBc/Hz>\r\n;\r\n\r\n";
    expected_tail += fft ? "FPN 401 0 400 1\r\n" : "FPN 1001 0 1000 1\r\n";
    for (int32_t j = 0; j < (fft ? 401 : 1001); ++j)
      expected_tail += "   1.0000000000000000E+03 -1.2050000000000000E+02\r\n";
  }
  expected_tail +=
      "\r\n;\r\n;Spur table\r\n;\r\n;SPT <# of PM spurs>\r\n"
      ";  <Offset> <dBc> <lower width Hz> <upper width Hz> <lower noise level dBc/Hz> "
      "<upper noise level dBc/Hz> [\"optional rounded offset label for spur chart\"]\r\n"
      ";\r\n\r\nSPT 8013\r\n";
  for (int32_t i = 0; i < MAX_SPURS; ++i)
    expected_tail += "   6.0000000000000000E+01 -75.30 0.5 0.5 -110.25 -111.75 \"60\"\r\n";

  // Guards the purpose of the test: a text of 1 MiB or less might not cross a buffer boundary, and
  // the comparison below would then prove little.
  ASSERT_GT(text.size(), std::size_t{1} << 20);
  const std::size_t at = text.find("FCS 0 25 0x09\r\n");
  ASSERT_NE(at, std::string::npos);
  // The 15 skips the FCS line itself. A plain true/false check with the two sizes keeps a failure
  // from printing both texts of more than a megabyte.
  EXPECT_TRUE(text.compare(at + 15, std::string::npos, expected_tail) == 0)
      << "sizes " << text.size() - at - 15 << " and " << expected_tail.size();
}

TEST_F(PhaseNoiseFileTest, WritesValueLongerThanBuffer) {
  // A path longer than the buffer reaches the stream whole.
  const std::string long_path(3u << 20, 'p');
  // Opens the stream itself, because a path of 3 MiB could not be used as a file name; here both
  // paths are just text to be written.
  std::FILE* stream = std::fopen(output_path_.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(write_phase_noise_text(stream, long_path.c_str(), ("in" + long_path).c_str()), 1);
  // The writer flushes the stream but leaves it open, so closing it is up to the caller, and it
  // has to happen before the file is read back.
  std::fclose(stream);
  const std::string text = read_file(output_path_);
  EXPECT_EQ(line_starting(text, ";Measurement log file "),
            ";Measurement log file " + long_path + "\r\n");
  EXPECT_EQ(line_starting(text, "STR 0xFA000000"),
            "STR 0xFA000000 \"Imported From\" in" + long_path + "\r\n");
  // The 51 characters are the last point line with its CR LF. They show that ordinary output goes
  // on correctly after values that did not fit the buffer.
  EXPECT_EQ(text.compare(text.size() - 51, 51,
                         "   1.0000000000000000E+03 -1.2050000000000000E+02\r\n"),
            0);
}

// The settings alone are the whole text up to the blank line before the
// first stage, also when a path longer than the buffer takes several
// blocks; a sink that stops is reported.
TEST_F(PhaseNoiseFileTest, WritesSettingsAloneAsTheStartOfTheText) {
  conversion_store.segment_count = 0;
  add_segment({{0.25, -90.0}, {10.0, -100.5}, {60.0, -110.25}});
  add_segment({{1000.0, -120.5}, {40000000.0, -150.125}});
  add_spur({60, -75.3, 59.5, 60.5, -110.25, -111.75});
  // A lambda without captures converts to the plain function pointer TextSink asks for, so the
  // string that collects the text has to travel through `context`. Returning 1 asks for the next
  // block.
  const TextSink collect = [](void* context, const char* bytes, std::size_t length) -> int32_t {
    static_cast<std::string*>(context)->append(bytes, length);
    return 1;
  };
  // 196610 characters, three times 64 KiB and two more, so the text cannot be handed over in a
  // single block.
  const std::string long_path = "in" + std::string(3u << 16, 'p');
  for (const std::string& input_path : {std::string("C:\\data\\RUN1.RES"), long_path}) {
    SCOPED_TRACE(input_path.size());
    std::string whole, settings;
    ASSERT_EQ(write_phase_noise_text_to(collect, &whole, "out.nrv", input_path.c_str()), 1);
    ASSERT_EQ(write_phase_noise_settings_to(collect, &settings, "out.nrv", input_path.c_str()), 1);
    const std::size_t stages = whole.find("\r\n;\r\n;FCS ");
    ASSERT_NE(stages, std::string::npos);
    // The match begins at the blank line's own CR LF, because the CR LF before it is followed by
    // another CR and not by ";". Adding 2 therefore keeps the blank line as part of the settings.
    EXPECT_TRUE(settings == whole.substr(0, stages + 2)) << settings.size() << " " << stages;
    // The bound comes from the points, so it has to be found even though the settings text
    // contains none of them.
    EXPECT_EQ(line_starting(settings, "DBL 0x00000000 \"PN Min Offset\""),
              "DBL 0x00000000 \"PN Min Offset\" 0.1\r\n");
  }
  const TextSink refuse = [](void*, const char*, std::size_t) -> int32_t { return 0; };
  EXPECT_EQ(write_phase_noise_settings_to(refuse, nullptr, "out.nrv", "RUN1.RES"), 0);
}

TEST_F(PhaseNoiseFileTest, WritesCrAndLfInValuesAsSpaces) {
  // CR and LF each become one space, so the pair after C gives two. Trimming happens before this
  // replacement: it removes the padding and stops at the final CR, which then turns into a second
  // space at the end of the line. The tab, the control character, the quote and the byte above 127
  // stay as they are.
  set_title("A\rB\nC\r\n\tD\x01\"\xE9 \r");
  const std::string text = write_and_read("in\r\nput.res");
  // Trailing spaces go first; the CR after the last space is then a space.
  EXPECT_EQ(line_starting(text, "STR 0x05000001"),
            "STR 0x05000001 \"Trace\" A B C  \tD\x01\"\xE9  \r\n");
  EXPECT_EQ(line_starting(text, "STR 0xFA000000"),
            "STR 0xFA000000 \"Imported From\" in  put.res\r\n");
  // Every line break of the file is CR LF.
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Checked in both directions, since a lone LF and a lone CR would each break a line for some
    // readers.
    if (text[i] == '\n') {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(text[i - 1], '\r') << i;
    }
    if (text[i] == '\r') {
      // Fatal, so that a CR at the very end does not lead to a look beyond the text.
      ASSERT_LT(i + 1, text.size());
      EXPECT_EQ(text[i + 1], '\n') << i;
    }
  }
}

#ifndef _WIN32
TEST_F(PhaseNoiseFileTest, WritesLineBreaksInOutputPathAsSpaces) {
  // Left out on Windows, where file names cannot contain these characters. The file is still
  // created under its real name, which is why write_and_read finds it; the spaces appear only in
  // the text.
  output_path_ = (dir_ / "out\r\nfile.nrv").string();
  const std::string text = write_and_read();
  EXPECT_EQ(line_starting(text, ";Measurement log file "),
            ";Measurement log file " + (dir_ / "out  file.nrv").string() + "\r\n");
}
#endif

// ---------------------------------------------------------------------------
// Errors

TEST_F(PhaseNoiseFileTest, ReportsOutputThatCannotBeOpened) {
  // The parent directory does not exist. The writer is expected to report this and not to create
  // the directory, so there is nothing at that path afterwards.
  const std::string path = (dir_ / "missing" / "out.nrv").string();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(write_phase_noise_file(path.c_str(), "RUN1.RES"), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error: unable to open output file " + path + "\n");
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(PhaseNoiseFileTest, RefusesToOverwriteInput) {
  const std::string input = (dir_ / "run.res").string();
  // The length is given because the content includes a zero byte, at which a plain C string would
  // end.
  const std::string content("\x01\x02 input bytes \r\n\x00 end", 22);
  write_file(input, content);
  fs::create_directories(dir_ / "sub");
  // Names the same file with different text, so comparing the two paths as strings would not
  // notice it. The directory "sub" has to exist for the path to resolve on POSIX systems.
  const std::string other_spelling = (dir_ / "sub" / ".." / "run.res").string();
  for (const std::string& output : {input, other_spelling}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(write_phase_noise_file(output.c_str(), input.c_str()), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error: output file " + output + " would overwrite the input file\n");
    // Opening a file for writing empties it, so unchanged content proves that the writer checked
    // for the input before it opened the output.
    EXPECT_EQ(read_file(input), content);
  }
  // Another existing file is simply overwritten.
  write_file(output_path_, "old");
  EXPECT_NE(write_and_read(input.c_str()), "old");
  EXPECT_EQ(read_file(input), content);
  // The answer is 0 for two different files, and also when one of the two does not exist,
  // whichever side it is on. That case matters because a new output file usually does not exist
  // yet.
  EXPECT_EQ(is_same_file(output_path_.c_str(), input.c_str()), 0);
  EXPECT_EQ(is_same_file((dir_ / "none").string().c_str(), input.c_str()), 0);
  EXPECT_EQ(is_same_file(input.c_str(), (dir_ / "none").string().c_str()), 0);
}

#ifndef _WIN32
TEST_F(PhaseNoiseFileTest, RefusesToOverwriteInputThroughLinks) {
  const std::string input = (dir_ / "run.res").string();
  const std::string content = "result bytes";
  write_file(input, content);
  const std::string symlink = (dir_ / "sym.nrv").string();
  const std::string hardlink = (dir_ / "hard.nrv").string();
  std::error_code error;
  fs::create_symlink(input, symlink, error);
  if (error) GTEST_SKIP() << "no symbolic links here";
  // A hard link is a second name of equal rank, so resolving the path does not lead back to the
  // first name; the identity of the file itself has to be compared.
  fs::create_hard_link(input, hardlink, error);
  if (error) GTEST_SKIP() << "no hard links here";
  for (const std::string& output : {symlink, hardlink}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(write_phase_noise_file(output.c_str(), input.c_str()), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error: output file " + output + " would overwrite the input file\n");
    EXPECT_EQ(read_file(input), content);
  }
  // The input named through a link is the same file as well.
  ::testing::internal::CaptureStderr();
  // The other way round: the input is given through the symbolic link and the output is the real
  // file. Both arguments therefore have to be followed to the file they lead to.
  EXPECT_EQ(write_phase_noise_file(input.c_str(), symlink.c_str()), 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_file(input), content);
}

TEST_F(PhaseNoiseFileTest, ReportsFullDevice) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  ::testing::internal::CaptureStderr();
  // Opening this Linux device succeeds but writing to it fails with "no space left", which gives
  // the message for a failed write and not the one for a failed open.
  EXPECT_EQ(write_phase_noise_file("/dev/full", "RUN1.RES"), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error: unable to write output file /dev/full\n");
  // After a failure the writer removes its incomplete output, and this makes sure the cleanup does
  // not extend to a device node, which a run with enough rights could delete.
  EXPECT_TRUE(fs::exists("/dev/full"));

  std::FILE* stream = std::fopen("/dev/full", "w");
  ASSERT_NE(stream, nullptr);
  // The stream variant reports the same failure through its return value alone and leaves the
  // message to its caller.
  EXPECT_EQ(write_phase_noise_text(stream, "x.nrv", "RUN1.RES"), 0);
  std::fclose(stream);
}

// Lets writes to regular files fail beyond `bytes`, as a full disk would.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    // Going over the limit raises SIGXFSZ, whose default action ends the process. Ignoring it
    // first turns the event into an ordinary failed write that the writer can report.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Starts from the old values and lowers just the soft limit. With the hard limit untouched, an
    // unprivileged process may raise the soft one again in the destructor.
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~ScopedFileSizeLimit() {
    // The limit goes back before the handler; in the opposite order a large write in between could
    // end the process.
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
  // Stays false when the limit could not be set, and the test then skips itself, as its writes
  // would succeed.
  bool ok_ = false;
};

TEST_F(PhaseNoiseFileTest, RemovesIncompleteFileButNotLink) {
  conversion_store.segment_count = 0;
  // A point line takes 51 bytes, so three segments of 1001 points make 153153 bytes, well above
  // the limit of 65536 set below. The failure thus comes in the middle of the output, after part
  // of the file has been written.
  std::vector<std::pair<double, double>> points(1001, {1000.0, -120.5});
  for (int s = 0; s < 3; ++s) add_segment(points);  // about 150 KB
  const std::string target = (dir_ / "target.nrv").string();
  const std::string link = (dir_ / "link.nrv").string();
  write_file(target, "old");
  std::error_code error;
  fs::create_symlink(target, link, error);
  const bool have_link = !error;

  std::string message_file, message_link;
  {
    // The block keeps the limit as short as possible: it ends before the messages and files are
    // examined, and the destructor also runs when the test is skipped from inside.
    ScopedFileSizeLimit limit(64 * 1024);
    if (!limit.ok()) GTEST_SKIP() << "file size limit cannot be set";
    ::testing::internal::CaptureStderr();
    const int32_t result_file = write_phase_noise_file(output_path_.c_str(), "RUN1.RES");
    const int32_t result_link =
        have_link ? write_phase_noise_file(link.c_str(), "RUN1.RES") : 0;
    message_file = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result_file, 0);
    EXPECT_EQ(result_link, 0);
  }
  // Both runs were captured together, so the first message is cut off at its line break and the
  // rest is compared with the one for the link.
  EXPECT_EQ(message_file.substr(0, message_file.find('\n') + 1),
            "Error: unable to write output file " + output_path_ + "\n");
  // The incomplete file was a regular file under its own name, and the writer is expected to
  // delete it, so that a cut-off text is not mistaken for a finished one.
  EXPECT_FALSE(fs::exists(output_path_));
  if (have_link) {
    EXPECT_EQ(message_file.substr(message_file.find('\n') + 1),
              "Error: unable to write output file " + link + "\n");
    // For a link the cleanup must not apply: removing the path would take away the link itself and
    // leave the incomplete data in the target. Both names are expected to remain, though nothing
    // is claimed about the target's content.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(target));
  }
}
#endif  // _WIN32

}  // namespace
