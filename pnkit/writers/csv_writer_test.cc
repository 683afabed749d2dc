#include "pnkit/writers/csv_writer.h"
#include "driver/file_system.h"

#include "pnkit/model/model_test_support.h"
#include "pnkit/model/readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace pnkit {
namespace {

Measurement two_stage_measurement() {
  Measurement m;
  m.settings = {{"STR", "0x05000001", "Trace", "RUN 7"},
                {"DBL", "0x14200081", "Input Freq", "640000000"}};
  // The second stage overlaps the first from 100 Hz to 200 Hz: the first,
  // which starts lower, keeps that part.
  m.stages = {{{{1, -80}, {10, -100}, {100, -110}, {200, -112}}},
              {{{100, -111}, {200, -113.5}, {1000, -120.25}}}};
  return m;
}

TEST(CsvWriter, CurveWithSettingsAsCommentsAndTheShortestNumbers) {
  Measurement m;
  m.settings = {{"STR", "0x05000001", "Trace", "T"}};
  m.stages = {{{{0.1, -100.1}, {1e7, -170}}}};
  EXPECT_EQ(format_csv(m, CsvContent::curve),
            "# Trace: T\n"
            "offset_hz,level_dbc_hz\n"
            "0.1,-100.1\n"
            "10000000,-170\n");
}

TEST(CsvWriter, StageColumnNamesTheStageEachJoinedPointComesFrom) {
  EXPECT_EQ(format_csv(two_stage_measurement(), CsvContent::curve_with_stages),
            "# Trace: RUN 7\n"
            "# Input Freq: 640000000\n"
            "offset_hz,level_dbc_hz,stage\n"
            "1,-80,1\n"
            "10,-100,1\n"
            "100,-110,1\n"
            "200,-112,1\n"
            "1000,-120.25,2\n");
}

TEST(CsvWriter, StagesAreJoinedByTheirFirstOffsetNotTheirOrder) {
  Measurement m = two_stage_measurement();
  std::swap(m.stages[0], m.stages[1]);
  const std::vector<StagePoint> tagged = joined_curve_with_stages(m);
  ASSERT_EQ(tagged.size(), 5u);
  EXPECT_EQ(tagged[2].point.level_dbc_hz, -110);
  EXPECT_EQ(tagged[2].stage, 1);
  EXPECT_EQ(tagged[4].stage, 0);
  // The plain curve is join_stages' curve, point for point.
  const std::vector<CurvePoint> joined = join_stages(m);
  ASSERT_EQ(joined.size(), tagged.size());
  for (std::size_t i = 0; i < joined.size(); ++i) {
    EXPECT_EQ(joined[i].offset_hz, tagged[i].point.offset_hz);
    EXPECT_EQ(joined[i].level_dbc_hz, tagged[i].point.level_dbc_hz);
  }
}

TEST(CsvWriter, SpurTableWithLabelsQuotedWhereNeeded) {
  Measurement m;
  m.spurs = {{60, -70.5, 1, 2, -120, -121, "60 Hz"},
             {1.5e6, -90, 0.5, 0.5, -150, -151, ""},
             {2e6, -95, 1, 1, -150, -150, "a, \"b\""}};
  EXPECT_EQ(format_csv(m, CsvContent::spurs),
            "offset_hz,dbc,lower_width_hz,upper_width_hz,lower_noise_dbc_hz,"
            "upper_noise_dbc_hz,label\n"
            "60,-70.5,1,2,-120,-121,60 Hz\n"
            "1500000,-90,0.5,0.5,-150,-151,\n"
            "2000000,-95,1,1,-150,-150,\"a, \"\"b\"\"\"\n");
}

// With spur lines, each spur's offset and level follow the settings in the
// table's order (a level that is not finite too); the spur table itself
// and a table without them are left as they were.
TEST(CsvWriter, SpurLinesAfterTheSettings) {
  Measurement m = two_stage_measurement();
  m.spurs = {{1.5e6, -90.25, 0.5, 0.5, -150, -151, "a"},
             {60, -std::numeric_limits<double>::infinity(), 1, 2, -120, -121, ""}};
  const std::string spur_lines = "# Spur: 1500000,-90.25\n# Spur: 60,-inf\n";
  const std::string settings = "# Trace: RUN 7\n# Input Freq: 640000000\n";
  const std::string curve = format_csv(m, CsvContent::curve, Density::L, SpurMode::add);
  EXPECT_EQ(curve.substr(0, settings.size() + spur_lines.size()), settings + spur_lines);
  EXPECT_EQ(curve.substr(settings.size() + spur_lines.size()),
            format_csv(m, CsvContent::curve).substr(settings.size()));
  const std::string staged = format_csv(m, CsvContent::curve_with_stages, Density::Sphi, SpurMode::add);
  EXPECT_EQ(staged.substr(settings.size(), spur_lines.size()), spur_lines);
  EXPECT_EQ(format_csv(m, CsvContent::spurs, Density::L, SpurMode::add),
            format_csv(m, CsvContent::spurs));
  EXPECT_EQ(format_csv(m, CsvContent::curve, Density::L, SpurMode::omit),
            format_csv(m, CsvContent::curve));
}

TEST(CsvWriter, EmptyMeasurementIsTheHeaderAlone) {
  EXPECT_EQ(format_csv(Measurement{}, CsvContent::curve), "offset_hz,level_dbc_hz\n");
}

TEST(CsvField, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(csv_field("plain"), "plain");
  EXPECT_EQ(csv_field(""), "");
  EXPECT_EQ(csv_field(" lead"), "\" lead\"");
  EXPECT_EQ(csv_field("a\nb"), "\"a\nb\"");
}

TEST(FormatCsvNumber, ShortestTextThatReadsBack) {
  struct Case {
    const char* name;
    double value;
    const char* text;
  };
  const Case cases[] = {
      {"typed offset", 0.1, "0.1"},
      {"typed level", -29.96, "-29.96"},
      {"integer", -125, "-125"},
      {"small", 1e-5, "1e-05"},
      {"large integer", 2e8, "200000000"},
      {"exponent from 1e17", 1e17, "1e+17"},
      {"just below 1e17", 99999999999999984.0, "99999999999999984"},
      {"down to 1e-4 without", 0.00012, "0.00012"},
      {"the last digit needed", 1.0000000000000002, "1.0000000000000002"},
      {"all seventeen digits needed", 0.1 + 0.2, "0.30000000000000004"},
      {"largest double", 1.7976931348623157e308, "1.7976931348623157e+308"},
      {"smallest subnormal", 4.9406564584124654e-324, "5e-324"},
      {"fifteen digits", 123456789012345.0, "123456789012345"},
      {"sixteen digits", 1234567890123456.0, "1234567890123456"},
      {"fifteen digits after 1e-4", 0.000123456789012345, "0.000123456789012345"},
      {"1e-4 itself", 1e-4, "0.0001"},
      {"just below 1e-4", 9.9999999999999991e-05, "9.999999999999999e-05"},
      {"just below ten", 9.9999999999999982, "9.999999999999998"},
      {"above 2^53", 9007199254740994.0, "9007199254740994"},
      {"negative zero", -0.0, "-0"},
      {"not a number", std::nan(""), "nan"},
      {"infinity", -HUGE_VAL, "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_csv_number(c.value), c.text) << c.name;
}

// The shortest digits as std::to_chars finds them, laid out by std::to_chars
// itself: scientific below 1e-4 and from 1e17, fixed in between.
std::string laid_out_by_to_chars(double value) {
  char text[400];
  const auto scientific =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  const char* e = std::find(text, scientific.ptr, 'e');
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), scientific.ptr, exponent);
  if (exponent < -4 || exponent >= 17) return std::string(text, scientific.ptr);
  const auto fixed = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, fixed.ptr);
}

// Short decimals, as tables hold them, and their neighbouring doubles,
// which need all their digits: the same text as std::to_chars's shortest
// form laid out by std::to_chars itself.
TEST(FormatCsvNumber, ShortDecimalsAsToCharsWritesThem) {
  std::mt19937_64 random(20261225);
  for (int i = 0; i < 100000; ++i) {
    const int digits = static_cast<int>(random() % 17) + 1;
    std::uint64_t limit = 1;
    for (int k = 0; k < digits; ++k) limit *= 10;
    const std::string decimal = std::to_string(random() % limit) + "e" +
                                std::to_string(static_cast<int>(random() % 26) - 8 - digits);
    double value = 0;
    std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
    for (const double v : {value, -value, std::nextafter(value, 0.0), std::nextafter(value, 1e300)}) {
      ASSERT_EQ(format_csv_number(v), laid_out_by_to_chars(v)) << decimal;
    }
  }
}

// Where the layout changes or the fast paths end: each power of ten from
// 1e-7 to 1e22 and the doubles next to it, 2^53 and its neighbours, the
// subnormals and the edges of the normal range, values whose shortest form
// takes seventeen digits in every decade.
TEST(FormatCsvNumber, HardDoublesAsToCharsLaysThemOut) {
  std::vector<double> values = {
      1e22, 5e-324, 1e-323, 2.2250738585072009e-308, 2.2250738585072014e-308,
      1.7976931348623157e308, 9007199254740992.0, 9007199254740994.0, 9007199254740996.0,
      std::nextafter(9007199254740992.0, 0.0), 1e16, 2e16, 36028797018963976.0,
      0.30000000000000004, 2.9999999999999996, 123456789.01234567, 1.0000000000000002,
      0.99999999999999989, 999999999999999.88, 99999999999999.984, 0.00010000000000000002,
  };
  for (int k = -7; k <= 22; ++k) {
    const std::string power = "1e" + std::to_string(k);
    double value = 0;
    std::from_chars(power.data(), power.data() + power.size(), value);
    double below = value;
    double above = value;
    for (int step = 0; step < 3; ++step) {
      values.push_back(below);
      values.push_back(above);
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, HUGE_VAL);
    }
    // Seventeen digits in this decade: 1.2345678901234567 times 10^k.
    values.push_back(std::nextafter(value * 1.2345678901234567, HUGE_VAL));
  }
  for (const double value : values) {
    for (const double v : {value, -value}) {
      EXPECT_EQ(format_csv_number(v), laid_out_by_to_chars(v)) << laid_out_by_to_chars(v);
    }
  }
}

// Every double, whatever its bits: the text reads back as the same double.
TEST(FormatCsvNumber, RoundTripsRandomDoublesBitForBit) {
  std::mt19937_64 random(20261224);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    const std::string text = format_csv_number(value);
    ASSERT_EQ(text, laid_out_by_to_chars(value));
    double back = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_TRUE(result.ec == std::errc() && result.ptr == text.data() + text.size()) << text;
    std::uint64_t back_bits;
    std::memcpy(&back_bits, &back, sizeof back);
    ASSERT_EQ(back_bits, bits) << text;
  }
}

// The pieces put_csv_table hands on, joined; every one handed on by the
// calling thread.
std::string put_text(const Measurement& m, SpurMode spur_lines) {
  std::string text;
  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  put_csv_table(m, spur_lines, [&](const char* bytes, std::size_t size) {
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
    text.append(bytes, size);
  });
  EXPECT_FALSE(elsewhere);
  return text;
}

// A curve's lines: each number as format_csv_number writes it alone, in
// columns that change between short decimals and full-precision figures
// (which the writer tries in a different order), and the pieces of a long
// curve formatted at once the same bytes as the whole table.
TEST(CsvWriter, EveryNumberOfTheCurveAsItIsWrittenAlone) {
  std::mt19937_64 random(20261224);
  const double short_offsets[] = {0.0025, 10, 1e5, 640000000, 0.5};
  const double short_levels[] = {-29.94, -100, -120.5, 0, -0.0};
  for (const std::size_t size : {0u, 1u, 2u, 511u, 512u, 513u, 1024u, 4095u, 4096u, 8191u, 8192u, 40000u}) {
    Measurement m;
    m.settings = {{"STR", "0x05000001", "Trace", "RUN 7"}};
    m.spurs = {{100, -80, 1, 1, -120, -121, ""}};
    m.stages.emplace_back();
    std::string expected;
    double offset = 1e-3;
    for (std::size_t i = 0; i < size; ++i) {
      // Runs of either kind in each column, of random lengths.
      const bool short_offset = (i / 7) % 3 == 0;
      const bool short_level = (i / 5) % 2 == 0 || random() % 11 == 0;
      offset = short_offset ? std::max(offset * 1.0001, short_offsets[i % 5] * (1 + i))
                            : std::nextafter(offset * 1.0001, HUGE_VAL);
      const double level =
          short_level ? short_levels[i % 5] : -100 - static_cast<double>(random() % 1000000) / 7;
      m.stages[0].points.push_back({offset, level});
      expected += format_csv_number(offset) + "," + format_csv_number(level) + "\n";
    }
    const std::string whole = format_csv(m, CsvContent::curve, Density::L, SpurMode::add);
    ASSERT_GE(whole.size(), expected.size());
    EXPECT_EQ(whole.substr(whole.size() - expected.size()), expected) << size << " points";
    EXPECT_EQ(put_text(m, SpurMode::add), whole) << size << " points";
    EXPECT_EQ(put_text(m, SpurMode::omit), format_csv(m, CsvContent::curve)) << size << " points";
    // One processor: the calling thread formats every run itself.
    limit_processor_count(1);
    EXPECT_EQ(put_text(m, SpurMode::add), whole) << size << " points, one processor";
    limit_processor_count(0);
  }
}

// The table pnkit writes, read back through pnkit's own CSV reader, gives
// every double of the curve and of the spur table back bit for bit.
TEST(CsvWriter, TableReadsBackThroughTheReaderBitForBit) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> decades(-3, 9), levels(-200, 20);
  std::vector<double> offsets;
  for (int i = 0; i < 5000; ++i) offsets.push_back(std::pow(10.0, decades(random)));
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  Measurement m;
  m.stages.resize(1);
  for (const double offset : offsets) m.stages[0].points.push_back({offset, levels(random)});
  const std::string text = format_csv(m, CsvContent::curve);
  Measurement back;
  std::string error;
  ASSERT_TRUE(parse_csv_table(text.data(), text.size(), "t.csv", back, error)) << error;
  const std::vector<CurvePoint> written = join_stages(m), read = join_stages(back);
  ASSERT_EQ(read.size(), written.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    ASSERT_EQ(std::memcmp(&read[i].offset_hz, &written[i].offset_hz, sizeof(double)), 0) << i;
    ASSERT_EQ(std::memcmp(&read[i].level_dbc_hz, &written[i].level_dbc_hz, sizeof(double)), 0) << i;
  }
}

// A title may hold any byte: the table pnkit writes still reads back
// through pnkit as a CSV table, every number the same, each setting on
// its own line and back byte for byte.
TEST(CsvWriter, ControlBytesInSettingsLeaveATableThatReadsBack) {
  for (int byte = 0; byte < 0x20; ++byte) {
    Measurement m;
    m.settings = {{"STR", "0x05000001", "Trace", std::string("A") + static_cast<char>(byte) + "B\xB0"},
                  {"STR", "0x05000002", std::string("N\x7F") + static_cast<char>(byte), "v"}};
    m.stages = {{{{0.1, -100.1}, {1e7, -170}}}};
    const std::string text = format_csv(m, CsvContent::curve);
    EXPECT_EQ(detect_input_kind(text.data(), text.size()), InputKind::csv_table) << byte;
    Measurement back;
    std::string error;
    ASSERT_TRUE(parse_csv_table(text.data(), text.size(), "t.csv", back, error)) << byte << ": " << error;
    ASSERT_EQ(back.stages.size(), 1u);
    ASSERT_EQ(back.stages[0].points.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(back.stages[0].points[i].offset_hz, m.stages[0].points[i].offset_hz) << byte;
      EXPECT_EQ(back.stages[0].points[i].level_dbc_hz, m.stages[0].points[i].level_dbc_hz) << byte;
    }
    // Two '#' lines, the header and two points.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << byte;
    ASSERT_EQ(back.settings.size(), 2u) << byte;
    EXPECT_EQ(back.title, m.settings[0].value) << byte;
    EXPECT_EQ(back.settings[1].name, m.settings[1].name) << byte;
    EXPECT_EQ(back.settings[1].value, "v") << byte;
  }
  Measurement m;
  m.settings = {{"STR", "0x05000001", "Trace", "OCXO 25\xB0" "C \x0C"}};
  EXPECT_EQ(format_csv(m, CsvContent::curve), "# Trace: OCXO 25\\xB0C \\x0C\noffset_hz,level_dbc_hz\n");
}

// What a table that pnkit writes holds besides its curve comes back: the
// named settings, every settings record with the record word and code of
// pnxfer's record of that name, and each spur's offset and level bit for
// bit, the spur's other fields unknown.
TEST(CsvWriter, SettingsAndSpurLinesReadBack) {
  Measurement m;
  m.title = "RUN \\x7 \xB5V";
  m.carrier_hz = 1e7;
  m.date_text = "5/14/1996 10:42:17 AM";
  m.duration_s = 946;
  m.settings = {{"STR", "0x05000001", "Trace", m.title},
                {"STR", "0xC8000000", "Time/Date", m.date_text},
                {"DBL", "0x14200081", "Input Freq", "10000000"},
                {"STR", "0x3C001001", "Duration", "946s"},
                {"BLN", "0x00000002", "Autoscale Noise", "True"},
                {"STR", "0x00000000", "pnkit Input 1", "ab  C:\\dir\\x.res"}};
  m.stages = {{{{10, -90}, {100, -110.25}}}};
  m.spurs = {{50, -68.123456789012345, 1, 2, -100, -101, "50 Hz"},
             {1e6, -std::numeric_limits<double>::infinity(), 3, 3, -150, -150, ""},
             {0.1 + 0.2, std::nan(""), 0, 0, -1, -1, ""}};
  const std::string text = format_csv(m, CsvContent::curve, Density::L, SpurMode::add);
  Measurement back;
  std::string error;
  ASSERT_TRUE(parse_csv_table(text.data(), text.size(), "t.csv", back, error)) << error;
  EXPECT_TRUE(back.warnings.empty());
  EXPECT_EQ(back.title, m.title);
  EXPECT_EQ(back.carrier_hz, m.carrier_hz);
  EXPECT_EQ(back.date_text, m.date_text);
  EXPECT_EQ(back.duration_s, m.duration_s);
  expect_same_settings(back, m);
  ASSERT_EQ(back.spurs.size(), m.spurs.size());
  for (std::size_t i = 0; i < m.spurs.size(); ++i) {
    const SpurRecord& s = back.spurs[i];
    EXPECT_EQ(std::memcmp(&s.offset_hz, &m.spurs[i].offset_hz, sizeof(double)), 0) << i;
    if (std::isnan(m.spurs[i].dbc)) {
      EXPECT_TRUE(std::isnan(s.dbc)) << i;
    } else {
      EXPECT_EQ(s.dbc, m.spurs[i].dbc) << i;
    }
    EXPECT_TRUE(std::isnan(s.lower_width_hz) && std::isnan(s.upper_width_hz)) << i;
    EXPECT_TRUE(std::isnan(s.lower_noise_dbc_hz) && std::isnan(s.upper_noise_dbc_hz)) << i;
    EXPECT_EQ(s.label, "") << i;
  }
  // Written again, the table is the same bytes.
  EXPECT_EQ(format_csv(back, CsvContent::curve, Density::L, SpurMode::add), text);
}


// The last column of each table row, after the header line `column`.
std::vector<double> column_values(const std::string& table, const std::string& header) {
  std::vector<double> values;
  const std::size_t start = table.find(header + "\n");
  if (start == std::string::npos) return values;
  std::size_t line = start + header.size() + 1;
  while (line < table.size()) {
    const std::size_t end = table.find('\n', line);
    const std::string row = table.substr(line, end - line);
    const std::size_t comma = row.find(',');
    const std::size_t next = row.find(',', comma + 1);
    values.push_back(std::stod(row.substr(comma + 1, next - comma - 1)));
    line = end + 1;
  }
  return values;
}

TEST(CsvWriter, TheCurveInEachDensityLinearWithItsUnitInTheColumnName) {
  // By hand: at 10 Hz, -60 dBc/Hz is Sphi = 2e-6 rad^2/Hz, Snu = 100 * 2e-6
  // = 2e-4 Hz^2/Hz and on a 1 MHz carrier Sy = 2e-4 / 1e12 = 2e-16 1/Hz; at
  // 1 kHz, -100 dBc/Hz gives 2e-10, 2e-4 and 2e-16; at 100 kHz, -130
  // gives 2e-13, 2e-3 and 2e-15.
  Measurement m;
  m.carrier_hz = 1e6;
  m.stages = {{{{10, -60}, {1e3, -100}, {1e5, -130}}}};
  struct Case {
    const char* name;
    Density density;
    const char* header;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"Sphi", Density::Sphi, "offset_hz,sphi_rad2_hz", {2e-6, 2e-10, 2e-13}},
      {"Snu", Density::Snu, "offset_hz,snu_hz2_hz", {2e-4, 2e-4, 2e-3}},
      {"Sy", Density::Sy, "offset_hz,sy_1_hz", {2e-16, 2e-16, 2e-15}},
  };
  for (const Case& c : cases) {
    for (const CsvContent content : {CsvContent::curve, CsvContent::curve_with_stages}) {
      const std::string header =
          std::string(c.header) + (content == CsvContent::curve ? "" : ",stage");
      const std::string table = format_csv(m, content, c.density);
      const std::vector<double> values = column_values(table, header);
      ASSERT_EQ(values.size(), c.values.size()) << c.name << "\n" << table;
      for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_NEAR(values[i] / c.values[i], 1, 1e-14) << c.name << " row " << i;
      }
    }
  }
  // L stays the level in dB, the table it always was.
  EXPECT_EQ(format_csv(m, CsvContent::curve, Density::L), format_csv(m, CsvContent::curve));
  EXPECT_NE(format_csv(m, CsvContent::curve).find("offset_hz,level_dbc_hz\n10,-60\n"),
            std::string::npos);
}

TEST(CsvWriter, SyWithoutACarrierIsNan) {
  Measurement m;
  m.stages = {{{{10, -60}, {1e3, -100}}}};
  EXPECT_NE(format_csv(m, CsvContent::curve, Density::Sy).find("10,nan\n"), std::string::npos);
}

TEST(CsvWriter, TheSpurTableIsTheSameInEveryDensity) {
  Measurement m = two_stage_measurement();
  m.spurs = {{50, -70, 1, 1, -100, -101, "50 Hz"}};
  EXPECT_EQ(format_csv(m, CsvContent::spurs, Density::Sy), format_csv(m, CsvContent::spurs));
}


TEST(AllanCsv, ColumnsOfEachKindAndFiguresToTwelveDigits) {
  // White FM with h0 = 2e-22: sigma_y = sqrt(h0 / (2 tau)) = 1e-11 at 1 s;
  // the figures as the analysis gives them, their last bits dropped.
  const std::vector<AllanPoint> points = {{1, 9.999999992400917e-12, 6.579736277366914e-18},
                                          {10, 3.1622776599280564e-12, 0.034545285689080496},
                                          {100, 1e-12, HUGE_VAL}};
  EXPECT_EQ(format_allan_csv(points, false),
            "tau_s,adev,below_range_change\n"
            "1,9.9999999924e-12,6.57973627737e-18\n"
            "10,3.16227765993e-12,0.0345452856891\n"
            "100,1e-12,inf\n");
  EXPECT_EQ(format_allan_csv({}, true), "tau_s,mdev,below_range_change\n");
}

}  // namespace
}  // namespace pnkit
