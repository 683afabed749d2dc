#include "pnkit/cli/density_option.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace pnkit {
namespace {

TEST(DensityOption, NamesOfTheDensities) {
  struct Case {
    const char* text;
    bool known;
    Density density;
  };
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
  EXPECT_TRUE(std::isnan(m.carrier_hz));

  DensityRequest sy{Density::Sy, 0};
  m = without;
  EXPECT_FALSE(apply_density_carrier(sy, m, error));
  EXPECT_NE(error.find("--carrier"), std::string::npos);
  m = with;
  EXPECT_TRUE(apply_density_carrier(sy, m, error));
  EXPECT_EQ(m.carrier_hz, 1e9);

  DensityRequest given{Density::Sy, 10e6};
  for (const Measurement& start : {without, with}) {
    m = start;
    EXPECT_TRUE(apply_density_carrier(given, m, error));
    EXPECT_EQ(m.carrier_hz, 10e6);
  }
}

}  // namespace
}  // namespace pnkit
