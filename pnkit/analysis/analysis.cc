// Integration of a phase-noise curve over a band, and spot noise.
#include "pnkit/analysis/analysis.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>

#include "pnkit/writers/figure_format.h"

namespace pnkit {

namespace {

constexpr double PI = 3.14159265358979323846;
// ln(10) / 10: a level difference in dB as a natural logarithm of the power
// ratio.
constexpr double LN10_OVER_10 = 0.23025850929940456840;
constexpr double LN2 = 0.69314718055994530942;

double db_to_power(double level_db) { return std::exp(level_db * LN10_OVER_10); }

// (e^t - 1) / t, 1 at t = 0.  Below |t| = 0.05 its Taylor series to t^8
// (the first term left out is below 6e-19 of the sum), which the dense
// points of a measurement mostly need and which costs less than expm1;
// below |t| = 0.4, where a noisy floor's steps lie, the series to t^13
// (the first term left out is below 2e-18 of the sum, which stays above
// 0.8).
double expm1_over_t(double t) {
  const double magnitude = std::fabs(t);
  if (magnitude < 0.05) {
    return 1.0 + t * (1.0 / 2 + t * (1.0 / 6 + t * (1.0 / 24 + t * (1.0 / 120 + t * (1.0 / 720 +
           t * (1.0 / 5040 + t * (1.0 / 40320 + t * (1.0 / 362880))))))));
  }
  if (magnitude < 0.4) {
    return 1.0 + t * (1.0 / 2 + t * (1.0 / 6 + t * (1.0 / 24 + t * (1.0 / 120 + t * (1.0 / 720 +
           t * (1.0 / 5040 + t * (1.0 / 40320 + t * (1.0 / 362880 + t * (1.0 / 3628800 +
           t * (1.0 / 39916800 + t * (1.0 / 479001600 + t * (1.0 / 6227020800 +
           t * (1.0 / 87178291200)))))))))))));
  }
  return std::expm1(t) / t;
}

// ln(x2 / x1) for 0 < x1 <= x2, accurate also when x2 is close to x1 (the
// difference of two close doubles is exact).  Below d = 1/64, where the
// points of a stage lie but for its first bins, the series of ln(1 + d) to
// d^9 (the first term left out is below 5e-18 of the sum), cheaper than
// log1p.
// Where x2 / x1 lies beyond the doubles (more than about 308 decades, or
// below a subnormal x1), the difference of the two logarithms, which is
// then far from any cancellation.
double log_ratio(double x1, double x2) {
  const double d = (x2 - x1) / x1;
  if (d < 1.0 / 64) {
    return d * (1.0 - d * (1.0 / 2 - d * (1.0 / 3 - d * (1.0 / 4 - d * (1.0 / 5 - d * (1.0 / 6 -
           d * (1.0 / 7 - d * (1.0 / 8 - d * (1.0 / 9)))))))));
  }
  if (d > 1e300) return std::log(x2) - std::log(x1);
  return std::log1p(d);
}

// One end of a piece of the curve: offset, level and 10^(level/10).
struct End {
  double x;
  double level;
  double power;
};

End make_end(double x, double level) { return End{x, level, db_to_power(level)}; }

// The integral of f^k 10^(L(f)/10) df from a.x to b.x (a.x < b.x) along the
// straight line in dB against log offset, with r = ln(b.x / a.x).
// f^k 10^(L/10) is a power law c f^(s - 1) there, so with u(x) = x^(k+1)
// 10^(L/10) the integral is (u(b) - u(a)) / s = u(a) r (e^t - 1) / t, where
// t = s r = ln(u(b) / u(a)).  t = 0 is the 1/f case (k = 0) or the 1/f^3
// case (k = 2), where the integral is u(a) r.  For small |t| (e^t - 1) / t
// taken as one (expm1_over_t) keeps full precision; for larger |t| the difference does not cancel and cannot
// overflow where the end values do not.
double power_law_integral(const End& a, const End& b, double r, int k) {
  const double t = (k + 1) * r + (b.level - a.level) * LN10_OVER_10;
  const double ua = (k == 0 ? a.x : a.x * a.x * a.x) * a.power;
  if (std::fabs(t) <= 1.0) return ua * r * expm1_over_t(t);
  const double ub = (k == 0 ? b.x : b.x * b.x * b.x) * b.power;
  return r * (ub - ua) / t;
}

// L at x on the line from point a to point b (a.offset_hz < b.offset_hz).
// Where the offsets span more than the doubles hold, the fraction comes
// from the logarithms one by one; where the two levels lie further apart
// than the doubles hold, the level is their weighted mean, which cannot
// overflow.
double interpolate(const CurvePoint& a, const CurvePoint& b, double x) {
  if (x == a.offset_hz) return a.level_dbc_hz;
  if (x == b.offset_hz) return b.level_dbc_hz;
  const double whole = b.offset_hz / a.offset_hz;
  const double fraction =
      std::isfinite(whole)
          ? std::log(x / a.offset_hz) / std::log(whole)
          : (std::log(x) - std::log(a.offset_hz)) / (std::log(b.offset_hz) - std::log(a.offset_hz));
  const double rise = b.level_dbc_hz - a.level_dbc_hz;
  if (!std::isfinite(rise)) return (1.0 - fraction) * a.level_dbc_hz + fraction * b.level_dbc_hz;
  return a.level_dbc_hz + rise * fraction;
}

// The linear path integrates powers as doubles: inside these offsets and
// levels every power, f^3-weighted power and sum of them is a normal
// double (offsets 1e-60 to 1e60 Hz and levels within +-1000 dB keep
// x^3 10^(L/10) between 1e-280 and 1e280).  Any curve or spur outside goes
// the log-domain path, which holds for every finite offset and level.
constexpr double LINEAR_OFFSET_MIN = 1e-60;
constexpr double LINEAR_OFFSET_MAX = 1e60;
constexpr double LINEAR_LEVEL_MAX = 1000.0;

bool linear_level(double level) { return std::fabs(level) <= LINEAR_LEVEL_MAX; }

// ln((e^t - 1) / t) for every finite t, without overflow: e^t - 1 is
// e^t (1 - e^-t) above, 1 - e^t below.
double log_expm1_over_t(double t) {
  if (std::fabs(t) <= 1.0) return std::log(expm1_over_t(t));
  if (t > 0) return t + std::log(-std::expm1(-t)) - std::log(t);
  return std::log(-std::expm1(t)) - std::log(-t);
}

// A sum of terms held by their logarithms: e^top * scaled.
struct LogSum {
  double top = -std::numeric_limits<double>::infinity();
  double scaled = 0.0;

  void add(double log_term) {
    if (log_term <= top) {
      scaled += std::exp(log_term - top);
    } else {
      scaled = scaled * std::exp(top - log_term) + 1.0;
      top = log_term;
    }
  }
  void add(const LogSum& other) {
    if (other.scaled > 0.0) add(other.top + std::log(other.scaled));
  }
  // ln of the sum; -infinity for no term.
  double log() const { return top + std::log(scaled); }
};

// One end of a piece of the curve in the log domain: offset, its
// logarithm, and level.
struct LogEnd {
  double x;
  double log_x;
  double level;
};

LogEnd make_log_end(double x, double level) { return LogEnd{x, std::log(x), level}; }

// ln of power_law_integral's integral: ln u(a) + ln r + ln((e^t - 1) / t),
// each term finite for every finite end.  The levels are scaled one by one,
// so that their difference cannot overflow.
double log_power_law_integral(const LogEnd& a, const LogEnd& b, double r, int k) {
  const double t = (k + 1) * r + (b.level * LN10_OVER_10 - a.level * LN10_OVER_10);
  const double log_ua = (k + 1) * a.log_x + a.level * LN10_OVER_10;
  return log_ua + std::log(r) + log_expm1_over_t(t);
}

// The log-domain integrals over `used` from interval i on (as the linear
// loop of integrate_band walks them).
void integrate_log_domain(const std::vector<CurvePoint>& curve, Band used, std::size_t i,
                          bool with_fm, LogSum& noise, LogSum& noise_f2) {
  LogEnd left = make_log_end(used.lo_hz, interpolate(curve[i - 1], curve[i], used.lo_hz));
  for (; i < curve.size() && curve[i - 1].offset_hz < used.hi_hz; ++i) {
    const CurvePoint& a = curve[i - 1];
    const CurvePoint& b = curve[i];
    if (!(a.offset_hz < b.offset_hz)) {
      left = make_log_end(b.offset_hz, b.level_dbc_hz);
      continue;
    }
    const LogEnd right = b.offset_hz <= used.hi_hz
                             ? make_log_end(b.offset_hz, b.level_dbc_hz)
                             : make_log_end(used.hi_hz, interpolate(a, b, used.hi_hz));
    const double r = log_ratio(left.x, right.x);
    noise.add(log_power_law_integral(left, right, r, 0));
    if (with_fm) noise_f2.add(log_power_law_integral(left, right, r, 2));
    left = right;
  }
}

bool positive_finite(double value) { return std::isfinite(value) && value > 0.0; }

std::string band_text(Band band) { return format_band(band.lo_hz, band.hi_hz); }

}  // namespace

std::string curve_problem(const std::vector<CurvePoint>& curve) {
  if (curve.size() < 2) {
    return "the curve has " + std::to_string(curve.size()) +
           (curve.size() == 1 ? " point" : " points") + ", at least 2 are needed";
  }
  std::string why;
  const std::size_t refused = first_refused_point(curve, why);
  if (refused < curve.size()) return "point " + std::to_string(refused + 1) + " of the curve " + why;
  if (curve.front().offset_hz == curve.back().offset_hz) return "the curve spans no offsets";
  return std::string();
}

namespace {

// Whether a curve that curve_problem accepts suits the linear path.
bool linear_curve(const std::vector<CurvePoint>& curve) {
  double level_max = 0.0;
  for (const CurvePoint& p : curve) level_max = std::max(level_max, std::fabs(p.level_dbc_hz));
  return curve.front().offset_hz >= LINEAR_OFFSET_MIN &&
         curve.back().offset_hz <= LINEAR_OFFSET_MAX && linear_level(level_max);
}

}  // namespace

// A band holds the spurs in [lo, hi), so that bands that meet share no
// spur and add up to the band they split; the band that reaches the
// curve's last offset also holds a spur there.
bool spur_counted(const SpurRecord& spur, Band used, double last_offset_hz) {
  const bool closed_top = used.hi_hz == last_offset_hz;
  const bool inside = spur.offset_hz >= used.lo_hz &&
                      (spur.offset_hz < used.hi_hz || (closed_top && spur.offset_hz == last_offset_hz));
  return inside && std::isfinite(spur.dbc);
}

namespace {

// Parses all of [first, last) as a decimal floating-point number.
bool parse_whole_double(const char* first, const char* last, double& value) {
  if (first == last) return false;
  const std::from_chars_result r = std::from_chars(first, last, value, std::chars_format::general);
  return r.ec == std::errc() && r.ptr == last;
}

}  // namespace

bool integrate_band(const std::vector<CurvePoint>& curve,
                    const std::vector<SpurRecord>& spurs, Band band,
                    SpurMode mode, double carrier_hz, BandFigures& figures,
                    std::string& error, ResidualFm residual_fm) {
  // The curve first: a curve of one point has no band but {x, x}.
  const std::string problem = curve_problem(curve);
  if (!problem.empty()) {
    error = problem;
    return false;
  }
  if (!positive_finite(band.lo_hz) || !positive_finite(band.hi_hz) ||
      !(band.lo_hz < band.hi_hz)) {
    error = "the band must be two positive finite offsets, the lower first";
    return false;
  }
  const double first = curve.front().offset_hz;
  const double last = curve.back().offset_hz;
  const Band used{std::max(band.lo_hz, first), std::min(band.hi_hz, last)};
  if (band_outside_curve(curve, band)) {
    error = "the band " + band_text(band) + " lies outside the measured offsets " +
            band_text(Band{first, last});
    return false;
  }

  bool linear = linear_curve(curve);
  std::vector<const SpurRecord*> added;
  if (mode == SpurMode::add) {
    for (const SpurRecord& spur : spurs) {
      if (!spur_counted(spur, used, last)) continue;
      added.push_back(&spur);
      linear = linear && linear_level(spur.dbc);
    }
  }

  const bool with_fm = residual_fm == ResidualFm::computed;
  // The first interval that reaches above used.lo.
  std::size_t i = static_cast<std::size_t>(
      std::upper_bound(curve.begin(), curve.end(), used.lo_hz,
                       [](double x, const CurvePoint& p) { return x < p.offset_hz; }) -
      curve.begin());
  if (i == 0) i = 1;

  double log_total = 0.0;  // ln(noise + spurs), on the log-domain path
  if (linear) {
    double noise = 0.0;     // integral of 10^(L/10)
    double noise_f2 = 0.0;  // integral of f^2 10^(L/10)
    // Each interval's upper end is the next one's lower end: one power each.
    End left = make_end(used.lo_hz, interpolate(curve[i - 1], curve[i], used.lo_hz));
    for (; i < curve.size() && curve[i - 1].offset_hz < used.hi_hz; ++i) {
      const CurvePoint& a = curve[i - 1];
      const CurvePoint& b = curve[i];
      if (!(a.offset_hz < b.offset_hz)) {  // a step: nothing between the two
        left = make_end(b.offset_hz, b.level_dbc_hz);
        continue;
      }
      const End right = b.offset_hz <= used.hi_hz
                            ? make_end(b.offset_hz, b.level_dbc_hz)
                            : make_end(used.hi_hz, interpolate(a, b, used.hi_hz));
      const double r = log_ratio(left.x, right.x);
      noise += power_law_integral(left, right, r, 0);
      if (with_fm) noise_f2 += power_law_integral(left, right, r, 2);
      left = right;
    }
    double spur_power = 0.0;
    double spur_f2 = 0.0;
    for (const SpurRecord* spur : added) {
      const double power = db_to_power(spur->dbc);
      spur_power += power;
      spur_f2 += spur->offset_hz * spur->offset_hz * power;
    }
    const double total = noise + spur_power;
    figures.noise_ssb = noise;
    figures.spur_ssb = spur_power;
    figures.integrated_dbc = 10.0 * std::log10(total);
    figures.rms_phase_rad = std::sqrt(2.0 * total);
    figures.residual_fm_hz = with_fm ? std::sqrt(2.0 * (noise_f2 + spur_f2)) : std::nan("");
  } else {
    LogSum noise, noise_f2, spur_power;
    integrate_log_domain(curve, used, i, with_fm, noise, noise_f2);
    for (const SpurRecord* spur : added) {
      const double log_power = spur->dbc * LN10_OVER_10;
      spur_power.add(log_power);
      noise_f2.add(2.0 * std::log(spur->offset_hz) + log_power);
    }
    LogSum total = noise;
    total.add(spur_power);
    log_total = total.log();
    // The decibels always; the powers and the RMS figures as far as the
    // doubles hold them (beyond, infinity or zero).
    figures.noise_ssb = std::exp(noise.log());
    figures.spur_ssb = std::exp(spur_power.log());
    figures.integrated_dbc = log_total / LN10_OVER_10;
    figures.rms_phase_rad = std::exp(0.5 * (LN2 + log_total));
    figures.residual_fm_hz = with_fm ? std::exp(0.5 * (LN2 + noise_f2.log())) : std::nan("");
  }

  figures.requested = band;
  figures.used = used;
  figures.clipped = used.lo_hz != band.lo_hz || used.hi_hz != band.hi_hz;
  figures.rms_phase_deg = figures.rms_phase_rad * (180.0 / PI);
  figures.rms_jitter_s =
      !positive_finite(carrier_hz) ? std::nan("")
      : linear ? figures.rms_phase_rad / (2.0 * PI * carrier_hz)
               : std::exp(0.5 * (LN2 + log_total) - std::log(2.0 * PI) - std::log(carrier_hz));
  figures.spurs_added = static_cast<int>(added.size());
  figures.beyond_small_angle = figures.integrated_dbc > SMALL_ANGLE_LIMIT_DBC;
  figures.carrier_in_band = positive_finite(carrier_hz) && carrier_hz <= used.hi_hz;
  return true;
}

std::size_t first_refused_point(const std::vector<CurvePoint>& curve, std::string& why) {
  for (std::size_t i = 0; i < curve.size(); ++i) {
    const CurvePoint& p = curve[i];
    if (!positive_finite(p.offset_hz)) {
      why = "has an offset that is not positive and finite";
    } else if (!std::isfinite(p.level_dbc_hz)) {
      why = "has a level that is not finite";
    } else if (i > 0 && p.offset_hz < curve[i - 1].offset_hz) {
      why = "lies below the offset before it";
    } else {
      continue;
    }
    return i;
  }
  return curve.size();
}

bool band_outside_curve(const std::vector<CurvePoint>& curve, Band band) {
  if (curve.empty()) return false;
  return !(std::max(band.lo_hz, curve.front().offset_hz) <
           std::min(band.hi_hz, curve.back().offset_hz));
}

double level_at(const std::vector<CurvePoint>& curve, double offset_hz) {
  if (curve.empty() || !(offset_hz >= curve.front().offset_hz) ||
      !(offset_hz <= curve.back().offset_hz)) {
    return std::nan("");
  }
  const auto at = std::lower_bound(
      curve.begin(), curve.end(), offset_hz,
      [](const CurvePoint& p, double x) { return p.offset_hz < x; });
  if (at->offset_hz == offset_hz) return at->level_dbc_hz;
  return interpolate(*(at - 1), *at, offset_hz);
}

double level_at_ascending(const std::vector<CurvePoint>& curve, double offset_hz,
                          std::size_t& cursor) {
  if (curve.empty() || !(offset_hz >= curve.front().offset_hz) ||
      !(offset_hz <= curve.back().offset_hz)) {
    return std::nan("");
  }
  // The first point at or above the offset, as level_at's lower_bound
  // finds it: from the cursor on, or from the start when the offset lies
  // at or below the point before the cursor.
  if (cursor >= curve.size() || (cursor > 0 && curve[cursor - 1].offset_hz >= offset_hz)) {
    cursor = 0;
  }
  while (curve[cursor].offset_hz < offset_hz) ++cursor;
  const CurvePoint& at = curve[cursor];
  if (at.offset_hz == offset_hz) return at.level_dbc_hz;
  return interpolate(curve[cursor - 1], at, offset_hz);
}

std::vector<double> decade_offsets(const std::vector<CurvePoint>& curve) {
  std::vector<double> decades;
  if (curve.empty()) return decades;
  const double first = curve.front().offset_hz;
  const double last = curve.back().offset_hz;
  if (!positive_finite(first) || !positive_finite(last) || !(first <= last)) return decades;
  // One decade of slack each side of the estimate; each power of ten is the
  // double nearest to it, as from_chars reads "1e<k>".
  const int low = static_cast<int>(std::floor(std::log10(first))) - 1;
  const int high = static_cast<int>(std::ceil(std::log10(last))) + 1;
  for (int k = low; k <= high; ++k) {
    char text[16];
    text[0] = '1';
    text[1] = 'e';
    const std::to_chars_result end = std::to_chars(text + 2, text + sizeof text, k);
    double decade = 0.0;
    if (!parse_whole_double(text, end.ptr, decade)) continue;  // beyond the doubles
    if (decade >= first && decade <= last) decades.push_back(decade);
  }
  return decades;
}

std::vector<CurvePoint> running_median(const std::vector<CurvePoint>& curve, double percent) {
  std::vector<CurvePoint> smoothed = curve;
  // The points that take part.
  std::vector<std::size_t> used;
  for (std::size_t i = 0; i < curve.size(); ++i) {
    const CurvePoint& p = curve[i];
    if (p.offset_hz > 0 && std::isfinite(p.offset_hz) && std::isfinite(p.level_dbc_hz)) used.push_back(i);
  }
  const std::size_t n = used.size();
  if (!(percent > 0) || n < 3) return smoothed;
  // The points either side: half the window, at least none, at most all.
  const double wanted = std::floor(static_cast<double>(n) * std::min(percent, 100.0) / 200);
  const std::size_t half = static_cast<std::size_t>(wanted);
  // The window [k - reach, k + reach]; both its ends only move forwards
  // as k does.  Its levels are kept sorted.
  std::vector<double> window;
  std::size_t lo = 0, hi = 0;  // the window is [lo, hi)
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t reach = std::min({half, k, n - 1 - k});
    for (; hi <= k + reach; ++hi) {
      const double level = curve[used[hi]].level_dbc_hz;
      window.insert(std::upper_bound(window.begin(), window.end(), level), level);
    }
    for (; lo < k - reach; ++lo) {
      const double level = curve[used[lo]].level_dbc_hz;
      window.erase(std::lower_bound(window.begin(), window.end(), level));
    }
    smoothed[used[k]].level_dbc_hz = window[window.size() / 2];  // 2 reach + 1 levels
  }
  return smoothed;
}

}  // namespace pnkit
