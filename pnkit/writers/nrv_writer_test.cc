/*
 * Checks the phase-noise writer mainly by a round trip: a measurement is formatted to text, parsed
 * back by the project's own reader and compared for exact equality, so writer and reader are
 * tested as a pair. Spur lines without edges are matched against literal text, because the
 * filled-in figures are what matters there. Limits come from the driver's segment constants, so
 * the tests follow them if they change. The last test also looks at the shared conversion store,
 * which has to be empty after a refusal.
 */
#include "pnkit/writers/nrv_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "driver/conversion_store.h"
#include "pnkit/model/readers.h"

namespace pnkit {
namespace {

Measurement derived_curve() {
  Measurement m;
  m.carrier_hz = 1e9;
  // The last record's value contains a line feed, which the round trip expects to come back as a
  // space.
  m.settings = {{"STR", "0x05000001", "Trace", "DUT"},
                {"DBL", "0x14200081", "Input Freq", "1000000000"},
                {"STR", "0x00000000", "pnkit Operation", "shift: every level + DB,\nby 0.1"}};
  // Levels that take all seventeen digits to read back.
  m.stages.push_back({{{0.1, -60.1}, {1.0, -80.123456789012345}, {10.0, 1.0 / 3.0 - 100}}});
  m.stages.push_back({{{10.25, -130.000000000001}, {1e6, -170.5}}});
  m.spurs.push_back({50.0, -70.25, 0.5, 1.5, -100.0, -101.0, "50 Hz"});
  return m;
}

// A parse failure is reported but does not stop the caller, which then goes on with whatever was
// filled in; callers therefore assert sizes before they index.
Measurement read_back(const std::string& text) {
  Measurement back;
  std::string error;
  EXPECT_TRUE(parse_phase_noise_text(text.data(), text.size(), "out.nrv", back, error)) << error;
  return back;
}

TEST(NrvWriter, EveryPointSpurAndSettingReadsBack) {
  const Measurement m = derived_curve();
  std::string text, error;
  ASSERT_TRUE(format_phase_noise_file(m, "out.nrv", text, error)) << error;
  const Measurement back = read_back(text);
  EXPECT_EQ(back.carrier_hz, 1e9);
  ASSERT_EQ(back.stages.size(), 2u);
  for (std::size_t s = 0; s < 2; ++s) {
    ASSERT_EQ(back.stages[s].points.size(), m.stages[s].points.size());
    for (std::size_t i = 0; i < m.stages[s].points.size(); ++i) {
      // Plain equality, with no tolerance: one digit too few in the text would change the last
      // bits and fail here.
      EXPECT_EQ(back.stages[s].points[i].offset_hz, m.stages[s].points[i].offset_hz);
      EXPECT_EQ(back.stages[s].points[i].level_dbc_hz, m.stages[s].points[i].level_dbc_hz);
    }
  }
  ASSERT_EQ(back.spurs.size(), 1u);
  EXPECT_EQ(back.spurs[0].offset_hz, 50.0);
  EXPECT_EQ(back.spurs[0].dbc, -70.25);
  EXPECT_EQ(back.spurs[0].lower_width_hz, 0.5);
  EXPECT_EQ(back.spurs[0].upper_width_hz, 1.5);
  ASSERT_EQ(back.settings.size(), 3u);
  EXPECT_EQ(back.settings[2].name, "pnkit Operation");
  // A line feed in a value would end its record: it becomes a space.
  EXPECT_EQ(back.settings[2].value, "shift: every level + DB, by 0.1");
  EXPECT_EQ(text.find("PNXFER"), std::string::npos);
  EXPECT_EQ(text.find("\"Imported From\""), std::string::npos);
}

// A spur read from a CSV table's "# Spur:" line knows its offset and level
// only: it is written as a one-point spur, edges at its peak and the
// curve's own level beneath it (the nearer end's beyond the curve).
TEST(NrvWriter, ASpurWithoutEdgesIsWrittenAsAOnePointSpur) {
  Measurement m;
  m.carrier_hz = 1e7;
  m.stages.push_back({{{1.0, -80.0}, {100.0, -120.0}}});
  m.spurs.push_back({10.0, -70.0, NAN, NAN, NAN, NAN, ""});
  m.spurs.push_back({1e3, -90.5, NAN, NAN, NAN, NAN, ""});
  std::string text, error;
  ASSERT_TRUE(format_phase_noise_file(m, "out.nrv", text, error)) << error;
  // 10 Hz lies halfway between 1 Hz and 100 Hz on a log axis, so the curve's level there is
  // halfway between -80 and -120, which is -100.
  EXPECT_NE(text.find("   1.0000000000000000E+01 -70.00 0 0 -100.00 -100.00"), std::string::npos)
      << text;
  // 1 kHz is past the last point at 100 Hz, so that point's -120 stands in.
  EXPECT_NE(text.find("   1.0000000000000000E+03 -90.50 0 0 -120.00 -120.00"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("NAN"), std::string::npos);
  EXPECT_EQ(text.find("nan"), std::string::npos);
}

TEST(NrvWriter, AStageLongerThanAFileStageIsSplitInOrder) {
  Measurement m;
  m.carrier_hz = 1e7;
  NoiseStage stage;
  // Two full stages and seven points over, so three stages are expected, the last of seven points.
  const int points = MAX_SEGMENT_POINTS * 2 + 7;
  // Each level differs from its neighbours, so a lost or swapped point would show.
  for (int i = 1; i <= points; ++i) stage.points.push_back({double(i), -100.0 - i * 1e-3});
  m.stages.push_back(stage);
  std::string text, error;
  ASSERT_TRUE(format_phase_noise_file(m, "out.nrv", text, error)) << error;
  const Measurement back = read_back(text);
  ASSERT_EQ(back.stages.size(), 3u);
  EXPECT_EQ(back.stages[2].points.size(), 7u);
  const std::vector<CurvePoint> curve = join_stages(back);
  ASSERT_EQ(curve.size(), std::size_t(points));
  EXPECT_EQ(curve.back().level_dbc_hz, -100.0 - points * 1e-3);
}

TEST(NrvWriter, MorePointsThanTheFileHoldsIsRefusedAndTheStoreLeftClear) {
  Measurement m;
  NoiseStage stage;
  // One point more than all the segments can hold together.
  for (int i = 1; i <= MAX_SEGMENTS * MAX_SEGMENT_POINTS + 1; ++i) {
    stage.points.push_back({double(i), -100.0});
  }
  m.stages.push_back(stage);
  std::string text, error;
  EXPECT_FALSE(format_phase_noise_file(m, "out.nrv", text, error));
  EXPECT_NE(error.find("CSV"), std::string::npos) << error;
  // The store is shared, so points left from a refused measurement could reach the next
  // conversion.
  EXPECT_EQ(conversion_store.segment_count, 0);
}

}  // namespace
}  // namespace pnkit
