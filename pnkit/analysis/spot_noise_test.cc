#include "pnkit/analysis/spot_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace pnkit {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double TEN_LOG10_2 = 3.010299956639812;  // 10 log10 2, the rad^2 of Sphi

// Four points, 15, 10 and 10 dB down a decade.
const std::vector<CurvePoint> CURVE = {{10, -60}, {100, -75}, {1e3, -85}, {1e4, -95}};

struct SpotCase {
  const char* name;
  double offset_hz;
  Density density;
  double carrier_hz;
  double level;  // L(f)
  double db;     // the density in dB
};

// By hand: 10^1.5 Hz lies halfway in log f between 10 and 100 Hz, so L is
// halfway between -60 and -75; Sphi adds 10 log10 2, Snu 20 log10 f more,
// Sy 20 log10 (f / carrier) in its place.
TEST(SpotLevel, TheLevelAndEachDensityFromIt) {
  const SpotCase cases[] = {
      {"L at a point", 100, Density::L, 0, -75, -75},
      {"L between points", 31.62277660168379, Density::L, 0, -67.5, -67.5},
      {"L at the first offset", 10, Density::L, 0, -60, -60},
      {"L at the last offset", 1e4, Density::L, 0, -95, -95},
      {"Sphi", 31.62277660168379, Density::Sphi, 0, -67.5, -67.5 + TEN_LOG10_2},
      {"Snu", 100, Density::Snu, 0, -75, -75 + TEN_LOG10_2 + 40},
      {"Sy on a 10 MHz carrier", 1e3, Density::Sy, 10e6, -85, -85 + TEN_LOG10_2 - 80},
  };
  for (const SpotCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SpotLevel spot = spot_level(CURVE, c.offset_hz, c.density, c.carrier_hz);
    EXPECT_EQ(spot.result, SpotResult::level);
    EXPECT_EQ(spot.offset_hz, c.offset_hz);
    EXPECT_NEAR(spot.level_dbc_hz, c.level, 1e-9);
    EXPECT_NEAR(spot.db, c.db, 1e-9);
    EXPECT_EQ(spot_problem(spot), "");
  }
}

TEST(SpotLevel, NoLevelOutsideTheMeasuredRange) {
  for (const double offset : {5.0, 9.999999, 10000.001, 20e3}) {
    SCOPED_TRACE(offset);
    const SpotLevel spot = spot_level(CURVE, offset, Density::Snu, 0);
    EXPECT_EQ(spot.result, SpotResult::outside);
    EXPECT_TRUE(std::isnan(spot.level_dbc_hz));
    EXPECT_EQ(spot_problem(spot), "outside the measured range");
  }
  EXPECT_EQ(spot_level({}, 100, Density::L, 0).result, SpotResult::outside);
}

// Between +inf and -inf the line has no level; an infinite level is one.
TEST(SpotLevel, InfiniteLevels) {
  const std::vector<CurvePoint> curve = {{10, INF}, {20, -INF}, {30, -100}};
  const SpotLevel between = spot_level(curve, 15, Density::L, 0);
  EXPECT_EQ(between.result, SpotResult::no_level);
  EXPECT_EQ(spot_problem(between), "between levels of inf and -inf: the curve has no level there");
  const SpotLevel falling = spot_level(curve, 25, Density::Sphi, 0);
  EXPECT_EQ(falling.result, SpotResult::level);
  EXPECT_EQ(falling.level_dbc_hz, -INF);
  EXPECT_EQ(falling.db, -INF);
  EXPECT_EQ(spot_level(curve, 10, Density::L, 0).db, INF);
}

}  // namespace
}  // namespace pnkit
