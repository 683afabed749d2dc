// The chart's axes: the ranges it shows and their lines and labels.
#include "pnkit/writers/chart_axes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "pnkit/analysis/analysis.h"
#include "pnkit/writers/chart_geometry.h"
#include "pnkit/writers/figure_format.h"
#include "pnkit/writers/svg_chart.h"

namespace pnkit {
namespace {

// The decades a double holds: 1e-323 (a subnormal) to 1e308.
constexpr int LOWEST_DECADE = -323;
constexpr int HIGHEST_DECADE = 308;

// 10^exponent, the double nearest to it, and the same on every platform (no
// pow): exact products up to 10^22, the decimal text "1e<k>" read beyond.
double decimal_power(int exponent) {
  if (std::abs(exponent) <= 22) {
    double power = 1;
    for (int i = 0; i < std::abs(exponent); ++i) power *= 10;
    return exponent < 0 ? 1 / power : power;
  }
  char text[16] = "1e";
  const std::to_chars_result end = std::to_chars(text + 2, text + sizeof text, exponent);
  double power = 0;
  std::from_chars(text, end.ptr, power);  // out of range: 0 or inf, left as 0
  if (exponent > HIGHEST_DECADE) return HUGE_VAL;
  return power;
}

// The largest k with 10^k <= value, within the decades of the doubles.
int decade_below(double value) {
  if (!(value > 0)) return LOWEST_DECADE;
  if (!std::isfinite(value)) return HIGHEST_DECADE;
  // Clamped as a double: the cast of a value beyond int is undefined.
  int k = static_cast<int>(std::clamp(std::floor(std::log10(value)), double{LOWEST_DECADE},
                                      double{HIGHEST_DECADE}));
  while (k < HIGHEST_DECADE && decimal_power(k + 1) <= value * (1 + 1e-12)) ++k;
  while (k > LOWEST_DECADE && decimal_power(k) > value * (1 + 1e-12)) --k;
  return k;
}

// The smallest k with 10^k >= value, within the decades of the doubles.
int decade_above(double value) {
  const int k = decade_below(value);
  return k == HIGHEST_DECADE || decimal_power(k) >= value * (1 - 1e-12) ? k : k + 1;
}

constexpr int MAX_LEVEL_LINES = 25;

// A level line's label: the whole number of dB, or in exponent form where
// that would take more than 15 digits.
std::string level_label(double value) {
  if (std::fabs(value) >= 1e15) return format_g(value, 6);
  return format_decimal_unsigned_zero(value, 0);
}

// The label of m * 10^k on the offset axis: "2", "20", "200", "2k", ...;
// below 1 Hz "0.2", "0.02".
std::string offset_label(int mantissa, int exponent) {
  const std::string digit(1, static_cast<char>('0' + mantissa));
  if (exponent < 0) return "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digit;
  const int group = std::min(exponent / 3, 6);
  std::string text = digit + std::string(static_cast<std::size_t>(exponent - 3 * group), '0');
  static const char* const UNITS[] = {"", "k", "M", "G", "T", "P", "E"};
  return text + UNITS[group];
}

// The levels the curves and (when shown) the spurs reach.
void data_levels(const Measurement& m, const std::vector<CurvePoint>& curve,
                 bool with_spurs, double& lo, double& hi) {
  for (const CurvePoint& p : curve) {
    if (!std::isfinite(p.level_dbc_hz)) continue;
    lo = std::min(lo, p.level_dbc_hz);
    hi = std::max(hi, p.level_dbc_hz);
  }
  if (!with_spurs) return;
  for (const SpurRecord& s : m.spurs) {
    if (!std::isfinite(s.dbc)) continue;
    lo = std::min(lo, s.dbc);
    hi = std::max(hi, s.dbc);
  }
}

// The decades that hold the offsets from lo to hi (none: lo above hi).
AxisRange default_offset_axis(double lo, double hi) {
  if (!(lo <= hi)) return {1, 1e7};
  int first = decade_below(lo);
  int last = decade_above(hi);
  if (last <= first) {
    if (first == HIGHEST_DECADE) --first;
    last = first + 1;
  }
  return {decimal_power(first), decimal_power(last)};
}

// Beyond this many dB a level is cut to it for the axis: the axis then
// spans a finite number of dB, and a dB a positive number of pixels.
constexpr double LEVEL_AXIS_LIMIT = 1e307;

// The 10 dB steps that hold the levels from lo to hi (none: lo above hi).
AxisRange default_level_axis(double lo, double hi) {
  if (!(lo <= hi)) return {-180, -40};
  lo = std::clamp(lo, -LEVEL_AXIS_LIMIT, LEVEL_AXIS_LIMIT);
  hi = std::clamp(hi, -LEVEL_AXIS_LIMIT, LEVEL_AXIS_LIMIT);
  AxisRange y{std::floor(lo / 10) * 10, std::ceil(hi / 10) * 10};
  // One level: a step above it, large enough to be a step at that level.
  if (y.hi <= y.lo) y.hi = y.lo + std::max(10.0, std::fabs(y.lo) * 1e-3);
  return y;
}

}  // namespace

std::string offset_range_problem(AxisRange range) {
  if (!(range.lo > 0) || !std::isfinite(range.hi) || !(range.lo < range.hi)) {
    return "the offsets must be finite, above zero, LO below HI";
  }
  // The pixels a decade takes must be a number.
  const double decades = (std::log(range.hi) - std::log(range.lo)) * chart::LOG10_E;
  if (!(decades > 0) || !std::isfinite(chart::PLOT_WIDTH / decades)) {
    return "LO and HI are too close together to draw";
  }
  return std::string();
}

std::string level_range_problem(AxisRange range) {
  if (!std::isfinite(range.lo) || !std::isfinite(range.hi) || !(range.lo < range.hi)) {
    return "the levels must be finite, LO below HI";
  }
  const double span = range.hi - range.lo;
  if (!std::isfinite(span)) return "the range spans more dB than the chart can draw";
  if (!std::isfinite(chart::PLOT_HEIGHT / span)) return "LO and HI are too close together to draw";
  return std::string();
}

std::vector<AxisTick> offset_ticks(AxisRange range) {
  std::vector<AxisTick> ticks;
  if (!(range.lo > 0) || !(range.hi > range.lo) || !std::isfinite(range.hi)) return ticks;
  const double lo = range.lo * (1 - 1e-9), hi = range.hi * (1 + 1e-9);
  const int first = decade_below(range.lo), last = decade_above(range.hi);
  // More than 24 decades: the decades alone, about twelve of them labelled.
  const bool minor_lines = last - first <= 24;
  const int label_every = minor_lines ? 1 : (last - first + 11) / 12;
  int decades = 0;
  for (int k = first; k <= last; ++k) {
    for (int m = 1; m <= (minor_lines ? 9 : 1); ++m) {
      const double value = m * decimal_power(k);
      if (value < lo || value > hi) continue;
      const bool labelled = m == 1 && (k - first) % label_every == 0;
      ticks.push_back({value, m == 1, labelled ? offset_label(1, k) : std::string()});
      if (m == 1) ++decades;
    }
  }
  if (decades < 2) {
    for (AxisTick& tick : ticks) {
      if (!tick.label.empty()) continue;
      const int k = decade_below(tick.value);
      const int m = static_cast<int>(std::lround(tick.value / decimal_power(k)));
      tick.label = offset_label(m, k);
    }
  }
  return ticks;
}

std::vector<AxisTick> level_ticks(AxisRange range) {
  std::vector<AxisTick> ticks;
  if (!(range.hi > range.lo) || !std::isfinite(range.lo) || !std::isfinite(range.hi)) return ticks;
  // Steps of 1, 2 or 5 times a power of ten: 10 dB where that shows 3 to 25
  // lines, finer for a narrower range, coarser for a wider one.
  int mantissa = 1, exponent = 1;
  const auto lines = [&](double step) {
    return std::floor(range.hi / step + 1e-9) - std::ceil(range.lo / step - 1e-9) + 1;
  };
  const auto step_of = [&] { return mantissa * decimal_power(exponent); };
  // 1e308 dB holds any two doubles within three lines.
  while (lines(step_of()) > MAX_LEVEL_LINES && !(mantissa == 1 && exponent == HIGHEST_DECADE)) {
    if (mantissa == 1) {
      mantissa = 2;
    } else if (mantissa == 2) {
      mantissa = 5;
    } else {
      mantissa = 1;
      ++exponent;
    }
  }
  if (step_of() == 10) {
    for (int finer : {5, 2, 1}) {
      if (lines(step_of()) >= 3) break;
      mantissa = finer;
      exponent = 0;
    }
  }
  const double step = step_of();
  const double first = std::ceil(range.lo / step - 1e-9);
  const double count = lines(step);
  for (double i = 0; i < count && i < MAX_LEVEL_LINES; ++i) {
    const double value = (first + i) * step + 0.0;  // never -0
    ticks.push_back({value, true, level_label(value)});
  }
  return ticks;
}

void chart_axes(const std::vector<Measurement>& measurements, const ChartOptions& options,
                AxisRange& x, AxisRange& y) {
  std::vector<std::vector<CurvePoint>> curves;
  for (const Measurement& m : measurements) curves.push_back(join_stages(m));
  axes_for_curves(measurements, curves, options, x, y);
}

void axes_for_curves(const std::vector<Measurement>& measurements,
                     const std::vector<std::vector<CurvePoint>>& curves,
                     const ChartOptions& options, AxisRange& x, AxisRange& y) {
  double x_lo = HUGE_VAL, x_hi = -HUGE_VAL;
  // The levels of the files' scales, and those of the data.
  double scale_lo = HUGE_VAL, scale_hi = -HUGE_VAL, data_lo = HUGE_VAL, data_hi = -HUGE_VAL;
  bool any_scale = false;
  for (std::size_t i = 0; i < measurements.size(); ++i) {
    const Measurement& m = measurements[i];
    const std::vector<CurvePoint>& curve = curves[i];
    if (m.min_offset_hz > 0 && std::isfinite(m.max_offset_hz) && m.max_offset_hz > m.min_offset_hz) {
      x_lo = std::min(x_lo, m.min_offset_hz);
      x_hi = std::max(x_hi, m.max_offset_hz);
    } else {
      for (const CurvePoint& p : curve) {
        if (!(p.offset_hz > 0) || !std::isfinite(p.offset_hz)) continue;
        x_lo = std::min(x_lo, p.offset_hz);
        x_hi = std::max(x_hi, p.offset_hz);
      }
    }
    if (std::isfinite(m.min_scale_dbc_hz) && std::isfinite(m.max_scale_dbc_hz) &&
        m.max_scale_dbc_hz > m.min_scale_dbc_hz) {
      scale_lo = std::min(scale_lo, m.min_scale_dbc_hz);
      scale_hi = std::max(scale_hi, m.max_scale_dbc_hz);
      any_scale = true;
    }
    data_levels(m, curve, options.show_spurs, data_lo, data_hi);
  }
  // The files' scales where they hold all the data; else the data's own
  // steps.
  const bool scales_hold = any_scale && (!(data_lo <= data_hi) ||
                                           (data_lo >= scale_lo && data_hi <= scale_hi));
  const double y_lo = scales_hold ? scale_lo : data_lo;
  const double y_hi = scales_hold ? scale_hi : data_hi;
  x = options.x_given && offset_range_problem(options.x).empty() ? options.x
                                                                  : default_offset_axis(x_lo, x_hi);
  y = options.y_given && level_range_problem(options.y).empty() ? options.y
                                                                : default_level_axis(y_lo, y_hi);
}

}  // namespace pnkit
