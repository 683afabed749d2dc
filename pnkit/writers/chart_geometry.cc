// The plot's pixels, and a curve cut into visible runs and thinned.
#include "pnkit/writers/chart_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "pnkit/analysis/analysis.h"

namespace pnkit::chart {
namespace {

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

}  // namespace

PlotFrame make_frame(AxisRange x, AxisRange y) {
  const double log_lo = std::log(x.lo) * LOG10_E;
  const double log_hi = std::log(x.hi) * LOG10_E;
  return PlotFrame{x, y, log_lo, PLOT_WIDTH / (log_hi - log_lo), PLOT_HEIGHT / (y.hi - y.lo)};
}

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

std::vector<std::vector<Pixel>> visible_runs(const std::vector<CurvePoint>& curve,
                                             const PlotFrame& frame,
                                             std::vector<Pixel>* crossings) {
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
    const Pixel previous_point = previous;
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
    // A crossing where the point outside lies beyond the border by more
    // than rounding: a curve that ends on the border does not leave.
    const auto beyond = [](Pixel outside, Pixel on_border) {
      return std::fabs(outside.x - on_border.x) + std::fabs(outside.y - on_border.y) > 0.01;
    };
    if (crossings && a_moved && beyond(previous_point, a)) crossings->push_back(a);
    if (crossings && b_moved && beyond(here, b)) crossings->push_back(b);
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

double spur_floor(const SpurRecord& spur, const std::vector<CurvePoint>& curve) {
  const bool lower = std::isfinite(spur.lower_noise_dbc_hz);
  const bool upper = std::isfinite(spur.upper_noise_dbc_hz);
  if (lower && upper) return (spur.lower_noise_dbc_hz + spur.upper_noise_dbc_hz) / 2;
  if (lower) return spur.lower_noise_dbc_hz;
  if (upper) return spur.upper_noise_dbc_hz;
  return level_at(curve, spur.offset_hz);
}

LabelBox spur_label_box(double x, double spur_top, const std::string& label) {
  const double width = text_width(label, 10) + 4;
  double left = x + 3;
  if (left + width > PLOT_LEFT + PLOT_WIDTH) left = std::max(x - 3 - width, PLOT_LEFT);
  const double bottom = std::max(spur_top - 2, PLOT_TOP + 12);
  return {left, bottom - 10, left + width, bottom};
}

bool overlaps(const LabelBox& a, const LabelBox& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

namespace {

// The estimated advance of one ASCII character, in em.
double character_em(unsigned char c) {
  if (c == 'm' || c == 'w' || c == 'M' || c == 'W' || c == '%' || c == '@' || c == '&') return 1.0;
  if (c != 0 && std::strchr("il.,:;'!|jIJ`", c)) return 0.34;
  if (c != 0 && std::strchr("frt()[]{}-/\\ \"", c)) return 0.42;
  if (c >= 'A' && c <= 'Z') return 0.8;
  return 0.66;  // the other small letters, digits and signs
}

// The index past the UTF-8 character that starts at `i`.
std::size_t next_character(const std::string& text, std::size_t i) {
  ++i;
  while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  return i;
}

const char* const ELLIPSIS = "\xE2\x80\xA6";

// The longest start of `text` (whole characters) that with `tail` after it
// is at most `width` wide.
std::size_t fitting_prefix(const std::string& text, double width, double font_size,
                           const std::string& tail) {
  double used = text_width(tail, font_size);
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = next_character(text, end);
    used += text_width(text.substr(end, next - end), font_size);
    if (used > width) break;
    end = next;
  }
  return end;
}

}  // namespace

double text_width(const std::string& text, double font_size) {
  double em = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      em += character_em(c);
    } else if ((c & 0xC0) != 0x80) {
      em += 1.0;  // a character beyond ASCII, counted at its first byte
    }
  }
  return em * font_size;
}

std::vector<std::string> wrap_text(const std::string& text, double width, double font_size,
                                   std::size_t max_lines) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  while (start < text.size() && lines.size() < max_lines) {
    const std::string rest = text.substr(start);
    if (text_width(rest, font_size) <= width) {
      lines.push_back(rest);
      return lines;
    }
    if (lines.size() + 1 == max_lines) {
      std::size_t end = fitting_prefix(rest, width, font_size, ELLIPSIS);
      while (end > 0 && rest[end - 1] == ' ') --end;
      lines.push_back(rest.substr(0, end) + ELLIPSIS);
      return lines;
    }
    // The last space that leaves the line short enough, else the most
    // characters that fit (at least one).
    const std::size_t fits = fitting_prefix(rest, width, font_size, "");
    std::size_t end = rest.rfind(' ', fits);
    if (end == std::string::npos || end == 0 || fits == rest.size()) {
      end = std::max<std::size_t>(fits, next_character(rest, 0));
    }
    std::size_t line_end = end;
    while (line_end > 0 && rest[line_end - 1] == ' ') --line_end;
    lines.push_back(rest.substr(0, line_end));
    start += end;
    while (start < text.size() && text[start] == ' ') ++start;
  }
  return lines;
}

std::vector<std::string> wrap_pieces(const std::vector<std::string>& pieces, double width,
                                     double font_size, std::size_t max_lines) {
  // The lines broken between pieces, then each wrapped on its own; the
  // last one allowed takes whatever is left, cut.
  std::vector<std::string> joined;
  for (const std::string& piece : pieces) {
    if (piece.empty()) continue;
    // Room for the comma that may follow too.
    if (!joined.empty() && text_width(joined.back() + ", " + piece + ",", font_size) <= width) {
      joined.back() += ", " + piece;
    } else if (!joined.empty()) {
      joined.back() += ",";
      joined.push_back(piece);
    } else {
      joined.push_back(piece);
    }
  }
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < joined.size() && lines.size() < max_lines; ++i) {
    std::string text = joined[i];
    const std::size_t room = max_lines - lines.size();
    if (room == 1) {
      for (std::size_t k = i + 1; k < joined.size(); ++k) text += " " + joined[k];
    }
    for (std::string& line : wrap_text(text, width, font_size, room)) lines.push_back(line);
  }
  return lines;
}

}  // namespace pnkit::chart
