#include "pnkit/writers/svg_chart.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

#include "phase_noise_file/number_format.h"

namespace pnkit {
namespace {

// The drawing, in SVG user units (pixels at 100 %).
constexpr double CHART_WIDTH = 960;
constexpr double PLOT_LEFT = 78;
constexpr double PLOT_TOP = 58;
constexpr double PLOT_WIDTH = 858;
constexpr double PLOT_HEIGHT = 440;
constexpr double BOX_GAP = 62;        // plot bottom to the legend box
constexpr double BOX_HEAD = 30;       // the box's heading line
constexpr double BOX_ROW = 42;        // one curve in the box: two lines
constexpr double MERGE_DISTANCE = 0.25;  // px: closer points are merged
constexpr std::size_t LEGEND_CHARS = 110;
constexpr std::size_t HEADING_CHARS = 80;

// Okabe and Ito's palette, which readers with any common colour-vision
// deficiency tell apart; yellow last, as it is faint on white.
const char* const PALETTE[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7",
                               "#E69F00", "#56B4E9", "#000000", "#F0E442"};
constexpr std::size_t PALETTE_SIZE = sizeof(PALETTE) / sizeof(PALETTE[0]);

// 10^exponent, correctly rounded for |exponent| up to 22, and the same on
// every platform (no pow).
double decimal_power(int exponent) {
  double power = 1;
  for (int i = 0; i < std::abs(exponent); ++i) power *= 10;
  return exponent < 0 ? 1 / power : power;
}

// The largest k with 10^k <= value, for a positive finite value.
int decade_below(double value) {
  int k = static_cast<int>(std::floor(std::log10(value)));
  k = std::clamp(k, -300, 300);
  while (decimal_power(k + 1) <= value * (1 + 1e-12)) ++k;
  while (decimal_power(k) > value * (1 + 1e-12)) --k;
  return k;
}

// The smallest k with 10^k >= value, for a positive finite value.
int decade_above(double value) {
  const int k = decade_below(value);
  return decimal_power(k) >= value * (1 - 1e-12) ? k : k + 1;
}

bool parse_number(const std::string& text, double& value) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  if (*first == '+') ++first;
  const auto result = std::from_chars(first, last, value);
  return result.ec == std::errc() && result.ptr == last && std::isfinite(value);
}

bool split_range(const std::string& text, std::string& lo, std::string& hi) {
  // The first ':' splits; a level range may start with a '-'.
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
    return false;
  }
  lo = text.substr(0, colon);
  hi = text.substr(colon + 1);
  return true;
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

// Cuts a text to `limit` characters (UTF-8 sequences kept whole), marking
// the cut with an ellipsis.
std::string shorten(const std::string& text, std::size_t limit) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (characters == limit) return text.substr(0, i) + "\xE2\x80\xA6";
      ++characters;
    }
  }
  return text;
}

// Pixel coordinates of the plot area.  The offsets' logarithms are natural
// ones scaled: std::log costs half of std::log10.
constexpr double LOG10_E = 0.43429448190325182765;

struct PlotFrame {
  AxisRange x;
  AxisRange y;
  double log_lo;   // log10(x.lo)
  double x_scale;  // px a decade
  double y_scale;  // px a dB

  double px(double offset_hz) const {
    return PLOT_LEFT + (std::log(offset_hz) * LOG10_E - log_lo) * x_scale;
  }
  double py(double level) const { return PLOT_TOP + (y.hi - level) * y_scale; }
};

PlotFrame make_frame(AxisRange x, AxisRange y) {
  const double log_lo = std::log(x.lo) * LOG10_E;
  const double log_hi = std::log(x.hi) * LOG10_E;
  return PlotFrame{x, y, log_lo, PLOT_WIDTH / (log_hi - log_lo), PLOT_HEIGHT / (y.hi - y.lo)};
}

struct Pixel {
  double x;
  double y;
};

// Liang and Barsky's clipping of the segment a-b to the plot area.  False
// when no part of it lies inside; else a and b moved onto the border where
// they lay outside, and the flags say which moved.
bool clip_segment(Pixel& a, Pixel& b, bool& a_moved, bool& b_moved) {
  const double xmin = PLOT_LEFT, xmax = PLOT_LEFT + PLOT_WIDTH;
  const double ymin = PLOT_TOP, ymax = PLOT_TOP + PLOT_HEIGHT;
  const double dx = b.x - a.x, dy = b.y - a.y;
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - xmin, xmax - a.x, a.y - ymin, ymax - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  const Pixel start{a.x + t0 * dx, a.y + t0 * dy};
  const Pixel end{a.x + t1 * dx, a.y + t1 * dy};
  a_moved = t0 > 0;
  b_moved = t1 < 1;
  // Rounding must not carry a moved point past the border.
  a = {std::clamp(start.x, xmin, xmax), std::clamp(start.y, ymin, ymax)};
  b = {std::clamp(end.x, xmin, xmax), std::clamp(end.y, ymin, ymax)};
  return true;
}

bool inside_plot(Pixel p) {
  return p.x >= PLOT_LEFT && p.x <= PLOT_LEFT + PLOT_WIDTH && p.y >= PLOT_TOP &&
         p.y <= PLOT_TOP + PLOT_HEIGHT;
}

// One visible run of a curve, its points merged where they lie closer than
// MERGE_DISTANCE to the last one kept; the run's last point is kept as it
// is.
class RunBuilder {
 public:
  // Room for `points` points: a curve inside the plot is one run.
  explicit RunBuilder(std::size_t points) { points_.reserve(points); }
  void add(Pixel p) {
    if (!points_.empty()) {
      const double dx = p.x - points_.back().x, dy = p.y - points_.back().y;
      if (dx * dx + dy * dy < MERGE_DISTANCE * MERGE_DISTANCE) {
        pending_ = p;
        has_pending_ = true;
        return;
      }
    }
    points_.push_back(p);
    has_pending_ = false;
  }
  bool empty() const { return points_.empty(); }
  // The run's points, to be thinned in place; valid until clear().
  std::vector<Pixel>& finish() {
    if (has_pending_) points_.push_back(pending_);
    has_pending_ = false;
    return points_;
  }
  // Empty for the next run, the room kept.
  void clear() {
    points_.clear();
    has_pending_ = false;
  }

 private:
  std::vector<Pixel> points_;
  Pixel pending_{0, 0};
  bool has_pending_ = false;
};

// Douglas and Peucker's simplification of points[first..last], both ends
// kept: of the points between two kept ones, those that all lie within
// MERGE_DISTANCE of the segment joining them are left out, so the line drawn
// moves by at most a quarter pixel.  A straight stretch keeps its two ends,
// a noisy floor its width and its spikes.
void simplify_span(const std::vector<Pixel>& points, std::size_t first, std::size_t last,
                   std::vector<char>& keep,
                   std::vector<std::pair<std::size_t, std::size_t>>& spans) {
  const double tolerance2 = MERGE_DISTANCE * MERGE_DISTANCE;
  spans.assign(1, {first, last});
  while (!spans.empty()) {
    const std::pair<std::size_t, std::size_t> span = spans.back();
    spans.pop_back();
    const Pixel a = points[span.first], b = points[span.second];
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    const double inverse = length2 > 0 ? 1 / length2 : 0;
    double farthest = -1;
    std::size_t index = span.first;
    for (std::size_t i = span.first + 1; i < span.second; ++i) {
      const double px = points[i].x - a.x, py = points[i].y - a.y;
      const double t = std::clamp((px * dx + py * dy) * inverse, 0.0, 1.0);
      const double ex = px - t * dx, ey = py - t * dy;
      const double d2 = ex * ex + ey * ey;
      if (d2 > farthest) {
        farthest = d2;
        index = i;
      }
    }
    if (farthest <= tolerance2) continue;
    keep[index] = 1;
    if (index - span.first > 1) spans.push_back({span.first, index});
    if (span.second - index > 1) spans.push_back({index, span.second});
  }
}

// The run simplified in spans of SIMPLIFY_SPAN points, whose ends are kept:
// that bounds the work on a long noisy floor, for a few more points.
constexpr std::size_t SIMPLIFY_SPAN = 16;

// In place: the points kept move to the front.
void simplify(std::vector<Pixel>& points) {
  const std::size_t n = points.size();
  if (n < 3) return;
  std::vector<char> keep(n, 0);
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::size_t first = 0; first < n - 1; first += SIMPLIFY_SPAN) {
    const std::size_t last = std::min(first + SIMPLIFY_SPAN, n - 1);
    keep[first] = keep[last] = 1;
    simplify_span(points, first, last, keep, spans);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (keep[i]) points[kept++] = points[i];
  }
  points.resize(kept);
}

// Of the points of a run that fall into one column a quarter pixel wide,
// only the first, the lowest, the highest and the last are kept, in their
// order: the strokes between them reach the same heights within the same
// quarter pixel.  The largest file has up to 16 points in such a column.
// In place: a column's points are written over the front of the run once
// they have all been looked at, never past them.
void column_extremes(std::vector<Pixel>& points) {
  std::size_t kept = 0;
  std::size_t i = 0;
  const std::size_t n = points.size();
  // A point's column, taken once a point: a run never reaches left of the
  // plot, so the quotient is not negative and truncation is its floor.
  const auto column_of = [&](std::size_t k) {
    return static_cast<std::int64_t>((points[k].x - PLOT_LEFT) / MERGE_DISTANCE);
  };
  std::int64_t next_column = n > 0 ? column_of(0) : 0;
  while (i < n) {
    const std::int64_t column = next_column;
    std::size_t j = i + 1, lowest = i, highest = i;
    while (j < n) {
      next_column = column_of(j);
      if (next_column != column) break;
      if (points[j].y > points[lowest].y) lowest = j;  // y grows downwards
      if (points[j].y < points[highest].y) highest = j;
      ++j;
    }
    const std::size_t last = j - 1;
    Pixel column_points[4];
    int count = 0;
    column_points[count++] = points[i];
    const std::size_t middle_first = std::min(lowest, highest), middle_second = std::max(lowest, highest);
    if (middle_first != i && middle_first != last) column_points[count++] = points[middle_first];
    if (middle_second != i && middle_second != last && middle_second != middle_first) {
      column_points[count++] = points[middle_second];
    }
    if (last != i) column_points[count++] = points[last];
    for (int k = 0; k < count; ++k) points[kept++] = column_points[k];
    i = j;
  }
  points.resize(kept);
}

// The curve in pixels, cut at the plot area into visible runs, each with
// its points merged (RunBuilder), then thinned by columns and simplified:
// the line drawn stays within half a pixel of the one through every point,
// and the largest file's 16025 points come down to about 4000.
std::vector<std::vector<Pixel>> visible_runs(const std::vector<CurvePoint>& curve,
                                             const PlotFrame& frame) {
  std::vector<std::vector<Pixel>> runs;
  RunBuilder run(curve.size());
  auto finish = [&] {
    if (run.empty()) return;
    std::vector<Pixel>& points = run.finish();
    column_extremes(points);
    simplify(points);
    if (points.size() >= 2) runs.emplace_back(points.begin(), points.end());
    run.clear();
  };
  bool have_previous = false;
  Pixel previous{0, 0};
  bool previous_inside = false;
  for (const CurvePoint& point : curve) {
    if (!(point.offset_hz > 0) || !std::isfinite(point.offset_hz) ||
        !std::isfinite(point.level_dbc_hz)) {
      finish();
      have_previous = false;
      continue;
    }
    const Pixel here{frame.px(point.offset_hz), frame.py(point.level_dbc_hz)};
    const bool here_inside = inside_plot(here);
    if (!have_previous) {
      have_previous = true;
      previous = here;
      previous_inside = here_inside;
      if (here_inside) run.add(here);
      continue;
    }
    Pixel a = previous, b = here;
    bool a_moved = false, b_moved = false;
    const bool both_inside = previous_inside && here_inside;
    previous = here;
    previous_inside = here_inside;
    if (both_inside) {
      if (run.empty()) run.add(a);
      run.add(b);
      continue;
    }
    if (!clip_segment(a, b, a_moved, b_moved)) {
      finish();
      continue;
    }
    if (a_moved || run.empty()) {
      finish();
      run.add(a);
    }
    run.add(b);
    if (b_moved) finish();
  }
  finish();
  return runs;
}

// A curve's coordinate into a buffer, to hundredths: the largest file's
// curve has about 8000 of them, and format_hundredths writes one at a tenth
// of format_fixed's cost (its rounding may differ from format_coordinate's
// in the last digit, a hundredth of a pixel).
char* put_coordinate(char* out, double value) { return out + format_hundredths(out, value); }

// The points "x,y x,y ..." appended to `svg`, through a buffer of a few
// KB handed over whenever the longest point might not fit.
void append_points(std::string& svg, const std::vector<Pixel>& points) {
  constexpr std::size_t POINT_CHARS = 2 * NUMBER_TEXT_CAPACITY + 2;
  char buffer[8 * POINT_CHARS];
  char* end = buffer;
  bool first = true;
  for (const Pixel& p : points) {
    if (static_cast<std::size_t>(buffer + sizeof buffer - end) < POINT_CHARS) {
      svg.append(buffer, static_cast<std::size_t>(end - buffer));
      end = buffer;
    }
    if (!first) *end++ = ' ';
    first = false;
    end = put_coordinate(end, p.x);
    *end++ = ',';
    end = put_coordinate(end, p.y);
  }
  svg.append(buffer, static_cast<std::size_t>(end - buffer));
}

void append_line(std::string& svg, double x1, double y1, double x2, double y2,
                 const std::string& attributes) {
  svg += "<line " + attributes + " x1=\"" + format_coordinate(x1, 2) + "\" y1=\"" + format_coordinate(y1, 2) +
         "\" x2=\"" + format_coordinate(x2, 2) + "\" y2=\"" + format_coordinate(y2, 2) + "\"/>\n";
}

void append_text(std::string& svg, double x, double y, const std::string& attributes,
                 const std::string& text) {
  svg += "<text x=\"" + format_coordinate(x, 1) + "\" y=\"" + format_coordinate(y, 1) + "\"" +
         (attributes.empty() ? "" : " " + attributes) + ">" + xml_escape(text) + "</text>\n";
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

std::string band_text(Band band) { return format_hz(band.lo_hz) + " to " + format_hz(band.hi_hz); }

// The spur's noise floor: the table's noise beside it, else the curve.
double spur_floor(const SpurRecord& spur, const std::vector<CurvePoint>& curve) {
  const bool lower = std::isfinite(spur.lower_noise_dbc_hz);
  const bool upper = std::isfinite(spur.upper_noise_dbc_hz);
  if (lower && upper) return (spur.lower_noise_dbc_hz + spur.upper_noise_dbc_hz) / 2;
  if (lower) return spur.lower_noise_dbc_hz;
  if (upper) return spur.upper_noise_dbc_hz;
  return level_at(curve, spur.offset_hz);
}

// Where a spur's label goes: right of the spur's top, moved inside the
// plot area; its width estimated at 6.4 units a character of the 10-unit
// font.
struct LabelBox {
  double left, top, right, bottom;
};

LabelBox spur_label_box(double x, double spur_top, const std::string& label) {
  const double width = 6.4 * static_cast<double>(label.size()) + 4;
  double left = x + 3;
  if (left + width > PLOT_LEFT + PLOT_WIDTH) left = x - 3 - width;
  const double bottom = std::max(spur_top - 2, PLOT_TOP + 12);
  return {left, bottom - 10, left + width, bottom};
}

bool overlaps(const LabelBox& a, const LabelBox& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void axes_for_curves(const std::vector<Measurement>& measurements,
                     const std::vector<std::vector<CurvePoint>>& curves,
                     const ChartOptions& options, AxisRange& x, AxisRange& y);

}  // namespace

bool parse_offset_range(const std::string& text, AxisRange& range, std::string& error) {
  // The same two offsets as a band, with a message of its own.
  Band band{0, 0};
  std::string band_error;
  if (!parse_band(text, band, band_error)) {
    error = "--x wants LO:HI, two offsets in Hz above zero with LO below HI "
            "(such as 10:100M or 1k:10M), not '" + text + "'";
    return false;
  }
  range = {band.lo_hz, band.hi_hz};
  return true;
}

bool parse_level_range(const std::string& text, AxisRange& range, std::string& error) {
  std::string lo_text, hi_text;
  double lo = 0, hi = 0;
  if (!split_range(text, lo_text, hi_text) || !parse_number(lo_text, lo) ||
      !parse_number(hi_text, hi) || !(hi > lo)) {
    error = "--y wants LO:HI, two levels in dBc/Hz with LO below HI "
            "(such as -170:-60), not '" + text + "'";
    return false;
  }
  range = {lo, hi};
  return true;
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
  while (lines(step_of()) > 25 && exponent < 300) {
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
  for (double i = 0; i < count; ++i) {
    const double value = (first + i) * step + 0.0;  // never -0
    ticks.push_back({value, true, format_decimal_unsigned_zero(value, 0)});
  }
  return ticks;
}

void chart_axes(const std::vector<Measurement>& measurements, const ChartOptions& options,
                AxisRange& x, AxisRange& y) {
  std::vector<std::vector<CurvePoint>> curves;
  for (const Measurement& m : measurements) curves.push_back(join_stages(m));
  axes_for_curves(measurements, curves, options, x, y);
}

namespace {

void axes_for_curves(const std::vector<Measurement>& measurements,
                     const std::vector<std::vector<CurvePoint>>& curves,
                     const ChartOptions& options, AxisRange& x, AxisRange& y) {
  double x_lo = HUGE_VAL, x_hi = -HUGE_VAL, y_lo = HUGE_VAL, y_hi = -HUGE_VAL;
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
      y_lo = std::min(y_lo, m.min_scale_dbc_hz);
      y_hi = std::max(y_hi, m.max_scale_dbc_hz);
    } else {
      data_levels(m, curve, options.show_spurs, y_lo, y_hi);
    }
  }
  if (options.x_given) {
    x = options.x;
  } else if (x_lo <= x_hi) {
    const int first = decade_below(x_lo);
    int last = decade_above(x_hi);
    if (last <= first) last = first + 1;
    x = {decimal_power(first), decimal_power(last)};
  } else {
    x = {1, 1e7};
  }
  if (options.y_given) {
    y = options.y;
  } else if (y_lo <= y_hi) {
    y = {std::floor(y_lo / 10) * 10, std::ceil(y_hi / 10) * 10};
    if (y.hi <= y.lo) y.hi = y.lo + 10;
  } else {
    y = {-180, -40};
  }
}

}  // namespace

const char* chart_colour(std::size_t index) { return PALETTE[index % PALETTE_SIZE]; }

std::string legend_text(const Measurement& measurement) {
  std::string text = display_title(measurement);
  if (!measurement.date_text.empty()) text += ", " + measurement.date_text;
  return text;
}

std::string render_svg_chart(const std::vector<Measurement>& measurements,
                             const ChartOptions& options, bool xml_declaration) {
  std::vector<std::vector<CurvePoint>> curves;
  curves.reserve(measurements.size());
  for (const Measurement& m : measurements) curves.push_back(join_stages(m));
  AxisRange x_range{0, 0}, y_range{0, 0};
  axes_for_curves(measurements, curves, options, x_range, y_range);
  const PlotFrame frame = make_frame(x_range, y_range);
  const double plot_right = PLOT_LEFT + PLOT_WIDTH, plot_bottom = PLOT_TOP + PLOT_HEIGHT;
  const double box_top = plot_bottom + BOX_GAP;
  const double height = box_top + BOX_HEAD + BOX_ROW * static_cast<double>(measurements.size()) + 14;

  std::string heading = options.heading;
  if (heading.empty()) {
    heading = measurements.size() == 1 ? display_title(measurements[0]) : "Phase noise";
  }
  heading = shorten(heading, HEADING_CHARS);

  std::string svg;
  if (xml_declaration) svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string w = format_coordinate(CHART_WIDTH, 0), h = format_coordinate(height, 0);
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"pn-chart\" width=\"" + w +
         "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
         "\" font-family=\"sans-serif\" font-size=\"12\" role=\"img\">\n";
  svg += "<title>" + xml_escape(heading) + "</title>\n";
  svg += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>\n";
  append_text(svg, CHART_WIDTH / 2, 32, "class=\"heading\" text-anchor=\"middle\" font-size=\"18\" "
              "font-weight=\"bold\" fill=\"#222222\"", heading);

  // Grid: minor lines, then the decades and level lines above them.
  const std::vector<AxisTick> x_ticks = offset_ticks(x_range);
  const std::vector<AxisTick> y_ticks = level_ticks(y_range);
  // A hundred lines or so: the borders' numbers taken once, the lines'
  // places written as the curves' points are.
  std::string minor, major;
  const std::string top = " " + format_coordinate(PLOT_TOP, 0) + "V" + format_coordinate(plot_bottom, 0);
  const std::string left = "M" + format_coordinate(PLOT_LEFT, 0) + " ";
  const std::string right = "H" + format_coordinate(plot_right, 0);
  char place[NUMBER_TEXT_CAPACITY];
  for (const AxisTick& tick : x_ticks) {
    std::string& d = tick.major ? major : minor;
    d += 'M';
    d.append(place, put_coordinate(place, frame.px(tick.value)));
    d += top;
  }
  for (const AxisTick& tick : y_ticks) {
    major += left;
    major.append(place, put_coordinate(place, frame.py(tick.value)));
    major += right;
  }
  svg += "<g class=\"grid\" fill=\"none\" stroke-width=\"1\">\n";
  if (!minor.empty()) svg += "<path class=\"minor\" stroke=\"#e8e8e8\" d=\"" + minor + "\"/>\n";
  if (!major.empty()) svg += "<path class=\"major\" stroke=\"#bdbdbd\" d=\"" + major + "\"/>\n";
  svg += "</g>\n";
  svg += "<rect class=\"plot-area\" x=\"" + format_coordinate(PLOT_LEFT, 0) + "\" y=\"" +
         format_coordinate(PLOT_TOP, 0) + "\" width=\"" + format_coordinate(PLOT_WIDTH, 0) +
         "\" height=\"" + format_coordinate(PLOT_HEIGHT, 0) +
         "\" fill=\"none\" stroke=\"#555555\" stroke-width=\"1\"/>\n";

  svg += "<g class=\"x-labels\" text-anchor=\"middle\" fill=\"#333333\">\n";
  for (const AxisTick& tick : x_ticks) {
    if (!tick.label.empty()) append_text(svg, frame.px(tick.value), plot_bottom + 18, "", tick.label);
  }
  svg += "</g>\n<g class=\"y-labels\" text-anchor=\"end\" fill=\"#333333\">\n";
  for (const AxisTick& tick : y_ticks) {
    append_text(svg, PLOT_LEFT - 6, frame.py(tick.value) + 4, "", tick.label);
  }
  svg += "</g>\n";
  append_text(svg, PLOT_LEFT + PLOT_WIDTH / 2, plot_bottom + 40,
              "class=\"axis-title\" text-anchor=\"middle\" fill=\"#222222\"", "Offset frequency (Hz)");
  const double y_title_x = 24, y_title_y = PLOT_TOP + PLOT_HEIGHT / 2;
  append_text(svg, y_title_x, y_title_y,
              "class=\"axis-title\" text-anchor=\"middle\" fill=\"#222222\" transform=\"rotate(-90 " +
                  format_coordinate(y_title_x, 1) + " " + format_coordinate(y_title_y, 1) + ")\"",
              "L(f) (dBc/Hz)");

  // The curves, and their spurs above them.
  svg += "<g class=\"curves\" fill=\"none\" stroke-width=\"1.5\" stroke-linejoin=\"round\">\n";
  for (std::size_t i = 0; i < curves.size(); ++i) {
    for (const std::vector<Pixel>& run : visible_runs(curves[i], frame)) {
      svg += "<polyline class=\"curve\" stroke=\"";
      svg += PALETTE[i % PALETTE_SIZE];
      svg += "\" points=\"";
      append_points(svg, run);
      svg += "\"/>\n";
    }
  }
  svg += "</g>\n";

  if (options.show_spurs) {
    svg += "<g class=\"spurs\" stroke-width=\"1.5\">\n";
    std::vector<LabelBox> labels;
    for (std::size_t i = 0; i < measurements.size(); ++i) {
      const std::string colour = PALETTE[i % PALETTE_SIZE];
      for (const SpurRecord& spur : measurements[i].spurs) {
        if (!(spur.offset_hz > 0) || !std::isfinite(spur.dbc)) continue;
        double floor = spur_floor(spur, curves[i]);
        if (!std::isfinite(floor)) floor = y_range.lo;
        Pixel a{frame.px(spur.offset_hz), frame.py(floor)};
        Pixel b{frame.px(spur.offset_hz), frame.py(spur.dbc)};
        bool a_moved = false, b_moved = false;
        if (!clip_segment(a, b, a_moved, b_moved)) continue;
        append_line(svg, a.x, a.y, b.x, b.y, "class=\"spur\" stroke=\"" + colour + "\"");
        if (spur.label.empty()) continue;
        // The label beside the spur's top, inside the plot; left out where
        // it would cover one already written (dense harmonics).
        const double top = std::min(a.y, b.y);
        const LabelBox box = spur_label_box(b.x, top, spur.label);
        if (std::any_of(labels.begin(), labels.end(),
                        [&](const LabelBox& other) { return overlaps(box, other); })) {
          continue;
        }
        labels.push_back(box);
        append_text(svg, box.left, box.bottom - 2,
                    "class=\"spur-label\" font-size=\"10\" fill=\"" + colour + "\"", spur.label);
      }
    }
    svg += "</g>\n";
  }

  // The legend with each curve's jitter figures.
  svg += "<g class=\"legend\">\n";
  svg += "<rect x=\"" + format_coordinate(PLOT_LEFT, 0) + "\" y=\"" + format_coordinate(box_top, 0) +
         "\" width=\"" + format_coordinate(PLOT_WIDTH, 0) + "\" height=\"" +
         format_coordinate(BOX_HEAD + BOX_ROW * static_cast<double>(measurements.size()), 0) +
         "\" fill=\"#fafafa\" stroke=\"#bdbdbd\"/>\n";
  append_text(svg, PLOT_LEFT + 12, box_top + 20, "class=\"box-heading\" font-weight=\"bold\" fill=\"#222222\"",
              options.band_given ? "Integrated from " + band_text(options.band)
                                 : std::string("Integrated over each whole curve"));
  for (std::size_t i = 0; i < measurements.size(); ++i) {
    const Measurement& m = measurements[i];
    const double row = box_top + BOX_HEAD + BOX_ROW * static_cast<double>(i);
    const std::string colour = PALETTE[i % PALETTE_SIZE];
    append_line(svg, PLOT_LEFT + 12, row + 10, PLOT_LEFT + 40, row + 10,
                "class=\"swatch\" stroke=\"" + colour + "\" stroke-width=\"3\"");
    append_text(svg, PLOT_LEFT + 48, row + 14, "class=\"legend-text\" fill=\"#222222\"",
                shorten(legend_text(m), LEGEND_CHARS));
    std::string figures_line;
    const std::vector<CurvePoint>& curve = curves[i];
    BandFigures figures{};
    std::string error;
    const Band band = options.band_given || curve.empty()
                          ? options.band
                          : Band{curve.front().offset_hz, curve.back().offset_hz};
    // The box shows no residual FM: its integral is left out.
    if (integrate_band(curve, m.spurs, band, SpurMode::omit, m.carrier_hz, figures, error,
                       ResidualFm::skipped)) {
      figures_line = band_text(figures.used) + ": integrated " +
                     format_integrated_dbc(figures.integrated_dbc) + ", RMS phase " +
                     format_rms_phase(figures.rms_phase_rad, figures.rms_phase_deg) +
                     ", RMS jitter " + format_rms_jitter(figures.rms_jitter_s);
    } else {
      figures_line = "no figures: " + error;
    }
    append_text(svg, PLOT_LEFT + 48, row + 32, "class=\"figures\" fill=\"#444444\"", figures_line);
  }
  svg += "</g>\n</svg>\n";
  return svg;
}

std::string xml_escape(const std::string& text) {
  static const char REPLACEMENT[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size() + 8);
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
          if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += REPLACEMENT;
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // A UTF-8 sequence: its length, its smallest code point, and the code
    // point it encodes.
    std::size_t length = 0;
    uint32_t code = 0, smallest = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2, code = c & 0x1F, smallest = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3, code = c & 0x0F, smallest = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4, code = c & 0x07, smallest = 0x10000;
    }
    bool valid = length > 0 && i + length <= n;
    for (std::size_t k = 1; valid && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
      } else {
        code = (code << 6) | (next & 0x3F);
      }
    }
    valid = valid && code >= smallest && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) &&
            code != 0xFFFE && code != 0xFFFF;
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else {
      out += REPLACEMENT;
      ++i;
    }
  }
  return out;
}

std::string format_coordinate(double value, int decimals) {
  std::string text = format_decimal_unsigned_zero(value, decimals);
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

// The analysis writes micro as "u"; a page for people has the micro sign.
std::string with_micro_sign(std::string text, const std::string& unit) {
  const std::string ascii = " u" + unit;
  if (text.size() >= ascii.size() && text.compare(text.size() - ascii.size(), ascii.size(), ascii) == 0) {
    text.replace(text.size() - ascii.size(), ascii.size(), " \xC2\xB5" + unit);
  }
  return text;
}

std::string format_hz(double hz) {
  if (!std::isfinite(hz)) return "n/a";
  if (std::fabs(hz) < 1 && hz != 0) return format_g(hz, 4) + " Hz";
  return with_micro_sign(format_si(hz, "Hz", 4, true), "Hz");
}

std::string format_integrated_dbc(double dbc) {
  return std::isfinite(dbc) ? format_decimal_unsigned_zero(dbc + 0.0, 2) + " dBc" : "n/a";
}

std::string format_rms_phase(double rad, double deg) {
  if (!std::isfinite(rad)) return "n/a";
  return format_g(deg, 4) + "\xC2\xB0 (" + with_micro_sign(format_si(rad, "rad", 4), "rad") + ")";
}

std::string format_rms_jitter(double seconds) {
  return std::isfinite(seconds) ? with_micro_sign(format_si(seconds, "s", 4), "s") : "n/a (no carrier)";
}

}  // namespace pnkit
