// The chart's geometry: the plot area in SVG user units, offsets and levels
// as pixels, and a curve cut at the plot's border into visible runs and
// thinned to the points that change the line drawn.  No text here: the
// axes are in chart_axes.h, the SVG itself in svg_chart.h.
#ifndef PNKIT_WRITERS_CHART_GEOMETRY_H_
#define PNKIT_WRITERS_CHART_GEOMETRY_H_

#include <cmath>
#include <string>
#include <vector>

#include "pnkit/model/measurement.h"
#include "pnkit/writers/chart_axes.h"

namespace pnkit::chart {

// The drawing, in SVG user units (pixels at 100 %).
constexpr double CHART_WIDTH = 960;
constexpr double PLOT_LEFT = 78;
constexpr double PLOT_TOP = 58;
constexpr double PLOT_WIDTH = 858;
constexpr double PLOT_HEIGHT = 440;
constexpr double PLOT_RIGHT = PLOT_LEFT + PLOT_WIDTH;
constexpr double PLOT_BOTTOM = PLOT_TOP + PLOT_HEIGHT;
constexpr double MERGE_DISTANCE = 0.25;  // px: closer points are merged

// The offsets' logarithms are natural ones scaled: std::log costs half of
// std::log10.
constexpr double LOG10_E = 0.43429448190325182765;

// A pixel coordinate far outside the drawing (a level of 1e300 dB on an
// axis of 140 dB, an offset of 1e308 Hz) is cut to +-COORDINATE_LIMIT, and
// an infinite one with it: the clipping then works on finite numbers, and a
// line towards such a point leaves the plot where it should to well within
// a hundredth of a pixel.
constexpr double COORDINATE_LIMIT = 1e300;

inline double bounded(double coordinate) {
  return coordinate < -COORDINATE_LIMIT ? -COORDINATE_LIMIT
         : coordinate > COORDINATE_LIMIT ? COORDINATE_LIMIT
                                         : coordinate;
}

// Pixel coordinates of the plot area, for axes that chart_axes accepts
// (offset_range_problem and level_range_problem empty): every coordinate a
// finite number.
struct PlotFrame {
  AxisRange x;
  AxisRange y;
  double log_lo;   // log10(x.lo)
  double x_scale;  // px a decade
  double y_scale;  // px a dB

  double px(double offset_hz) const {
    return bounded(PLOT_LEFT + (std::log(offset_hz) * LOG10_E - log_lo) * x_scale);
  }
  double py(double level) const { return bounded(PLOT_TOP + (y.hi - level) * y_scale); }
};

PlotFrame make_frame(AxisRange x, AxisRange y);

struct Pixel {
  double x;
  double y;
};

// Liang and Barsky's clipping of the segment a-b to the plot area.  False
// when no part of it lies inside; else a and b moved onto the border where
// they lay outside, and the flags say which moved.
bool clip_segment(Pixel& a, Pixel& b, bool& a_moved, bool& b_moved);

bool inside_plot(Pixel p);

// The curve in pixels, cut at the plot area into visible runs, each with
// its points merged where closer than MERGE_DISTANCE, then thinned by
// columns and simplified: the line drawn stays within half a pixel of the
// one through every point, and the largest file's 16025 points come down to
// about 4000.
//
// With `crossings`, every place where the curve crosses the plot's border
// (leaving or coming back) is added to it, in the curve's order.
std::vector<std::vector<Pixel>> visible_runs(const std::vector<CurvePoint>& curve,
                                             const PlotFrame& frame,
                                             std::vector<Pixel>* crossings = nullptr);

// The spur's noise floor: the table's noise beside it, else the curve.
double spur_floor(const SpurRecord& spur, const std::vector<CurvePoint>& curve);

// Where a spur's label goes: right of the spur's top, else left of it,
// moved inside the plot area (a label wider than the room left of the spur
// starts at the plot's left); its width by text_width in the 10-unit font.
struct LabelBox {
  double left, top, right, bottom;
};

LabelBox spur_label_box(double x, double spur_top, const std::string& label);

// The width of `text` (UTF-8) in the sans-serif font at `font_size`, an
// estimate on the wide side: each character as wide as the widest of its
// kind in the common sans-serif faces (capitals and digits of DejaVu Sans,
// "m" and "W" a whole em), any character beyond ASCII an em (CJK's width).
// A text that fits by this estimate fits in the browser.
double text_width(const std::string& text, double font_size);

// `text` in at most `max_lines` lines of at most `width` units each
// (text_width at `font_size`): broken at spaces, a word longer than a line
// broken inside it, and the last line, where the text goes on past it, cut
// to end in an ellipsis.  Empty text: no line.
std::vector<std::string> wrap_text(const std::string& text, double width, double font_size,
                                   std::size_t max_lines);

// The pieces joined by ", " in at most `max_lines` lines as wrap_text
// makes them, each line broken between pieces where that is enough: a
// piece goes to a line of its own when it does not fit after the last one,
// and is wrapped itself only where it is wider than a line.
std::vector<std::string> wrap_pieces(const std::vector<std::string>& pieces, double width,
                                     double font_size, std::size_t max_lines);

bool overlaps(const LabelBox& a, const LabelBox& b);

}  // namespace pnkit::chart

#endif  // PNKIT_WRITERS_CHART_GEOMETRY_H_
