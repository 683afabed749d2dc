#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "pnkit/model/readers.h"

namespace pnkit {
namespace {

using Points = std::vector<std::pair<double, double>>;

struct TableCase {
  const char* what;
  std::string text;
  Points points;
};

TEST(CsvReader, Variants) {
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
    m.title = "left over";
    std::string error;
    ASSERT_TRUE(parse_csv_table(c.text.data(), c.text.size(), "t.csv", m, error))
        << c.what << ": " << error;
    EXPECT_EQ(m.kind, InputKind::csv_table) << c.what;
    EXPECT_TRUE(m.title.empty()) << c.what;
    EXPECT_TRUE(std::isnan(m.carrier_hz)) << c.what;
    EXPECT_TRUE(m.settings.empty()) << c.what;
    EXPECT_TRUE(m.spurs.empty()) << c.what;
    ASSERT_EQ(m.stages.size(), 1u) << c.what;
    Points got;
    for (const CurvePoint& p : m.stages[0].points) got.emplace_back(p.offset_hz, p.level_dbc_hz);
    EXPECT_EQ(got, c.points) << c.what;
  }
}

// The carrier's settings line that pnkit csv and pnkit math write is read
// back; every other comment, and a carrier line that is not one, leaves the
// table without a carrier.
TEST(CsvReader, CarrierFromItsSettingsLine) {
  struct CarrierCase {
    const char* what;
    std::string head;
    double carrier_hz;  // NaN: none
    const char* value;  // the record's value, when there is a carrier
  };
  const double none = std::nan("");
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
    if (std::string(c.what) == "after the points") text += "# Input Freq: 1e9\n";
    Measurement m;
    std::string error;
    ASSERT_TRUE(parse_csv_table(text.data(), text.size(), "t.csv", m, error))
        << c.what << ": " << error;
    ASSERT_EQ(m.stages.size(), 1u) << c.what;
    EXPECT_EQ(m.stages[0].points.size(), 2u) << c.what;
    if (std::isnan(c.carrier_hz)) {
      EXPECT_TRUE(std::isnan(m.carrier_hz)) << c.what;
      EXPECT_TRUE(m.settings.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(m.carrier_hz, c.carrier_hz) << c.what;
    ASSERT_EQ(m.settings.size(), 1u) << c.what;
    EXPECT_EQ(m.settings[0].type, "DBL") << c.what;
    EXPECT_EQ(m.settings[0].name, "Input Freq") << c.what;
    EXPECT_EQ(m.settings[0].value, c.value) << c.what;
  }
}

// Rows that the curve takes in another order or leaves out get one
// warning, with their count and the line of the first of them; each
// point keeps its line.
TEST(CsvReader, RowsOutOfOrderGetOneWarning) {
  struct Case {
    const char* what;
    std::string text;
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
    SCOPED_TRACE(c.what);
    Measurement m;
    std::string error;
    ASSERT_TRUE(parse_csv_table(c.text.data(), c.text.size(), "t.csv", m, error)) << error;
    ASSERT_EQ(m.stages.size(), 1u);
    EXPECT_EQ(m.stages[0].lines, c.lines);
    if (*c.warning == '\0') {
      EXPECT_TRUE(m.warnings.empty());
    } else {
      EXPECT_EQ(m.warnings, std::vector<std::string>{c.warning});
    }
  }
}

struct ErrorCase {
  const char* what;
  std::string text;
  const char* message;
};

TEST(CsvReader, Errors) {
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
  for (const ErrorCase& c : cases) {
    Measurement m;
    std::string error;
    EXPECT_FALSE(parse_csv_table(c.text.data(), c.text.size(), "t.csv", m, error)) << c.what;
    EXPECT_EQ(error, c.message) << c.what;
  }
}

}  // namespace
}  // namespace pnkit
