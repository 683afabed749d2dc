#include "pnkit/analysis/power_ratio.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace pnkit {
namespace {

// A number as the unevaluated sum hi + lo, |lo| at most half a unit in the
// last place of hi (Dekker's and Knuth's error-free transformations).
struct Pair {
  double hi;
  double lo;
};

Pair quick_two_sum(double a, double b) {  // |a| >= |b|
  const double s = a + b;
  return {s, b - (s - a)};
}

Pair two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// a = hi + lo, each of 26 bits at most (|a| well below 2^996).
Pair split(double a) {
  const double t = 134217729.0 * a;  // 2^27 + 1
  const double hi = t - (t - a);
  return {hi, a - hi};
}

Pair two_product(double a, double b) {
  const double p = a * b;
  const Pair x = split(a);
  const Pair y = split(b);
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

Pair add(Pair x, Pair y) {
  Pair s = two_sum(x.hi, y.hi);
  const Pair t = two_sum(x.lo, y.lo);
  s.lo += t.hi;
  s = quick_two_sum(s.hi, s.lo);
  s.lo += t.lo;
  return quick_two_sum(s.hi, s.lo);
}

Pair multiply(Pair x, Pair y) {
  Pair p = two_product(x.hi, y.hi);
  p.lo += x.hi * y.lo + x.lo * y.hi;
  return quick_two_sum(p.hi, p.lo);
}

Pair divide(Pair x, double b) {
  const double q1 = x.hi / b;
  const Pair p = two_product(q1, b);
  const Pair s = two_sum(x.hi, -p.hi);
  const double rest = s.lo - p.lo + x.lo;
  return quick_two_sum(q1, (s.hi + rest) / b);
}

// ln(10) / 10 and ln 2 to about 106 bits; LN2_HI has 21 trailing zero bits,
// so k * LN2_HI is exact for every k used here.
constexpr double LN10_OVER_10_HI = 0.23025850929940456;
constexpr double LN10_OVER_10_LO = 1.1599128504932201e-17;
constexpr double LN2_HI = 0x1.62e42fee00000p-1;
constexpr double LN2_MID = 1.9082149292705877e-10;
constexpr double LN2_LO = 1.1612227229362532e-26;
constexpr double INV_LN2 = 1.4426950408889634;

// 2^n for -1022 <= n <= 1023, from its bits.
double two_to(int n) {
  const std::uint64_t bits = static_cast<std::uint64_t>(n + 1023) << 52;
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// value * 2^k, by multiplications by powers of two (exact, but for the
// one rounding into the subnormals or the overflow to infinity).
double scale_by_power_of_two(double value, int k) {
  if (k > 1023) return value * two_to(1023) * two_to(k - 1023);
  if (k < -1022) return value * two_to(k + 1000) * two_to(-1000);
  return value * two_to(k);
}

// exp(r) for |r| below about 0.35, by the Taylor series in Horner's form,
// 27 terms: the next is below 1e-40.
Pair exp_reduced(Pair r) {
  Pair sum{1.0, 0.0};
  for (int n = 27; n >= 1; --n) sum = add(Pair{1.0, 0.0}, divide(multiply(sum, r), n));
  return sum;
}

}  // namespace

double power_ratio_from_db(double level_db) {
  if (std::isnan(level_db)) return level_db;
  // y = level * ln(10) / 10; e^y overflows above 709.79 and is below half
  // the smallest subnormal (2^-1075) below -745.14.
  if (level_db > 3100.0) return HUGE_VAL;
  if (level_db < -3300.0) return 0.0;
  Pair y = two_product(level_db, LN10_OVER_10_HI);
  y.lo += level_db * LN10_OVER_10_LO;
  y = quick_two_sum(y.hi, y.lo);

  // y = k ln 2 + r, |r| <= ln(2) / 2 or a little more.
  const double k_real = std::floor(y.hi * INV_LN2 + 0.5);
  const int k = static_cast<int>(k_real);
  Pair r = two_sum(y.hi, -k_real * LN2_HI);
  r = add(r, Pair{y.lo, 0.0});
  const Pair k_mid = two_product(k_real, LN2_MID);
  r = add(r, Pair{-k_mid.hi, -k_mid.lo});
  r = add(r, Pair{-k_real * LN2_LO, 0.0});

  const Pair e = exp_reduced(r);
  return scale_by_power_of_two(e.hi, k);
}

}  // namespace pnkit
