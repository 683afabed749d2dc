/*
 * Checks the command line's parsers against texts they must take and texts they must refuse. Most
 * tests run a table or list of texts through one parser and compare the value, or look for a
 * fragment of the error message. Values are compared exactly, not within a tolerance, which holds
 * the suffix handling to the nearest double. Each test sets up its own outputs, so the tests can
 * run in any order.
 */
#include "pnkit/cli/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pnkit {
namespace {

TEST(ParseOptionNumber, PlainOrWithASuffix) {
  // The hz of a refused row is a filler and is not compared.
  struct Case {
    const char* text;
    bool ok;
    double hz;
  };
  const Case cases[] = {
      {"12000", true, 12000},  {"2e7", true, 2e7},     {"12k", true, 12e3},
      {"12K", true, 12e3},     {"20M", true, 20e6},    {"1.5G", true, 1.5e9},
      {"0.1k", true, 100},     {"1.1k", true, 1100},   {"2.5e1k", true, 25e3},
      {"1e-3M", true, 1e3},    {"1E+2k", true, 1e5},   {".5k", true, 500},
      {"-5", true, -5},        {"0", true, 0},
      {"", false, 0},          {"k", false, 0},        {"12q", false, 0},
      {"12 k", false, 0},      {" 12k", false, 0},     {"12k ", false, 0},
      {"12kHz", false, 0},     {"12m", false, 0},      {"12kk", false, 0},
      {"1.2.3k", false, 0},    {"1e", false, 0},       {"1ek", false, 0},
      {"inf", false, 0},       {"nan", false, 0},      {"infk", false, 0},
      {"1e400", false, 0},     {"1e300G", false, 0},   {"+5", true, 5},
      {"+1k", true, 1e3},      {"++5", false, 0},      {"+-5", false, 0},
      {"+", false, 0},         {"-", false, 0},        {"-1.5k", true, -1500},
      {"0x10", false, 0},      {"1,5k", false, 0},
  };
  for (const Case& c : cases) {
    double hz = -1;
    // The quotes around the text make the blanks in cases such as " 12k" and "12k " visible in a
    // failure message.
    EXPECT_EQ(parse_option_number(c.text, hz), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(hz, c.hz) << c.text;
    }
  }
}

TEST(ParseBand, TextsAndErrors) {
  // error_part is a fragment to be found in the message, so the wording around it may change. An
  // accepted row leaves it empty and unused.
  struct Case {
    const char* text;
    bool ok;
    Band band;
    const char* error_part;
  };
  const Case cases[] = {
      {"12k:20M", true, {12e3, 20e6}, ""},
      {"12000:2e7", true, {12e3, 2e7}, ""},
      {"0.01:1.5G", true, {0.01, 1.5e9}, ""},
      {"12k", false, {}, "band \"12k\" is not LO:HI"},
      {"12k:20M:1G", false, {}, "is not LO:HI"},
      {"", false, {}, "is not LO:HI"},
      {":20M", false, {}, "\"\" is not a finite frequency"},
      {"12k:", false, {}, "\"\" is not a finite frequency"},
      {"12q:20M", false, {}, "band \"12q:20M\": \"12q\" is not a finite frequency"},
      {"12k:inf", false, {}, "\"inf\" is not a finite frequency"},
      {"1e400:1e500", false, {}, "\"1e400\" is not a finite frequency"},
      {"20M:12k", false, {}, "LO must be below HI"},
      {"1k:1000", false, {}, "LO must be below HI"},
      {"0:1k", false, {}, "above 0 Hz"},
      {"-1k:1k", false, {}, "above 0 Hz"},
  };
  for (const Case& c : cases) {
    // No valid band can hold -1, as both ends must be above 0, so a -1 that is still there shows
    // that parse_band did not write.
    Band band{-1, -1};
    std::string error;
    const bool ok = parse_band(c.text, band, error);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (ok) {
      EXPECT_EQ(band.lo_hz, c.band.lo_hz) << c.text;
      EXPECT_EQ(band.hi_hz, c.band.hi_hz) << c.text;
    } else {
      EXPECT_NE(error.find(c.error_part), std::string::npos) << c.text << ": " << error;
      EXPECT_EQ(band.lo_hz, -1) << "left alone on an error";
    }
  }
}

// One range serves all four calls, so each success has to overwrite both ends left by the one
// before. "-120.5:+10" covers a plus sign after the colon.
TEST(AxisRanges, ParsesOffsetAndLevelRanges) {
  AxisRange range{0, 0};
  std::string error;
  ASSERT_TRUE(parse_offset_range("10:100M", range, error)) << error;
  EXPECT_EQ(range.lo, 10);
  EXPECT_EQ(range.hi, 100e6);
  ASSERT_TRUE(parse_offset_range("1k:2.5e7", range, error)) << error;
  EXPECT_EQ(range.lo, 1e3);
  EXPECT_EQ(range.hi, 2.5e7);
  ASSERT_TRUE(parse_level_range("-170:-60", range, error)) << error;
  EXPECT_EQ(range.lo, -170);
  EXPECT_EQ(range.hi, -60);
  ASSERT_TRUE(parse_level_range("-120.5:+10", range, error)) << error;
  EXPECT_EQ(range.lo, -120.5);
  EXPECT_EQ(range.hi, 10);
}

TEST(AxisRanges, RefusesWhatIsNoRangeNamingTheText) {
  // "10 : 100" does split at its colon, but "10 " and " 100" keep their blanks, which the number
  // parser refuses.
  for (const char* text : {"", "100", "100:10", "10:10", "0:10", "-5:10", "abc:1M", "10:",
                           ":10", "10:20:30", "1k:inf", "10 : 100"}) {
    AxisRange range{0, 0};
    std::string error;
    EXPECT_FALSE(parse_offset_range(text, range, error)) << text;
    EXPECT_NE(error.find("--x"), std::string::npos) << error;
    // The message must quote the text as typed; for the empty text that means finding ''.
    EXPECT_NE(error.find(std::string("'") + text + "'"), std::string::npos) << error;
  }
  // "-60:-60" covers equal ends, and "-170:nan" a value that from_chars alone would accept.
  for (const char* text : {"", "-60", "-60:-170", "-60:-60", "a:b", "-170:-60:0", "-170:nan",
                           "-170:"}) {
    AxisRange range{0, 0};
    std::string error;
    EXPECT_FALSE(parse_level_range(text, range, error)) << text;
    EXPECT_NE(error.find("--y"), std::string::npos) << error;
    EXPECT_NE(error.find(std::string("'") + text + "'"), std::string::npos) << error;
  }
}

TEST(ParseFrequencyList, CommaSeparatedAboveZero) {
  std::vector<double> f;
  ASSERT_TRUE(parse_frequency_list("10,1k,2.5M", f));
  EXPECT_EQ(f, (std::vector<double>{10, 1e3, 2.5e6}));
  // A frequency given twice is one marker, one row, one column.
  std::vector<double> twice;
  ASSERT_TRUE(parse_frequency_list("1k,10,1000", twice));
  // A second call on the same vector acts as a second --at: 10 is there already, so only 2000 is
  // added, at the end.
  ASSERT_TRUE(parse_frequency_list("10,2k", twice));
  EXPECT_EQ(twice, (std::vector<double>{1e3, 10, 2e3}));
  // The empty text counts as one empty item and is refused, not taken as an empty list.
  for (const char* bad : {"", "10,", ",10", "10,x", "0", "-5"}) {
    std::vector<double> g;
    ::testing::internal::CaptureStderr();
    // The message goes to stderr, not to an argument, so it is captured around the call.
    EXPECT_FALSE(parse_frequency_list(bad, g)) << bad;
    const std::string err = ::testing::internal::GetCapturedStderr();
    // rfind from position 0 can match only at the very start, which makes this a test of the
    // prefix.
    EXPECT_EQ(err.rfind("Error: --at ", 0), 0u) << err;
  }
}

// --x, --y, --band and --at read their numbers alike: a suffix is taken by
// each of them.
TEST(Arguments, OneNumberParserBehindEveryOption) {
  AxisRange range{0, 0};
  std::string error;
  // Such levels are far from any real curve, but they put a sign and a suffix together on both
  // ends, and the range still has to pass level_range_problem.
  ASSERT_TRUE(parse_level_range("-1k:+1k", range, error)) << error;
  EXPECT_EQ(range.lo, -1000);
  EXPECT_EQ(range.hi, 1000);
  ASSERT_TRUE(parse_offset_range("+10:1G", range, error)) << error;
  EXPECT_EQ(range.lo, 10);
  Band band{0, 0};
  ASSERT_TRUE(parse_band("+12k:20M", band, error)) << error;
  EXPECT_EQ(band.lo_hz, 12e3);
  std::vector<double> at;
  // "0.1k" must come out as exactly 100, and the order given is kept although 1000 is the larger.
  ASSERT_TRUE(parse_frequency_list("+1k,0.1k", at));
  EXPECT_EQ(at, (std::vector<double>{1e3, 100}));
}

// A lone ":" is split into two empty texts; refusing an empty end is the work of the number
// parser, not of split_range.
TEST(SplitRange, OneColon) {
  std::string lo, hi;
  ASSERT_TRUE(split_range("-170:-60", lo, hi));
  EXPECT_EQ(lo, "-170");
  EXPECT_EQ(hi, "-60");
  ASSERT_TRUE(split_range(":", lo, hi));
  EXPECT_EQ(lo, "");
  EXPECT_EQ(hi, "");
  EXPECT_FALSE(split_range("1:2:3", lo, hi));
  EXPECT_FALSE(split_range("12k", lo, hi));
}

}  // namespace
}  // namespace pnkit
