/*
 * Runs parse_csv_table on tables held in memory and checks the Measurement it fills or the error
 * text it returns. The tests are table-driven: each local array pairs an input with its expected
 * result, and a loop parses each entry into a fresh Measurement and error string, so no state
 * passes between cases. Accepted inputs are compared field by field, while refused ones go through
 * expect_refused, which compares the whole message with its line number. The first tests use short
 * literal tables. The last ones build tables of tens of thousands of lines with the long_table
 * helpers, which work out the expected points and line numbers along with the text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "pnkit/model/readers.h"

namespace pnkit {
namespace {

using Points = std::vector<std::pair<double, double>>;

// One accepted table and the curve it must give, used both for short variants and for the forms a
// later line may take.
struct TableCase {
  // Printed with each failure, since the loops would otherwise not tell which entry failed.
  const char* what;
  std::string text;
  // In file order, not sorted: the comparison is element by element, so a reader that sorted its
  // points would fail.
  Points points;
};

TEST(CsvReader, Variants) {
  // The variants below write these same three points in different ways. The values have exact
  // binary forms, so plain equality of doubles is enough, also where the text says 1e3 and -1.3e2.
  const Points three{{10, -100}, {100, -120.5}, {1000, -130}};
  const TableCase cases[] = {
      {"plain", "10,-100\n100,-120.5\n1000,-130\n", three},
      {"header", "offset_hz,level_dbc_hz\n10,-100\n100,-120.5\n1000,-130\n", three},
      {"semicolons", "offset_hz;level_dbc_hz\n10;-100\n100;-120.5\n1000;-130\n", three},
      {"semicolons, no header", "10;-100\n100;-120.5\n1e3;-1.3e2\n", three},
      {"CR LF", "offset_hz,level_dbc_hz\r\n10,-100\r\n100,-120.5\r\n1000,-130\r\n", three},
      {"no final line end", "10,-100\n100,-120.5\n1000,-130", three},
      {"comments and blank lines",
       "# measured 2026-12-22\n\n# offset, level\noffset,level\n  \n10,-100\n# mid\n"
       "100,-120.5\n\t\n1000,-130\n#end",
       three},
      {"spaces around fields", " 10 , -100\n100\t,\t-120.5 \n1000,-130\n", three},
      {"one point", "1000,-130\n", {{1000, -130}}},
      {"one field header", "L(f)\n1000,-130\n", {{1000, -130}}},
      {"header of a sort", "inf,nan\n1000,-130\n", {{1000, -130}}},
      {"byte order mark", "\xEF\xBB\xBFoffset,level\n1000,-130\n", {{1000, -130}}},
      {"unsorted kept as written", "1000,-130\n10,-100\n", {{1000, -130}, {10, -100}}},
      {"plus signs and exponents", "+1E+03,-1.3E+02\n", {{1000, -130}}},
  };
  for (const TableCase& c : cases) {
    Measurement m;
    // A value set beforehand shows that the parser clears the title; with a fresh Measurement
    // alone, a title left untouched would go unnoticed.
    m.title = "left over";
    std::string error;
    // A refused table ends the whole test here, because the checks below make sense only for a
    // filled measurement. The EXPECT checks further down let the remaining cases run.
    ASSERT_TRUE(parse_csv_table(c.text.data(), c.text.size(), "t.csv", m, error))
        << c.what << ": " << error;
    EXPECT_EQ(m.kind, InputKind::csv_table) << c.what;
    EXPECT_TRUE(m.title.empty()) << c.what;
    // NaN stands for an unknown carrier. It is unequal to itself, so isnan is the only usable
    // check.
    EXPECT_TRUE(std::isnan(m.carrier_hz)) << c.what;
    EXPECT_TRUE(m.settings.empty()) << c.what;
    EXPECT_TRUE(m.spurs.empty()) << c.what;
    // Must stop the test on failure, since the next lines index stages[0].
    ASSERT_EQ(m.stages.size(), 1u) << c.what;
    Points got;
    for (const CurvePoint& p : m.stages[0].points) got.emplace_back(p.offset_hz, p.level_dbc_hz);
    EXPECT_EQ(got, c.points) << c.what;
  }
}

// The carrier's settings line that pnkit csv and pnkit math write is read
// back; no other line, and no carrier line whose value is not a positive
// finite number, gives the table a carrier.
TEST(CsvReader, CarrierFromItsSettingsLine) {
  struct CarrierCase {
    const char* what;
    // Placed before the header line; the two point lines after it are the same for each case.
    std::string head;
    double carrier_hz;  // NaN: none
    const char* value;  // the record's value, when there is a carrier
  };
  const double none = std::nan("");
  // The record keeps the value as text, trimmed but not rewritten: "1E7" stays "1E7" while the
  // carrier becomes 1e7. A line whose value is refused does not use up the name, so "x" followed
  // by 5e6 gives 5e6, whereas 1e6 followed by 1e9 gives 1e6. The name must match exactly, letter
  // case included.
  const CarrierCase cases[] = {
      {"as pnkit csv writes it", "# Trace: X\n# Input Freq: 10000000\n# Duration: 946s\n", 1e7,
       "10000000"},
      {"as a phase-noise file writes it", "# Input Freq: 1E7\n", 1e7, "1E7"},
      {"blanks around", " \t#\tInput Freq:   2.4e9 \t\n", 2.4e9, "2.4e9"},
      {"after the points", "", 1e9, "1e9"},
      {"the first line counts", "# Input Freq: 1e6\n# Input Freq: 1e9\n", 1e6, "1e6"},
      {"a bad first line leaves the next", "# Input Freq: x\n# Input Freq: 5e6\n", 5e6,
       "5e6"},
      {"other settings only", "# Trace: X\n# Duration: 946s\n", none, ""},
      {"name in another case", "# input freq: 1e7\n", none, ""},
      {"name with more", "# Input Frequency: 1e7\n", none, ""},
      {"no colon", "# Input Freq 1e7\n", none, ""},
      {"empty value", "# Input Freq:\n", none, ""},
      {"not a number", "# Input Freq: 10 MHz\n", none, ""},
      {"zero", "# Input Freq: 0\n", none, ""},
      {"negative", "# Input Freq: -1e7\n", none, ""},
      {"not finite", "# Input Freq: inf\n# Input Freq: nan\n", none, ""},
  };
  for (const CarrierCase& c : cases) {
    std::string text = c.head + "offset_hz,level_dbc_hz\n10,-100\n100,-120\n";
    // The case is picked by its label, so renaming the label in the table would leave the text
    // without a carrier line and fail the case. Its head is empty for the same reason: the only
    // carrier line must be the one after the points.
    if (std::string(c.what) == "after the points") text += "# Input Freq: 1e9\n";
    Measurement m;
    std::string error;
    ASSERT_TRUE(parse_csv_table(text.data(), text.size(), "t.csv", m, error))
        << c.what << ": " << error;
    ASSERT_EQ(m.stages.size(), 1u) << c.what;
    EXPECT_EQ(m.stages[0].points.size(), 2u) << c.what;
    // Lines such as "# Trace: X" also become settings, so the carrier's records are picked out
    // before they are counted.
    std::vector<SettingRecord> carriers;
    for (const SettingRecord& record : m.settings)
      if (record.name == "Input Freq") carriers.push_back(record);
    // Without a carrier there is no record either: a refused value must not be left among the
    // settings. The continue keeps the checks below from indexing an empty vector.
    if (std::isnan(c.carrier_hz)) {
      EXPECT_TRUE(std::isnan(m.carrier_hz)) << c.what;
      EXPECT_TRUE(carriers.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(m.carrier_hz, c.carrier_hz) << c.what;
    // Exactly one, even when two valid carrier lines are present: the second is not recorded. It
    // also guards the carriers[0] accesses below.
    ASSERT_EQ(carriers.size(), 1u) << c.what;
    EXPECT_EQ(carriers[0].type, "DBL") << c.what;
    EXPECT_EQ(carriers[0].code, "0x14200081") << c.what;
    EXPECT_EQ(carriers[0].value, c.value) << c.what;
  }
}

// Settings lines "# NAME: VALUE" are the table's settings, the named ones
// filling the measurement's fields as the phase-noise reader fills them;
// any other comment stays a comment.
TEST(CsvReader, SettingsLines) {
  // The four texts that a parsed setting must carry. A name the reader has no entry for is
  // expected with type STR and code 0x00000000, as "pnkit Version" shows.
  struct Record {
    const char* type;
    const char* code;
    std::string name;
    std::string value;
  };
  struct SettingsCase {
    const char* what;
    std::string head;
    // The full list in file order, so a comment wrongly taken for a setting shows up as a wrong
    // count.
    std::vector<Record> records;
    std::string title;
    std::string date;
    double duration_s;  // NaN: none
    std::vector<std::string> warnings;
  };
  const double none = std::nan("");
  // A name ends at the first colon that a blank or the line end follows. So "10:30: start" splits
  // into "10:30" and "start", while "10:30 start" and the colon in a web address split nothing.
  // Trimming and splitting come before \xNN is decoded: an escaped blank at the start of a value
  // survives, and "a\x3A b" keeps its colon in the name. Decoding is a single pass, so \x5Cx41
  // gives a backslash and "x41", not "A". A backslash without x and two hex digits stays as
  // written.
  const SettingsCase cases[] = {
      {"as pnkit writes them",
       "# Trace: 10 MHZ OCXO\n# Instrument: HP 3048A\n# Time/Date: 5/14/1996 10:42:17 AM\n"
       "# Duration: 946s\n# Scale PN to DUT: True\n# pnkit Version: 1.0.0\n",
       {{"STR", "0x05000001", "Trace", "10 MHZ OCXO"},
        {"STR", "0xE6000001", "Instrument", "HP 3048A"},
        {"STR", "0xC8000000", "Time/Date", "5/14/1996 10:42:17 AM"},
        {"STR", "0x3C001001", "Duration", "946s"},
        {"BLN", "0x00000002", "Scale PN to DUT", "True"},
        {"STR", "0x00000000", "pnkit Version", "1.0.0"}},
       "10 MHZ OCXO", "5/14/1996 10:42:17 AM", 946, {}},
      {"comments that are not settings",
       "# measured 2026-12-22\n# offset, level\n# see http://example.com\n#: no name\n"
       "# 10:30 start\n#\n#Trace\n# Trace-less\n",
       {}, "", "", none, {}},
      {"blanks around name and value", "#\tTrace :  A  B \t\n",
       {{"STR", "0x05000001", "Trace", "A  B"}}, "A  B", "", none, {}},
      {"no blank after the #", "#Trace: A\n", {{"STR", "0x05000001", "Trace", "A"}}, "A", "",
       none, {}},
      {"empty value", "# Trace:\n# Time/Date: \n",
       {{"STR", "0x05000001", "Trace", ""}, {"STR", "0xC8000000", "Time/Date", ""}}, "", "", none,
       {}},
      {"a name that holds a colon", "# 10:30: start\n",
       {{"STR", "0x00000000", "10:30", "start"}}, "", "", none, {}},
      {"a value that holds a colon", "# Time/Date: 10:42:17: AM\n",
       {{"STR", "0xC8000000", "Time/Date", "10:42:17: AM"}}, "", "10:42:17: AM", none, {}},
      {"a name that reads back as Spur", "# Sp\\x75r: 50,-68\n", {}, "", "", none, {}},
      {"the first line of a name counts", "# Trace: A\n# Trace: B\n",
       {{"STR", "0x05000001", "Trace", "A"}}, "A", "", none, {}},
      {"name in another case is another name", "# trace: a\n",
       {{"STR", "0x00000000", "trace", "a"}}, "", "", none, {}},
      {"escaped bytes", "# Trace: \\x20A\\x01\\xB0\\x5Cx41\\x09\n# a\\x3A b: c\\x\n",
       {{"STR", "0x05000001", "Trace", " A\x01\xB0\\x41\t"},
        {"STR", "0x00000000", "a: b", "c\\x"}},
       " A\x01\xB0\\x41\t", "", none, {}},
      {"a backslash alone", "# Imported From: C:\\data\\x.res\n",
       {{"STR", "0xFA000000", "Imported From", "C:\\data\\x.res"}}, "", "", none, {}},
      {"CR LF", "# Trace: A\r\n# Duration: 1800s\r\n",
       {{"STR", "0x05000001", "Trace", "A"}, {"STR", "0x3C001001", "Duration", "1800s"}}, "A",
       "", 1800, {}},
      {"bad named values are comments, with a warning",
       "# Duration: half an hour\n# L(f) Min Scale: low\n# Input Freq: 10 MHz\n"
       "# Duration: 60s\n",
       {{"STR", "0x3C001001", "Duration", "60s"}}, "", "", 60,
       {"line 1: \"Duration\" value \"half an hour\" is not a number of seconds such as "
        "\"1800s\": taken for a comment",
        "line 2: \"L(f) Min Scale\" value \"low\" is not a number: taken for a comment",
        "line 3: \"Input Freq\" value \"10 MHz\" is not a positive finite number: taken for a "
        "comment"}},
  };
  // The head comes first in the text, so the line numbers in the expected warnings count from the
  // head's own first line.
  for (const SettingsCase& c : cases) {
    const std::string text = c.head + "offset_hz,level_dbc_hz\n10,-100\n100,-120\n";
    Measurement m;
    std::string error;
    ASSERT_TRUE(parse_csv_table(text.data(), text.size(), "t.csv", m, error))
        << c.what << ": " << error;
    EXPECT_EQ(m.stages[0].points.size(), 2u) << c.what;
    // The loop below indexes both lists by the same i, so a difference in length has to stop the
    // test here.
    ASSERT_EQ(m.settings.size(), c.records.size()) << c.what;
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      EXPECT_EQ(m.settings[i].type, c.records[i].type) << c.what << " " << i;
      EXPECT_EQ(m.settings[i].code, c.records[i].code) << c.what << " " << i;
      EXPECT_EQ(m.settings[i].name, c.records[i].name) << c.what << " " << i;
      EXPECT_EQ(m.settings[i].value, c.records[i].value) << c.what << " " << i;
    }
    // The named fields come from the same lines as the records. With "# Trace: A" followed by "#
    // Trace: B" both the record and the title keep "A".
    EXPECT_EQ(m.title, c.title) << c.what;
    EXPECT_EQ(m.date_text, c.date) << c.what;
    // An absent duration is NaN, which EXPECT_EQ would reject even against another NaN.
    if (std::isnan(c.duration_s)) {
      EXPECT_TRUE(std::isnan(m.duration_s)) << c.what;
    } else {
      EXPECT_EQ(m.duration_s, c.duration_s) << c.what;
    }
    // Covers the name written "Sp\x75r", which decodes to "Spur": it is expected neither as a
    // setting nor as a spur, and without a warning.
    EXPECT_TRUE(m.spurs.empty()) << c.what;
    // The whole list is compared, so an extra warning fails the case as well as a missing one.
    EXPECT_EQ(m.warnings, c.warnings) << c.what;
  }
}

// Spur lines "# Spur: OFFSET_HZ,DBC" are the spur table, in file order,
// each spur's widths and noise levels unknown (NaN) and its label empty; a
// spur line not of that form is a comment, and one warning counts them.
TEST(CsvReader, SpurLines) {
  using Spurs = std::vector<std::pair<double, double>>;
  // Spur lines and what they must give. The expected pairs are offset and level, in that order.
  struct SpurCase {
    const char* what;
    // Goes before the points, unless it starts with "@" on a line of its own, which puts the rest
    // after them.
    std::string text;
    Spurs spurs;
    std::vector<std::string> warnings;
  };
  // A spur level may be infinite, unlike the level of a curve point, which must be finite.
  const double inf = std::numeric_limits<double>::infinity();
  const SpurCase cases[] = {
      {"as pnkit writes them", "# Trace: T\n# Spur: 50,-68\n# Spur: 1000000,-88.25\n",
       {{50, -68}, {1e6, -88.25}}, {}},
      {"file order kept", "# Spur: 200,-60\n# Spur: 50,-5\n", {{200, -60}, {50, -5}}, {}},
      {"blanks", "#\tSpur :  50 ,\t-68 \n", {{50, -68}}, {}},
      {"no blank after the colon", "#Spur:50,-68\n", {{50, -68}}, {}},
      {"after the points", "@\n# Spur: 50,-68", {{50, -68}}, {}},
      {"numbers of any value", "# Spur: 1e3,-inf\n# Spur: -5,1E+01\n", {{1000, -inf}, {-5, 10}},
       {}},
      {"Spurs is another name", "# Spurs: 3\n", {}, {}},
      {"spur in another case is a setting", "# spur: 50,-68\n", {}, {}},
      {"one field", "# Spur: 50\n", {},
       {"1 \"# Spur:\" line not of the form \"# Spur: offset_hz,dbc\", the first on line 1 "
        "(\"50\"): taken for a comment, no spur read"}},
      {"cut forms counted, the good ones kept",
       "# Spur: 50,-68\n# Spur:\n# Spur: 50,\n# Spur: ,-68\n# Spur: 50;-68\n# Spur: 50,-68,1\n"
       "# Spur: x,-68\n# Spur: 50,-68 dBc\n# Spur: 60,-70\n",
       {{50, -68}, {60, -70}},
       {"7 \"# Spur:\" lines not of the form \"# Spur: offset_hz,dbc\", the first on line 2 "
        "(\"\"): taken for comments, no spur read"}},
  };
  for (const SpurCase& c : cases) {
    std::string text = "offset_hz,level_dbc_hz\n10,-100\n100,-120\n";
    // The marker is cut off before parsing, as it would otherwise be read as a line of the table.
    // The one case that uses it also ends without a line end, so it covers a spur on an unfinished
    // last line.
    if (c.text.compare(0, 2, "@\n") == 0) {
      text += c.text.substr(2);
    } else {
      // With the spur lines first, the line numbers in the warnings are those within the case's
      // own text.
      text = c.text + text;
    }
    Measurement m;
    std::string error;
    ASSERT_TRUE(parse_csv_table(text.data(), text.size(), "t.csv", m, error))
        << c.what << ": " << error;
    EXPECT_EQ(m.stages[0].points.size(), 2u) << c.what;
    Spurs got;
    for (const SpurRecord& s : m.spurs) {
      got.emplace_back(s.offset_hz, s.dbc);
      EXPECT_TRUE(std::isnan(s.lower_width_hz) && std::isnan(s.upper_width_hz)) << c.what;
      EXPECT_TRUE(std::isnan(s.lower_noise_dbc_hz) && std::isnan(s.upper_noise_dbc_hz))
          << c.what;
      EXPECT_EQ(s.label, "") << c.what;
    }
    // Infinite levels compare equal to themselves, so pair equality holds for the -inf case too.
    EXPECT_EQ(got, c.spurs) << c.what;
    // A spur line goes to the spur table or is dropped as a comment, but must not show up among
    // the settings as well.
    for (const SettingRecord& record : m.settings) EXPECT_NE(record.name, "Spur") << c.what;
    EXPECT_EQ(m.warnings, c.warnings) << c.what;
  }
  // A spur whose level is NaN, as pnkit writes one.
  const std::string nan_level = "# Spur: 50,nan\n10,-100\n";
  Measurement m;
  std::string error;
  ASSERT_TRUE(parse_csv_table(nan_level.data(), nan_level.size(), "t.csv", m, error)) << error;
  ASSERT_EQ(m.spurs.size(), 1u);
  // Checked apart from the table above, because a NaN in the expected pairs would make their
  // comparison fail even when the level is read correctly.
  EXPECT_TRUE(std::isnan(m.spurs[0].dbc));
}

// Rows that the curve takes in another order or leaves out get one
// warning, with their count and the line of the first of them; each
// point keeps its line.
TEST(CsvReader, RowsOutOfOrderGetOneWarning) {
  struct Case {
    const char* what;
    std::string text;
    // The line of each point as read, counting from 1 and including header, comment and blank
    // lines. Rows that the warning says are sorted or left out are still listed: the reader keeps
    // them in file order.
    std::vector<long> lines;
    const char* warning;  // "" for none
  };
  const Case cases[] = {
      {"ascending", "offset,level\n10,-100\n20,-110\n", {2, 3}, ""},
      {"one row out of order", "# c\n10,-100\n30,-110\n20,-120\n40,-130\n", {2, 3, 4, 5},
       "1 row out of ascending offset order, the first on line 4: sorted into place"},
      {"descending", "40,-1\n30,-2\n20,-3\n", {1, 2, 3},
       "2 rows out of ascending offset order, the first on line 2: sorted into place"},
      {"repeated offsets", "10,-100\n10,-90\n\n20,-100\n20,-100\n", {1, 2, 4, 5},
       "2 rows with the offset of an earlier row, the first on line 2: left out, the "
       "first row of each offset kept"},
      {"both", "h\n10,-100\n30,-100\n20,-100\n20,-90\n40,-100\n10,-50\n", {2, 3, 4, 5, 6, 7},
       "3 rows out of ascending offset order, the first on line 4: 1 sorted into place, "
       "2 left out for the offset of an earlier row"},
  };
  for (const Case& c : cases) {
    // Adds the label to each failure in this pass of the loop, so the checks below need not print
    // it themselves.
    SCOPED_TRACE(c.what);
    Measurement m;
    std::string error;
    ASSERT_TRUE(parse_csv_table(c.text.data(), c.text.size(), "t.csv", m, error)) << error;
    ASSERT_EQ(m.stages.size(), 1u);
    EXPECT_EQ(point_lines(m.stages[0]), c.lines);
    // An empty text means no warning at all. Otherwise the list is compared with a single-element
    // vector, which also proves that the rows share one warning instead of getting one each.
    if (*c.warning == '\0') {
      EXPECT_TRUE(m.warnings.empty());
    } else {
      EXPECT_EQ(m.warnings, std::vector<std::string>{c.warning});
    }
  }
}

// A table that must be refused, used for short texts and for generated long ones.
struct ErrorCase {
  const char* what;
  std::string text;
  // The complete text: the file name passed to the parser, the line, then the reason. Rewording a
  // message in the reader means changing it here.
  const char* message;
};

// Each table is refused, with its case's message.
template <std::size_t N>
void expect_refused(const ErrorCase (&cases)[N]) {
  // The array is taken by reference so that its length N is deduced; as a pointer it would lose
  // the count that this loop needs.
  for (const ErrorCase& c : cases) {
    Measurement m;
    std::string error;
    // A table that is accepted by mistake fails only its own entry, and the others are still
    // tried.
    EXPECT_FALSE(parse_csv_table(c.text.data(), c.text.size(), "t.csv", m, error)) << c.what;
    EXPECT_EQ(error, c.message) << c.what;
  }
}

TEST(CsvReader, Errors) {
  // Without data points the error names the last line: "# a", a blank line and "# b" give 3, and
  // an empty text gives 1. The first table line fixes the separator, so "10;-100,5" has two fields
  // and fails on the number "-100,5", not on the form. A number without a separator, as in "20",
  // is not taken for a header. An offset of 1e-999 is refused like a zero one, and the message
  // quotes the text as written. A header naming another quantity is refused because its numbers
  // could be valid levels and would pass unnoticed.
  const ErrorCase cases[] = {
      {"empty", "", "t.csv:1: no data points"},
      {"header only", "offset_hz,level_dbc_hz\r\n", "t.csv:1: no data points"},
      {"comments only", "# a\n\n# b\n", "t.csv:3: no data points"},
      {"bad level", "10,-100\n100,-12O\n", "t.csv:2: bad number \"-12O\" for the level"},
      {"bad offset", "10,-100\n1OO,-120\n", "t.csv:2: bad number \"1OO\" for the offset"},
      {"second header", "offset,level\noffset,level\n",
       "t.csv:2: bad number \"offset\" for the offset"},
      {"header after data", "10,-100\noffset,level\n",
       "t.csv:2: bad number \"offset\" for the offset"},
      {"decimal comma", "10;-100,5\n", "t.csv:1: bad number \"-100,5\" for the level"},
      {"semicolon after comma lines", "10,-100\n20;-110\n",
       "t.csv:2: point is not of the form offset_hz,level_dbc_hz"},
      {"comma after semicolon lines", "10;-100\n20,-110\n",
       "t.csv:2: point is not of the form offset_hz;level_dbc_hz"},
      {"one field", "10,-100\n20\n", "t.csv:2: point is not of the form offset_hz,level_dbc_hz"},
      {"number without separator", "20\n", "t.csv:1: point is not of the form offset_hz,level_dbc_hz"},
      {"three fields", "10,-100,0\n", "t.csv:1: point is not of the form offset_hz,level_dbc_hz"},
      {"trailing separator", "10,-100,\n", "t.csv:1: point is not of the form offset_hz,level_dbc_hz"},
      {"empty level", "10,\n", "t.csv:1: bad number \"\" for the level"},
      {"zero offset", "0,-100\n", "t.csv:1: offset \"0\" is not a positive finite number"},
      {"negative offset", "-10,-100\n", "t.csv:1: offset \"-10\" is not a positive finite number"},
      {"infinite offset", "1,-1\ninf,-100\n", "t.csv:2: offset \"inf\" is not a positive finite number"},
      {"NaN offset", "1,-1\nnan,-100\n", "t.csv:2: offset \"nan\" is not a positive finite number"},
      {"NaN level", "10,nan\n", "t.csv:1: level \"nan\" is not a finite number"},
      {"infinite level", "10,-inf\n", "t.csv:1: level \"-inf\" is not a finite number"},
      {"offset beyond any double", "1e999,-100\n",
       "t.csv:1: offset \"1e999\" is not a positive finite number"},
      {"offset below any double", "1e-999,-100\n",
       "t.csv:1: offset \"1e-999\" is not a positive finite number"},
      {"CR LF line number", "a,b\r\n\r\n10,-100\r\n20,x\r\n", "t.csv:4: bad number \"x\" for the level"},
      {"a table of Sphi", "# Trace: T\noffset_hz,sphi_rad2_hz\n10,2e-06\n",
       "t.csv:2: the table holds sphi_rad2_hz, not level_dbc_hz: pnkit reads L(f) alone"},
      {"a table of Snu", "offset_hz;snu_hz2_hz\n10;2e-06\n",
       "t.csv:1: the table holds snu_hz2_hz, not level_dbc_hz: pnkit reads L(f) alone"},
      {"a table of Sy", "offset_hz, sy_1_hz \n10,2e-18\n",
       "t.csv:1: the table holds sy_1_hz, not level_dbc_hz: pnkit reads L(f) alone"},
  };
  expect_refused(cases);
}

// Past the first line a point line takes a quicker way; every line it does
// not take whole gets the full rules, with the same message as on line 1.
TEST(CsvReader, ErrorsOnALaterLine) {
  // Each text starts with a valid point, so the line under test is the second. Only the CR
  // directly before the LF belongs to the line end: in "-100\r\r\n" the other CR stays in the
  // field, makes the number bad and is shown as \x0D in the message.
  const ErrorCase cases[] = {
      {"three fields", "1,-1\n10,-100,0\n", "t.csv:2: point is not of the form offset_hz,level_dbc_hz"},
      {"trailing separator", "1,-1\n10,-100,\n",
       "t.csv:2: point is not of the form offset_hz,level_dbc_hz"},
      {"empty level", "1,-1\n10,\n", "t.csv:2: bad number \"\" for the level"},
      {"empty offset", "1,-1\n ,-100\n", "t.csv:2: bad number \"\" for the offset"},
      {"blank inside the offset", "1,-1\n1 0,-100\n", "t.csv:2: bad number \"1 0\" for the offset"},
      {"blank inside the level", "1,-1\n10,-1 00\n", "t.csv:2: bad number \"-1 00\" for the level"},
      {"two signs", "1,-1\n+-10,-100\n", "t.csv:2: bad number \"+-10\" for the offset"},
      {"exponent without digits", "1,-1\n10,-1e\n", "t.csv:2: bad number \"-1e\" for the level"},
      {"a CR before the CR LF", "1,-1\r\n10,-100\r\r\n",
       "t.csv:2: bad number \"-100\\x0D\" for the level"},
      {"zero offset", "1,-1\n0,-100\n", "t.csv:2: offset \"0\" is not a positive finite number"},
      {"negative offset", "1,-1\n-10,-100\n",
       "t.csv:2: offset \"-10\" is not a positive finite number"},
      {"offset beyond any double", "1,-1\n1e999,-100\n",
       "t.csv:2: offset \"1e999\" is not a positive finite number"},
      {"offset below any double", "1,-1\n1e-999,-100\n",
       "t.csv:2: offset \"1e-999\" is not a positive finite number"},
      {"NaN level", "1,-1\n10,nan\n", "t.csv:2: level \"nan\" is not a finite number"},
      {"level beyond any double", "1,-1\n10,-1e999\n",
       "t.csv:2: level \"-1e999\" is not a finite number"},
      {"semicolon after comma lines", "1,-1\n20;-110\n",
       "t.csv:2: point is not of the form offset_hz,level_dbc_hz"},
      {"comma after semicolon lines", "1;-1\n20,-110\n",
       "t.csv:2: point is not of the form offset_hz;level_dbc_hz"},
  };
  expect_refused(cases);
}

// The accepted counterpart of the errors above: forms of a later line that must give the same
// values as they would under the full rules.
TEST(CsvReader, LaterLinesOfEveryForm) {
  // A level of 1e-999 is rounded to 0 and accepted, though the same text is refused as an offset,
  // since an offset must be positive. 5e-324 is the smallest positive double and must not become
  // zero. 0.30000000000000004 is the double next to 0.3, so a conversion that is off in the last
  // bit fails the equality.
  const TableCase cases[] = {
      {"blanks around both fields", "1,-1\n \t10 ,\t-100 \t\n", {{1, -1}, {10, -100}}},
      {"signs and exponents", "1,-1\n+1E+03,+1.3E-02\n", {{1, -1}, {1000, 0.013}}},
      {"semicolons", "1;-1\n10 ; -100\n", {{1, -1}, {10, -100}}},
      {"a level below any double", "1,-1\n10,1e-999\n", {{1, -1}, {10, 0}}},
      {"subnormal offset", "1,-1\n5e-324,-100\n", {{1, -1}, {5e-324, -100}}},
      {"seventeen digits", "1,-1\n0.30000000000000004,-20.397574905606753\n",
       {{1, -1}, {0.30000000000000004, -20.397574905606753}}},
      {"comment and header-like text in between", "1,-1\n# 5,5\n\n10,-100\n", {{1, -1}, {10, -100}}},
  };
  for (const TableCase& c : cases) {
    Measurement m;
    std::string error;
    ASSERT_TRUE(parse_csv_table(c.text.data(), c.text.size(), "t.csv", m, error))
        << c.what << ": " << error;
    ASSERT_EQ(m.stages.size(), 1u) << c.what;
    Points got;
    for (const CurvePoint& p : m.stages[0].points) got.emplace_back(p.offset_hz, p.level_dbc_hz);
    EXPECT_EQ(got, c.points) << c.what;
  }
}

// A long table is read in runs of lines on several threads; what it reads
// is what the lines read one by one give: every point with its line, a
// line of another form in the middle of a run taken by the full rules, an
// error and a warning naming their line.
struct LongTable {
  std::string text;
  Points points;
  // Parallel to points: the entry at the same index is the line that the point stands on.
  std::vector<long> lines;
};

// `count` point lines after a header, offset k and level -k / 8 on line
// k + 1; `odd` replaces each line that `is_odd` tells (counted from 1).
template <typename IsOdd>
LongTable long_table_with(long count, const char* line_end, const IsOdd& is_odd,
                          const char* odd) {
  // Text and expected results grow in the same loop, so they agree by construction.
  LongTable t;
  t.text = std::string("offset_hz,level_dbc_hz") + line_end;
  for (long k = 1; k <= count; ++k) {
    const long line = k + 1;
    // The odd text takes the place of row k, and k still advances: line numbers of later rows do
    // not shift, and offset k is simply missing from the expected points. Nothing is added to them
    // even when the odd text is itself a point, so such a caller has to allow for it.
    if (is_odd(line)) {
      t.text += std::string(odd) + line_end;
      continue;
    }
    // Writes k / 8 in decimal from integers alone: k = 13 gives 1 and 5 * 125 = 625, so
    // "13,-1.625", and k = 8 gives "8,-1.0". The remainders 1 to 7 give 125 to 875, three digits
    // each, so no padding zeros are needed.
    t.text += std::to_string(k) + ",-" + std::to_string(k / 8) + "." +
              std::to_string((k % 8) * 125) + line_end;
    // Eighths are exact in binary, so the value computed here equals the one parsed from the text.
    t.points.emplace_back(static_cast<double>(k), -static_cast<double>(k) / 8.0);
    t.lines.push_back(line);
  }
  return t;
}

// The same with one odd line, `odd` on line `at`, or none.
LongTable long_table(long count, const char* line_end, long at = 0, const char* odd = nullptr) {
  // With the default of 0 no line matches, as data lines start at 2. The null text is then not
  // turned into a std::string, which would be undefined; a caller that gives a line must give its
  // text too.
  return long_table_with(count, line_end, [at](long line) { return line == at; }, odd);
}

// The same without its header: each point a line higher.
LongTable without_header(LongTable t) {
  // Both kinds of line end finish with LF, so cutting up to and including the first one removes
  // the header whole. The parameter is a copy, and the caller's table stays as it was.
  t.text.erase(0, t.text.find('\n') + 1);
  for (long& line : t.lines) --line;
  return t;
}

// Long comments, then a few points: too few for runs.
LongTable long_comments_then_points() {
  LongTable t;
  // Each line is 51 bytes with its LF, so the comments alone come to about 200 KB: the text is
  // long although it holds only five points.
  for (int k = 0; k < 4000; ++k) t.text += "# a comment line of some length, to fill the table\n";
  for (long k = 1; k <= 5; ++k) {
    t.text += std::to_string(k) + ",-1\n";
    t.points.emplace_back(static_cast<double>(k), -1.0);
    t.lines.push_back(4000 + k);
  }
  return t;
}

// The same without the last line's line end.
LongTable without_last_line_end(LongTable t) {
  while (!t.text.empty() && (t.text.back() == '\n' || t.text.back() == '\r')) t.text.pop_back();
  // The loop above takes off CR as well as LF. Stopping after the LF would leave a lone CR at the
  // end, which the reader counts as part of the level.
  return t;
}

TEST(CsvReader, LongTablesReadInRuns) {
  constexpr long COUNT = 40000;  // some 600 KB: several runs
  struct Case {
    const char* what;
    LongTable table;
  };
  const Case cases[] = {
      {"points alone, LF", long_table(COUNT, "\n")},
      {"points alone, CR LF", long_table(COUNT, "\r\n")},
      {"a comment in a later run", long_table(COUNT, "\n", 30001, "# a note")},
      {"a blank line in a later run", long_table(COUNT, "\n", 25001, " \t")},
      {"a comment on the first line of the points", long_table(COUNT, "\n", 2, "#")},
      {"blank lines here and there, CR LF",
       long_table_with(COUNT, "\r\n", [](long line) { return line % 5000 == 0; }, "")},
      {"blank lines in each run",
       long_table_with(COUNT, "\n", [](long line) { return line % 300 == 7; }, "  ")},
      {"blank lines in each run, more than a run keeps apart",
       long_table_with(COUNT, "\n", [](long line) { return line % 50 == 7; }, "  ")},
      {"two blank lines in a row", long_table_with(COUNT, "\n",
                                                   [](long line) {
                                                     return line == 12000 || line == 12001;
                                                   },
                                                   "")},
      {"the last line without its LF", without_last_line_end(long_table(COUNT, "\n"))},
      {"the last line without its CR LF", without_last_line_end(long_table(COUNT, "\r\n"))},
      {"a blank last line", long_table(COUNT, "\n", COUNT + 1, " ")},
      {"no header, CR LF", without_header(long_table(COUNT, "\r\n"))},
      {"long comments, then too few points for runs", long_comments_then_points()},
  };
  for (const Case& c : cases) {
    Measurement m;
    std::string error;
    ASSERT_TRUE(parse_csv_table(c.table.text.data(), c.table.text.size(), "t.csv", m, error))
        << c.what << ": " << error;
    ASSERT_EQ(m.stages.size(), 1u) << c.what;
    Points got;
    for (const CurvePoint& p : m.stages[0].points) got.emplace_back(p.offset_hz, p.level_dbc_hz);
    // Compared as a plain condition, so a failure tells the case but does not print the long
    // vectors.
    EXPECT_TRUE(got == c.table.points) << c.what;
    // Checks the line numbers apart from the values: a skipped blank line or comment must still
    // count, even though it adds no point.
    EXPECT_TRUE(point_lines(m.stages[0]) == c.table.lines) << c.what;
    EXPECT_TRUE(m.warnings.empty()) << c.what;
  }

  const ErrorCase errors[] = {
      {"a bad level in a later run", long_table(COUNT, "\n", 35001, "35000,-x").text,
       "t.csv:35001: bad number \"-x\" for the level"},
      {"a third field on the last line", long_table(COUNT, "\r\n", COUNT + 1, "1,2,3").text,
       "t.csv:40001: point is not of the form offset_hz,level_dbc_hz"},
      {"a CR alone inside a line of a later run",
       long_table(COUNT, "\n", 30001, "30000,-1\r5").text,
       "t.csv:30001: bad number \"-1\\x0D5\" for the level"},
      {"a CR at the end of the text", without_last_line_end(long_table(COUNT, "\n")).text + "\r",
       "t.csv:40001: bad number \"-5000.0\\x0D\" for the level"},
      {"a bad offset after blank lines in a run",
       long_table_with(COUNT, "\n",
                       [](long line) { return line >= 20000 && line < 20003; }, "").text +
           "x,1\n",
       "t.csv:40002: bad number \"x\" for the offset"},
  };
  expect_refused(errors);

  // A row out of order deep inside, and a spur line after a run: the
  // warning names its line, the spur is read.
  LongTable late = long_table(COUNT, "\n", 20001, "5.5,-1");
  late.text += "# Spur: 100,-70\n";
  Measurement m;
  std::string error;
  ASSERT_TRUE(parse_csv_table(late.text.data(), late.text.size(), "t.csv", m, error)) << error;
  // The spur line must not add a warning of its own; this also guards the access below.
  ASSERT_EQ(m.warnings.size(), 1u);
  EXPECT_EQ(m.warnings[0],
            "1 row out of ascending offset order, the first on line 20001: sorted into place");
  ASSERT_EQ(m.spurs.size(), 1u);
  EXPECT_EQ(m.spurs[0].offset_hz, 100.0);
  // The odd row is a point as well, so the count is still COUNT. It is compared with COUNT and not
  // with late.points, which lacks that row.
  EXPECT_EQ(m.stages[0].points.size(), static_cast<std::size_t>(COUNT));
}

}  // namespace
}  // namespace pnkit
