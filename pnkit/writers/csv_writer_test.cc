#include "pnkit/writers/csv_writer.h"

#include "pnkit/model/readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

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

TEST(CsvWriter, CurveWithSettingsAsCommentsAndSeventeenDigits) {
  Measurement m;
  m.settings = {{"STR", "0x05000001", "Trace", "T"}};
  m.stages = {{{{0.1, -100.1}, {1e7, -170}}}};
  EXPECT_EQ(format_csv(m, CsvContent::curve),
            "# Trace: T\n"
            "offset_hz,level_dbc_hz\n"
            "0.10000000000000001,-100.09999999999999\n"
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

TEST(CsvWriter, EmptyMeasurementIsTheHeaderAlone) {
  EXPECT_EQ(format_csv(Measurement{}, CsvContent::curve), "offset_hz,level_dbc_hz\n");
}

TEST(CsvField, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(csv_field("plain"), "plain");
  EXPECT_EQ(csv_field(""), "");
  EXPECT_EQ(csv_field(" lead"), "\" lead\"");
  EXPECT_EQ(csv_field("a\nb"), "\"a\nb\"");
}

TEST(FormatNumber17, MatchesPrintfG17) {
  EXPECT_EQ(format_number_17(-125), "-125");
  EXPECT_EQ(format_number_17(1e-5), "1.0000000000000001e-05");
  EXPECT_EQ(format_number_17(2e8), "200000000");
  EXPECT_EQ(format_number_17(1e17), "1e+17");
}

// A title may hold any byte: the table pnkit writes still reads back
// through pnkit as a CSV table, every number the same, each setting on
// its own line.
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
  }
  Measurement m;
  m.settings = {{"STR", "0x05000001", "Trace", "OCXO 25\xB0" "C \x0C"}};
  EXPECT_EQ(format_csv(m, CsvContent::curve), "# Trace: OCXO 25\xC2\xB0" "C \xE2\x90\x8C\noffset_hz,level_dbc_hz\n");
}

}  // namespace
}  // namespace pnkit
