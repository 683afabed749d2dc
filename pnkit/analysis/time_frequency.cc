// The spectral densities, Allan variance, noise types and random, periodic
// and cumulative jitter of a phase-noise curve.
#include "pnkit/analysis/time_frequency.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/file_system.h"
#include "pnkit/analysis/power_ratio.h"
#include "pnkit/writers/figure_format.h"

namespace pnkit {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double LN10_OVER_10 = 0.23025850929940456840;  // ln(10) / 10
constexpr double TEN_LOG10_2 = 3.0102999566398119521;    // 10 log10(2)
constexpr double LN2 = 0.69314718055994530942;
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

bool positive_finite(double value) { return std::isfinite(value) && value > 0.0; }

// The most threads the deviations of one curve are worked out on.
constexpr unsigned MOST_THREADS = 8;

// `work(i)` for every i below n, on up to MOST_THREADS threads (the
// calling one among them) as the processor has them, each i once.  Each
// tau's deviation is worked out alone, by the same steps whatever thread
// takes it: the figures do not depend on the threads.  Where a thread
// cannot be started the ones running do its share.
template <typename Work>
void for_each_index(std::size_t n, const Work& work) {
  const std::size_t wanted = std::min<std::size_t>(n, std::min(processor_count(), MOST_THREADS));
  if (wanted <= 1) {
    for (std::size_t i = 0; i < n; ++i) work(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  const auto run = [&] {
    for (std::size_t i = next++; i < n; i = next++) work(i);
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < wanted; ++t) {
    try {
      threads.emplace_back(run);
    } catch (const std::system_error&) {
      break;
    }
  }
  run();
  for (std::thread& thread : threads) thread.join();
}

// `work(from, to)` over [0, n) in contiguous ranges, one for each thread
// for_each_index runs; a curve too short to be worth the threads in one
// range on the calling thread.
template <typename Work>
void for_each_range(std::size_t n, const Work& work) {
  constexpr std::size_t LEAST_A_RANGE = 2048;
  const std::size_t ranges =
      std::max<std::size_t>(1, std::min<std::size_t>(n / LEAST_A_RANGE,
                                                     std::min(processor_count(), MOST_THREADS)));
  if (ranges <= 1) {
    work(0, n);
    return;
  }
  for_each_index(ranges, [&](std::size_t r) { work(n * r / ranges, n * (r + 1) / ranges); });
}

// ---- The kernels -------------------------------------------------------
//
// K(x) = sin^(p+2)(x) / x^p, p = 2 (Allan) or 4 (modified Allan), with
// sin^(p+2)(x) = mean + sum of amplitude[j] cos(wave[j] x).  Its power
// series in x is sum over m >= lead of series[m] x^(2m) / x^p, lead =
// (p + 2) / 2, from the cosines' series (the lower powers cancel).

constexpr int SERIES_TERMS = 26;

struct Kernel {
  int p;
  int lead;
  double mean;
  int waves;
  double amplitude[3];
  double wave[3];
  double inverse_wave[3];
  double amplitude_over_wave[3];
  double series[SERIES_TERMS];
  // The terms from lead on whose coefficients are above 1e-17 of the
  // first: all that x <= 1 ever needs.
  int series_terms;
};

Kernel make_kernel(int p, double mean, std::array<double, 3> amplitude, int waves) {
  Kernel k{};
  k.p = p;
  k.lead = (p + 2) / 2;
  k.mean = mean;
  k.waves = waves;
  for (int j = 0; j < waves; ++j) {
    k.amplitude[j] = amplitude[j];
    k.wave[j] = 2.0 * (j + 1);
    k.inverse_wave[j] = 1.0 / k.wave[j];
    k.amplitude_over_wave[j] = amplitude[j] / k.wave[j];
  }
  double factorial = 1.0;  // (2m)!
  for (int m = 0; m < SERIES_TERMS; ++m) {
    if (m > 0) factorial *= (2.0 * m - 1.0) * (2.0 * m);
    double sum = 0.0;
    for (int j = 0; j < waves; ++j) sum += amplitude[j] * std::pow(k.wave[j], 2.0 * m);
    k.series[m] = m < k.lead ? 0.0 : ((m % 2 == 0) ? sum : -sum) / factorial;
  }
  k.series_terms = 0;
  while (k.lead + k.series_terms < SERIES_TERMS &&
         std::fabs(k.series[k.lead + k.series_terms]) >= 1e-17 * std::fabs(k.series[k.lead])) {
    ++k.series_terms;
  }
  return k;
}

// sin^4 x = 3/8 - cos(2x)/2 + cos(4x)/8;
// sin^6 x = (10 - 15 cos(2x) + 6 cos(4x) - cos(6x)) / 32.
const Kernel& kernel(Deviation kind) {
  static const Kernel allan = make_kernel(2, 3.0 / 8, {-1.0 / 2, 1.0 / 8, 0.0}, 2);
  static const Kernel modified =
      make_kernel(4, 10.0 / 32, {-15.0 / 32, 6.0 / 32, -1.0 / 32}, 3);
  return kind == Deviation::allan ? allan : modified;
}

double kernel_value(const Kernel& k, double x) {
  const double s = std::sin(x);
  const double s2 = s * s;
  const double x2 = x * x;
  return k.p == 2 ? s2 * s2 / x2 : s2 * s2 * s2 / (x2 * x2);
}

// x^n for a whole n, by multiplications (the kernels' powers are small).
double whole_power(double x, int n) {
  double result = 1.0;
  double base = n < 0 ? 1.0 / x : x;
  for (unsigned m = static_cast<unsigned>(n < 0 ? -n : n); m != 0; m >>= 1) {
    if (m & 1u) result *= base;
    base *= base;
  }
  return result;
}

// (1 - r^q) / q for 0 <= r < 1 given ln r (-inf for r = 0, which needs
// q > 0): the integral of x^(q-1) from r to 1, without cancellation near
// q = 0 (where it is -ln r).
double unit_power_integral(double q, double log_r) {
  if (log_r == -INF) return 1.0 / q;
  const double t = q * log_r;
  if (std::fabs(t) < 1e-5) return -log_r * (1.0 + t * (0.5 + t / 6.0));
  return -std::expm1(t) / q;
}

// ln of unit_power_integral, where that or r^q lies beyond a double: for
// r^q above 1 (q < 0, a power falling faster than the integral's 1/x) as
// q ln r + ln((1 - r^-q) / -q).
double log_unit_power_integral(double q, double log_r) {
  if (log_r == -INF) return -std::log(q);
  const double t = q * log_r;
  if (t <= 0.0) return std::log(unit_power_integral(q, log_r));
  return t + std::log(-std::expm1(-t) / -q);
}

// The smallest positive normal double: a power law's factors below it are
// taken by their logarithms.
constexpr double SMALLEST_NORMAL = std::numeric_limits<double>::min();

// The integral of exp(log_scale) (x / ref)^b x^(e - 1) dx from lo to hi
// (0 <= lo < hi).  Where the factors of the product over- or underflow (a
// power law falling by thousands of dB in an interval: (hi / ref)^b below
// the doubles, (1 - r^q) / q above them) the product is taken by its
// logarithm, so that it is the integral's value, 0 only where that value
// lies below the doubles.
double power_integral(double lo, double hi, double ref, double b, int e, double log_scale = 0.0) {
  const double log_r = lo == 0.0 ? -INF : std::log(lo / hi);
  const double log_top = log_scale + b * std::log(hi / ref);
  const double direct =
      std::exp(log_top) * whole_power(hi, e) * unit_power_integral(b + e, log_r);
  if (std::isfinite(direct) && direct >= SMALLEST_NORMAL) return direct;
  return std::exp(log_top + e * std::log(hi) + log_unit_power_integral(b + e, log_r));
}

// The three ways of the integral of (x / ref)^b K(x) dx from lo to hi.

// x <= 1: term by term of the series, until a term's bound is below 1e-17
// of the first.
double series_part(const Kernel& k, double lo, double hi, double ref, double b,
                   double log_scale) {
  const double log_r = lo == 0.0 ? -INF : std::log(lo / hi);
  const double log_top = log_scale + b * std::log(hi / ref);
  const double scale = std::exp(log_top);
  const double hi2 = hi * hi;
  double power = whole_power(hi, 2 * k.lead - k.p + 1);  // hi^(2m - p + 1)
  double bound = 1.0;                                 // hi^(2 (m - lead))
  const double first = std::fabs(k.series[k.lead]);
  double sum = 0.0;
  for (int m = k.lead; m < SERIES_TERMS; ++m) {
    const double c = k.series[m];
    if (std::fabs(c) * bound < 1e-17 * first) break;
    sum += c * power * unit_power_integral(b + 2 * m - k.p + 1, log_r);
    power *= hi2;
    bound *= hi2;
  }
  const double direct = scale * sum;
  if (std::isfinite(direct) && std::fabs(direct) >= SMALLEST_NORMAL) return direct;
  // The same terms by their logarithms (each term's power law and its
  // integral's factor beyond a double, their product within).
  sum = 0.0;
  bound = 1.0;
  const double log_hi2 = 2.0 * std::log(hi);
  double log_power = (2 * k.lead - k.p + 1) * std::log(hi);
  for (int m = k.lead; m < SERIES_TERMS; ++m) {
    const double c = k.series[m];
    if (std::fabs(c) * bound < 1e-17 * first) break;
    sum += c * std::exp(log_top + log_power + log_unit_power_integral(b + 2 * m - k.p + 1, log_r));
    log_power += log_hi2;
    bound *= hi2;
  }
  return sum;
}

// Gauss-Legendre on pieces at most half a radian long and at most
// 1 / (|b| + p + 1) long in ln x, so that both the kernel's cosines (at
// most 6x) and the power law are smooth on each: 10 points where a piece
// takes up its whole length, 6 or 4 on the short pieces of dense curves
// (with e the larger of half the cosines' phase over the piece and half
// the power law's change in ln, the rule's error goes as e^(2n) / (2n)!,
// below 1e-15 in each case).
struct GaussRule {
  int half_count;
  double node[5];
  double weight[5];
};

constexpr GaussRule GAUSS_4{2, {0.3399810435848563, 0.8611363115940526}, {0.6521451548625461, 0.3478548451374538}};
constexpr GaussRule GAUSS_6{3,
                            {0.2386191860831969, 0.6612093864662645, 0.9324695142031521},
                            {0.4679139345726910, 0.3607615730481386, 0.1713244923791704}};
constexpr GaussRule GAUSS_10{5,
                             {0.1488743389816312, 0.4333953941292472, 0.6794095682990244,
                              0.8650633666889845, 0.9739065285171717},
                             {0.2955242247147529, 0.2692667193099963, 0.2190863625159820,
                              0.1494513491505806, 0.0666713443086881}};

double quadrature_part(const Kernel& k, double lo, double hi, double ref, double b,
                       double log_scale) {
  const double power_rate = std::fabs(b) + k.p + 1.0;
  const double ln_step = std::exp(1.0 / power_rate);
  const double top_wave = 2.0 * k.waves;
  const auto rule_sum = [&](double u, double v) {
    const double middle = 0.5 * (u + v);
    const double half = 0.5 * (v - u);
    const double e = std::max(top_wave * half, 0.5 * power_rate * std::log(v / u));
    const GaussRule& rule = e <= 0.05 ? GAUSS_4 : e <= 0.25 ? GAUSS_6 : GAUSS_10;
    double piece = 0.0;
    for (int j = 0; j < rule.half_count; ++j) {
      for (const double x : {middle - half * rule.node[j], middle + half * rule.node[j]}) {
        piece += rule.weight[j] * std::exp(log_scale + b * std::log(x / ref)) * kernel_value(k, x);
      }
    }
    return half * piece;
  };
  // K <= 1 here, so beyond a point x the power law's integral bounds what
  // is left: x (x / ref)^b / |b + 1|.  A power law falling faster than 1/x
  // is taken from lo up, one rising by more than e^40 over the interval
  // (a climb of some 170 dB or more, out of a dip) from hi down, each
  // ending once that bound is below 1e-20 of the sum: curves that fall or
  // rise by 1e10 dB in an interval (|b| of 1e8 and more) end after a few
  // pieces rather than after 2|b| radians of them.
  const auto rest_is_negligible = [&](double x, double sum) {
    return x * std::exp(log_scale + b * std::log(x / ref)) / std::fabs(b + 1.0) <=
           1e-20 * std::fabs(sum);
  };
  double sum = 0.0;
  if (b > 2.0 && b * std::log(hi / lo) > 40.0) {
    double v = hi;
    while (v > lo) {
      double u = std::max(lo, std::max(v - 0.5, v / ln_step));
      if (!(u < v)) u = lo;  // a power so steep that its step is below a double's
      sum += rule_sum(u, v);
      v = u;
      if (!std::isfinite(sum) || rest_is_negligible(v, sum)) break;
    }
    return sum;
  }
  double u = lo;
  while (u < hi) {
    double v = std::min(hi, std::min(u + 0.5, u * ln_step));
    if (!(v > u)) v = hi;  // a power so steep that its step is below a double's
    sum += rule_sum(u, v);
    u = v;
    if (!std::isfinite(sum)) break;
    if (b < -2.0 && rest_is_negligible(u, sum)) break;
  }
  return sum;
}

// Where the asymptotic series of the cosines' integrals converges: from
// x = |b - p| + 30 the ratio of its terms, |g - n + 1| / (w x) with
// g = b - p, stays below 1 for the first |g| + 60 terms, and over the
// first 60 its mean is at most (|g| + 30) / (2 |g| + 60) = 1/2 (the
// slowest cosine being cos 2x), so that their product, below 2^-60, is
// under 1e-18 within the 100 terms summed.
double asymptotic_start(const Kernel& k, double b) { return std::fabs(b - k.p) + 30.0; }

// The antiderivative of x^g cos(w x) over x^g, g = b - p, given
// sin(w x) and cos(w x): Re[e^(iwx) / (iw) sum_n t_n], t_0 = 1,
// t_n = i (g - n + 1) / (w x) t_(n-1), summed until a term is below
// 1e-17: where the closed form is used the first term is below a quarter
// and the sum near 1.
double oscillation(double x, double g, double w, double sin_wx, double cos_wx) {
  // t_n = i^n e_n with e_n real: the odd ones make the imaginary part, the
  // even ones the real part, with the signs of i^n folded into e_n, whose
  // ratio to the one before is then (g - n + 1) u, negated for even n.
  const double u = 1.0 / (w * x);
  double e = 1.0;
  double re = 1.0;
  double im = 0.0;
  for (int n = 1; n < 100; n += 2) {
    e *= (g - n + 1) * u;
    im += e;
    e *= -(g - n) * u;
    re += e;
    if (std::fabs(e) < 1e-17) break;
  }
  return (sin_wx * re + cos_wx * im) / w;
}

// sin and cos of 2x, 4x and 6x from one sincos.
struct Phases {
  double sin_wx[3];
  double cos_wx[3];
};

Phases phases_at(double x) {
  Phases p;
  const double s2 = std::sin(2.0 * x);
  const double c2 = std::cos(2.0 * x);
  const double s4 = 2.0 * s2 * c2;
  const double c4 = (c2 - s2) * (c2 + s2);
  p.sin_wx[0] = s2;
  p.cos_wx[0] = c2;
  p.sin_wx[1] = s4;
  p.cos_wx[1] = c4;
  p.sin_wx[2] = s4 * c2 + c4 * s2;
  p.cos_wx[2] = c4 * c2 - s4 * s2;
  return p;
}

// The phases of the run's points, cheaply: 2x = 2 pi tau f taken in turns,
// tau f as an exact sum of two doubles (Dekker's product), its whole turns
// dropped, and the sine and cosine of what is left by their Taylor series
// on an eighth of a turn.  Accurate to a few units of 1e-16 in the phase
// however large tau f is (pi tau f itself, rounded, would be off by
// 1e-16 of itself), without the library's long argument reduction.

// x rounded to a whole number, for |x| < 2^51: the sum lies in
// [2^52, 2^53), whose doubles are the whole numbers (no branch on the sign,
// which the phases of the run would keep mispredicting).
double nearest_whole(double x) {
  constexpr double SHIFT = 6755399441055744.0;  // 1.5 * 2^52
  return (x + SHIFT) - SHIFT;
}

// t less its nearest whole number: in [-1/2, 1/2] (0 where t is not
// finite).
double fraction_of_turn(double t) {
  if (!(std::fabs(t) < 2251799813685248.0)) return std::isfinite(t) ? std::remainder(t, 1.0) : 0.0;
  return t - nearest_whole(t);
}

// sin and cos of 2 pi t for |t| <= 1/8.
void sincos_eighth_turn(double t, double& sin_a, double& cos_a) {
  constexpr double TWO_PI = 6.283185307179586477;
  const double a = TWO_PI * t;
  const double a2 = a * a;
  // 1/n! for the odd and the even n up to 19.
  double sn = 8.22063524662433e-18;
  sn = sn * a2 - 2.8114572543455206e-15;
  sn = sn * a2 + 7.647163731819816e-13;
  sn = sn * a2 - 1.6059043836821613e-10;
  sn = sn * a2 + 2.505210838544172e-08;
  sn = sn * a2 - 2.7557319223985893e-06;
  sn = sn * a2 + 0.0001984126984126984;
  sn = sn * a2 - 0.008333333333333333;
  sn = sn * a2 + 0.16666666666666666;
  sin_a = a - a * a2 * sn;
  double cn = 1.5619206968586225e-16;
  cn = cn * a2 - 4.779477332387385e-14;
  cn = cn * a2 + 1.1470745597729725e-11;
  cn = cn * a2 - 2.08767569878681e-09;
  cn = cn * a2 + 2.755731922398589e-07;
  cn = cn * a2 - 2.48015873015873e-05;
  cn = cn * a2 + 0.001388888888888889;
  cn = cn * a2 - 0.041666666666666664;
  cn = cn * a2 + 0.5;
  cos_a = 1.0 - a2 * cn;
}

// a = hi + lo exactly, each half of a's bits (|a| well below 2^996).
void split_double(double a, double& hi, double& lo) {
  const double t = 134217729.0 * a;  // 2^27 + 1
  hi = t - (t - a);
  lo = a - hi;
}

// sin and cos of 2 pi i / 256 for i = -128 ... 128, from
// sincos_eighth_turn: the same bits on every platform.
struct TurnTable {
  double sin_a[257];
  double cos_a[257];
};

const TurnTable& turn_table() {
  static const TurnTable table = [] {
    TurnTable t{};
    for (int i = -128; i <= 128; ++i) {
      // The nearest quarter turn, and the rest within an eighth of one.
      const int quarter = static_cast<int>(nearest_whole(i / 64.0));
      double s, c;
      sincos_eighth_turn((i - 64 * quarter) / 256.0, s, c);
      double sin_a = s, cos_a = c;
      switch (quarter & 3) {
        case 1: sin_a = c; cos_a = -s; break;
        case 2: sin_a = -s; cos_a = -c; break;
        case 3: sin_a = -c; cos_a = s; break;
        default: break;
      }
      t.sin_a[i + 128] = sin_a;
      t.cos_a[i + 128] = cos_a;
    }
    return t;
  }();
  return table;
}

// The phases and the kernel at a point are a few dozen operations that
// the loops over the points call once a point: inlined there, the calls'
// overhead goes and the compiler interleaves neighbouring points' work.
#define ALWAYS_INLINE __attribute__((always_inline)) inline

// sin and cos of 2 pi t for |t| <= 1/2.
ALWAYS_INLINE void sincos_turn(double turns, double& sin_a, double& cos_a) {
  const double step = nearest_whole(256.0 * turns);
  constexpr double TWO_PI = 6.283185307179586477;
  const double a = TWO_PI * (turns - step / 256.0);
  const double a2 = a * a;
  const double sin_rest = a - a * a2 * (0.16666666666666666 - a2 * (0.008333333333333333 - a2 * 0.0001984126984126984));
  const double cos_rest = 1.0 - a2 * (0.5 - a2 * (0.041666666666666664 - a2 * (0.001388888888888889 - a2 * 2.48015873015873e-05)));
  const TurnTable& table = turn_table();
  const int i = static_cast<int>(step) + 128;
  const double s0 = table.sin_a[i];
  const double c0 = table.cos_a[i];
  sin_a = s0 * cos_rest + c0 * sin_rest;
  cos_a = c0 * cos_rest - s0 * sin_rest;
}

// sin 2 pi t alone, for |t| <= 1/2 (inlined, the cosine's work goes).
ALWAYS_INLINE double sin_turn(double turns) {
  double sin_a, cos_a;
  sincos_turn(turns, sin_a, cos_a);
  return sin_a;
}

// The phases of 2x, 4x and 6x for x = pi tau f: 2x in turns, the nearest
// 256th of a turn from the table and the rest (at most 1/512 of a turn,
// 0.0123 radians) by four terms of each Taylor series.
ALWAYS_INLINE Phases phases_of(double tau, double f) {
  // tau f rounded is off by up to 1e-16 of itself: a phase error of
  // 2e-16 x, no more than the envelope's own rounding costs where the
  // asymptotic terms hold (their size goes as 1 / x).
  double s2, c2;
  sincos_turn(fraction_of_turn(tau * f), s2, c2);
  Phases ph;
  const double s4 = 2.0 * s2 * c2;
  const double c4 = (c2 - s2) * (c2 + s2);
  ph.sin_wx[0] = s2;
  ph.cos_wx[0] = c2;
  ph.sin_wx[1] = s4;
  ph.cos_wx[1] = c4;
  ph.sin_wx[2] = s4 * c2 + c4 * s2;
  ph.cos_wx[2] = c4 * c2 - s4 * s2;
  return ph;
}

// kernel_value at x = pi tau f (scale = pi tau), its sine from half of
// tau f in turns as phases_of takes it: no long argument reduction.
ALWAYS_INLINE double kernel_value_of(const Kernel& k, double tau, double scale, double f) {
  const double s = sin_turn(fraction_of_turn(0.5 * (tau * f)));
  const double x = scale * f;
  const double s2 = s * s;
  const double x2 = x * x;
  return k.p == 2 ? s2 * s2 / x2 : s2 * s2 * s2 / (x2 * x2);
}

// At a point x of the run between two pieces (1 / x given): the cosines'
// part of the antiderivative of the piece below (exponent b_below,
// envelope S(x) x^-p from it) less that of the piece above, each side only
// where `below` and `above` say; the asymptotic series of both sides
// summed in one loop a cosine, as `oscillation` sums them.
double cosines_across(const Kernel& k, double inverse_x, const Phases& ph, bool below,
                      double b_below, double envelope_below, bool above, double b_above,
                      double envelope_above) {
  const double gb = b_below - k.p;
  const double ga = b_above - k.p;
  const double eb0 = below ? envelope_below : 0.0;
  const double ea0 = above ? envelope_above : 0.0;
  double sum = 0.0;
  for (int j = 0; j < k.waves; ++j) {
    const double u = inverse_x * k.inverse_wave[j];
    double eb = 1.0;
    double ea = 1.0;
    double re = eb0 - ea0;
    double im = 0.0;
    // The terms fall at least as fast as ratio^n: as many as bring it
    // below 1e-17 (with the ratio below 0.1 the first few tell it).
    const double ratio = (std::max(below ? std::fabs(gb) : 0.0, above ? std::fabs(ga) : 0.0) + 1.0) * u;
    const int fixed = ratio < 1e-9 ? 1 : ratio < 3e-5 ? 2 : ratio < 1e-3 ? 3 : ratio < 1e-2 ? 5 : 0;
    if (fixed > 0) {
      for (int step = 0; step < fixed; ++step) {
        const int n = 2 * step + 1;
        eb *= (gb - n + 1) * u;
        ea *= (ga - n + 1) * u;
        im += eb0 * eb - ea0 * ea;
        eb *= -(gb - n) * u;
        ea *= -(ga - n) * u;
        re += eb0 * eb - ea0 * ea;
      }
    } else {
      for (int n = 1; n < 100; n += 2) {
        eb *= (gb - n + 1) * u;
        ea *= (ga - n + 1) * u;
        im += eb0 * eb - ea0 * ea;
        eb *= -(gb - n) * u;
        ea *= -(ga - n) * u;
        re += eb0 * eb - ea0 * ea;
        if (!(std::fabs(below ? eb : 0.0) >= 1e-17) && !(std::fabs(above ? ea : 0.0) >= 1e-17)) break;
      }
    }
    sum += k.amplitude_over_wave[j] * (ph.sin_wx[j] * re + ph.cos_wx[j] * im);
  }
  return sum;
}

// The cosines' part of the antiderivative of S(x) K(x) at x, for S a
// power law of exponent b there and `envelope` = S(x) x^-p.
double cosines_antiderivative(const Kernel& k, double x, double b, double envelope,
                              const Phases& p) {
  double sum = 0.0;
  for (int j = 0; j < k.waves; ++j) {
    sum += k.amplitude[j] * oscillation(x, b - k.p, k.wave[j], p.sin_wx[j], p.cos_wx[j]);
  }
  return envelope * sum;
}

double asymptotic_part(const Kernel& k, double lo, double hi, double ref, double b,
                       double log_scale) {
  const auto envelope = [&](double x) {
    return std::exp(log_scale + b * std::log(x / ref)) * whole_power(x, -k.p);
  };
  return k.mean * power_integral(lo, hi, ref, b, 1 - k.p, log_scale) +
         cosines_antiderivative(k, hi, b, envelope(hi), phases_at(hi)) -
         cosines_antiderivative(k, lo, b, envelope(lo), phases_at(lo));
}

// The integral of exp(log_scale) (x / ref)^b K(x) dx from lo to hi,
// 0 <= lo < hi (lo = 0 needs b > -3, where the integrand near 0 goes as
// x^(b+2)).
double kernel_integral(const Kernel& k, double lo, double hi, double ref, double b,
                       double log_scale = 0.0) {
  constexpr double SERIES_END = 1.0;
  const double asymptotic = asymptotic_start(k, b);
  double sum = 0.0;
  if (lo < SERIES_END) sum += series_part(k, lo, std::min(hi, SERIES_END), ref, b, log_scale);
  if (hi > SERIES_END && lo < asymptotic) {
    sum += quadrature_part(k, std::max(lo, SERIES_END), std::min(hi, asymptotic), ref, b,
                           log_scale);
  }
  if (hi > asymptotic) {
    sum += asymptotic_part(k, std::max(lo, asymptotic), hi, ref, b, log_scale);
  }
  return sum;
}

// The integral of Sy over a piece times what `integral(log_scale)` gives
// for the power law (x / ref)^b alone: Sy(lo) times it where Sy(lo) is a
// normal double, else (Sy below the doubles at the foot of a steep rise)
// with ln Sy(lo) inside the integral, so that the power law's growth
// meets it there.
template <typename Integral>
double times_sy_lo(const SyPiece& piece, const Integral& integral) {
  if (piece.sy_lo >= SMALLEST_NORMAL) return piece.sy_lo * integral(0.0);
  return integral(piece.log_sy_lo);
}

// ---- Least squares -----------------------------------------------------

// min |A s - y| over s for the columns `cols` of the row-major m x 5
// matrix A, by Householder QR.  The columns are independent here (powers
// of f at distinct offsets).
std::vector<double> least_squares(const std::vector<double>& a, const std::vector<double>& y,
                                  std::size_t m, const std::vector<int>& cols) {
  const std::size_t n = cols.size();
  std::vector<double> q(m * n);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < n; ++j) q[i * n + j] = a[i * 5 + cols[j]];
  }
  std::vector<double> rhs = y;
  for (std::size_t j = 0; j < n; ++j) {
    double norm = 0.0;
    for (std::size_t i = j; i < m; ++i) norm += q[i * n + j] * q[i * n + j];
    norm = std::sqrt(norm);
    if (norm == 0.0) continue;
    const double alpha = q[j * n + j] > 0 ? -norm : norm;
    std::vector<double> v(m, 0.0);
    for (std::size_t i = j; i < m; ++i) v[i] = q[i * n + j];
    v[j] -= alpha;
    double vv = 0.0;
    for (std::size_t i = j; i < m; ++i) vv += v[i] * v[i];
    if (vv == 0.0) continue;
    for (std::size_t c = j; c < n; ++c) {
      double dot = 0.0;
      for (std::size_t i = j; i < m; ++i) dot += v[i] * q[i * n + c];
      const double f = 2.0 * dot / vv;
      for (std::size_t i = j; i < m; ++i) q[i * n + c] -= f * v[i];
    }
    double dot = 0.0;
    for (std::size_t i = j; i < m; ++i) dot += v[i] * rhs[i];
    const double f = 2.0 * dot / vv;
    for (std::size_t i = j; i < m; ++i) rhs[i] -= f * v[i];
  }
  std::vector<double> s(n, 0.0);
  for (std::size_t jj = n; jj-- > 0;) {
    double value = rhs[jj];
    for (std::size_t c = jj + 1; c < n; ++c) value -= q[jj * n + c] * s[c];
    s[jj] = q[jj * n + jj] != 0.0 ? value / q[jj * n + jj] : 0.0;
  }
  return s;
}

// Non-negative least squares (Lawson and Hanson) of the m x 5 matrix A.
std::array<double, 5> non_negative_least_squares(const std::vector<double>& a,
                                                 const std::vector<double>& y, std::size_t m) {
  std::array<double, 5> x{};
  std::array<bool, 5> passive{};
  const auto gradient = [&](std::array<double, 5>& w) {
    std::vector<double> residual(y);
    for (std::size_t i = 0; i < m; ++i) {
      for (int j = 0; j < 5; ++j) residual[i] -= a[i * 5 + j] * x[j];
    }
    for (int j = 0; j < 5; ++j) {
      w[j] = 0.0;
      for (std::size_t i = 0; i < m; ++i) w[j] += a[i * 5 + j] * residual[i];
    }
  };
  constexpr double TOLERANCE = 1e-12;
  for (int outer = 0; outer < 30; ++outer) {
    std::array<double, 5> w{};
    gradient(w);
    int best = -1;
    for (int j = 0; j < 5; ++j) {
      if (!passive[j] && w[j] > TOLERANCE && (best < 0 || w[j] > w[best])) best = j;
    }
    if (best < 0) break;
    passive[best] = true;
    for (int inner = 0; inner < 30; ++inner) {
      std::vector<int> cols;
      for (int j = 0; j < 5; ++j) {
        if (passive[j]) cols.push_back(j);
      }
      const std::vector<double> s = least_squares(a, y, m, cols);
      bool feasible = true;
      for (const double value : s) feasible = feasible && value > 0.0;
      if (feasible) {
        for (std::size_t c = 0; c < cols.size(); ++c) x[cols[c]] = s[c];
        break;
      }
      double step = 1.0;
      for (std::size_t c = 0; c < cols.size(); ++c) {
        if (s[c] <= 0.0) step = std::min(step, x[cols[c]] / (x[cols[c]] - s[c]));
      }
      for (std::size_t c = 0; c < cols.size(); ++c) {
        const int j = cols[c];
        x[j] += step * (s[c] - x[j]);
        if (x[j] <= TOLERANCE * 1e-3) {
          x[j] = 0.0;
          passive[j] = false;
        }
      }
    }
  }
  return x;
}

double slope_db_per_decade(const std::vector<double>& log_f, const std::vector<double>& level) {
  const std::size_t n = log_f.size();
  double mean_x = 0.0;
  double mean_y = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    mean_x += log_f[i];
    mean_y += level[i];
  }
  mean_x /= n;
  mean_y /= n;
  double sxy = 0.0;
  double sxx = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    sxy += (log_f[i] - mean_x) * (level[i] - mean_y);
    sxx += (log_f[i] - mean_x) * (log_f[i] - mean_x);
  }
  return sxy / sxx;
}

NoiseType type_of_slope(double slope) {
  if (!(slope >= -45.0 && slope <= 5.0)) return NoiseType::other;
  const int alpha = std::clamp(static_cast<int>(std::lround(slope / 10.0)) + 2, -2, 2);
  static constexpr NoiseType TYPES[5] = {NoiseType::random_walk_fm, NoiseType::flicker_fm,
                                         NoiseType::white_fm, NoiseType::flicker_pm,
                                         NoiseType::white_pm};
  return TYPES[alpha + 2];
}

// sqrt(1 + below / measured) - 1, without the cancellation of a small share.
double sigma_change(double below, double measured) {
  if (below == INF) return INF;
  const double share = below / measured;
  return share / (1.0 + std::sqrt(1.0 + share));
}

}  // namespace

// ---- The spectral densities -------------------------------------------

bool density_needs_carrier(Density density) { return density == Density::Sy; }

double density_linear(Density density, double offset_hz, double level_dbc_hz, double carrier_hz) {
  const double ssb = power_ratio_from_db(level_dbc_hz);
  switch (density) {
    case Density::L: return ssb;
    case Density::Sphi: return 2.0 * ssb;
    case Density::Snu: return offset_hz * offset_hz * 2.0 * ssb;
    case Density::Sy:
      if (!positive_finite(carrier_hz)) return NaN;
      return (offset_hz / carrier_hz) * (offset_hz / carrier_hz) * 2.0 * ssb;
  }
  return NaN;
}

double density_db(Density density, double offset_hz, double level_dbc_hz, double carrier_hz) {
  switch (density) {
    case Density::L: return level_dbc_hz;
    case Density::Sphi: return level_dbc_hz + TEN_LOG10_2;
    case Density::Snu: return level_dbc_hz + TEN_LOG10_2 + 20.0 * std::log10(offset_hz);
    case Density::Sy:
      if (!positive_finite(carrier_hz)) return NaN;
      return level_dbc_hz + TEN_LOG10_2 + 20.0 * std::log10(offset_hz / carrier_hz);
  }
  return NaN;
}

std::vector<CurvePoint> density_curve_db(const std::vector<CurvePoint>& curve, Density density,
                                         double carrier_hz) {
  std::vector<CurvePoint> out;
  out.reserve(curve.size());
  for (const CurvePoint& p : curve) {
    out.push_back(CurvePoint{p.offset_hz, density_db(density, p.offset_hz, p.level_dbc_hz, carrier_hz)});
  }
  return out;
}

// ---- Sy and the Allan variance ----------------------------------------

namespace {

// Sy of `curve` at carrier `carrier_hz` can be worked out: the curve can be
// integrated and the carrier is a frequency.  Else false with `error`.
bool sy_can_be_made(const std::vector<CurvePoint>& curve, double carrier_hz, std::string& error) {
  const std::string problem = curve_problem(curve);
  if (!problem.empty()) {
    error = problem;
    return false;
  }
  if (!positive_finite(carrier_hz)) {
    error = "Sy needs the carrier frequency, positive and finite";
    return false;
  }
  return true;
}

// density_linear(Density::Sy, ...) to within an ulp or two, at a fraction
// of its cost: 10^(L/10) as exp of L ln(10) / 10 taken as an exact sum of
// two doubles.  The figures of the integrals, rounded to 12 digits, do
// not see the difference.
double sy_at(double offset_hz, double level_db, double carrier_hz) {
  constexpr double LN10_OVER_10_LO = 1.1599128504932201e-17;  // LN10_OVER_10's rest
  const double y = level_db * LN10_OVER_10;
  double lh, ll, ch, cl;
  split_double(level_db, lh, ll);
  split_double(LN10_OVER_10, ch, cl);
  const double y_rest = ((lh * ch - y) + lh * cl + ll * ch) + ll * cl + level_db * LN10_OVER_10_LO;
  const double ssb = std::exp(y) * (1.0 + y_rest);
  return (offset_hz / carrier_hz) * (offset_hz / carrier_hz) * 2.0 * ssb;
}

// The moments of SyKernelTables::series_moments.  From point j to j + 1
// (piece j, ratio r = lo / hi) the moments below scale by r^(2m - p + 1)
// and piece j adds Sy(hi) (1 - r^q) / q, q = b + 2m - p + 1.  Term by
// term 1 - r^q follows from the one before, 1 - r^2 + r^2 (1 - r^(q-2)),
// a sum of positive parts while q - 2 > 0; else (a steeply falling piece)
// from expm1.  What each piece adds, alone, into `added` (the point
// above it's slots): the sums from the bottom up follow in
// sum_series_moments.
void series_moments_added(const Kernel& k, const SyPiece& piece, double* added) {
  const int terms = k.series_terms;
  const int first_power = 2 * k.lead - k.p + 1;
  const double r = piece.lo_hz / piece.hi_hz;
  const double log_r = -std::log1p((piece.hi_hz - piece.lo_hz) / piece.lo_hz);
  const double r2 = r * r;
  const double one_less_r2 = -std::expm1(2.0 * log_r);
  double q = piece.exponent + first_power;
  double one_less = -std::expm1(q * log_r);  // 1 - r^q
  for (int t = 0; t < terms; ++t) {
    if (t > 0) one_less = q > 2.0 ? one_less_r2 + r2 * one_less : -std::expm1(q * log_r);
    const double unit = q == 0.0 ? -log_r : one_less / q;
    double value = piece.sy_hi * unit;
    if (!(std::isfinite(value) && piece.sy_hi >= SMALLEST_NORMAL)) {
      // Sy(hi) below the doubles, or (1 - r^q) / q above them.
      value = piece.log_sy_hi == -INF
                  ? 0.0
                  : std::exp(piece.log_sy_hi + log_unit_power_integral(q, log_r));
    }
    added[t] = value;
    q += 2.0;
  }
}

void sum_series_moments(const Kernel& k, const std::vector<SyPiece>& pieces,
                        SyKernelTables& tables) {
  const int terms = tables.series_terms;
  const int first_power = 2 * k.lead - k.p + 1;
  double* below = tables.series_moments.data();
  for (const SyPiece& piece : pieces) {
    double* next = below + terms;
    const double r = piece.lo_hz / piece.hi_hz;
    const double r2 = r * r;
    double shrink = whole_power(r, first_power);
    for (int t = 0; t < terms; ++t) {
      if (t > 0) shrink *= r2;
      next[t] = below[t] * shrink + next[t];
    }
    below = next;
  }
}

// SyKernelTables::run_series, run_from_s, run_growth, run_left_out and
// run_reach at point j (between pieces j - 1 and j): the terms of
// cosines_across with 1 / (w x) = 1, both sides taken, by the same
// recursion.
void run_series_at(const Kernel& k, const SyPiece& lower, const SyPiece& upper, std::size_t j,
                   SyKernelTables& tables) {
  const auto left_out = [](double g) {
    double e = 1.0;
    for (int m = 0; m < RUN_SERIES_TERMS; ++m) e *= std::fabs(g - m);
    return e;
  };
  tables.run_from_s[j] = INF;
  tables.run_growth[j] = 0.0;
  tables.run_left_out[j] = INF;
  tables.run_reach[j] = 0.0;
  const double gb = lower.exponent - k.p;
  const double ga = upper.exponent - k.p;
  double* term = tables.run_series.data() + j * RUN_SERIES_TERMS;
  double eb = 1.0;
  double ea = 1.0;
  term[0] = lower.sy_hi - upper.sy_lo;
  bool finite = std::isfinite(term[0]);
  for (int m = 1; m + 1 < RUN_SERIES_TERMS; m += 2) {
    eb *= gb - m + 1;
    ea *= ga - m + 1;
    term[m] = lower.sy_hi * eb - upper.sy_lo * ea;
    eb *= -(gb - m);
    ea *= -(ga - m);
    term[m + 1] = lower.sy_hi * eb - upper.sy_lo * ea;
    finite = finite && std::isfinite(term[m]) && std::isfinite(term[m + 1]);
  }
  if (!finite) return;
  tables.run_from_s[j] = std::max(asymptotic_start(k, lower.exponent) / (PI * lower.lo_hz),
                                  asymptotic_start(k, upper.exponent) / (PI * upper.lo_hz));
  tables.run_growth[j] = std::max(std::fabs(gb), std::fabs(ga)) + 1.0;
  tables.run_left_out[j] = std::max(left_out(gb), left_out(ga));
  tables.run_reach[j] = 0.5 / (std::max(std::fabs(gb), std::fabs(ga)) + RUN_SERIES_TERMS);
}

// SyCurve::ln_rules of one piece (`out`, LN_RULE_VALUES, NaN as they
// come): for a piece whose power law is gentle enough for one quadrature
// piece ((|b| + 3) ln(hi / lo) at most 1), the points of the 4- and then
// the 6-point rule in pairs about the middle of ln f, the offsets of each
// rule and then their weights.
void ln_rules_of(const SyPiece& piece, double* out) {
  std::fill_n(out, LN_RULE_VALUES, NaN);
  const double half = 0.5 * piece.log_span;
  if (!((std::fabs(piece.exponent) + 3.0) * piece.log_span <= 1.0)) return;
  const double b = piece.exponent;
  const double middle = piece.lo_hz * std::exp(half);
  // Sy(middle) middle half, Sy from its foot as the integrals take it.
  const double weight_middle =
      (piece.sy_lo >= SMALLEST_NORMAL ? piece.sy_lo * std::exp(b * half)
                                      : std::exp(piece.log_sy_lo + b * half)) *
      middle * half;
  double* value = out;
  for (const GaussRule* rule : {&GAUSS_4, &GAUSS_6}) {
    const int count = 2 * rule->half_count;
    for (int j = 0; j < rule->half_count; ++j) {
      const double d = half * rule->node[j];
      const double step = std::exp(d);
      const double growth = std::exp((b + 1.0) * d);  // of Sy(f) f
      value[2 * j] = middle / step;
      value[2 * j + 1] = middle * step;
      value[count + 2 * j] = rule->weight[j] * weight_middle / growth;
      value[count + 2 * j + 1] = rule->weight[j] * weight_middle * growth;
    }
    value += 2 * count;
  }
}

// The piece of Sy from point a to point b (a below b), its top cut at fh;
// false where its figures lie beyond the doubles.
bool sy_piece(const CurvePoint& a, const CurvePoint& b, double fh, double carrier_hz,
              SyPiece& piece) {
  const double log_ratio = std::log1p((b.offset_hz - a.offset_hz) / a.offset_hz);
  const double exponent = 2.0 + (b.level_dbc_hz - a.level_dbc_hz) * LN10_OVER_10 / log_ratio;
  const double lo = a.offset_hz;
  const double hi = std::min(b.offset_hz, fh);
  const double sy_lo = sy_at(lo, a.level_dbc_hz, carrier_hz);
  // ln Sy at both ends, for the powers that leave the doubles: Sy falling
  // by thousands of dB (its top below the doubles) or rising from a point
  // that low.
  const double log_sy_lo = a.level_dbc_hz * LN10_OVER_10 + LN2 + 2.0 * std::log(lo / carrier_hz);
  const double log_sy_hi = log_sy_lo + exponent * std::log(hi / lo);
  double sy_hi = sy_lo * std::exp(exponent * std::log(hi / lo));
  if (!(std::isfinite(sy_hi) && sy_hi >= SMALLEST_NORMAL)) sy_hi = std::exp(log_sy_hi);
  piece = SyPiece{lo, hi, sy_lo, exponent, sy_hi, log_sy_lo, log_sy_hi,
                  std::log1p((hi - lo) / lo)};
  return std::isfinite(exponent) && std::isfinite(sy_lo) && std::isfinite(sy_hi) &&
         !std::isnan(log_sy_hi);
}

}  // namespace

bool make_sy_curve(const std::vector<CurvePoint>& curve, double carrier_hz, double fh_hz,
                   SyCurve& sy, std::string& error, std::initializer_list<Deviation> kinds) {
  if (!sy_can_be_made(curve, carrier_hz, error)) return false;
  const double first = curve.front().offset_hz;
  const double last = curve.back().offset_hz;
  double fh = std::isnan(fh_hz) ? last : std::min(fh_hz, last);
  if (!(fh > first)) {
    error = "fh " + format_hz(fh_hz) + " does not lie above the lowest offset, " + format_hz(first);
    return false;
  }
  sy.fh_hz = fh;
  // The intervals between distinct offsets (steps left out) below fh, by
  // the index of their upper point; each piece is made alone, on the
  // threads a long curve is worth.
  std::vector<std::size_t> tops;
  tops.reserve(curve.size());
  for (std::size_t i = 1; i < curve.size() && curve[i - 1].offset_hz < fh; ++i) {
    if (curve[i - 1].offset_hz < curve[i].offset_hz) tops.push_back(i);
  }
  const std::size_t n = tops.size();
  sy.pieces.assign(n, SyPiece{});
  std::vector<unsigned char> beyond(n, 0);
  for (SyKernelTables& tables : sy.tables) tables = SyKernelTables();
  std::vector<Deviation> wanted;
  for (const Deviation kind : kinds) {
    SyKernelTables& tables = sy.tables[static_cast<int>(kind)];
    if (tables.made) continue;
    tables.made = true;
    wanted.push_back(kind);
    const Kernel& k = kernel(kind);
    tables.asymptotic_from_s.assign(n, 0.0);
    tables.mean.assign(n, 0.0);
    tables.mean_suffix.assign(n + 1, 0.0);
    tables.series_terms = k.series_terms;
    tables.series_moments.resize((n + 1) * static_cast<std::size_t>(k.series_terms));
    tables.run_series.resize((n + 1) * static_cast<std::size_t>(RUN_SERIES_TERMS));
    tables.run_from_s.resize(n + 1);
    tables.run_growth.resize(n + 1);
    tables.run_left_out.resize(n + 1);
    tables.run_reach.resize(n + 1);
  }
  sy.ln_rules.clear();
  sy.ln_rules.resize(n * LN_RULE_VALUES);
  // Each piece and its figures alone (a range's first point needs the
  // piece below the range, made again there), then the sums over them in
  // order.
  const auto piece_of = [&](std::size_t p, SyPiece& piece) {
    const std::size_t i = tops[p];
    return sy_piece(curve[i - 1], curve[i], fh, carrier_hz, piece);
  };
  for_each_range(n, [&](std::size_t from, std::size_t to) {
    for (std::size_t p = from; p < to; ++p) beyond[p] = !piece_of(p, sy.pieces[p]);
    SyPiece before{};
    if (from > 0) piece_of(from - 1, before);
    for (const Deviation kind : wanted) {
      const Kernel& k = kernel(kind);
      SyKernelTables& tables = sy.tables[static_cast<int>(kind)];
      for (std::size_t i = from; i < to; ++i) {
        const SyPiece& piece = sy.pieces[i];
        tables.asymptotic_from_s[i] = asymptotic_start(k, piece.exponent) / (PI * piece.lo_hz);
        tables.mean[i] = times_sy_lo(piece, [&](double log_scale) {
          return power_integral(piece.lo_hz, piece.hi_hz, piece.lo_hz, piece.exponent, 1 - k.p,
                                log_scale);
        });
        series_moments_added(k, piece,
                             tables.series_moments.data() + (i + 1) * tables.series_terms);
        if (i > 0) {
          run_series_at(k, i == from ? before : sy.pieces[i - 1], piece, i, tables);
        }
      }
      // The points no two pieces meet at: the lowest and the top.
      for (const std::size_t j : {std::size_t{0}, n}) {
        if (!(j == 0 ? from == 0 : to == n)) continue;
        if (j == 0) std::fill_n(tables.series_moments.data(), tables.series_terms, 0.0);
        std::fill_n(tables.run_series.data() + j * RUN_SERIES_TERMS, RUN_SERIES_TERMS, 0.0);
        tables.run_from_s[j] = INF;
        tables.run_growth[j] = 0.0;
        tables.run_left_out[j] = INF;
        tables.run_reach[j] = 0.0;
      }
    }
    for (std::size_t i = from; i < to; ++i) {
      ln_rules_of(sy.pieces[i], sy.ln_rules.data() + i * LN_RULE_VALUES);
    }
  });
  const std::size_t bad =
      static_cast<std::size_t>(std::find(beyond.begin(), beyond.end(), 1) - beyond.begin());
  if (bad < n) {
    error = "Sy between points " + std::to_string(tops[bad]) + " and " +
            std::to_string(tops[bad] + 1) + " of the curve lies beyond the range of the doubles";
    sy.pieces.resize(bad);
    return false;
  }
  for (const Deviation kind : wanted) {
    SyKernelTables& tables = sy.tables[static_cast<int>(kind)];
    for (std::size_t i = n; i-- > 0;) tables.mean_suffix[i] = tables.mean_suffix[i + 1] + tables.mean[i];
    sum_series_moments(kernel(kind), sy.pieces, tables);
  }
  return true;
}

// The pieces wholly below x = pi tau f = 1 are the series' moments of the
// point above them, a short sum.  The pieces from the first at x >= 30
// (where the asymptotic closed form can start) to the top make the run.
// The kernel's mean part over the run is the table's sum, and the cosines'
// parts of neighbouring pieces meet at each point between them: one phase
// a point, no power.  A piece of the run whose own asymptotic start lies
// above its lower end (a steep one: two close points a few dB apart) is
// integrated alone, its mean part taken back from the sum; below
// x = |b - p| + 30 such a piece spans at most about
// (|b - p| + 30) ln(hi / lo) radians, a few quadrature pieces.  The
// pieces between are integrated one by one.
double allan_variance(const SyCurve& sy, double tau_s, Deviation kind) {
  const SyKernelTables& tables = sy.tables[static_cast<int>(kind)];
  if (!positive_finite(tau_s) || !tables.made) return NaN;
  constexpr double RUN_START = 30.0;
  const Kernel& k = kernel(kind);
  const double scale = PI * tau_s;
  const std::size_t n = sy.pieces.size();
  const auto first_where = [&](const auto& below_it) {
    return static_cast<std::size_t>(
        std::partition_point(sy.pieces.begin(), sy.pieces.end(), below_it) - sy.pieces.begin());
  };
  // Wholly below x = 1: the pieces whose top is at most 1.
  const std::size_t series_end =
      first_where([&](const SyPiece& piece) { return scale * piece.hi_hz <= 1.0; });
  const std::size_t run = std::max(
      series_end, first_where([&](const SyPiece& piece) { return scale * piece.lo_hz < RUN_START; }));
  const double top_wave = 2.0 * k.waves;
  const auto alone = [&](std::size_t i) {
    const SyPiece& piece = sy.pieces[i];
    const double lo = scale * piece.lo_hz;
    const double hi = scale * piece.hi_hz;
    // What kernel_integral's quadrature would take as one piece of 4 or 6
    // points, by the piece's rule in ln f made with the curve.
    const double power_rate = std::fabs(piece.exponent) + k.p + 1.0;
    if (lo >= 1.0 && hi - lo <= 0.5 && power_rate * piece.log_span <= 1.0 &&
        hi <= asymptotic_start(k, piece.exponent)) {
      const double e = std::max(top_wave * 0.5 * (hi - lo), 0.5 * power_rate * piece.log_span);
      if (e <= 0.25) {
        const double* rules = sy.ln_rules.data() + i * LN_RULE_VALUES;
        const int count = e <= 0.05 ? 4 : 6;
        const double* value = e <= 0.05 ? rules : rules + 2 * 4;
        double sum = 0.0;
        for (int j = 0; j < count; ++j) {
          sum += value[count + j] * kernel_value_of(k, tau_s, scale, value[j]);
        }
        return scale * sum;
      }
    }
    return times_sy_lo(piece, [&](double log_scale) {
      return kernel_integral(k, lo, scale * piece.hi_hz, lo, piece.exponent, log_scale);
    });
  };
  double sum = 0.0;
  if (series_end > 0) {
    const double top = scale * sy.pieces[series_end - 1].hi_hz;  // at most 1
    const double top2 = top * top;
    const double* moments =
        tables.series_moments.data() + series_end * static_cast<std::size_t>(tables.series_terms);
    double power = whole_power(top, 2 * k.lead - k.p + 1);
    double bound = 1.0;
    const double first = std::fabs(k.series[k.lead]);
    for (int t = 0; t < tables.series_terms; ++t) {
      const double c = k.series[k.lead + t];
      if (std::fabs(c) * bound < 1e-17 * first) break;
      sum += c * power * moments[t];
      power *= top2;
      bound *= top2;
    }
  }
  for (std::size_t i = series_end; i < run; ++i) sum += alone(i);
  if (run == n) return 2.0 * sum / scale;

  const double mean_scale = k.mean * whole_power(scale, 1 - k.p);
  sum += mean_scale * tables.mean_suffix[run];
  const auto in_closed_form = [&](std::size_t i) { return !(tau_s < tables.asymptotic_from_s[i]); };
  for (std::size_t j = run; j <= n; ++j) {
    const bool below = j > run && in_closed_form(j - 1);
    const bool above = j < n && in_closed_form(j);
    if (j < n && !above) sum += alone(j) - mean_scale * tables.mean[j];
    if (!below && !above) continue;
    const double f = j < n ? sy.pieces[j].lo_hz : sy.pieces[n - 1].hi_hz;
    const double inverse_x = 1.0 / (scale * f);
    const double inverse_x2 = inverse_x * inverse_x;
    const double inverse_power = k.p == 2 ? inverse_x2 : inverse_x2 * inverse_x2;
    // Both sides in the closed form, with their terms' ratio below 1e-2
    // (the slowest cosine's): ten terms of the table's series, which take
    // the rest below 1e-20; where they fall more slowly, all its terms
    // if they reach 1e-17.
    if (below && !(tau_s < tables.run_from_s[j])) {
      const double* term = tables.run_series.data() + j * RUN_SERIES_TERMS;
      if (tables.run_growth[j] * inverse_x * k.inverse_wave[0] < 1e-2) {
        const Phases ph = phases_of(tau_s, f);
        double cosines = 0.0;
        for (int w = 0; w < k.waves; ++w) {
          const double u = inverse_x * k.inverse_wave[w];
          const double v = u * u;
          const double re =
              term[0] + v * (term[2] + v * (term[4] + v * (term[6] + v * (term[8] + v * term[10]))));
          const double im =
              u * (term[1] + v * (term[3] + v * (term[5] + v * (term[7] + v * term[9]))));
          cosines += k.amplitude_over_wave[w] * (ph.sin_wx[w] * re + ph.cos_wx[w] * im);
        }
        sum += inverse_power * cosines;
        continue;
      }
      const double u0 = inverse_x * k.inverse_wave[0];
      const double u2 = u0 * u0;
      const double u4 = u2 * u2;
      const double u16 = (u4 * u4) * (u4 * u4);
      if (u0 <= tables.run_reach[j] && tables.run_left_out[j] * (u16 * u4 * u0) < 1e-17) {
        static_assert(RUN_SERIES_TERMS == 21, "u^21 as u^16 u^4 u");
        const Phases ph = phases_of(tau_s, f);
        double cosines = 0.0;
        for (int w = 0; w < k.waves; ++w) {
          const double u = inverse_x * k.inverse_wave[w];
          const double v = u * u;
          double re = term[RUN_SERIES_TERMS - 1];
          double im = term[RUN_SERIES_TERMS - 2];
          for (int m = RUN_SERIES_TERMS - 3; m > 0; m -= 2) {
            re = term[m] + v * re;
            im = term[m - 1] + v * im;
          }
          re = term[0] + v * re;
          im *= u;
          cosines += k.amplitude_over_wave[w] * (ph.sin_wx[w] * re + ph.cos_wx[w] * im);
        }
        sum += inverse_power * cosines;
        continue;
      }
    }
    const SyPiece& lower = sy.pieces[below ? j - 1 : j];
    const SyPiece& upper = sy.pieces[above ? j : j - 1];
    sum += cosines_across(k, inverse_x, phases_of(tau_s, f), below, lower.exponent,
                          lower.sy_hi * inverse_power, above, upper.exponent,
                          upper.sy_lo * inverse_power);
  }
  return 2.0 * sum / scale;
}

double below_range_variance(const SyCurve& sy, double tau_s, Deviation kind) {
  if (!positive_finite(tau_s) || sy.pieces.empty()) return NaN;
  const SyPiece& lowest = sy.pieces.front();
  if (!(lowest.exponent > -3.0)) return INF;
  const double scale = PI * tau_s;
  const double top = scale * lowest.lo_hz;
  return 2.0 *
         times_sy_lo(lowest,
                     [&](double log_scale) {
                       return kernel_integral(kernel(kind), 0.0, top, top, lowest.exponent,
                                              log_scale);
                     }) /
         scale;
}

double below_range_change(const SyCurve& sy, double tau_s, Deviation kind) {
  const double below = below_range_variance(sy, tau_s, kind);
  if (below == INF) return INF;
  return sigma_change(below, allan_variance(sy, tau_s, kind));
}

std::vector<double> tau_grid(double lo_s, double hi_s, int per_decade) {
  std::vector<double> taus;
  if (per_decade < 1 || !positive_finite(lo_s) || !positive_finite(hi_s) || !(lo_s <= hi_s)) {
    return taus;
  }
  constexpr double SLACK = 1e-9;
  const double first = std::ceil(per_decade * std::log10(lo_s) - SLACK * per_decade);
  const double last = std::floor(per_decade * std::log10(hi_s) + SLACK * per_decade);
  for (double k = first; k <= last; k += 1.0) {
    const double decade = k / per_decade;
    // A whole decade as the double nearest its power of ten (pow gives it
    // on some platforms only).
    const double tau = std::fmod(k, per_decade) == 0.0
                           ? std::stod("1e" + std::to_string(static_cast<long>(decade)))
                           : std::pow(10.0, decade);
    if (tau >= lo_s * (1 - SLACK) && tau <= hi_s * (1 + SLACK)) taus.push_back(tau);
  }
  return taus;
}

namespace {


// The deviation and below-range change at each tau.
std::vector<AllanPoint> points_at(const SyCurve& sy, const double* taus, std::size_t n,
                                  Deviation kind) {
  std::vector<AllanPoint> points(n);
  for_each_index(n, [&](std::size_t i) {
    const double tau = taus[i];
    const double variance = allan_variance(sy, tau, kind);
    const double change = sigma_change(below_range_variance(sy, tau, kind), variance);
    points[i] = AllanPoint{tau, std::sqrt(variance), change};
  });
  return points;
}

}  // namespace

std::vector<AllanPoint> default_allan_points(const SyCurve& sy, Deviation kind, int per_decade,
                                             const std::vector<AllanPoint>& known) {
  std::vector<AllanPoint> points;
  if (sy.pieces.empty() || per_decade < 1) return points;
  // Far beyond the lowest offset's period the extension holds the kernel's
  // whole main lobe, which no measured offset can outweigh: the scan ends
  // there at the latest.  The taus are worked out a batch at a time (one
  // for each thread and as many again), the scan ending at the first whose
  // change is too large.
  const double lowest = sy.pieces.front().lo_hz;
  const std::vector<double> grid = tau_grid(1.0 / sy.fh_hz, 1e4 / lowest, per_decade);
  const std::size_t batch = 2 * std::min(processor_count(), MOST_THREADS);
  const auto known_at = [&](double tau) -> const AllanPoint* {
    const auto it = std::lower_bound(known.begin(), known.end(), tau,
                                     [](const AllanPoint& p, double t) { return p.tau_s < t; });
    return it != known.end() && it->tau_s == tau ? &*it : nullptr;
  };
  std::size_t start = 0;
  while (start < grid.size()) {
    // The known ones up to the first unknown, then a batch of unknown ones.
    for (; start < grid.size(); ++start) {
      const AllanPoint* p = known_at(grid[start]);
      if (p == nullptr) break;
      if (!(p->below_range_change <= BELOW_RANGE_LIMIT)) return points;
      points.push_back(*p);
    }
    std::vector<double> unknown;
    std::size_t end = start;
    for (; end < grid.size() && unknown.size() < batch; ++end) {
      if (known_at(grid[end]) == nullptr) unknown.push_back(grid[end]);
    }
    const std::vector<AllanPoint> worked_out = points_at(sy, unknown.data(), unknown.size(), kind);
    std::size_t next = 0;
    for (; start < end; ++start) {
      const AllanPoint* p = known_at(grid[start]);
      const AllanPoint& point = p != nullptr ? *p : worked_out[next++];
      if (!(point.below_range_change <= BELOW_RANGE_LIMIT)) return points;
      points.push_back(point);
    }
  }
  return points;
}

std::vector<double> default_taus(const SyCurve& sy, Deviation kind, int per_decade) {
  std::vector<double> taus;
  for (const AllanPoint& p : default_allan_points(sy, kind, per_decade)) taus.push_back(p.tau_s);
  return taus;
}

std::vector<AllanPoint> allan_deviations(const SyCurve& sy, const std::vector<double>& taus,
                                         Deviation kind) {
  return points_at(sy, taus.data(), taus.size(), kind);
}

// ---- Noise types -------------------------------------------------------

bool fit_power_law(const std::vector<CurvePoint>& curve, double carrier_hz, PowerLawFit& fit,
                   std::string& error, int per_decade) {
  if (!sy_can_be_made(curve, carrier_hz, error)) return false;
  const double first = curve.front().offset_hz;
  const double last = curve.back().offset_hz;
  // By logarithms: a curve may span more decades than a double's ratio
  // last / first holds (1e-300 to 1e300 Hz).
  const double log_first = std::log10(first);
  const double decades = std::log10(last) - log_first;
  const int steps = std::max(1, static_cast<int>(std::ceil(decades * std::max(per_decade, 1))));
  const std::size_t m = static_cast<std::size_t>(steps) + 1;
  // Rows f^alpha / Sy, target 1; columns scaled to unit length so that
  // f^-2 and f^2 over many decades stay comparable.
  std::vector<double> a(m * 5);
  std::vector<double> y(m, 1.0);
  std::vector<double> f(m);
  std::vector<double> s(m);
  for (std::size_t i = 0; i < m; ++i) {
    const double offset =
        i == 0 ? first
        : i + 1 == m ? last
                     : std::pow(10.0, log_first + decades * static_cast<double>(i) / steps);
    f[i] = offset;
    s[i] = density_linear(Density::Sy, offset, level_at(curve, offset), carrier_hz);
    for (int j = 0; j < 5; ++j) a[i * 5 + j] = std::pow(offset, j - 2) / s[i];
  }
  double norm[5];
  for (int j = 0; j < 5; ++j) {
    double sum = 0.0;
    for (std::size_t i = 0; i < m; ++i) sum += a[i * 5 + j] * a[i * 5 + j];
    norm[j] = std::sqrt(sum);
    // Offsets and levels far beyond any measurement's (f^2 / Sy beyond a
    // double over hundreds of decades) leave the fit nothing to solve.
    if (!(norm[j] > 0) || !std::isfinite(norm[j])) {
      error = "the offsets and levels lie beyond what the power-law fit can take (f^" +
              std::to_string(j - 2) + " / Sy(f) beyond a double)";
      return false;
    }
    for (std::size_t i = 0; i < m; ++i) a[i * 5 + j] /= norm[j];
  }
  const std::array<double, 5> scaled = non_negative_least_squares(a, y, m);
  for (int j = 0; j < 5; ++j) fit.h[j] = scaled[j] / norm[j];
  double sum_db = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    double model = 0.0;
    for (int j = 0; j < 5; ++j) model += fit.h[j] * std::pow(f[i], j - 2);
    const double db = 10.0 * std::log10(model / s[i]);
    sum_db += db * db;
  }
  fit.rms_db = std::sqrt(sum_db / m);
  fit.samples = static_cast<int>(m);
  return true;
}

std::vector<DecadeNoise> noise_types_per_decade(const std::vector<CurvePoint>& curve) {
  std::vector<DecadeNoise> decades;
  if (!curve_problem(curve).empty()) return decades;
  const double first = curve.front().offset_hz;
  const double last = curve.back().offset_hz;
  const int low = static_cast<int>(std::floor(std::log10(first)));
  const int high = static_cast<int>(std::ceil(std::log10(last)));
  for (int k = low; k < high; ++k) {
    const double lo = std::max(first, std::pow(10.0, k));
    const double hi = std::min(last, std::pow(10.0, k + 1));
    if (!(std::log10(hi / lo) >= 0.1 - 1e-12)) continue;
    std::vector<double> log_f{std::log10(lo)};
    std::vector<double> level{level_at(curve, lo)};
    for (const CurvePoint& p : curve) {
      if (p.offset_hz > lo && p.offset_hz < hi) {
        log_f.push_back(std::log10(p.offset_hz));
        level.push_back(p.level_dbc_hz);
      }
    }
    log_f.push_back(std::log10(hi));
    level.push_back(level_at(curve, hi));
    const double slope = slope_db_per_decade(log_f, level);
    decades.push_back(DecadeNoise{lo, hi, slope, type_of_slope(slope)});
  }
  return decades;
}

// ---- Random, periodic and cumulative jitter ----------------------------

bool random_periodic_jitter(const std::vector<CurvePoint>& curve,
                            const std::vector<SpurRecord>& spurs, Band band, double carrier_hz,
                            RandomPeriodicJitter& jitter, std::string& error) {
  BandFigures figures;
  if (!integrate_band(curve, spurs, band, SpurMode::add, carrier_hz, figures, error,
                      ResidualFm::skipped)) {
    return false;
  }
  // As integrate_band's rms_jitter_s, bit for bit.
  const double per_second = positive_finite(carrier_hz) ? 2.0 * PI * carrier_hz : NaN;
  jitter.requested = figures.requested;
  jitter.used = figures.used;
  jitter.clipped = figures.clipped;
  jitter.random_rad = std::sqrt(2.0 * figures.noise_ssb);
  jitter.periodic_rad = std::sqrt(2.0 * figures.spur_ssb);
  jitter.total_rad = figures.rms_phase_rad;
  jitter.random_s = jitter.random_rad / per_second;
  jitter.periodic_s = jitter.periodic_rad / per_second;
  jitter.total_s = jitter.total_rad / per_second;
  jitter.spurs.clear();
  for (std::size_t i = 0; i < spurs.size(); ++i) {
    if (spur_counted(spurs[i], figures.used, curve.back().offset_hz)) {
      jitter.spurs.push_back(SpurShare{i, 2.0 * std::exp(spurs[i].dbc * LN10_OVER_10)});
    }
  }
  return true;
}

bool cumulative_jitter(const std::vector<CurvePoint>& curve,
                       const std::vector<SpurRecord>& spurs, Band band, SpurMode mode,
                       double carrier_hz, std::vector<CumulativePoint>& points,
                       std::string& error) {
  BandFigures whole;
  if (!integrate_band(curve, spurs, band, mode, carrier_hz, whole, error, ResidualFm::skipped)) {
    return false;
  }
  const Band used = whole.used;
  const double per_second = positive_finite(carrier_hz) ? 2.0 * PI * carrier_hz : NaN;
  points.clear();
  // Each interval integrated alone (the curve of its two points, the band
  // cut at used.hi), summed from the top down.
  double noise = 0.0;
  std::string unused;
  for (std::size_t i = curve.size(); i-- > 0;) {
    const CurvePoint& p = curve[i];
    if (p.offset_hz >= used.hi_hz) continue;
    if (p.offset_hz < used.lo_hz) break;
    const bool step = i + 1 < curve.size() && p.offset_hz == curve[i + 1].offset_hz;
    if (i + 1 < curve.size() && p.offset_hz < curve[i + 1].offset_hz) {
      BandFigures piece;
      const std::vector<CurvePoint> two{p, curve[i + 1]};
      const Band part{p.offset_hz, std::min(curve[i + 1].offset_hz, used.hi_hz)};
      if (integrate_band(two, {}, part, SpurMode::omit, NaN, piece, unused, ResidualFm::skipped)) {
        noise += piece.noise_ssb;
      }
    }
    double spur_power = 0.0;
    if (mode == SpurMode::add) {
      for (const SpurRecord& spur : spurs) {
        if (spur_counted(spur, Band{p.offset_hz, used.hi_hz}, curve.back().offset_hz)) {
          spur_power += std::exp(spur.dbc * LN10_OVER_10);
        }
      }
    }
    if (step) continue;  // the offset is listed once, by the point above it
    const double phase = std::sqrt(2.0 * (noise + spur_power));
    points.push_back(CumulativePoint{p.offset_hz, phase, phase / per_second});
  }
  std::reverse(points.begin(), points.end());
  return true;
}

}  // namespace pnkit
