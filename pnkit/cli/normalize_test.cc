/*
 * Checks the carrier scaling on small measurements built in memory, from a single measurement up
 * to a whole list with its exit status. The cases cover the level shift, the settings record that
 * must follow the carrier, and the inputs that must be refused without change. Most start from
 * two_points, whose known levels make the expected results easy to work out by hand.
 */
#include "pnkit/cli/normalize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace pnkit {
namespace {

// One stage with two points, -90 at 10 Hz and -110 at 100 Hz; the tests below rely on these
// numbers.
Measurement two_points(double carrier_hz) {
  Measurement m;
  m.path = "a.nrv";
  m.carrier_hz = carrier_hz;
  m.stages.push_back({{{10.0, -90.0}, {100.0, -110.0}}});
  return m;
}

// Returns the first match or null. The pointer refers into m.settings, so it is valid only while
// that vector is unchanged.
const SettingRecord* find_record(const Measurement& m, const std::string& name) {
  for (const SettingRecord& record : m.settings) {
    if (record.name == name) return &record;
  }
  return nullptr;
}

TEST(NormalizeMeasurement, TenMegahertzToOneGigahertzGainsFortyDecibels) {
  Measurement m = two_points(10e6);
  m.settings.push_back({"DBL", "0x14200081", "Input Freq", "1E7"});
  std::string error;
  ASSERT_TRUE(normalize_measurement(m, 1e9, error));
  EXPECT_EQ(m.carrier_hz, 1e9);
  // The carrier grows by a factor of 100, so each level gains 20 log10(100) = 40 dB: -90 becomes
  // -50 and -110 becomes -70. The offsets from the carrier stay where they were.
  EXPECT_NEAR(m.stages[0].points[0].level_dbc_hz, -50.0, 1e-12);
  EXPECT_NEAR(m.stages[0].points[1].level_dbc_hz, -70.0, 1e-12);
  EXPECT_EQ(m.stages[0].points[1].offset_hz, 100.0);
  // The carrier's record follows the carrier, once.
  ASSERT_NE(find_record(m, "Input Freq"), nullptr);
  EXPECT_NE(find_record(m, "Input Freq")->value, "1E7");
  EXPECT_EQ(m.settings.size(), 1u);
}

// The carrier's record, of whatever word, holds the new carrier, once: a
// table with the old one in front would read back at the old carrier.
TEST(WriteBackSettings, TheCarrierRecordOnceWhateverItsWord) {
  struct Case {
    const char* name;
    std::vector<SettingRecord> settings;
  };
  const Case cases[] = {
      {"a DBL record", {{"DBL", "0x14200081", "Input Freq", "10000000"}}},
      {"a STR record of a hand-made file", {{"STR", "0x14200081", "Input Freq", "10000000"}}},
      {"no record", {}},
  };
  for (const Case& c : cases) {
    // The carrier field starts as NOT_AVAILABLE even where a record says 10000000, so the
    // write-back is driven by the fields and not by the record's text. The level scales are equal
    // in both copies and add no record, which leaves exactly one.
    Measurement before = two_points(NOT_AVAILABLE);
    before.settings = c.settings;
    Measurement after = before;
    after.carrier_hz = 1e9;
    write_back_settings(before, after);
    ASSERT_EQ(after.settings.size(), 1u) << c.name;
    EXPECT_EQ(after.settings[0].type, "DBL") << c.name;
    EXPECT_EQ(after.settings[0].name, "Input Freq") << c.name;
    EXPECT_EQ(after.settings[0].value, "1000000000") << c.name;
  }
}

TEST(NormalizeMeasurement, ToTheSameCarrierGivesBackEveryLevelBitForBit) {
  Measurement m = two_points(2.4e9);
  m.stages[0].points[0].level_dbc_hz = -90.123456789012345;
  const Measurement before = m;
  std::string error;
  ASSERT_TRUE(normalize_measurement(m, 2.4e9, error));
  // Compared exactly, since a carrier ratio of 1 has a logarithm of 0 and adds 0 dB. The settings
  // stay empty because an unchanged carrier is skipped before a record could be added.
  EXPECT_EQ(m.stages[0].points[0].level_dbc_hz, before.stages[0].points[0].level_dbc_hz);
  EXPECT_TRUE(m.settings.empty());
}

TEST(NormalizeMeasurement, AFileWithoutACarrierIsLeftAloneAndNamesMathScaleFrom) {
  // Zero and the negative value fail the "> 0" test, while infinity passes it and is caught by the
  // finite test.
  for (const double carrier : {double(NOT_AVAILABLE), 0.0, -1e6, double(INFINITY)}) {
    Measurement m = two_points(carrier);
    std::string error;
    EXPECT_FALSE(normalize_measurement(m, 1e9, error)) << carrier;
    EXPECT_EQ(m.stages[0].points[0].level_dbc_hz, -90.0) << carrier;
    EXPECT_NE(error.find("--from HZ"), std::string::npos) << error;
  }
}

TEST(NormalizeMeasurements, WithoutTheOptionNothingIsTouched) {
  std::vector<Measurement> ms = {two_points(NOT_AVAILABLE)};
  EXPECT_EQ(normalize_measurements("", ms), 0);
  EXPECT_EQ(ms[0].stages[0].points[0].level_dbc_hz, -90.0);
}

TEST(NormalizeMeasurements, EveryFileWithoutACarrierFailsAndTheOthersAreScaled) {
  // The good file sits between two failing ones, so the result shows that the loop goes on after a
  // failure and that a later failure does not undo the scaling. Only the scaled file leaves a
  // note.
  std::vector<Measurement> ms = {two_points(NOT_AVAILABLE), two_points(10e6),
                                 two_points(NOT_AVAILABLE)};
  std::vector<std::string> notes;
  EXPECT_EQ(normalize_measurements("1G", ms, &notes), 1);
  EXPECT_NEAR(ms[1].stages[0].points[0].level_dbc_hz, -50.0, 1e-12);
  EXPECT_EQ(notes.size(), 1u);
}

TEST(NormalizeMeasurements, AValueThatIsNoFrequencyIsAUsageError) {
  for (const char* text : {"0", "-1G", "x", "nan"}) {
    std::vector<Measurement> ms = {two_points(10e6)};
    EXPECT_EQ(normalize_measurements(text, ms), 2) << text;
    // The option is parsed before the loop over measurements, so a refused value leaves the
    // carrier as it was.
    EXPECT_EQ(ms[0].carrier_hz, 10e6) << text;
  }
}

}  // namespace
}  // namespace pnkit
