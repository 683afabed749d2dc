#include "pnkit/analysis/time_frequency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "driver/file_system.h"
#include "pnkit/model/readers.h"

namespace pnkit {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double PI = 3.14159265358979323846;
constexpr double CARRIER = 10e6;

// h[alpha + 2] for alpha = -2 ... 2.
struct Noise {
  double h[5];
};

double sy_of(const Noise& noise, double f) {
  double sum = 0.0;
  for (int alpha = -2; alpha <= 2; ++alpha) sum += noise.h[alpha + 2] * std::pow(f, alpha);
  return sum;
}

// L(f) of the noise: L = 10 log10(Sphi / 2), Sphi = Sy nu0^2 / f^2, at
// `per_decade` points a decade from lo to hi.
std::vector<CurvePoint> curve_of(const Noise& noise, double lo = 1e-4, double hi = 1e6,
                                 int per_decade = 10) {
  std::vector<CurvePoint> curve;
  const int steps = static_cast<int>(std::lround(std::log10(hi / lo) * per_decade));
  for (int i = 0; i <= steps; ++i) {
    const double f = i == steps ? hi : lo * std::pow(10.0, static_cast<double>(i) / per_decade);
    const double sphi = sy_of(noise, f) * CARRIER * CARRIER / (f * f);
    curve.push_back(CurvePoint{f, 10.0 * std::log10(sphi / 2.0)});
  }
  return curve;
}

SyCurve sy_curve(const std::vector<CurvePoint>& curve, double fh = NaN) {
  SyCurve sy;
  std::string error;
  EXPECT_TRUE(make_sy_curve(curve, CARRIER, fh, sy, error)) << error;
  return sy;
}

Noise only(int alpha, double h) {
  Noise noise{{0, 0, 0, 0, 0}};
  noise.h[alpha + 2] = h;
  return noise;
}

// ---- Densities ----------------------------------------------------------

TEST(Densities, ThreePointsByHand) {
  struct Case {
    double f, level, sphi, snu, sy;
  };
  // Sphi = 2 10^(L/10), Snu = f^2 Sphi, Sy = Snu / (10 MHz)^2.
  const Case cases[] = {
      {10.0, -100.0, 2e-10, 2e-8, 2e-22},
      {1e3, -130.0, 2e-13, 2e-7, 2e-21},
      {1e6, -160.0, 2e-16, 2e-4, 2e-18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    EXPECT_NEAR(density_linear(Density::L, c.f, c.level, CARRIER), c.sphi / 2, c.sphi * 1e-14);
    EXPECT_NEAR(density_linear(Density::Sphi, c.f, c.level, CARRIER), c.sphi, c.sphi * 1e-14);
    EXPECT_NEAR(density_linear(Density::Snu, c.f, c.level, CARRIER), c.snu, c.snu * 1e-14);
    EXPECT_NEAR(density_linear(Density::Sy, c.f, c.level, CARRIER), c.sy, c.sy * 1e-14);
    EXPECT_EQ(density_db(Density::L, c.f, c.level, CARRIER), c.level);
    EXPECT_NEAR(density_db(Density::Sphi, c.f, c.level, CARRIER), 10 * std::log10(c.sphi), 1e-12);
    EXPECT_NEAR(density_db(Density::Snu, c.f, c.level, CARRIER), 10 * std::log10(c.snu), 1e-12);
    EXPECT_NEAR(density_db(Density::Sy, c.f, c.level, CARRIER), 10 * std::log10(c.sy), 1e-12);
  }
}

TEST(Densities, SyNeedsTheCarrierAlone) {
  EXPECT_TRUE(density_needs_carrier(Density::Sy));
  EXPECT_FALSE(density_needs_carrier(Density::Snu));
  EXPECT_FALSE(density_needs_carrier(Density::Sphi));
  EXPECT_FALSE(density_needs_carrier(Density::L));
  for (const double carrier : {NaN, 0.0, -1e6, std::numeric_limits<double>::infinity()}) {
    EXPECT_TRUE(std::isnan(density_linear(Density::Sy, 10.0, -100.0, carrier)));
    EXPECT_TRUE(std::isnan(density_db(Density::Sy, 10.0, -100.0, carrier)));
    EXPECT_EQ(density_linear(Density::Snu, 10.0, -100.0, carrier),
              density_linear(Density::Snu, 10.0, -100.0, CARRIER));
  }
}

TEST(Densities, CurveInDbStaysOnTheInterpolation) {
  // A straight line in dB against log f stays one: the converted level
  // midway equals the conversion of the interpolated L there.
  const std::vector<CurvePoint> curve{{10.0, -90.0}, {1e3, -130.0}};
  const std::vector<CurvePoint> sy = density_curve_db(curve, Density::Sy, CARRIER);
  ASSERT_EQ(sy.size(), 2u);
  EXPECT_EQ(sy[0].offset_hz, 10.0);
  EXPECT_NEAR(level_at(sy, 100.0), density_db(Density::Sy, 100.0, level_at(curve, 100.0), CARRIER),
              1e-12);
}

// ---- Allan variance against the closed forms -----------------------------

struct ClosedForm {
  const char* name;
  int alpha;
  double h;
  double tau_lo, tau_hi;  // where 1e-4 to 1e6 Hz holds all but 2e-5 of it
  double (*variance)(double h, double tau);
  double mod_ratio;
};

const ClosedForm CLOSED_FORMS[] = {
    {"white FM", 0, 3e-22, 1e-2, 1e2, [](double h, double tau) { return h / (2 * tau); }, 0.5},
    {"flicker FM", -1, 2e-24, 1e-3, 10.0,
     [](double h, double) { return 2 * std::log(2.0) * h; }, 0.6746},
    {"random-walk FM", -2, 5e-26, 1e-4, 1e-2,
     [](double h, double tau) { return 2 * PI * PI / 3 * h * tau; }, 0.8250},
};

TEST(AllanVariance, IdealNoiseMatchesTheClosedForms) {
  for (const ClosedForm& c : CLOSED_FORMS) {
    const SyCurve sy = sy_curve(curve_of(only(c.alpha, c.h)));
    for (const double tau : tau_grid(c.tau_lo, c.tau_hi, 3)) {
      SCOPED_TRACE(std::string(c.name) + " tau " + std::to_string(tau));
      const double expected = c.variance(c.h, tau);
      const double variance = allan_variance(sy, tau, Deviation::allan);
      EXPECT_NEAR(variance / expected, 1.0, 1e-4);
      EXPECT_NEAR(allan_variance(sy, tau, Deviation::modified) / variance, c.mod_ratio, 1e-3);
    }
  }
}

// Sy = h2 f^2 (L flat): 2 h2 / (pi tau)^3 times the integral of sin^4 x
// from x0 to xh, 3x/8 - sin(2x)/4 + sin(4x)/32, exactly; and for
// 2 pi fh tau >> 1 the textbook 3 fh h2 / (4 pi^2 tau^2).
TEST(AllanVariance, WhitePhaseNoise) {
  const double h2 = 4e-26;
  const std::vector<CurvePoint> curve = curve_of(only(2, h2));
  const auto sin4 = [](double x) { return 3 * x / 8 - std::sin(2 * x) / 4 + std::sin(4 * x) / 32; };
  for (const double fh : {1e6, 2.5e5}) {
    const SyCurve sy = sy_curve(curve, fh);
    for (const double tau : {1e-6, 3e-5, 1e-3, 0.1, 10.0, 1e3}) {
      SCOPED_TRACE("fh " + std::to_string(fh) + " tau " + std::to_string(tau));
      const double x0 = PI * tau * 1e-4;
      const double xh = PI * tau * fh;
      const double exact = 2 * h2 / std::pow(PI * tau, 3) * (sin4(xh) - sin4(x0));
      const double variance = allan_variance(sy, tau, Deviation::allan);
      EXPECT_NEAR(variance / exact, 1.0, 1e-10);
      if (2 * PI * fh * tau > 1e4) {
        EXPECT_NEAR(variance / (3 * fh * h2 / (4 * PI * PI * tau * tau)), 1.0, 1e-4);
      }
    }
  }
}

// The integral straight from the definition: Simpson's rule on each
// interval of the curve in steps of at most 0.004 in pi tau f and 1/2000 of
// the interval, the level from level_at.
double brute_force(const std::vector<CurvePoint>& curve, double tau, Deviation kind) {
  const auto integrand = [&](double f) {
    const double x = PI * tau * f;
    const double s = std::sin(x);
    const double k = kind == Deviation::allan ? std::pow(s, 4) / (x * x) : std::pow(s, 6) / std::pow(x, 4);
    return density_linear(Density::Sy, f, level_at(curve, f), CARRIER) * k;
  };
  double sum = 0.0;
  for (std::size_t i = 1; i < curve.size(); ++i) {
    const double a = curve[i - 1].offset_hz;
    const double b = curve[i].offset_hz;
    int n = static_cast<int>(std::max(2000.0, PI * tau * (b - a) / 0.004));
    n += n % 2;
    const double step = (b - a) / n;
    double piece = integrand(a) + integrand(b);
    for (int j = 1; j < n; ++j) piece += (j % 2 ? 4 : 2) * integrand(a + j * step);
    sum += piece * step / 3;
  }
  return 2 * sum;
}

TEST(AllanVariance, UnevenCurveMatchesTheDefinition) {
  // Sparse points with slopes from -60 to +45 dB/decade, so that the
  // intervals cross the series, the quadrature and the asymptotic parts
  // of the integration at these tau.
  const std::vector<CurvePoint> curve{{1.0, -40.0},   {3.0, -69.0},   {10.0, -90.0},
                                      {11.0, -88.0},  {40.0, -100.0}, {300.0, -125.0},
                                      {310.0, -124.0}, {2e3, -150.0}, {5e3, -148.0}};
  const SyCurve sy = sy_curve(curve);
  for (const Deviation kind : {Deviation::allan, Deviation::modified}) {
    for (const double tau : {1e-4, 3e-3, 0.05, 0.4}) {
      SCOPED_TRACE(std::to_string(tau) + (kind == Deviation::allan ? " allan" : " mod"));
      EXPECT_NEAR(allan_variance(sy, tau, kind) / brute_force(curve, tau, kind), 1.0, 1e-9);
    }
  }
}

TEST(AllanVariance, DenseNoisyCurveIsTheSumOfItsIntervals) {
  // 200 points a decade, each up to 1 dB off the line, and a step: the
  // intervals of the whole curve taken together (the pieces above
  // pi tau f = 30 in one run, the steep ones alone) against each interval
  // as a curve of its own two points, integrated alone.
  std::vector<CurvePoint> curve;
  unsigned state = 12345;
  for (int i = 0; i <= 800; ++i) {
    state = state * 1103515245u + 12345u;
    const double f = 10.0 * std::pow(10.0, i / 200.0);
    const double jitter = ((state >> 16) % 1000) / 1000.0 - 0.5;
    curve.push_back({f, -80.0 - 20.0 * std::log10(f) + jitter});
    if (i == 400) curve.push_back({f, -140.0});
  }
  const SyCurve whole = sy_curve(curve);
  for (const Deviation kind : {Deviation::allan, Deviation::modified}) {
    for (const double tau : {1e-5, 1e-3, 0.1, 10.0}) {
      SCOPED_TRACE(tau);
      double sum = 0.0;
      for (std::size_t i = 1; i < curve.size(); ++i) {
        if (curve[i - 1].offset_hz == curve[i].offset_hz) continue;
        sum += allan_variance(sy_curve({curve[i - 1], curve[i]}), tau, kind);
      }
      EXPECT_NEAR(allan_variance(whole, tau, kind) / sum, 1.0, 1e-11);
    }
  }
}

// The tau of one call are shared out among threads: whichever thread takes
// a tau, and however many there are, each figure is the same to the bit,
// the default grid's included.
TEST(AllanVariance, TheSameBitsOnOneThreadAsOnMany) {
  std::vector<CurvePoint> curve;
  unsigned state = 777;
  for (int i = 0; i <= 600; ++i) {
    state = state * 1103515245u + 12345u;
    const double f = 0.1 * std::pow(10.0, i / 100.0);
    curve.push_back({f, -60.0 - 25.0 * std::log10(f) + ((state >> 16) % 100) / 100.0});
  }
  const SyCurve sy = sy_curve(curve);
  std::vector<double> taus;
  for (int i = 0; i <= 40; ++i) taus.push_back(1e-7 * std::pow(10.0, i / 4.0));
  for (const Deviation kind : {Deviation::allan, Deviation::modified}) {
    limit_processor_count(1);
    const std::vector<AllanPoint> one = allan_deviations(sy, taus, kind);
    const std::vector<AllanPoint> one_grid = default_allan_points(sy, kind, 10);
    limit_processor_count(0);
    const std::vector<AllanPoint> many = allan_deviations(sy, taus, kind);
    const std::vector<AllanPoint> many_grid = default_allan_points(sy, kind, 10);
    ASSERT_EQ(one.size(), many.size());
    for (std::size_t i = 0; i < one.size(); ++i) {
      EXPECT_EQ(one[i].tau_s, many[i].tau_s) << i;
      EXPECT_EQ(one[i].deviation, many[i].deviation) << i;
      EXPECT_EQ(one[i].below_range_change, many[i].below_range_change) << i;
    }
    ASSERT_EQ(one_grid.size(), many_grid.size());
    for (std::size_t i = 0; i < one_grid.size(); ++i) {
      EXPECT_EQ(one_grid[i].tau_s, many_grid[i].tau_s) << i;
      EXPECT_EQ(one_grid[i].deviation, many_grid[i].deviation) << i;
    }
  }
}

// A curve of thousands of pieces is made on threads, in ranges whose
// first points make the piece below them again: its figures are the
// bits of the curve made on one thread, and of two intervals beyond the
// doubles in different ranges the lower one is named.
TEST(AllanVariance, LongCurveMadeOnThreadsIsTheOneMadeOnOne) {
  std::vector<CurvePoint> curve;
  unsigned state = 4242;
  for (int i = 0; i <= 20000; ++i) {
    state = state * 1103515245u + 12345u;
    const double f = 0.01 + 0.25 * i;
    curve.push_back({f, -70.0 - 22.0 * std::log10(f) + ((state >> 16) % 100) / 50.0});
    if (i == 7000) curve.push_back({f, -190.0});  // a step
    if (i == 13000) curve.back().level_dbc_hz -= 400.0;  // a steep dip
  }
  std::vector<double> taus;
  for (int i = 0; i <= 40; ++i) taus.push_back(1e-7 * std::pow(10.0, i / 4.0));
  SyCurve one;
  SyCurve many;
  std::string error;
  limit_processor_count(1);
  ASSERT_TRUE(make_sy_curve(curve, CARRIER, NaN, one, error)) << error;
  limit_processor_count(0);
  ASSERT_TRUE(make_sy_curve(curve, CARRIER, NaN, many, error)) << error;
  ASSERT_EQ(one.pieces.size(), many.pieces.size());
  for (const Deviation kind : {Deviation::allan, Deviation::modified}) {
    for (const double tau : taus) {
      EXPECT_EQ(allan_variance(one, tau, kind), allan_variance(many, tau, kind))
          << tau << " " << static_cast<int>(kind);
    }
  }

  std::vector<CurvePoint> beyond = curve;
  beyond[15001].level_dbc_hz = 1e308;
  beyond[3001].level_dbc_hz = 1e308;
  EXPECT_FALSE(make_sy_curve(beyond, CARRIER, NaN, many, error));
  EXPECT_EQ(error, "Sy between points 3001 and 3002 of the curve lies beyond the range of the doubles");
}

TEST(AllanVariance, NoisyCurveMatchesTheDefinition) {
  // 100 points a decade, each up to 2 dB off the line: many steep
  // intervals, some above pi tau f = 30 where the run's closed form starts
  // and below their own asymptotic start.
  std::vector<CurvePoint> curve;
  unsigned state = 777;
  for (int i = 0; i <= 300; ++i) {
    state = state * 1103515245u + 12345u;
    const double f = 10.0 * std::pow(10.0, i / 100.0);
    curve.push_back({f, -90.0 - 10.0 * std::log10(f) + ((state >> 16) % 1000) / 250.0});
  }
  const SyCurve sy = sy_curve(curve);
  for (const Deviation kind : {Deviation::allan, Deviation::modified}) {
    for (const double tau : {3e-3, 0.03, 0.1}) {
      SCOPED_TRACE(tau);
      EXPECT_NEAR(allan_variance(sy, tau, kind) / brute_force(curve, tau, kind), 1.0, 1e-9);
    }
  }
}

TEST(AllanVariance, IntervalOfOneUlpEnds) {
  // 10 dB between 1 Hz and the next double: a power of about 1e16, whose
  // quadrature step in ln f rounds to nothing.
  const std::vector<CurvePoint> curve{{1.0, -100.0}, {std::nextafter(1.0, 2.0), -90.0},
                                      {10.0, -120.0}};
  const double variance = allan_variance(sy_curve(curve), 1.0, Deviation::allan);
  EXPECT_TRUE(std::isfinite(variance));
  EXPECT_GT(variance, 0.0);
}

TEST(AllanVariance, FhCutsTheLastIntervalOnItsLine) {
  const std::vector<CurvePoint> curve{{1.0, -60.0}, {100.0, -100.0}, {1e4, -120.0}};
  const std::vector<CurvePoint> cut{{1.0, -60.0}, {100.0, -100.0}, {2e3, level_at(curve, 2e3)}};
  for (const double tau : {1e-3, 0.1, 10.0}) {
    EXPECT_NEAR(allan_variance(sy_curve(curve, 2e3), tau, Deviation::allan) /
                    allan_variance(sy_curve(cut), tau, Deviation::allan),
                1.0, 1e-12);
  }
  // Above the highest offset fh is the highest offset.
  EXPECT_EQ(sy_curve(curve, 1e9).fh_hz, 1e4);
  EXPECT_EQ(sy_curve(curve).fh_hz, 1e4);
}

// A power law falling by D dB from f1 to f2, Sy1 (f / f1)^b with b far
// below -1: the integral of Sy(f) K(pi tau f) df is all at f1, and
// Watson's lemma (f = f1 e^u, lambda = -(b + 1)) gives it as
// Sy1 f1 (K(x1) / lambda + x1 K'(x1) / lambda^2), the next term of the
// order of (4 x1 / lambda)^2 smaller.  Sy1 (f / f1)^b and its integral's
// factors lie far beyond the doubles there: the integral once came out
// NaN (0 times infinity) wherever the series or the mean part took it.
TEST(AllanVariance, SteepFallAndRiseMatchTheirEndpointExpansions) {
  const double f1 = 10.0;
  const double f2 = 10.5;
  const double l1 = -100.0;
  const auto kernel = [](Deviation kind, double x) {
    const double s = std::sin(x);
    return kind == Deviation::allan ? std::pow(s, 4) / (x * x) : std::pow(s, 6) / std::pow(x, 4);
  };
  const auto kernel_slope = [](Deviation kind, double x) {
    const double s = std::sin(x);
    const double c = std::cos(x);
    return kind == Deviation::allan
               ? 4 * std::pow(s, 3) * c / (x * x) - 2 * std::pow(s, 4) / std::pow(x, 3)
               : 6 * std::pow(s, 5) * c / std::pow(x, 4) - 4 * std::pow(s, 6) / std::pow(x, 5);
  };
  for (const double fall_db : {1e6, 1e9}) {
    const SyCurve sy = sy_curve({{f1, l1}, {f2, l1 - fall_db}});
    const double b = 2.0 - fall_db * std::log(10.0) / 10.0 / std::log(f2 / f1);
    const double lambda = -(b + 1.0);
    const double sy1 = 2.0 * std::pow(10.0, l1 / 10.0) * (f1 / CARRIER) * (f1 / CARRIER);
    for (const Deviation kind : {Deviation::allan, Deviation::modified}) {
      // The series (x1 < 1), the quadrature (x1 > 1) and a piece in the
      // run, integrated alone with its mean part from the table (x1 > 30).
      for (const double tau : {1e-4, 1e-2, 0.07, 6.35}) {
        SCOPED_TRACE("fall " + std::to_string(fall_db) + " dB, tau " + std::to_string(tau) +
                     (kind == Deviation::allan ? " allan" : " mod"));
        const double x1 = PI * tau * f1;
        const double expected =
            2.0 * sy1 * f1 * (kernel(kind, x1) / lambda + x1 * kernel_slope(kind, x1) / (lambda * lambda));
        const double variance = allan_variance(sy, tau, kind);
        ASSERT_TRUE(std::isfinite(variance));
        EXPECT_NEAR(variance / expected, 1.0, 1e-6);
      }
    }
  }
  // The same climb the other way, out of a dip (Sy at f1 below the
  // doubles): all of it at f2, Sy2 f2 (K(x2) / lambda - x2 K'(x2) /
  // lambda^2) with lambda = b + 1, b = 2 + D ln(10) / 10 / ln(f2 / f1).
  // Its quadrature runs from f2 down (from f1 up it would take |b| ln(f2 /
  // f1), some 1e8, pieces).
  for (const double rise_db : {1e6, 1e9}) {
    const SyCurve sy = sy_curve({{f1, l1 - rise_db}, {f2, l1}});
    const double b = 2.0 + rise_db * std::log(10.0) / 10.0 / std::log(f2 / f1);
    const double lambda = b + 1.0;
    const double sy2 = 2.0 * std::pow(10.0, l1 / 10.0) * (f2 / CARRIER) * (f2 / CARRIER);
    for (const Deviation kind : {Deviation::allan, Deviation::modified}) {
      for (const double tau : {1e-4, 1e-2, 0.07, 6.35}) {
        SCOPED_TRACE("rise " + std::to_string(rise_db) + " dB, tau " + std::to_string(tau) +
                     (kind == Deviation::allan ? " allan" : " mod"));
        const double x2 = PI * tau * f2;
        const double expected =
            2.0 * sy2 * f2 * (kernel(kind, x2) / lambda - x2 * kernel_slope(kind, x2) / (lambda * lambda));
        const double variance = allan_variance(sy, tau, kind);
        ASSERT_TRUE(std::isfinite(variance));
        EXPECT_NEAR(variance / expected, 1.0, 1e-6);
      }
    }
  }
}

// White FM over ten decades with a point thousands of dB down: at the
// top (the curve falling into nothing) and in the middle (a dip a part in
// 1e7 wide, whose foot on the rising side lies below the doubles; once
// refused as Sy beyond the range of the doubles).  Neither takes away
// more than a part in 1e6, so h0 / (2 tau) holds as it does without them.
TEST(AllanVariance, CurveThroughThousandsOfDbMatchesTheClosedForm) {
  const double h0 = 3e-22;
  const std::vector<CurvePoint> white = curve_of(only(0, h0));
  std::vector<CurvePoint> fall = white;
  fall.push_back({1.05e6, white.back().level_dbc_hz - 1e5});
  std::vector<CurvePoint> dip;
  for (const CurvePoint& p : white) {
    dip.push_back(p);
    if (p.offset_hz == white[50].offset_hz) {
      dip.push_back({p.offset_hz * (1 + 1e-7), -20000.0});
      dip.push_back({p.offset_hz * (1 + 2e-7), level_at(white, p.offset_hz * (1 + 2e-7))});
    }
  }
  for (const auto& [name, curve] : {std::pair{"fall", fall}, std::pair{"dip", dip}}) {
    SyCurve sy;
    std::string error;
    ASSERT_TRUE(make_sy_curve(curve, CARRIER, NaN, sy, error)) << name << ": " << error;
    for (const double tau : tau_grid(1e-2, 1e2, 3)) {
      SCOPED_TRACE(std::string(name) + " tau " + std::to_string(tau));
      const double variance = allan_variance(sy, tau, Deviation::allan);
      EXPECT_NEAR(variance / (h0 / (2 * tau)), 1.0, 1e-4);
      EXPECT_NEAR(allan_variance(sy, tau, Deviation::modified) / variance, 0.5, 1e-3);
      EXPECT_NEAR(variance / allan_variance(sy_curve(white), tau, Deviation::allan), 1.0, 1e-6);
    }
    EXPECT_TRUE(std::isfinite(below_range_variance(sy, 1.0, Deviation::allan)));
  }
}

TEST(AllanVariance, TablesOfOneKindServeThatKind) {
  const std::vector<CurvePoint> curve = curve_of(only(0, 1e-22), 1e-2, 1e4);
  const SyCurve both = sy_curve(curve);
  for (const Deviation kind : {Deviation::allan, Deviation::modified}) {
    const Deviation other = kind == Deviation::allan ? Deviation::modified : Deviation::allan;
    SyCurve one;
    std::string error;
    ASSERT_TRUE(make_sy_curve(curve, CARRIER, NaN, one, error, {kind})) << error;
    EXPECT_EQ(allan_variance(one, 0.01, kind), allan_variance(both, 0.01, kind));
    EXPECT_TRUE(std::isnan(allan_variance(one, 0.01, other)));
  }
}

TEST(AllanVariance, Errors) {
  SyCurve sy;
  std::string error;
  const std::vector<CurvePoint> curve{{1.0, -60.0}, {100.0, -100.0}};
  EXPECT_FALSE(make_sy_curve(curve, NaN, NaN, sy, error));
  EXPECT_NE(error.find("carrier"), std::string::npos) << error;
  EXPECT_FALSE(make_sy_curve(curve, CARRIER, 1.0, sy, error));
  EXPECT_NE(error.find("fh"), std::string::npos) << error;
  EXPECT_FALSE(make_sy_curve({{1.0, -60.0}}, CARRIER, NaN, sy, error));
  EXPECT_EQ(error, curve_problem({{1.0, -60.0}}));
  EXPECT_FALSE(make_sy_curve({{10.0, -60.0}, {1.0, -70.0}}, CARRIER, NaN, sy, error));

  // Levels whose Sy, or whose slope, no double holds.
  EXPECT_FALSE(make_sy_curve({{1.0, 1e308}, {10.0, -1e308}}, CARRIER, NaN, sy, error));
  EXPECT_EQ(error, "Sy between points 1 and 2 of the curve lies beyond the range of the doubles");
  EXPECT_FALSE(make_sy_curve({{1.0, -100.0}, {10.0, 4000.0}}, CARRIER, NaN, sy, error));

  ASSERT_TRUE(make_sy_curve(curve, CARRIER, NaN, sy, error));
  for (const double tau : {0.0, -1.0, NaN}) {
    EXPECT_TRUE(std::isnan(allan_variance(sy, tau, Deviation::allan)));
  }
}

// ---- Below the measured range ------------------------------------------

TEST(BelowRange, ExtensionEqualsTheMissingOffsets) {
  // White FM from 1e-4 Hz against the same noise from 1e-8 Hz: the
  // extension of the first is what the second has below 1e-4 Hz.
  const SyCurve short_curve = sy_curve(curve_of(only(0, 1e-22), 1e-4, 1e6));
  const SyCurve long_curve = sy_curve(curve_of(only(0, 1e-22), 1e-8, 1e6));
  for (const Deviation kind : {Deviation::allan, Deviation::modified}) {
    for (const double tau : {10.0, 1e3, 1e4, 1e5}) {
      SCOPED_TRACE(tau);
      const double missing =
          allan_variance(long_curve, tau, kind) - allan_variance(short_curve, tau, kind);
      EXPECT_NEAR(below_range_variance(short_curve, tau, kind) / missing, 1.0, 1e-6);
    }
  }
  // For pi tau f0 << 1 the white FM extension is 2 h0 (pi tau)^2 f0^3 / 3.
  const double tau = 1.0;
  EXPECT_NEAR(below_range_variance(short_curve, tau, Deviation::allan) /
                  (2 * 1e-22 * PI * PI * tau * tau * 1e-12 / 3),
              1.0, 1e-6);
}

TEST(BelowRange, SteepestSlopesDoNotConverge) {
  // Sy falling as f^-3 at the lowest offsets: L at -50 dB/decade.
  const SyCurve sy = sy_curve({{1.0, -60.0}, {10.0, -110.0}, {100.0, -130.0}});
  EXPECT_TRUE(std::isinf(below_range_variance(sy, 1e-3, Deviation::allan)));
  EXPECT_TRUE(std::isinf(below_range_change(sy, 1e-3, Deviation::allan)));
  EXPECT_TRUE(default_taus(sy, Deviation::allan, 10).empty());
}

TEST(BelowRange, DefaultTausEndBeforeOnePercent) {
  const SyCurve sy = sy_curve(curve_of(only(0, 1e-22)));
  for (const Deviation kind : {Deviation::allan, Deviation::modified}) {
    const std::vector<double> taus = default_taus(sy, kind, 10);
    ASSERT_FALSE(taus.empty());
    EXPECT_EQ(taus.front(), 1e-6);  // 1 / fh
    const double next = std::pow(10.0, std::log10(taus.back()) + 0.1);
    EXPECT_LE(below_range_change(sy, taus.back(), kind), BELOW_RANGE_LIMIT);
    EXPECT_GT(below_range_change(sy, next, kind), BELOW_RANGE_LIMIT);
    // sigma_y grows by (2/3) (pi tau f0)^3 / 2 here: 1 % near tau = 1.1e3 s.
    EXPECT_GT(taus.back(), 5e2);
    EXPECT_LT(taus.back(), 5e3);
    EXPECT_EQ(taus.size(), static_cast<std::size_t>(std::lround(10 * std::log10(taus.back() / 1e-6))) + 1);
  }
}

TEST(TauGrid, PerDecadeWithExactDecades) {
  const std::vector<double> taus = tau_grid(0.1, 10.0, 4);
  ASSERT_EQ(taus.size(), 9u);
  EXPECT_EQ(taus[0], 0.1);
  EXPECT_EQ(taus[4], 1.0);
  EXPECT_EQ(taus[8], 10.0);
  EXPECT_NEAR(taus[1], std::pow(10.0, -0.75), 1e-16);
  EXPECT_EQ(tau_grid(0.11, 0.12, 10).size(), 0u);
  EXPECT_EQ(tau_grid(1e-3, 1e3, 1).size(), 7u);
  EXPECT_TRUE(tau_grid(1.0, 10.0, 0).empty());
  EXPECT_TRUE(tau_grid(10.0, 1.0, 10).empty());
  EXPECT_TRUE(tau_grid(0.0, 1.0, 10).empty());
}

// ---- Noise types ----------------------------------------------------------

TEST(NoiseTypes, FitRecoversTheCoefficients) {
  // Each type dominant over about two decades: crossovers at 1e-2, 1, 1e2
  // and 1e4 Hz.
  Noise noise{{1e-24, 0, 0, 0, 0}};
  noise.h[1] = noise.h[0] * 1e2;
  noise.h[2] = noise.h[1] * 1.0;
  noise.h[3] = noise.h[2] * 1e-2;
  noise.h[4] = noise.h[3] * 1e-4;
  PowerLawFit fit{};
  std::string error;
  ASSERT_TRUE(fit_power_law(curve_of(noise, 1e-4, 1e6, 20), CARRIER, fit, error)) << error;
  for (int j = 0; j < 5; ++j) {
    SCOPED_TRACE(j - 2);
    EXPECT_NEAR(fit.h[j] / noise.h[j], 1.0, 0.01);
  }
  EXPECT_LT(fit.rms_db, 0.05);
  EXPECT_EQ(fit.samples, 201);
}

TEST(NoiseTypes, FitLeavesAbsentTypesAtZero) {
  Noise noise{{0, 3e-24, 0, 0, 5e-30}};
  PowerLawFit fit{};
  std::string error;
  ASSERT_TRUE(fit_power_law(curve_of(noise), CARRIER, fit, error)) << error;
  EXPECT_NEAR(fit.h[1] / noise.h[1], 1.0, 0.01);
  EXPECT_NEAR(fit.h[4] / noise.h[4], 1.0, 0.01);
  for (const int j : {0, 2, 3}) {
    // Nowhere more than a percent of the curve.
    EXPECT_GE(fit.h[j], 0.0);
    for (const double f : {1e-4, 1.0, 1e3, 1e6}) {
      EXPECT_LT(fit.h[j] * std::pow(f, j - 2), 0.01 * sy_of(noise, f));
    }
  }
  EXPECT_FALSE(fit_power_law(curve_of(noise), NaN, fit, error));
  EXPECT_NE(error.find("carrier"), std::string::npos);
}

// Over 600 decades last / first is beyond a double, and so are f^-2 / Sy
// and f^2 / Sy at the ends: no fit, rather than a fit of NaN.
TEST(NoiseTypes, NoFitOfACurveBeyondTheDoubles) {
  const std::vector<CurvePoint> curve = {{1e-300, -100}, {1e300, -130}};
  PowerLawFit fit{};
  std::string error;
  EXPECT_FALSE(fit_power_law(curve, CARRIER, fit, error));
  EXPECT_NE(error.find("beyond a double"), std::string::npos) << error;
}

TEST(NoiseTypes, PerDecadeSlopesAndTypes) {
  // -40, -30, -20, -10, 0 and +20 dB/decade, then 0.04 of a decade.
  const std::vector<CurvePoint> curve{{1.0, 0.0},       {3.0, -19.08485}, {10.0, -40.0},
                                      {100.0, -70.0},   {1e3, -90.0},    {1e4, -100.0},
                                      {5e4, -100.0},    {1e5, -100.0},   {1e6, -80.0},
                                      {1.1e6, -79.0}};
  const std::vector<DecadeNoise> decades = noise_types_per_decade(curve);
  struct Expected {
    double lo, slope;
    NoiseType type;
  };
  const Expected expected[] = {
      {1.0, -40.0, NoiseType::random_walk_fm}, {10.0, -30.0, NoiseType::flicker_fm},
      {100.0, -20.0, NoiseType::white_fm},     {1e3, -10.0, NoiseType::flicker_pm},
      {1e4, 0.0, NoiseType::white_pm},         {1e5, 20.0, NoiseType::other},
  };
  ASSERT_EQ(decades.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(decades[i].lo_hz, expected[i].lo);
    EXPECT_NEAR(decades[i].hi_hz, expected[i].lo * 10, 1e-9 * expected[i].lo);
    EXPECT_NEAR(decades[i].slope_db_per_decade, expected[i].slope, 0.05);
    EXPECT_EQ(decades[i].type, expected[i].type);
  }
  EXPECT_TRUE(noise_types_per_decade({{1.0, 0.0}}).empty());
}

// ---- Random, periodic and cumulative jitter -------------------------------

Measurement sample() {
  Measurement m;
  std::string error;
  EXPECT_TRUE(read_measurement(PNKIT_SAMPLE_RES, m, error)) << error;
  return m;
}

TEST(RandomPeriodicJitter, AddUpInPowerOnTheSample) {
  const Measurement m = sample();
  const std::vector<CurvePoint> curve = join_stages(m);
  ASSERT_FALSE(m.spurs.empty());
  for (const Band band : {Band{12e3, 20e6}, Band{0.1, 39.92e6}, Band{1e3, 1e4}}) {
    SCOPED_TRACE(band.lo_hz);
    RandomPeriodicJitter j;
    std::string error;
    ASSERT_TRUE(random_periodic_jitter(curve, m.spurs, band, m.carrier_hz, j, error)) << error;
    BandFigures omit;
    BandFigures add;
    ASSERT_TRUE(integrate_band(curve, m.spurs, band, SpurMode::omit, m.carrier_hz, omit, error));
    ASSERT_TRUE(integrate_band(curve, m.spurs, band, SpurMode::add, m.carrier_hz, add, error));
    EXPECT_EQ(j.random_rad, omit.rms_phase_rad);
    EXPECT_EQ(j.total_rad, add.rms_phase_rad);
    EXPECT_GT(j.periodic_rad, 0.0);
    EXPECT_NEAR(j.random_rad * j.random_rad + j.periodic_rad * j.periodic_rad,
                j.total_rad * j.total_rad, 1e-13 * j.total_rad * j.total_rad);
    EXPECT_EQ(static_cast<int>(j.spurs.size()), add.spurs_added);
    double spur_sum = 0.0;
    for (const SpurShare& s : j.spurs) {
      EXPECT_NEAR(s.phase_rad2, 2 * std::pow(10.0, m.spurs[s.index].dbc / 10), 1e-14 * s.phase_rad2);
      spur_sum += s.phase_rad2;
    }
    EXPECT_NEAR(spur_sum, j.periodic_rad * j.periodic_rad, 1e-13 * spur_sum);
    EXPECT_EQ(j.total_s, add.rms_jitter_s);
    EXPECT_NEAR(j.random_s, j.random_rad / (2 * PI * m.carrier_hz), 1e-15 * j.random_s);
  }
}

TEST(RandomPeriodicJitter, SpurOnTheBandEdgesAndWithoutCarrier) {
  const std::vector<CurvePoint> curve{{1.0, -100.0}, {1e4, -100.0}};
  std::vector<SpurRecord> spurs(5);
  spurs[0].offset_hz = 10.0;  spurs[0].dbc = -60.0;   // the lower edge: in
  spurs[1].offset_hz = 100.0; spurs[1].dbc = -50.0;   // the upper edge: out
  spurs[2].offset_hz = 500.0; spurs[2].dbc = -40.0;   // outside
  spurs[3].offset_hz = 50.0;  spurs[3].dbc = NaN;     // no level
  spurs[4].offset_hz = 1e4;   spurs[4].dbc = -70.0;   // the last offset
  RandomPeriodicJitter j;
  std::string error;
  ASSERT_TRUE(random_periodic_jitter(curve, spurs, Band{10.0, 100.0}, NaN, j, error));
  ASSERT_EQ(j.spurs.size(), 1u);
  EXPECT_EQ(j.spurs[0].index, 0u);
  EXPECT_NEAR(j.periodic_rad, std::sqrt(2e-6), 1e-15);
  EXPECT_NEAR(j.random_rad, std::sqrt(2e-10 * 90), 1e-15);
  EXPECT_TRUE(std::isnan(j.total_s));
  // A band up to the curve's last offset holds a spur there.
  ASSERT_TRUE(random_periodic_jitter(curve, spurs, Band{100.0, 1e5}, NaN, j, error));
  ASSERT_EQ(j.spurs.size(), 3u);
  EXPECT_EQ(j.spurs[2].index, 4u);
  EXPECT_TRUE(j.clipped);
  EXPECT_FALSE(random_periodic_jitter(curve, spurs, Band{2e4, 3e4}, NaN, j, error));
  EXPECT_NE(error.find("outside"), std::string::npos) << error;
}

TEST(CumulativeJitter, FlatCurveByHand) {
  // L = -100 dBc/Hz: from f to 1 kHz the phase is sqrt(2e-10 (1000 - f));
  // the spur at 100 Hz adds 2e-6 rad^2 at and below its offset.
  std::vector<CurvePoint> curve;
  for (int k = 0; k <= 40; ++k) curve.push_back({std::pow(10.0, k / 10.0), -100.0});
  std::vector<SpurRecord> spurs(1);
  spurs[0].offset_hz = 100.0;
  spurs[0].dbc = -60.0;
  for (const SpurMode mode : {SpurMode::omit, SpurMode::add}) {
    std::vector<CumulativePoint> points;
    std::string error;
    ASSERT_TRUE(cumulative_jitter(curve, spurs, Band{9.0, 1000.0}, mode, 1e9, points, error));
    ASSERT_EQ(points.size(), 20u);  // 10 Hz to 794 Hz
    for (const CumulativePoint& p : points) {
      SCOPED_TRACE(p.offset_hz);
      double power = 2e-10 * (1000.0 - p.offset_hz);
      if (mode == SpurMode::add && p.offset_hz <= 100.0) power += 2e-6;
      EXPECT_NEAR(p.phase_rad, std::sqrt(power), 1e-12 * std::sqrt(power));
      EXPECT_NEAR(p.jitter_s, p.phase_rad / (2 * PI * 1e9), 1e-15 * p.jitter_s);
    }
  }
}

TEST(CumulativeJitter, SampleAgainstTheBandIntegral) {
  const Measurement m = sample();
  const std::vector<CurvePoint> curve = join_stages(m);
  std::vector<CumulativePoint> points;
  std::string error;
  ASSERT_TRUE(cumulative_jitter(curve, m.spurs, Band{12e3, 20e6}, SpurMode::add, m.carrier_hz,
                                points, error)) << error;
  ASSERT_GT(points.size(), 100u);
  for (std::size_t i = 0; i < points.size(); i += 37) {
    SCOPED_TRACE(points[i].offset_hz);
    BandFigures figures;
    ASSERT_TRUE(integrate_band(curve, m.spurs, Band{points[i].offset_hz, 20e6}, SpurMode::add,
                               m.carrier_hz, figures, error));
    EXPECT_NEAR(points[i].phase_rad / figures.rms_phase_rad, 1.0, 1e-12);
    EXPECT_NEAR(points[i].jitter_s / figures.rms_jitter_s, 1.0, 1e-12);
  }
  for (std::size_t i = 1; i < points.size(); ++i) {
    EXPECT_LT(points[i - 1].offset_hz, points[i].offset_hz);
    EXPECT_GE(points[i - 1].phase_rad, points[i].phase_rad);
  }
  EXPECT_GE(points.front().offset_hz, 12e3);
  EXPECT_LT(points.back().offset_hz, 20e6);
  EXPECT_FALSE(cumulative_jitter(curve, m.spurs, Band{50e6, 60e6}, SpurMode::add, m.carrier_hz,
                                 points, error));
}

}  // namespace
}  // namespace pnkit
