/*
 * Checks how a density's name is read, which carrier a measurement ends up with, and when a linear
 * density no longer fits in a double. The carrier cases start from one measurement without a
 * carrier and one at 1 GHz, copied before each use because apply_density_carrier changes what it
 * is given.
 */
#include "pnkit/cli/density_option.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace pnkit {
namespace {

TEST(DensityOption, NamesOfTheDensities) {
  struct Case {
    const char* text;
    bool known;
    Density density;
  };
  // "sy" shows that case matters. In the rows that are not known the density is a filler and is
  // not compared.
  const Case cases[] = {
      {"L", true, Density::L},       {"Sphi", true, Density::Sphi}, {"Snu", true, Density::Snu},
      {"Sy", true, Density::Sy},     {"sy", false, Density::L},     {"dBc", false, Density::L},
      {"", false, Density::L},
  };
  for (const Case& c : cases) {
    Density density = Density::L;
    EXPECT_EQ(parse_density_name(c.text, density), c.known) << c.text;
    if (c.known) {
      EXPECT_EQ(density, c.density) << c.text;
    }
  }
}

TEST(DensityOption, TheCarrierGivenReplacesTheFilesAndSyAloneNeedsOne) {
  Measurement without;
  without.path = "a.csv";
  Measurement with = without;
  with.carrier_hz = 1e9;
  std::string error;

  DensityRequest snu{Density::Snu, 0};
  Measurement m = without;
  EXPECT_TRUE(apply_density_carrier(snu, m, error));
  // Without an override the missing carrier stays NaN and does not turn into the request's 0.
  EXPECT_TRUE(std::isnan(m.carrier_hz));

  DensityRequest sy{Density::Sy, 0};
  m = without;
  EXPECT_FALSE(apply_density_carrier(sy, m, error));
  EXPECT_NE(error.find("--carrier"), std::string::npos);
  m = with;
  EXPECT_TRUE(apply_density_carrier(sy, m, error));
  EXPECT_EQ(m.carrier_hz, 1e9);

  DensityRequest given{Density::Sy, 10e6};
  // The override wins both where the file has no carrier and where it has one of its own.
  for (const Measurement& start : {without, with}) {
    m = start;
    EXPECT_TRUE(apply_density_carrier(given, m, error));
    EXPECT_EQ(m.carrier_hz, 10e6);
  }
}

// 10^(L/10) passes the largest double (1.80e308) above L = 3082.5 dBc/Hz;
// twice that, Sphi, above 3079.5.
TEST(DensityOption, ADensityBeyondADoubleIsNamedWithItsPoint) {
  const struct {
    const char* name;
    Density density;
    double offset_hz;
    double level_dbc_hz;
    const char* error;  // the part of the error that says what, or "" for none
  } cases[] = {
      {"an ordinary level", Density::Sphi, 108, -100, ""},
      {"L is written in dB, never linear", Density::L, 108, 3100, ""},
      {"below the largest double", Density::Sphi, 108, 3079, ""},
      {"above it", Density::Sphi, 108, 3080, "the Sphi at 108 Hz (3080 dBc/Hz) is beyond a double"},
      {"an offset whose square is beyond a double", Density::Snu, 1e200, -100,
       "(-100 dBc/Hz) is beyond a double"},
      {"zero times infinity", Density::Sy, 1e-200, 3100, "(3100 dBc/Hz) is not a number"},
  };
  // At 3079 dBc/Hz, Sphi is 2 x 10^307.9, about 1.59e308, and still fits. The Snu row overflows
  // through the square of its offset, 1e400; in the Sy row the square of 1e-200 underflows to 0
  // and meets an infinite Sphi, which gives NaN.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first point is ordinary, so the check has to go past it and name the second.
    const std::vector<CurvePoint> curve = {{1, -120}, {c.offset_hz, c.level_dbc_hz}};
    const std::string error = unrepresentable_density_error(c.density, curve, 1e7);
    // An empty expectation needs its own comparison, as find("") succeeds in any string.
    if (*c.error == '\0') {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      EXPECT_NE(error.find("cannot hold"), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace pnkit
