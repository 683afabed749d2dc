/*
 * Gives parse_phase_noise_text texts held in memory and checks either the Measurement it fills or
 * the exact message it returns. small_file builds one complete text that is read part by part with
 * both line ends and later cut at every length. The error table pairs broken texts with whole
 * messages, and the number tests call parse_number directly or send doubles through
 * format_exponent and back. Messages for the small file carry the name that parse passes in, which
 * message_line expects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "phase_noise_file/number_format.h"
#include "pnkit/model/model_test_support.h"
#include "pnkit/model/readers.h"

namespace pnkit {
namespace {

// A small phase-noise file as pnxfer writes it, line ends left to the
// caller: two stages, a spur table, an unknown record with a data line of
// its own, and every named setting.
std::string small_file(const char* eol) {
  const char* lines[] = {
      ";",
      ";Measurement log file small.nrv",
      ";",
      "",
      "STR 0x05000001 \"Trace\" NOISE \"TEST\" 1",
      "STR 0xE6000001 \"Instrument\" HP 3048A",
      "STR 0xC8000000 \"Time/Date\" 3/7/1991 2:05:09 PM",
      "DBL 0x14200081 \"Input Freq\" 640000000",
      "STR 0x3C001001 \"Duration\" 1800s",
      "DBL 0x00000000 \"L(f) Max Scale\" -20",
      "DBL 0x00000000 \"L(f) Min Scale\" -180",
      "DBL 0x00000000 \"PN Max Offset\" 1E+06",
      "DBL 0x00000000 \"PN Min Offset\" 0.1",
      "BLN 0x00000002 \"Autoscale Noise\" True",
      "",
      "FCS 0 2 0x09",
      "XYZ 1 2",
      "   7 8",
      ";",
      "FPN 2 0 1 1",
      "   2.5000000000000000E-01 -1.0000000000000000E+02",
      ";a comment between the points",
      "   5.0000000000000000E-01 -1.2050000000000000E+02",
      "",
      "FPN 1 0 0 1",
      "   1.0000000000000000E+03 -1.3000000000000000E+02",
      "SPT 2",
      "   1.2500000000000000E+03 -65.00 1248.75 0 -125.00 -132.00 \"1250\"",
      "   2.2500000000000000E+03 -85.50 250 0.5 -142.00 -144.00",
  };
  std::string text;
  for (const char* line : lines) text += std::string(line) + eol;
  return text;
}

// The name is only text for messages; no file of that name is opened.
bool parse(const std::string& text, Measurement& m, std::string& error) {
  return parse_phase_noise_text(text.data(), text.size(), "small.nrv", m, error);
}

// The parameter is the line end, so the same expectations run once for each kind and a stray
// carriage return in a value would show up.
class LineEnds : public testing::TestWithParam<const char*> {};

TEST_P(LineEnds, ReadsEveryPartOfTheFile) {
  Measurement m;
  std::string error;
  ASSERT_TRUE(parse(small_file(GetParam()), m, error)) << error;
  EXPECT_EQ(m.kind, InputKind::phase_noise_file);

  // The value is the rest of the line after the name and one space, so the quotes inside it
  // remain.
  EXPECT_EQ(m.title, "NOISE \"TEST\" 1");
  EXPECT_EQ(m.carrier_hz, 640e6);
  EXPECT_EQ(m.date_text, "3/7/1991 2:05:09 PM");
  EXPECT_EQ(m.duration_s, 1800.0);
  EXPECT_EQ(m.max_scale_dbc_hz, -20.0);
  EXPECT_EQ(m.min_scale_dbc_hz, -180.0);
  EXPECT_EQ(m.max_offset_hz, 1e6);
  // Exact comparison is right even for 0.1, which has no exact binary form: the reader and the
  // compiler must both round to the nearest double.
  EXPECT_EQ(m.min_offset_hz, 0.1);

  // The ten STR, DBL and BLN records, in file order. Instrument and Autoscale Noise are kept here
  // although they set no field of their own.
  ASSERT_EQ(m.settings.size(), 10u);
  EXPECT_EQ(m.settings[1].type, "STR");
  EXPECT_EQ(m.settings[1].code, "0xE6000001");
  EXPECT_EQ(m.settings[1].name, "Instrument");
  EXPECT_EQ(m.settings[1].value, "HP 3048A");
  EXPECT_EQ(m.settings[9].type, "BLN");
  EXPECT_EQ(m.settings[9].value, "True");

  ASSERT_EQ(m.stages.size(), 2u);
  ASSERT_EQ(m.stages[0].points.size(), 2u);
  EXPECT_EQ(m.stages[0].points[0].offset_hz, 0.25);
  EXPECT_EQ(m.stages[0].points[0].level_dbc_hz, -100.0);
  EXPECT_EQ(m.stages[0].points[1].offset_hz, 0.5);
  EXPECT_EQ(m.stages[0].points[1].level_dbc_hz, -120.5);
  ASSERT_EQ(m.stages[1].points.size(), 1u);
  EXPECT_EQ(m.stages[1].points[0].offset_hz, 1000.0);
  // Each point's line in the file, for messages about it.
  EXPECT_EQ(point_lines(m.stages[0]), (std::vector<long>{21, 23}));
  // Comments and blank lines count as lines although they hold no data: the blank line is 24, the
  // FPN record 25 and its point 26.
  EXPECT_EQ(point_lines(m.stages[1]), (std::vector<long>{26}));

  ASSERT_EQ(m.spurs.size(), 2u);
  const SpurRecord& a = m.spurs[0];
  EXPECT_EQ(a.offset_hz, 1250.0);
  EXPECT_EQ(a.dbc, -65.0);
  EXPECT_EQ(a.lower_width_hz, 1248.75);
  EXPECT_EQ(a.upper_width_hz, 0.0);
  EXPECT_EQ(a.lower_noise_dbc_hz, -125.0);
  EXPECT_EQ(a.upper_noise_dbc_hz, -132.0);
  EXPECT_EQ(a.label, "1250");
  EXPECT_EQ(m.spurs[1].dbc, -85.5);
  EXPECT_EQ(m.spurs[1].upper_width_hz, 0.5);
  // The second spur line ends after its six numbers, which is allowed and leaves the label empty.
  EXPECT_EQ(m.spurs[1].label, "");
}

INSTANTIATE_TEST_SUITE_P(PhaseNoiseReader, LineEnds, testing::Values("\r\n", "\n"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           // Test names may hold only letters, digits and underscores, so the line
                           // end itself cannot be used. Its first character is enough to tell the
                           // two apart.
                           return std::string(info.param[0] == '\r' ? "CRLF" : "LF");
                         });

TEST(PhaseNoiseReader, SettingsValuesAsWritten) {
  Measurement m;
  std::string error;
  // An empty value with and without the space after the name; a value
  // with trailing spaces and a tab kept as written.
  const std::string text =
      "STR 0x05000001 \"Trace\" \n"
      "STR 0x00000000 \"Empty\"\n"
      "STR 0x00000001 \"Kept\" a\tb  \n"
      "FCS 0 0 9\n";
  ASSERT_TRUE(parse(text, m, error)) << error;
  // The single space after the name separates it from the value and does not belong to the value.
  EXPECT_EQ(m.title, "");
  ASSERT_EQ(m.settings.size(), 3u);
  EXPECT_EQ(m.settings[0].value, "");
  EXPECT_EQ(m.settings[1].name, "Empty");
  EXPECT_EQ(m.settings[1].value, "");
  // Neither the inner tab nor the trailing spaces are trimmed, since only the line end closes the
  // value.
  EXPECT_EQ(m.settings[2].value, "a\tb  ");
  // No settings at all: the named ones stay unset.
  ASSERT_TRUE(parse("FCS 0 1 0x09\nFPN 1 0 0 1\n 1 -100\n", m, error)) << error;
  // The measurement of the first parse is used again on purpose: its three settings must be gone,
  // which shows that the reader clears what it is given.
  EXPECT_TRUE(m.title.empty());
  // Numbers that are not set are NaN, because 0 could be mistaken for a value read from the file.
  EXPECT_TRUE(std::isnan(m.carrier_hz));
  EXPECT_TRUE(std::isnan(m.duration_s));
  EXPECT_TRUE(std::isnan(m.min_offset_hz));
  EXPECT_TRUE(m.settings.empty());
  EXPECT_TRUE(m.spurs.empty());
}

// Every double the writer's "%.16E" can produce reads back as itself, bit
// for bit, and its NaN as the quiet NaN of the same sign.
TEST(PhaseNoiseReader, PointsReadBackBitForBit) {
  // Besides both zeros, infinities and NaNs, the list has values at the edges of the range and
  // some that need all their digits. The literal 9007199254740993.0 is 2^53 + 1, which no double
  // can hold, so it is already rounded to 2^53 here.
  const double values[] = {0.0,
                           -0.0,
                           1.0,
                           0.1,
                           1.0 / 3.0,
                           -120.5,
                           640e6 / 7.0,
                           std::numeric_limits<double>::max(),
                           -std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::denorm_min(),
                           3 * std::numeric_limits<double>::denorm_min(),
                           9007199254740993.0,
                           std::nextafter(1e5, 0.0),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::quiet_NaN()};
  // The count 18 has to match the number of values above, or the parse fails before anything is
  // compared.
  std::string text = "FCS 0 1 0x09\nFPN 18 0 17 1\n";
  for (double value : values) {
    char number[NUMBER_TEXT_CAPACITY];
    text += "   ";
    // Sixteen digits after the point make 17 significant digits, enough for any finite double to
    // be read back exactly. The returned length tells append how much of the buffer to take.
    text.append(number, static_cast<std::size_t>(format_exponent(number, value, 16)));
    text += " ";
    // The level is the negated offset, so each value is tried with both signs and in both fields
    // of the point.
    text.append(number, static_cast<std::size_t>(format_exponent(number, -value, 16)));
    text += "\r\n";
  }
  Measurement m;
  std::string error;
  ASSERT_TRUE(parse(text, m, error)) << error;
  ASSERT_EQ(m.stages.size(), 1u);
  ASSERT_EQ(m.stages[0].points.size(), std::size(values));
  for (std::size_t i = 0; i < std::size(values); ++i) {
    // Compared by bits, since == would accept 0.0 for -0.0 and would reject every NaN.
    EXPECT_EQ(bits_of(m.stages[0].points[i].offset_hz), bits_of(values[i])) << i;
    EXPECT_EQ(bits_of(m.stages[0].points[i].level_dbc_hz), bits_of(-values[i])) << i;
  }
}

// For a text that is to be refused the value is only a filler and is not compared.
struct NumberCase {
  const char* text;
  bool ok;
  double value;
};

TEST(PhaseNoiseReader, NumberRule) {
  const double inf = std::numeric_limits<double>::infinity();
  // Overflow gives an infinity and underflow a zero, not a failure. The number as a whole decides,
  // not its exponent: 0.001e311 is 1e308 and fits, while 10e308 is 1e309 and does not. The largest
  // double is about 1.7976931348623157E+308, so 1.797693135E+308 already lies beyond it. The
  // exponents of twenty nines do not fit a 64-bit integer and must still give infinity or zero.
  const NumberCase cases[] = {
      {"1.0000000000000000E+03", true, 1000},
      {"-1.2050000000000000E+02", true, -120.5},
      {"1248.75", true, 1248.75},
      {"1E+06", true, 1e6},
      {"+2.5", true, 2.5},
      {"+.5", true, 0.5},
      {"7", true, 7},
      {"INF", true, inf},
      {"-inf", true, -inf},
      {"Infinity", true, inf},
      {"2.2250738585072014E-308", true, 2.2250738585072014e-308},
      {"", false, 0},
      {"+", false, 0},
      {"++1", false, 0},
      {"+-1", false, 0},
      {"1,5", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"1e", false, 0},
      {"0x10", false, 0},
      {"1.7976931348623157E+308", true, std::numeric_limits<double>::max()},
      {"1.797693135E+308", true, inf},
      {"1e400", true, inf},
      {"-1e400", true, -inf},
      {"10e308", true, inf},
      {"0.001e311", true, 1e308},
      {"1e-400", true, 0},
      {"0.01e-330", true, 0},
      {"4.9406564584124654E-324", true, std::numeric_limits<double>::denorm_min()},
      {"1e99999999999999999999", true, inf},
      {"1e-99999999999999999999", true, 0},
      {"abc", false, 0},
      {"1.2.3", false, 0},
  };
  for (const NumberCase& c : cases) {
    // A value that none of the cases yields, so a write during a failed parse can be noticed.
    double value = -7;
    const bool ok = parse_number(c.text, c.text + std::strlen(c.text), value);
    EXPECT_EQ(ok, c.ok) << c.text;
    // The value is compared only if the parse also succeeded; otherwise one wrong verdict would be
    // reported twice.
    if (c.ok && ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
    if (!c.ok) {
      EXPECT_EQ(value, -7) << c.text;  // left alone
    }
  }
  // 309 digits, and a fraction of 400 zeros and a one.
  const std::string wide = "1" + std::string(308, '9');
  double value = 0;
  ASSERT_TRUE(parse_number(wide.data(), wide.data() + wide.size(), value));
  // A one and 308 nines is just under 2e308, above the largest double of about 1.8e308.
  EXPECT_EQ(value, inf);
  const std::string narrow = "-0." + std::string(400, '0') + "1";
  // This is -1e-401, far below the smallest double, so it becomes zero but keeps its sign.
  ASSERT_TRUE(parse_number(narrow.data(), narrow.data() + narrow.size(), value));
  EXPECT_EQ(value, 0.0);
  // The comparison above also holds for 0.0, so the sign needs a check of its own.
  EXPECT_TRUE(std::signbit(value));
  const char nan_text[] = "-NAN";
  // The length is given as 4 to leave out the terminating zero of the array, which is not part of
  // the number.
  ASSERT_TRUE(parse_number(nan_text, nan_text + 4, value));
  EXPECT_TRUE(std::isnan(value));
  EXPECT_TRUE(std::signbit(value));
}

// The text is a std::string so that a case can be put together from the common FCS line and its
// own records.
struct ErrorCase {
  const char* what;
  std::string text;
  std::string message;
};

const std::string FCS = "FCS 0 1 0x09\n";

TEST(PhaseNoiseReader, Errors) {
  const ErrorCase cases[] = {
      {"empty file", "", "bad.nrv:1: no FCS record"},
      {"comments only", ";\n;\n\n", "bad.nrv:3: no FCS record"},
      {"no FCS", "STR 0x05000001 \"Trace\" X\n", "bad.nrv:1: no FCS record"},
      {"FPN before FCS", "FPN 1 0 0 1\n 1 2\n", "bad.nrv:1: FPN record before the FCS record"},
      {"second FCS", FCS + "FCS 0 1 0x09\n",
       "bad.nrv:2: second FCS record (the first is on line 1)"},
      {"FCS fields missing", "FCS 0 1\n",
       "bad.nrv:1: FCS record is not of the form FCS <channels> <stages> <flags>"},
      {"FCS stages not a number", "FCS 0 x 0x09\n",
       "bad.nrv:1: FCS record is not of the form FCS <channels> <stages> <flags>"},
      {"FCS negative stages", "FCS 0 -1 0x09\n",
       "bad.nrv:1: FCS record is not of the form FCS <channels> <stages> <flags>"},
      {"FCS count too high", "FCS 0 2 0x09\nFPN 1 0 0 1\n 1 2\n",
       "bad.nrv:1: FCS record announces 2 stages, the file holds 1"},
      {"FCS count too low", "FCS 0 0 0x09\nFPN 1 0 0 1\n 1 2\n",
       "bad.nrv:1: FCS record announces 0 stages, the file holds 1"},
      {"FPN fields missing", FCS + "FPN 1 0 0\n",
       "bad.nrv:2: FPN record is not of the form FPN <count> <first> <last> <averages>"},
      {"FPN negative count", FCS + "FPN -1 0 0 1\n",
       "bad.nrv:2: FPN record is not of the form FPN <count> <first> <last> <averages>"},
      {"FPN count fraction", FCS + "FPN 1.5 0 0 1\n",
       "bad.nrv:2: FPN record is not of the form FPN <count> <first> <last> <averages>"},
      {"FPN count too big", FCS + "FPN 99999999999999999999 0 0 1\n",
       "bad.nrv:2: FPN record is not of the form FPN <count> <first> <last> <averages>"},
      {"file ends inside a stage", FCS + "FPN 3 0 2 1\n 1 2\n 2 3\n",
       "bad.nrv:4: file ends inside stage 0 after 2 of its 3 data lines"},
      {"file ends right after FPN", FCS + "FPN 3 0 2 1",
       "bad.nrv:2: file ends inside stage 0 after 0 of its 3 data lines"},
      {"record inside a stage", "FCS 0 2 0x09\nFPN 2 0 1 1\n 1 2\nFPN 1 0 0 1\n 3 4\n",
       "bad.nrv:4: stage 0 ends after 1 of its 2 data lines"},
      {"settings inside a stage", FCS + "FPN 2 0 1 1\n 1 2\nSTR 0x0 \"A\" b\n 3 4\n",
       "bad.nrv:4: stage 0 ends after 1 of its 2 data lines"},
      {"too many data lines", "FCS 0 2 0x09\nFPN 1 0 0 1\n 1 2\nFPN 1 0 0 1\n 3 4\n 5 6\n",
       "bad.nrv:6: stage 1 has more data lines than the 1 its FPN record announces"},
      {"data line before any block", FCS + "   1 2\n",
       "bad.nrv:2: data line outside a stage or spur table"},
      {"data line after settings", FCS + "FPN 0 0 -1 1\nSTR 0x0 \"A\" b\n 1 2\n",
       "bad.nrv:4: data line outside a stage or spur table"},
      {"offset not a number", FCS + "FPN 1 0 0 1\n   1.0E+0x -100\n",
       "bad.nrv:3: bad number \"1.0E+0x\" for the offset"},
      {"level not a number", FCS + "FPN 1 0 0 1\n   1 -1,5\n",
       "bad.nrv:3: bad number \"-1,5\" for the level"},
      {"level with a second exponent", FCS + "FPN 1 0 0 1\n   1 1e9e9\n",
       "bad.nrv:3: bad number \"1e9e9\" for the level"},
      {"one number", FCS + "FPN 1 0 0 1\n   1\n",
       "bad.nrv:3: point is not of the form <offset Hz> <level dBc/Hz>"},
      {"three numbers", FCS + "FPN 1 0 0 1\n   1 2 3\n",
       "bad.nrv:3: point is not of the form <offset Hz> <level dBc/Hz>"},
      {"SPT without count", FCS + "FPN 0 0 -1 1\nSPT\n",
       "bad.nrv:3: SPT record is not of the form SPT <count>"},
      {"second SPT", FCS + "FPN 0 0 -1 1\nSPT 0\nSPT 0\n",
       "bad.nrv:4: second SPT record (the first is on line 3)"},
      {"file ends inside the spur table", FCS + "FPN 0 0 -1 1\nSPT 2\n 1 2 3 4 5 6\n",
       "bad.nrv:4: file ends inside the spur table after 1 of its 2 data lines"},
      {"record inside the spur table", FCS + "SPT 2\n 1 2 3 4 5 6\nFPN 0 0 -1 1\n",
       "bad.nrv:4: spur table ends after 1 of its 2 data lines"},
      {"too many spurs", FCS + "FPN 0 0 -1 1\nSPT 1\n 1 2 3 4 5 6\n 1 2 3 4 5 6\n",
       "bad.nrv:5: spur table has more data lines than the 1 its SPT record announces"},
      {"spur with five numbers", FCS + "FPN 0 0 -1 1\nSPT 1\n 1 2 3 4 5 \"5\"\n",
       "bad.nrv:4: spur is not of the form <offset> <dBc> <lower width> <upper width> "
       "<lower noise> <upper noise> [\"label\"]"},
      {"spur label unterminated", FCS + "FPN 0 0 -1 1\nSPT 1\n 1 2 3 4 5 6 \"5\n",
       "bad.nrv:4: spur label does not end in a double quote"},
      {"spur label text after it", FCS + "FPN 0 0 -1 1\nSPT 1\n 1 2 3 4 5 6 \"5\" x\n",
       "bad.nrv:4: spur label does not end in a double quote"},
      {"spur bad width", FCS + "FPN 0 0 -1 1\nSPT 1\n 1 2 3 4x 5 6 \"5\"\n",
       "bad.nrv:4: bad number \"4x\" for the upper width"},
      {"spur bad noise", FCS + "FPN 0 0 -1 1\nSPT 1\n 1 2 3 4 5 - \"5\"\n",
       "bad.nrv:4: bad number \"-\" for the upper noise"},
      {"settings without code", "STR \"Trace\" X\n" + FCS,
       "bad.nrv:1: STR record is not of the form STR 0xHHHHHHHH \"Name\" value"},
      {"settings code not hexadecimal", "DBL 0xZZ \"Input Freq\" 1\n" + FCS,
       "bad.nrv:1: DBL record is not of the form DBL 0xHHHHHHHH \"Name\" value"},
      {"settings name unterminated", "BLN 0x00000002 \"Autoscale True\n" + FCS,
       "bad.nrv:1: BLN record is not of the form BLN 0xHHHHHHHH \"Name\" value"},
      {"settings no space after name", "STR 0x05000001 \"Trace\"X\n" + FCS,
       "bad.nrv:1: STR record is not of the form STR 0xHHHHHHHH \"Name\" value"},
      {"carrier not a number", "DBL 0x14200081 \"Input Freq\" 640 MHz\n" + FCS,
       "bad.nrv:1: \"Input Freq\" value \"640 MHz\" is not a number"},
      {"scale not a number", "DBL 0x00000000 \"L(f) Min Scale\" \n" + FCS,
       "bad.nrv:1: \"L(f) Min Scale\" value \"\" is not a number"},
      {"duration without unit", "STR 0x3C001001 \"Duration\" 1800\n" + FCS,
       "bad.nrv:1: \"Duration\" value \"1800\" is not a number of seconds such as \"1800s\""},
      {"duration not a number", "STR 0x3C001001 \"Duration\" half an hour\n" + FCS,
       "bad.nrv:1: \"Duration\" value \"half an hour\" is not a number of seconds such as "
       "\"1800s\""},
      {"control bytes shown escaped", "DBL 0x14200081 \"Input Freq\" 640\r000\x7F\n" + FCS,
       "bad.nrv:1: \"Input Freq\" value \"640\\x0D000\\x7F\" is not a number"},
      {"long excerpt cut", FCS + "FPN 1 0 0 1\n   1 " + std::string(50, '9') + "x\n",
       "bad.nrv:3: bad number \"" + std::string(40, '9') + "...\" for the level"},
  };
  for (const ErrorCase& c : cases) {
    // Both are new for each case, so a message left from the case before cannot make this one
    // pass.
    Measurement m;
    std::string error;
    // Calls the reader itself instead of the parse helper, because the expected messages begin
    // with another file name.
    EXPECT_FALSE(parse_phase_noise_text(c.text.data(), c.text.size(), "bad.nrv", m, error))
        << c.what;
    EXPECT_EQ(error, c.message) << c.what;
  }
}

TEST(PhaseNoiseReader, LenientWhereTheFormatAllows) {
  Measurement m;
  std::string error;
  // Tabs and runs of spaces between fields, a stage of no points, a
  // hexadecimal and a decimal flags field, an empty spur table, a comment
  // indented, the last line without its line end, a byte order mark.
  const std::string text =
      "\xEF\xBB\xBF"
      "FCS\t0  2\t0x09\n"
      "FPN 0 0 -1 1\n"
      "  ;indented comment\n"
      "FPN\t1 0 0 1\n"
      "\t1e3\t\t-100\n"
      "SPT 0\n"
      "UNKNOWN\n"
      "  anything at all \"\n";
  // The byte order mark must not push FCS out of the first column, and the odd quote under UNKNOWN
  // must not be looked at. The comment line does not count as the point that the second FPN
  // announces.
  ASSERT_TRUE(parse(text, m, error)) << error;
  // The FCS record announces 2, so the stage without points has to be counted and kept.
  ASSERT_EQ(m.stages.size(), 2u);
  EXPECT_TRUE(m.stages[0].points.empty());
  ASSERT_EQ(m.stages[1].points.size(), 1u);
  EXPECT_EQ(m.stages[1].points[0].offset_hz, 1000.0);
  EXPECT_TRUE(m.spurs.empty());
  // The shortest kind of complete text: no stages, decimal flags and no line end.
  ASSERT_TRUE(parse("FCS 0 0 9", m, error)) << error;
}

// A later record of a name overrides an earlier one; every record is kept.
TEST(PhaseNoiseReader, LastNamedSettingWins) {
  Measurement m;
  std::string error;
  const std::string text =
      "DBL 0x14200081 \"Input Freq\" 1E+09\n"
      "DBL 0x14200081 \"Input Freq\" 640000000\n"
      "STR 0x14200081 \"Input Freq\" not the number\n" + FCS + "FPN 0 0 -1 1\n";
  // The third record shares name and code with the others but is an STR record. Its text is no
  // number, yet it neither fails the parse nor changes the carrier; it is only kept in the list.
  ASSERT_TRUE(parse(text, m, error)) << error;
  EXPECT_EQ(m.carrier_hz, 640e6);
  EXPECT_EQ(m.settings.size(), 3u);
}

// The line number of a message "small.nrv:<line>: <what>"; false when the
// message is not of that form or not one line.
bool message_line(const std::string& error, long& line) {
  // The name must be the one that parse hands to the reader.
  const std::string head = "small.nrv:";
  if (error.compare(0, head.size(), head) != 0) return false;
  std::size_t at = head.size();
  // Set before any digit is read, so the sum below starts from zero whatever the caller passed.
  line = 0;
  while (at < error.size() && error[at] >= '0' && error[at] <= '9')
    line = line * 10 + (error[at++] - '0');
  // Requires at least one digit, then a colon and a space, then some text. The position never goes
  // beyond the end of the message, so compare cannot throw for it.
  if (at == head.size() || error.compare(at, 2, ": ") != 0 || at + 2 == error.size())
    return false;
  return error.find_first_of("\r\n") == std::string::npos;
}

// Whatever prefix of a well-formed file the reader is given, it either
// succeeds or gives one message naming a line of the prefix, and it never
// reads past the prefix (the sanitizers watch a copy of exactly that size).
// A prefix reads only when every stage is complete: it ends after the last
// stage's data line has begun (a cut number is still a number), and then
// either before the SPT record's count (no spur table: "S" and "SP" are
// unknown records) or inside the last spur line (six numbers and no label).
TEST(PhaseNoiseReader, EveryPrefix) {
  // With the two-character line end some prefixes stop between the carriage return and the line
  // feed.
  for (const char* eol : {"\r\n", "\n"}) {
    const std::string text = small_file(eol);
    Measurement whole;
    std::string error;
    // The complete text has to parse first, because its counts are the measure for every shorter
    // one.
    ASSERT_TRUE(parse(text, whole, error)) << error;
    // Three landmarks in the text, from which the ranges of lengths that may succeed are worked
    // out below.
    const std::size_t last_point = text.find("   1.0000000000000000E+03");
    const std::size_t spt = text.find("SPT 2");
    const std::size_t last_spur = text.rfind("   2.25");
    ASSERT_NE(last_spur, std::string::npos);
    // Runs from the empty text to the complete one, both included.
    for (std::size_t length = 0; length <= text.size(); ++length) {
      // The copy ends exactly where the prefix does, so a read beyond it leaves the allocation.
      // For length 0 the data pointer may be null.
      const std::vector<char> prefix(text.begin(), text.begin() + static_cast<long>(length));
      Measurement m;
      error.clear();
      const bool ok =
          parse_phase_noise_text(prefix.data(), prefix.size(), "small.nrv", m, error);
      if (ok) {
        EXPECT_TRUE(error.empty());
        // The settings stand before the FCS record and the stages, so a prefix long enough to
        // succeed contains all of them.
        EXPECT_EQ(m.settings.size(), whole.settings.size());
        ASSERT_EQ(m.stages.size(), whole.stages.size());
        for (std::size_t i = 0; i < m.stages.size(); ++i)
          EXPECT_EQ(m.stages[i].points.size(), whole.stages[i].points.size());
        // Without spurs the prefix stops no later than SP, two characters into the SPT record.
        // With the third letter the record is recognised, and its missing count is an error.
        if (m.spurs.empty()) {
          EXPECT_GT(length, last_point + 3) << length;
          EXPECT_LE(length, spt + 2) << length;
        } else {
          // The three blanks that start the last spur line are not enough; some of its first
          // number must be there too.
          EXPECT_GT(length, last_spur + 3) << length;
          // Two spurs are announced, so a successful parse has both. Values of the second are not
          // compared, because its last number may have been cut short.
          ASSERT_EQ(m.spurs.size(), whole.spurs.size());
          EXPECT_EQ(m.spurs[0].label, whole.spurs[0].label);
        }
        continue;
      }
      // A failed prefix must give a message of the expected form, and the line it names is then
      // checked against the prefix.
      long line = 0;
      ASSERT_TRUE(message_line(error, line)) << length << ": " << error;
      long lines = 1;
      // A line feed that is the very last character ends a line without starting another, so it is
      // left out: a comment and its line end count as 1 line. Writing i + 1 < length also avoids
      // subtracting from a length of 0.
      for (std::size_t i = 0; i + 1 < length; ++i) lines += prefix[i] == '\n';
      EXPECT_GE(line, 1);
      // A larger number would name a line that the reader was never given.
      EXPECT_LE(line, lines) << length << ": " << error;
    }
  }
}

}  // namespace
}  // namespace pnkit
