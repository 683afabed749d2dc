#include "pnkit/analysis/power_ratio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace pnkit {
namespace {

std::uint64_t bits_of(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Units in the last place between two positive doubles.
std::uint64_t ulps_apart(double a, double b) {
  const std::uint64_t x = bits_of(a);
  const std::uint64_t y = bits_of(b);
  return x > y ? x - y : y - x;
}

// 10 n dB is the power of ten 10^n, whose nearest double the compiler's
// reading of the literal "1en" gives: every one of them exactly, from the
// smallest normal double to the largest.
TEST(PowerRatio, TheLevelsOfTheDecadesGiveTheirPowersOfTenExactly) {
  for (int n = -307; n <= 308; ++n) {
    const std::string literal = "1e" + std::to_string(n);
    const double expected = std::strtod(literal.c_str(), nullptr);
    EXPECT_EQ(bits_of(power_ratio_from_db(10.0 * n)), bits_of(expected)) << literal;
  }
}

// 10 log10 k dB to 20 digits gives k to within two units in the last
// place: the level rounded to a double is up to half a unit of its own off,
// which moves the ratio by up to 1.1e-16 * 0.23 * L of itself.
TEST(PowerRatio, TheLevelsOfSmallRatios) {
  const struct {
    double level_db;
    double ratio;
  } cases[] = {
      {3.0102999566398119521, 2.0},      {-3.0102999566398119521, 0.5},
      {4.7712125471966243730, 3.0},      {6.0205999132796239042, 4.0},
      {6.9897000433601880479, 5.0},      {8.4509804001425683071, 7.0},
      {-30.102999566398119521, 1.0 / 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level_db);
    EXPECT_LE(ulps_apart(power_ratio_from_db(c.level_db), c.ratio), 2u);
  }
  EXPECT_EQ(power_ratio_from_db(0.0), 1.0);
  EXPECT_EQ(power_ratio_from_db(-0.0), 1.0);
}

TEST(PowerRatio, TheEndsOfTheDoubles) {
  const double inf = std::numeric_limits<double>::infinity();
  // 10 log10 of the largest double is 3082.547...; of half the smallest
  // subnormal, below which the result rounds to 0, -3236.07.
  EXPECT_LE(ulps_apart(power_ratio_from_db(3082.5), 1.7782794100389228e308), 1u);
  EXPECT_EQ(power_ratio_from_db(3082.6), inf);
  EXPECT_EQ(power_ratio_from_db(1e308), inf);
  EXPECT_EQ(power_ratio_from_db(inf), inf);
  EXPECT_EQ(power_ratio_from_db(-3100.0), 1e-310);
  EXPECT_EQ(power_ratio_from_db(-3233.0), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(power_ratio_from_db(-3236.0), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(power_ratio_from_db(-3236.2), 0.0);
  EXPECT_EQ(power_ratio_from_db(-1e308), 0.0);
  EXPECT_EQ(power_ratio_from_db(-inf), 0.0);
  EXPECT_TRUE(std::isnan(power_ratio_from_db(std::nan(""))));
}

// Between the decades, within a unit in the last place of the C library's
// powl in long double (64 bits: its own error and that of level / 10 are
// a small part of a double's unit), at levels that are not round.
TEST(PowerRatio, AgreesWithTheLongDoublePowerToAUnitInTheLastPlace) {
  for (double level = -400.0; level <= 400.0; level += 0.0137) {
    const double expected =
        static_cast<double>(std::pow(10.0L, static_cast<long double>(level) / 10.0L));
    ASSERT_LE(ulps_apart(power_ratio_from_db(level), expected), 1u) << level;
  }
}

}  // namespace
}  // namespace pnkit
