#include "pnkit/analysis/analysis.h"
#include "pnkit/writers/figure_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace pnkit {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double PI = 3.14159265358979323846;

double power(double db) { return std::pow(10.0, db / 10.0); }

// Integrates with no spurs and a 1 GHz carrier; fails the test on an error.
BandFigures integrate(const std::vector<CurvePoint>& curve, Band band,
                      double carrier_hz = 1e9) {
  BandFigures figures{};
  std::string error;
  EXPECT_TRUE(integrate_band(curve, {}, band, SpurMode::omit, carrier_hz, figures, error))
      << error;
  return figures;
}

// The f^2-weighted integral, recovered from the residual FM.
double weighted_integral(const BandFigures& f) {
  return f.residual_fm_hz * f.residual_fm_hz / 2.0;
}

void expect_relative(double actual, double expected, double tolerance) {
  EXPECT_NEAR(actual, expected, std::fabs(expected) * tolerance)
      << "relative error " << (actual - expected) / expected;
}

// ---------------------------------------------------------------------------
// Published worked examples, fed in as points.

// A 100 MHz oscillator with a 1/f^2.5 and a 1/f^2.4 region down to a flat
// floor, integrated from 100 Hz to 200 MHz.
TEST(IntegrateBandPublished, HundredMegahertzOscillator) {
  const std::vector<CurvePoint> curve = {
      {100, -125}, {1e3, -150}, {1e4, -174}, {200e6, -174}};
  const BandFigures f = integrate(curve, {100, 200e6}, 100e6);
  EXPECT_NEAR(f.rms_phase_rad, 4.0430e-5, 0.00005e-5);
  EXPECT_NEAR(f.rms_phase_deg, 0.0023, 0.00005);
  EXPECT_NEAR(f.rms_jitter_s, 6.4346e-14, 0.00005e-14);
  EXPECT_FALSE(f.clipped);
  EXPECT_EQ(format_scientific(f.rms_phase_rad, 5), "4.0430e-05");
  EXPECT_EQ(format_decimal(f.rms_phase_deg, 4), "0.0023");
  EXPECT_EQ(format_si(f.rms_jitter_s, "s", 5), "64.346 fs");
}

// A 600 MHz clock from 10 Hz to 10 kHz: -15 dB/decade, then twice -10
// dB/decade, where each interval integrates to p1 f1 ln(10).
TEST(IntegrateBandPublished, SixHundredMegahertzClock) {
  const std::vector<CurvePoint> curve = {{10, -60}, {100, -75}, {1e3, -85}, {1e4, -95}};
  const BandFigures f = integrate(curve, {10, 10e3}, 600e6);
  EXPECT_NEAR(f.rms_jitter_s * 1e12, 1.99, 0.005);
  EXPECT_EQ(format_si(f.rms_jitter_s, "s", 3), "1.99 ps");

  const BandFigures upper = integrate(curve, {100, 10e3}, 600e6);
  expect_relative(upper.noise_ssb, 2.0 * power(-55) * std::log(10.0), 1e-14);
}

// ---------------------------------------------------------------------------
// Closed forms.

TEST(IntegrateBandClosedForm, FlatCurve) {
  const double level = -100;
  const std::vector<CurvePoint> curve = {
      {10, level}, {100, level}, {1e3, level}, {1e4, level}, {1e5, level}, {1e6, level}};
  const double lo = 20, hi = 5e5;
  const BandFigures f = integrate(curve, {lo, hi}, 1e9);
  const double p = power(level);
  expect_relative(f.noise_ssb, p * (hi - lo), 1e-14);
  expect_relative(f.integrated_dbc, 10.0 * std::log10(p * (hi - lo)), 1e-14);
  expect_relative(f.rms_phase_rad, std::sqrt(2.0 * p * (hi - lo)), 1e-14);
  expect_relative(f.rms_phase_deg, std::sqrt(2.0 * p * (hi - lo)) * 180.0 / PI, 1e-14);
  expect_relative(f.rms_jitter_s, std::sqrt(2.0 * p * (hi - lo)) / (2.0 * PI * 1e9), 1e-14);
  expect_relative(f.residual_fm_hz,
                  std::sqrt(2.0 * p * (hi * hi * hi - lo * lo * lo) / 3.0), 1e-14);
}

// L(f) = L0 + slope * log10(f / f0) over several intervals: 10^(L/10) is
// p0 (f / f0)^(slope / 10), integrated by hand, in long double.
struct SlopeCase {
  double slope_db_per_decade;
  double lo_hz;
  double hi_hz;
};

class IntegrateBandSlope : public ::testing::TestWithParam<SlopeCase> {};

// "slope -30 dB/decade, 37 Hz to 420000 Hz" in a failure message, and
// "minus30dB_37Hz_to_420000Hz" as the test's name.
void PrintTo(const SlopeCase& c, std::ostream* out) {
  *out << "slope " << c.slope_db_per_decade << " dB/decade, " << c.lo_hz << " Hz to "
       << c.hi_hz << " Hz";
}

std::string slope_case_name(const ::testing::TestParamInfo<SlopeCase>& info) {
  const SlopeCase& c = info.param;
  char name[96];
  std::snprintf(name, sizeof name, "%s%.0fdB_%.0fHz_to_%.0fHz",
                c.slope_db_per_decade < 0 ? "minus" : "plus", std::fabs(c.slope_db_per_decade),
                c.lo_hz, c.hi_hz);
  return name;
}

long double power_law_reference(long double slope, long double f0, long double l0,
                                long double lo, long double hi, int k) {
  const long double a = slope / 10.0L;
  const long double b = a + k + 1;
  const long double c = std::pow(10.0L, l0 / 10.0L) * std::pow(f0, -a);
  if (b == 0) return c * std::log(hi / lo);
  return c * (std::pow(hi, b) - std::pow(lo, b)) / b;
}

TEST_P(IntegrateBandSlope, MatchesThePowerLaw) {
  const SlopeCase& c = GetParam();
  const double f0 = 10, l0 = -40;
  std::vector<CurvePoint> curve;
  for (double f = f0; f <= 1e6; f *= 10) {
    curve.push_back({f, l0 + c.slope_db_per_decade * std::log10(f / f0)});
  }
  const BandFigures f = integrate(curve, {c.lo_hz, c.hi_hz});
  expect_relative(f.noise_ssb,
                  static_cast<double>(power_law_reference(c.slope_db_per_decade, f0, l0,
                                                          c.lo_hz, c.hi_hz, 0)),
                  1e-12);
  expect_relative(weighted_integral(f),
                  static_cast<double>(power_law_reference(c.slope_db_per_decade, f0, l0,
                                                          c.lo_hz, c.hi_hz, 2)),
                  1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Slopes, IntegrateBandSlope,
    ::testing::Values(
        SlopeCase{-40, 10, 1e6},     // 1/f^4, the whole curve
        SlopeCase{-30, 10, 1e6},     // 1/f^3: the f^2-weighted integral is a logarithm
        SlopeCase{-30, 37, 4.2e5},   // ... with both edges inside intervals
        SlopeCase{-20, 15, 7.5e5},   // 1/f^2
        SlopeCase{-15, 10, 1e6},
        SlopeCase{-10, 10, 1e6},     // 1/f: the noise integral is a logarithm
        SlopeCase{-10, 63, 2.5e3},   // ... with both edges inside intervals
        SlopeCase{0, 12, 9e5},
        SlopeCase{10, 10, 1e6},      // rising
        SlopeCase{20, 55, 5.5e3}),
    slope_case_name);

// Points 1.2 % apart, as a measurement's dense stages hold them: each
// interval's ln(f2/f1) and (e^t - 1)/t come from their series, |t| from
// 0.012 to 0.084, on both sides of 0.05 where the series grows longer.
TEST(IntegrateBandClosedForm, DenseStepsMatchThePowerLaw) {
  for (const double slope : {-80.0, -40.0, -10.0, 0.0, 20.0}) {
    const double f0 = 1e3, l0 = -90;
    std::vector<CurvePoint> curve;
    for (double f = f0; f <= 1e5; f *= 1.012) curve.push_back({f, l0 + slope * std::log10(f / f0)});
    const double lo = curve.front().offset_hz, hi = curve.back().offset_hz;
    const BandFigures f = integrate(curve, {lo, hi});
    SCOPED_TRACE(slope);
    expect_relative(f.noise_ssb,
                    static_cast<double>(power_law_reference(slope, f0, l0, lo, hi, 0)), 1e-13);
    expect_relative(weighted_integral(f),
                    static_cast<double>(power_law_reference(slope, f0, l0, lo, hi, 2)), 1e-13);
  }
}

// Slopes within a hair of -10 (and, f^2-weighted, -30) dB/decade, where
// ((f2/f1)^b - 1) / b loses most of its digits: the integral is
// u1 r (1 + t/2 + t^2/6 + ...), t = ln(u2/u1), the series taken from the
// levels as the doubles hold them.
TEST(IntegrateBandClosedForm, SlopesNearTheLogarithm) {
  const long double ln10 = std::log(10.0L);
  for (const int k : {0, 2}) {
    for (const double delta : {1e-3, -1e-3, 1e-6, 1e-9, -1e-9, 1e-12, -1e-12, 0.0}) {
      const double f1 = 100, f2 = 1e4, l1 = -80;
      const double slope = (k == 0 ? -10.0 : -30.0) + delta;
      const double l2 = l1 + 2.0 * slope;
      const std::vector<CurvePoint> curve = {{f1, l1}, {f2, l2}};
      const BandFigures f = integrate(curve, {f1, f2});
      const long double r = std::log(static_cast<long double>(f2) / f1);
      const long double t = (k + 1) * r + (static_cast<long double>(l2) - l1) * ln10 / 10.0L;
      const long double u1 = std::pow(static_cast<long double>(f1), k + 1) *
                             std::pow(10.0L, static_cast<long double>(l1) / 10.0L);
      const long double series = 1 + t / 2 + t * t / 6 + t * t * t / 24 + t * t * t * t / 120;
      const double expected = static_cast<double>(u1 * r * series);
      SCOPED_TRACE(::testing::Message() << "k " << k << " delta " << delta);
      expect_relative(k == 0 ? f.noise_ssb : weighted_integral(f), expected, 1e-13);
    }
  }
}

// Trapezoids on the linear power between sparse points overstate a falling
// curve: between decades of 1/f^2 the straight chord lies far above the
// power law.  The closed form agrees with the power law's integral.
TEST(IntegrateBandClosedForm, TrapezoidsOverstateSparsePoints) {
  std::vector<CurvePoint> curve;
  for (double f = 10; f <= 1e6; f *= 10) curve.push_back({f, -60 - 20 * std::log10(f / 10)});
  const double lo = 10, hi = 1e6;
  const double exact = power(-60) * 10 * 10 * (1 / lo - 1 / hi);
  double trapezoids = 0;
  for (std::size_t i = 1; i < curve.size(); ++i) {
    trapezoids += (curve[i].offset_hz - curve[i - 1].offset_hz) *
                  (power(curve[i].level_dbc_hz) + power(curve[i - 1].level_dbc_hz)) / 2;
  }
  const BandFigures f = integrate(curve, {lo, hi});
  expect_relative(f.noise_ssb, exact, 1e-13);
  EXPECT_GT(trapezoids / exact, 4.0);
}

// A band edge inside an interval is interpolated on the same line, so the
// integral over [a, c] is the sum over [a, b] and [b, c].
TEST(IntegrateBandClosedForm, SubBandsAdd) {
  const std::vector<CurvePoint> curve = {{10, -60}, {100, -75}, {1e3, -85}, {1e4, -95}};
  for (const double b : {14.0, 350.0, 1e3, 7999.0}) {
    const BandFigures whole = integrate(curve, {12, 8e3});
    const BandFigures left = integrate(curve, {12, b});
    const BandFigures right = integrate(curve, {b, 8e3});
    SCOPED_TRACE(b);
    expect_relative(left.noise_ssb + right.noise_ssb, whole.noise_ssb, 1e-13);
    expect_relative(weighted_integral(left) + weighted_integral(right),
                    weighted_integral(whole), 1e-13);
  }
}

// Two points at one offset: a step, with nothing between them.
TEST(IntegrateBandClosedForm, StepAtOneOffset) {
  const std::vector<CurvePoint> curve = {{100, -100}, {1e3, -100}, {1e3, -120}, {1e4, -120}};
  const BandFigures f = integrate(curve, {100, 1e4});
  expect_relative(f.noise_ssb, power(-100) * 900 + power(-120) * 9000, 1e-14);
  EXPECT_EQ(level_at(curve, 1e3), -100);
}

// ---------------------------------------------------------------------------
// The whole range of the doubles: offsets from the subnormals to 1e300,
// curves spanning more than 308 decades, levels of thousands of dB.  The
// power laws are integrated by hand in long double, whose range holds
// them all; the figures are compared in dB, which the doubles hold.

struct ExtremeCase {
  const char* name;
  double slope_db_per_decade;
  double lo_hz;  // the curve's first point, f0
  double hi_hz;
  double l0;     // L(f0)
};

void PrintTo(const ExtremeCase& c, std::ostream* out) { *out << c.name; }

// 10 log10 of a positive long double.
long double db(long double value) { return 10.0L * std::log10(value); }

class IntegrateBandExtremes : public ::testing::TestWithParam<ExtremeCase> {};

TEST_P(IntegrateBandExtremes, MatchTheirPowerLaw) {
  const ExtremeCase& c = GetParam();
  // A point every 50 decades (at least the two ends), on the power law.
  std::vector<CurvePoint> curve = {{c.lo_hz, c.l0}};
  const double decades = std::log10(c.hi_hz / c.lo_hz);
  const double span = std::isfinite(decades) ? decades
                                             : std::log10(c.hi_hz) - std::log10(c.lo_hz);
  const int steps = std::max(1, static_cast<int>(span / 50));
  for (int j = 1; j <= steps; ++j) {
    const double f = j == steps ? c.hi_hz
                                : std::pow(10.0, std::log10(c.lo_hz) + span * j / steps);
    curve.push_back({f, c.l0 + c.slope_db_per_decade * (std::log10(f) - std::log10(c.lo_hz))});
  }
  const BandFigures f = integrate(curve, {c.lo_hz, c.hi_hz});
  const long double noise =
      power_law_reference(c.slope_db_per_decade, c.lo_hz, c.l0, c.lo_hz, c.hi_hz, 0);
  const long double weighted =
      power_law_reference(c.slope_db_per_decade, c.lo_hz, c.l0, c.lo_hz, c.hi_hz, 2);
  EXPECT_NEAR(f.integrated_dbc, static_cast<double>(db(noise)), 1e-9);
  // The RMS figures where the doubles hold them, else infinity or zero.
  const long double rms_phase = std::sqrt(2.0L * noise);
  const long double fm = std::sqrt(2.0L * weighted);
  for (const auto& [name, got, expected] :
       {std::tuple<const char*, double, long double>{"RMS phase", f.rms_phase_rad, rms_phase},
        {"RMS jitter", f.rms_jitter_s, rms_phase / (2.0L * PI * 1e9L)},
        {"residual FM", f.residual_fm_hz, fm}}) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(std::isnan(got));
    if (expected > 1e300L) {
      EXPECT_TRUE(got > 1e299) << got;
    } else if (expected < 1e-300L) {
      EXPECT_TRUE(got < 1e-299) << got;
    } else {
      EXPECT_NEAR(static_cast<double>(db(got)), static_cast<double>(db(expected)), 1e-9);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, IntegrateBandExtremes,
    ::testing::Values(
        // 1/f from 1e-300 to 1e300 Hz, -90 dBc/Hz at 1 Hz: 1e-9 ln(1e600).
        ExtremeCase{"OneOverFAcross600Decades", -10, 1e-300, 1e300, 2910},
        ExtremeCase{"FallingAcross600Decades", -30, 1e-300, 1e300, 8910},
        ExtremeCase{"FlatAtSubnormalOffsets", 0, 1e-320, 1e-310, -100},
        ExtremeCase{"SteepBelow1e307", -40, 1e-308, 1e-300, 0},
        ExtremeCase{"FlatNear1e300", 0, 1e250, 1e300, -100},
        ExtremeCase{"RisingAt2000dB", 20, 10, 1e6, 2000},
        ExtremeCase{"FlatAtMinus5000dB", 0, 1, 1e4, -5000},
        // Either side of the edge of the linear path.
        ExtremeCase{"FlatAt999dB", 0, 10, 1e4, 999},
        ExtremeCase{"FlatAt1001dB", 0, 10, 1e4, 1001},
        ExtremeCase{"FlatAtMinus1001dB", 0, 10, 1e4, -1001},
        ExtremeCase{"OneOverFBelow1e60", -10, 1e-61, 1e-59, -100}),
    [](const ::testing::TestParamInfo<ExtremeCase>& info) { return std::string(info.param.name); });

// The published examples, moved where only the log-domain path goes:
// offsets scaled by s and levels shifted by D dB scale the noise integral
// by s 10^(D/10), so with D = -10 log10(s) every figure but the residual
// FM is the published one.
TEST(IntegrateBandExtremes, PublishedExamplesOnTheLogDomainPath) {
  const auto moved = [](std::vector<CurvePoint> curve, double log10_s) {
    for (CurvePoint& p : curve) {
      p.offset_hz *= std::pow(10.0, log10_s);
      p.level_dbc_hz -= 10 * log10_s;
    }
    return curve;
  };
  for (const double log10_s : {150.0, -150.0, 250.0, -300.0}) {
    SCOPED_TRACE(log10_s);
    const double s = std::pow(10.0, log10_s);
    const BandFigures oscillator =
        integrate(moved({{100, -125}, {1e3, -150}, {1e4, -174}, {200e6, -174}}, log10_s),
                  {100 * s, 200e6 * s}, 100e6);
    EXPECT_NEAR(oscillator.rms_phase_rad, 4.0430e-5, 0.00005e-5);
    EXPECT_NEAR(oscillator.rms_jitter_s, 6.4346e-14, 0.00005e-14);
    const BandFigures clock =
        integrate(moved({{10, -60}, {100, -75}, {1e3, -85}, {1e4, -95}}, log10_s),
                  {10 * s, 10e3 * s}, 600e6);
    EXPECT_NEAR(clock.rms_jitter_s * 1e12, 1.99, 0.005);
    // Within the digits of the linear path.
    const BandFigures clock_linear =
        integrate({{10, -60}, {100, -75}, {1e3, -85}, {1e4, -95}}, {10, 10e3}, 600e6);
    EXPECT_NEAR(clock.integrated_dbc, clock_linear.integrated_dbc, 1e-9);
  }
}

// A line across 600 decades reads the same at 1 Hz as at its ends' mean
// (L(1) = -90 on the line from 2910 at 1e-300 to -3090 at 1e300), and a
// band inside it integrates as the line says: 1e-9 ln 10 per decade.
TEST(IntegrateBandExtremes, SpotAndBandOnALineAcross600Decades) {
  const std::vector<CurvePoint> curve = {{1e-300, 2910}, {1e300, -3090}};
  EXPECT_NEAR(level_at(curve, 1.0), -90.0, 1e-9);
  EXPECT_NEAR(level_at(curve, 1e100), -1090.0, 1e-9);
  const BandFigures f = integrate(curve, {1, 10});
  EXPECT_NEAR(f.integrated_dbc, -90 + 10 * std::log10(std::log(10.0)), 1e-9);
}

// Levels at the ends of the doubles: the integrated figure in dBc is that
// level (the power of 1e308 dB, times a band of a few Hz, is 1e308 dB
// after rounding); the RMS figures are infinity or zero, never NaN.
TEST(IntegrateBandExtremes, LevelsOfTheLargestMagnitude) {
  struct Case {
    const char* name;
    std::vector<CurvePoint> curve;
    std::vector<SpurRecord> spurs;
    double integrated_dbc;
    double rms_phase_rad;
  };
  const std::vector<Case> cases = {
      {"flat at 1e308", {{1, 1e308}, {10, 1e308}}, {}, 1e308, INF},
      {"flat at -1e308", {{1, -1e308}, {10, -1e308}}, {}, -1e308, 0.0},
      {"from -1e308 to 1e308", {{1, -1e308}, {10, 1e308}}, {}, 1e308, INF},
      {"from 1e308 to -1e308", {{1, 1e308}, {10, -1e308}}, {}, 1e308, INF},
      {"spur at 1e308 dBc", {{1, -100}, {10, -100}}, {{5, 1e308, 1, 1, -100, -100, ""}}, 1e308, INF},
      {"spur at -1e308 dBc", {{1, -100}, {10, -100}}, {{5, -1e308, 1, 1, -100, -100, ""}},
       -100 + 10 * std::log10(9.0), std::sqrt(2 * 9 * power(-100))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BandFigures f{};
    std::string error;
    ASSERT_TRUE(integrate_band(c.curve, c.spurs, {1, 10}, SpurMode::add, 1e9, f, error)) << error;
    expect_relative(f.integrated_dbc, c.integrated_dbc, 1e-14);
    if (std::isinf(c.rms_phase_rad) || c.rms_phase_rad == 0.0) {
      EXPECT_EQ(f.rms_phase_rad, c.rms_phase_rad);
    } else {
      expect_relative(f.rms_phase_rad, c.rms_phase_rad, 1e-13);
    }
    for (const double figure : {f.noise_ssb, f.spur_ssb, f.rms_phase_deg, f.rms_jitter_s,
                                f.residual_fm_hz}) {
      EXPECT_FALSE(std::isnan(figure));
    }
  }
}

// Where the figures stop meaning what they say: an integrated phase noise
// above -10 dBc (a flat L over 10 Hz integrates to L + 10 dB), and a
// carrier at or below the upper edge of the band integrated.
TEST(IntegrateBandCautions, SmallAngleAndCarrier) {
  struct Case {
    const char* name;
    double level;
    Band band;
    double carrier_hz;
    bool beyond_small_angle;
    bool carrier_in_band;
  };
  const Case cases[] = {
      {"-15 dBc", -25, {1, 11}, 1e9, false, false},
      {"-5 dBc", -15, {1, 11}, 1e9, true, false},
      {"+9 dBc", -1, {1, 11}, 1e9, true, false},
      {"carrier inside", -100, {1, 11}, 5, false, true},
      {"carrier on the upper edge", -100, {1, 11}, 11, false, true},
      {"carrier above", -100, {1, 11}, 11.001, false, false},
      {"carrier in the band asked for only", -100, {1, 100}, 50, false, false},
      {"carrier below the band", -100, {5, 11}, 2, false, true},
      {"no carrier", -100, {1, 11}, NaN, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BandFigures f = integrate({{1, c.level}, {11, c.level}}, c.band, c.carrier_hz);
    EXPECT_EQ(f.beyond_small_angle, c.beyond_small_angle) << f.integrated_dbc;
    EXPECT_EQ(f.carrier_in_band, c.carrier_in_band);
  }
}

// The first point the integration refuses, and why.
TEST(FirstRefusedPoint, NamesThePoint) {
  std::string why;
  EXPECT_EQ(first_refused_point({{10, -100}, {20, -110}}, why), 2u);
  EXPECT_EQ(first_refused_point({{10, -100}, {20, -INF}, {30, NaN}}, why), 1u);
  EXPECT_EQ(why, "has a level that is not finite");
  EXPECT_EQ(first_refused_point({{10, -100}, {0, -100}}, why), 1u);
  EXPECT_EQ(why, "has an offset that is not positive and finite");
  EXPECT_EQ(first_refused_point({{10, -100}, {20, -100}, {15, -100}}, why), 2u);
  EXPECT_EQ(why, "lies below the offset before it");
}

// ---------------------------------------------------------------------------
// Band edges outside the curve, and the errors.

struct BandCase {
  const char* name;
  Band band;
  bool ok;
  bool clipped;
  Band used;
  const char* error_part;
};

class IntegrateBandEdges : public ::testing::TestWithParam<BandCase> {};

TEST_P(IntegrateBandEdges, ClipsOrRefuses) {
  const BandCase& c = GetParam();
  const std::vector<CurvePoint> curve = {{100, -100}, {1e3, -110}, {1e4, -120}};
  BandFigures f{};
  std::string error;
  const bool ok = integrate_band(curve, {}, c.band, SpurMode::omit, 1e9, f, error);
  ASSERT_EQ(ok, c.ok) << error;
  if (!ok) {
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    return;
  }
  EXPECT_EQ(f.clipped, c.clipped);
  EXPECT_EQ(f.requested.lo_hz, c.band.lo_hz);
  EXPECT_EQ(f.requested.hi_hz, c.band.hi_hz);
  EXPECT_EQ(f.used.lo_hz, c.used.lo_hz);
  EXPECT_EQ(f.used.hi_hz, c.used.hi_hz);
  // The figures are those of the measured part.
  const BandFigures measured = integrate(curve, c.used);
  EXPECT_EQ(f.noise_ssb, measured.noise_ssb);
  EXPECT_EQ(f.residual_fm_hz, measured.residual_fm_hz);
  EXPECT_FALSE(measured.clipped);
}

INSTANTIATE_TEST_SUITE_P(
    Bands, IntegrateBandEdges,
    ::testing::Values(
        BandCase{"inside", {200, 5e3}, true, false, {200, 5e3}, ""},
        BandCase{"whole", {100, 1e4}, true, false, {100, 1e4}, ""},
        BandCase{"below", {10, 5e3}, true, true, {100, 5e3}, ""},
        BandCase{"above", {200, 1e6}, true, true, {200, 1e4}, ""},
        BandCase{"around", {1, 1e9}, true, true, {100, 1e4}, ""},
        BandCase{"all_below", {1, 50}, false, false, {}, "lies outside the measured offsets 100 Hz to 10 kHz"},
        BandCase{"all_above", {2e4, 1e5}, false, false, {}, "lies outside"},
        BandCase{"touching_top", {1e4, 2e4}, false, false, {}, "lies outside"},
        BandCase{"touching_bottom", {10, 100}, false, false, {}, "lies outside"},
        BandCase{"reversed", {5e3, 200}, false, false, {}, "the lower first"},
        BandCase{"empty", {500, 500}, false, false, {}, "the lower first"},
        BandCase{"zero", {0, 500}, false, false, {}, "positive finite"},
        BandCase{"negative", {-100, 500}, false, false, {}, "positive finite"},
        BandCase{"nan", {NaN, 500}, false, false, {}, "positive finite"},
        BandCase{"infinite", {200, INF}, false, false, {}, "positive finite"}),
    [](const ::testing::TestParamInfo<BandCase>& info) { return std::string(info.param.name); });

struct CurveCase {
  const char* name;
  std::vector<CurvePoint> curve;
  const char* error_part;
};

TEST(IntegrateBandErrors, CurvesThatCannotBeIntegrated) {
  const std::vector<CurveCase> cases = {
      {"empty", {}, "the curve has 0 points"},
      {"one point", {{100, -100}}, "the curve has 1 point,"},
      {"level NaN", {{100, -100}, {1e3, NaN}}, "point 2 of the curve has a level"},
      {"level infinite", {{100, -INF}, {1e3, -100}}, "point 1 of the curve has a level"},
      {"offset zero", {{0, -100}, {1e3, -100}}, "point 1 of the curve has an offset"},
      {"offset negative", {{-10, -100}, {1e3, -100}}, "point 1 of the curve has an offset"},
      {"offset infinite", {{10, -100}, {INF, -100}}, "point 2 of the curve has an offset"},
      {"descending", {{10, -100}, {1e3, -100}, {100, -100}}, "point 3 of the curve lies below"},
      {"one offset", {{10, -100}, {10, -110}}, "spans no offsets"},
  };
  for (const CurveCase& c : cases) {
    BandFigures f{};
    std::string error;
    EXPECT_FALSE(integrate_band(c.curve, {}, {1, 1e6}, SpurMode::omit, 1e9, f, error)) << c.name;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.name << ": " << error;
  }
  // The curve's fault is named before the band's: one point spans no band.
  BandFigures f{};
  std::string error;
  EXPECT_FALSE(integrate_band({{100, -100}}, {}, {100, 100}, SpurMode::omit, 1e9, f, error));
  EXPECT_NE(error.find("the curve has 1 point,"), std::string::npos) << error;
}

// ---------------------------------------------------------------------------
// Spurs and the carrier.

TEST(IntegrateBandSpurs, AddedInsideTheIntegratedBandOnly) {
  const std::vector<CurvePoint> curve = {{100, -100}, {1e3, -100}, {1e5, -100}};
  auto spur = [](double offset, double dbc) {
    return SpurRecord{offset, dbc, 1, 1, -100, -100, ""};
  };
  const std::vector<SpurRecord> spurs = {
      spur(400, -60),    // below the band
      spur(1e3, -70),    // inside
      spur(1e5, -80),    // on the upper edge of the measured part
      spur(1.5e5, -50),  // inside the requested band, outside the measured part
  };
  const Band band{500, 2e5};
  const double noise = power(-100) * (1e5 - 500);
  const double noise_f2 = power(-100) * (1e15 - 1.25e8) / 3;

  BandFigures omit{};
  std::string error;
  ASSERT_TRUE(integrate_band(curve, spurs, band, SpurMode::omit, 1e9, omit, error)) << error;
  EXPECT_EQ(omit.spur_ssb, 0.0);
  EXPECT_EQ(omit.spurs_added, 0);
  expect_relative(omit.noise_ssb, noise, 1e-14);
  expect_relative(omit.rms_phase_rad, std::sqrt(2 * noise), 1e-14);
  expect_relative(omit.residual_fm_hz, std::sqrt(2 * noise_f2), 1e-14);

  BandFigures add{};
  ASSERT_TRUE(integrate_band(curve, spurs, band, SpurMode::add, 1e9, add, error)) << error;
  const double spur_power = 1e-7 + 1e-8;
  EXPECT_EQ(add.spurs_added, 2);
  EXPECT_EQ(add.noise_ssb, omit.noise_ssb);
  expect_relative(add.spur_ssb, spur_power, 1e-14);
  expect_relative(add.integrated_dbc, 10 * std::log10(noise + spur_power), 1e-14);
  expect_relative(add.rms_phase_rad, std::sqrt(2 * (noise + spur_power)), 1e-14);
  expect_relative(add.rms_jitter_s, std::sqrt(2 * (noise + spur_power)) / (2 * PI * 1e9), 1e-14);
  expect_relative(add.residual_fm_hz,
                  std::sqrt(2 * (noise_f2 + 1e6 * 1e-7 + 1e10 * 1e-8)), 1e-14);
}

// A spur on the offset where two bands meet belongs to the upper band
// alone ([lo, hi)), so the two add up to the band they split, spur powers
// and counts included; the top of the curve stays in the band that reaches
// it.
TEST(IntegrateBandSpurs, BandsThatMeetShareNoSpur) {
  const std::vector<CurvePoint> curve = {{1e3, -100}, {1e6, -120}, {1e7, -150}, {2e7, -150}};
  auto spur = [](double offset, double dbc) {
    return SpurRecord{offset, dbc, 1, 1, -100, -100, ""};
  };
  const std::vector<SpurRecord> spurs = {
      spur(12e3, -70),  // on the lower edge of the whole band: counted
      spur(5e4, -80),
      spur(1e6, -60),   // where the two bands meet
      spur(2e7, -90),   // the curve's last offset: the top band holds it
  };
  const auto run = [&](Band band) {
    BandFigures f{};
    std::string error;
    EXPECT_TRUE(integrate_band(curve, spurs, band, SpurMode::add, 1e9, f, error)) << error;
    return f;
  };
  const BandFigures low = run({12e3, 1e6});
  const BandFigures high = run({1e6, 20e6});
  const BandFigures whole = run({12e3, 20e6});
  EXPECT_EQ(low.spurs_added, 2);
  EXPECT_EQ(high.spurs_added, 2);
  EXPECT_EQ(whole.spurs_added, 4);
  expect_relative(low.spur_ssb, 1e-7 + 1e-8, 1e-15);
  expect_relative(high.spur_ssb, 1e-6 + 1e-9, 1e-15);
  expect_relative(low.spur_ssb + high.spur_ssb, whole.spur_ssb, 1e-15);
  expect_relative(low.noise_ssb + high.noise_ssb, whole.noise_ssb, 1e-13);
  expect_relative(low.rms_phase_rad * low.rms_phase_rad + high.rms_phase_rad * high.rms_phase_rad,
                  whole.rms_phase_rad * whole.rms_phase_rad, 1e-13);
  expect_relative(low.residual_fm_hz * low.residual_fm_hz +
                      high.residual_fm_hz * high.residual_fm_hz,
                  whole.residual_fm_hz * whole.residual_fm_hz, 1e-13);
  // A band that stops short of the curve's end leaves out a spur on its top.
  EXPECT_EQ(run({1e6, 2e7 * (1 - 1e-15)}).spurs_added, 1);
}

// Leaving the residual FM out changes no other figure, in either spur mode,
// on a curve with a step, a clipped band and slopes on both sides of -10
// and -30 dB/decade.
TEST(IntegrateBandResidualFm, SkippedLeavesThePhaseFiguresAlone) {
  const std::vector<CurvePoint> curve = {{10, -60},   {100, -75},  {1e3, -85}, {1e3, -90},
                                         {1e4, -120}, {1e5, -150}, {1e6, -150}};
  const std::vector<SpurRecord> spurs = {{50, -70, 1, 1, -70, -70, ""},
                                         {5e4, -100, 1, 1, -140, -140, ""}};
  for (const SpurMode mode : {SpurMode::omit, SpurMode::add}) {
    for (const Band band : {Band{10, 1e6}, Band{30, 2e6}}) {
      BandFigures all{}, phase{};
      std::string error;
      ASSERT_TRUE(integrate_band(curve, spurs, band, mode, 1e8, all, error)) << error;
      ASSERT_TRUE(integrate_band(curve, spurs, band, mode, 1e8, phase, error, ResidualFm::skipped))
          << error;
      EXPECT_TRUE(std::isfinite(all.residual_fm_hz));
      EXPECT_TRUE(std::isnan(phase.residual_fm_hz));
      EXPECT_EQ(phase.used.lo_hz, all.used.lo_hz);
      EXPECT_EQ(phase.used.hi_hz, all.used.hi_hz);
      EXPECT_EQ(phase.clipped, all.clipped);
      EXPECT_EQ(phase.noise_ssb, all.noise_ssb);
      EXPECT_EQ(phase.spur_ssb, all.spur_ssb);
      EXPECT_EQ(phase.integrated_dbc, all.integrated_dbc);
      EXPECT_EQ(phase.rms_phase_rad, all.rms_phase_rad);
      EXPECT_EQ(phase.rms_phase_deg, all.rms_phase_deg);
      EXPECT_EQ(phase.rms_jitter_s, all.rms_jitter_s);
      EXPECT_EQ(phase.spurs_added, all.spurs_added);
    }
  }
}

TEST(IntegrateBandCarrier, NoCarrierNoJitter) {
  const std::vector<CurvePoint> curve = {{100, -100}, {1e4, -120}};
  const BandFigures with = integrate(curve, {100, 1e4}, 1e9);
  expect_relative(with.rms_jitter_s, with.rms_phase_rad / (2 * PI * 1e9), 1e-15);
  for (const double carrier : {NaN, 0.0, -1e9, INF}) {
    const BandFigures f = integrate(curve, {100, 1e4}, carrier);
    SCOPED_TRACE(carrier);
    EXPECT_TRUE(std::isnan(f.rms_jitter_s));
    EXPECT_EQ(f.rms_phase_rad, with.rms_phase_rad);
    EXPECT_EQ(f.rms_phase_deg, with.rms_phase_deg);
    EXPECT_EQ(f.integrated_dbc, with.integrated_dbc);
    EXPECT_EQ(f.residual_fm_hz, with.residual_fm_hz);
  }
}

// ---------------------------------------------------------------------------
// Spot noise.

TEST(LevelAt, OnTheSameLines) {
  const std::vector<CurvePoint> curve = {{10, -60}, {100, -75}, {1e3, -85}, {1e4, -95}};
  struct Case {
    double offset;
    double level;  // NaN: none
  };
  const Case cases[] = {
      {10, -60},  {100, -75}, {1e3, -85}, {1e4, -95},  // the points, both ends included
      {std::sqrt(10.0) * 10, -67.5},                   // half a decade
      {200, -75 - 10 * std::log10(2.0)},
      {9.999, NaN}, {10001, NaN}, {0, NaN}, {-50, NaN}, {NaN, NaN}, {INF, NaN},
  };
  for (const Case& c : cases) {
    const double level = level_at(curve, c.offset);
    SCOPED_TRACE(c.offset);
    if (std::isnan(c.level)) {
      EXPECT_TRUE(std::isnan(level)) << level;
    } else {
      EXPECT_NEAR(level, c.level, 1e-12);
    }
  }
  EXPECT_TRUE(std::isnan(level_at({}, 100)));
}

// The cursor's walk gives level_at's level bit for bit, whatever order the
// offsets come in, at a shared offset too (the first of its points).
TEST(LevelAt, AscendingCursorAsTheSearch) {
  const std::vector<CurvePoint> curve = {{10, -60}, {100, -75}, {100, -80}, {1e3, -85},
                                         {2e3, -91}, {1e4, -95}};
  std::vector<double> offsets;
  for (double x = 5; x < 2e4; x *= 1.07) offsets.push_back(x);
  for (const CurvePoint& p : curve) offsets.push_back(p.offset_hz);
  std::sort(offsets.begin(), offsets.end());
  struct Order {
    const char* name;
    std::vector<double> offsets;
  };
  std::vector<double> descending(offsets.rbegin(), offsets.rend());
  std::vector<double> shuffled = offsets;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  const Order orders[] = {{"ascending", offsets}, {"descending", descending}, {"shuffled", shuffled}};
  for (const Order& order : orders) {
    std::size_t cursor = 0;
    for (const double x : order.offsets) {
      const double expected = level_at(curve, x);
      const double level = level_at_ascending(curve, x, cursor);
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(level)) << order.name << " at " << x;
      } else {
        EXPECT_EQ(level, expected) << order.name << " at " << x;
      }
    }
  }
  std::size_t cursor = 0;
  EXPECT_TRUE(std::isnan(level_at_ascending({}, 100, cursor)));
}

TEST(DecadeOffsets, InsideTheCurve) {
  struct Case {
    double first, last;
    std::vector<double> decades;
  };
  const Case cases[] = {
      {3, 2e5, {10, 100, 1e3, 1e4, 1e5}},
      {1, 10, {1, 10}},  // both ends included
      {0.01, 0.5, {0.01, 0.1}},
      {0.5, 40e6, {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7}},
      {2, 9, {}},
      {1e-5, 1e-4, {1e-5, 1e-4}},
  };
  for (const Case& c : cases) {
    const std::vector<CurvePoint> curve = {{c.first, -100}, {c.last, -120}};
    EXPECT_EQ(decade_offsets(curve), c.decades) << c.first << " to " << c.last;
  }
  EXPECT_TRUE(decade_offsets({}).empty());
}

}  // namespace
}  // namespace pnkit

namespace pnkit {
namespace {

std::vector<double> levels_of(const std::vector<CurvePoint>& curve) {
  std::vector<double> levels;
  for (const CurvePoint& p : curve) levels.push_back(p.level_dbc_hz);
  return levels;
}

TEST(RunningMedian, ACentredWindowOfThePercentOfThePoints) {
  // Five points: 50 % is 2.5 points, one either side, narrowed to stay
  // centred at the ends.
  //   1 Hz: itself; 10 Hz: 0, 10, -5 -> 0; 100 Hz: 10, -5, 3 -> 3;
  //   1 kHz: -5, 3, 8 -> 3; 10 kHz: itself.
  const std::vector<CurvePoint> curve = {{1, 0}, {10, 10}, {100, -5}, {1e3, 3}, {1e4, 8}};
  EXPECT_EQ(levels_of(running_median(curve, 50)), (std::vector<double>{0, 0, 3, 3, 8}));
  // 100 % reaches every point the ends allow: at 100 Hz all five, median 3.
  EXPECT_EQ(levels_of(running_median(curve, 100))[2], 3);
  // 20 % of five points is none either side.
  EXPECT_EQ(levels_of(running_median(curve, 20)), levels_of(curve));
  // Offsets are kept.
  for (std::size_t i = 0; i < curve.size(); ++i) {
    EXPECT_EQ(running_median(curve, 50)[i].offset_hz, curve[i].offset_hz);
  }
}

TEST(RunningMedian, AFallingCurveIsKeptHoweverItsPointsAreSpaced) {
  // Ten points in the first decade, a hundred in the second: a window that
  // spans both still has the point itself in its middle.
  std::vector<CurvePoint> curve;
  for (int i = 0; i < 10; ++i) curve.push_back({std::pow(10.0, i / 10.0), -80.0 - 3 * i});
  for (int i = 0; i <= 100; ++i) curve.push_back({std::pow(10.0, 1 + i / 100.0), -110.0 - 0.2 * i});
  EXPECT_EQ(levels_of(running_median(curve, 20)), levels_of(curve));
}

TEST(RunningMedian, RemovesASpikeAndKeepsAStraightLine) {
  // 401 points evenly in log f over 4 decades; 5 % is 10 points either
  // side.
  std::vector<CurvePoint> line, spiky;
  for (int i = 0; i <= 400; ++i) {
    const double f = std::pow(10.0, i / 100.0);
    line.push_back({f, -80 - 0.1 * i});
    spiky.push_back({f, i == 200 ? -20.0 : -130.0});
  }
  EXPECT_EQ(levels_of(running_median(line, 5)), levels_of(line));
  for (const CurvePoint& p : running_median(spiky, 5)) EXPECT_EQ(p.level_dbc_hz, -130);
  // Two spikes within a window of 21 points are gone too; eleven are the
  // median and stay.
  for (int i = 190; i < 192; ++i) spiky[i].level_dbc_hz = -20;
  EXPECT_EQ(running_median(spiky, 5)[191].level_dbc_hz, -130);
  for (int i = 190; i < 201; ++i) spiky[i].level_dbc_hz = -20;
  EXPECT_EQ(running_median(spiky, 5)[195].level_dbc_hz, -20);
}

TEST(RunningMedian, PointsWithoutALevelStayAndTakeNoPart) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<CurvePoint> curve = {{1, 0}, {10, -inf}, {100, 10}, {1e3, NAN}, {1e4, 4}, {1e5, 6}};
  const std::vector<CurvePoint> smoothed = running_median(curve, 100);
  // Of the four points 1, 100, 1e4, 1e5 Hz: at 100 Hz one either side,
  // 0, 10, 4 -> 4.
  EXPECT_EQ(smoothed[1].level_dbc_hz, -inf);
  EXPECT_TRUE(std::isnan(smoothed[3].level_dbc_hz));
  EXPECT_EQ(smoothed[2].level_dbc_hz, 4);
  EXPECT_EQ(smoothed[0].level_dbc_hz, 0);
  EXPECT_EQ(smoothed[5].level_dbc_hz, 6);
  // No smoothing, or too few points: the curve as it is.
  EXPECT_EQ(levels_of(running_median({{1, 3}, {10, 7}}, 20)), (std::vector<double>{3, 7}));
  EXPECT_EQ(levels_of(running_median({{1, 3}, {10, 7}, {100, 1}}, 0)), (std::vector<double>{3, 7, 1}));
}

}  // namespace
}  // namespace pnkit
