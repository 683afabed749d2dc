/*
 * Draws limits, and the stretches of curves above them, as SVG text, and words the legend to
 * match. The marks and the legend both run check_limit on a curve and a limit's corners at margin
 * 0, so they rest on the same verdict. Offsets and levels become pixels through the caller's
 * PlotFrame, and visible_runs cuts lines at the plot's border. The append functions only add to
 * the caller's string; SVG paints later elements over earlier ones, so the order of calls decides
 * what lies on top.
 */
#include "pnkit/writers/chart_limits.h"

#include "pnkit/analysis/analysis.h"
#include "pnkit/writers/figure_format.h"
#include "pnkit/writers/svg_chart.h"

namespace pnkit {
namespace {

using namespace chart;

constexpr const char* LIMIT_COLOUR = "#B2182B";

// `attributes` goes into the tag as it stands, so it must already be well-formed SVG.
void append_polyline(std::string& svg, const std::vector<Pixel>& points,
                     const std::string& attributes) {
  svg += "<polyline " + attributes + " points=\"";
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i) svg += ' ';
    svg += format_coordinate(points[i].x, 2) + "," + format_coordinate(points[i].y, 2);
  }
  svg += "\"/>\n";
}

// The part of `curve` from `range.lo_hz` to `range.hi_hz`, its ends
// interpolated.
std::vector<CurvePoint> curve_part(const std::vector<CurvePoint>& curve, Band range) {
  // The strict comparisons drop curve points lying exactly on an end, which the interpolated ends
  // already supply. From 1 kHz to 100 kHz with no point between, the range 8.588 to 35.677 kHz
  // gives just its two ends.
  std::vector<CurvePoint> part;
  part.push_back({range.lo_hz, level_at(curve, range.lo_hz)});
  for (const CurvePoint& p : curve) {
    if (p.offset_hz > range.lo_hz && p.offset_hz < range.hi_hz) part.push_back(p);
  }
  part.push_back({range.hi_hz, level_at(curve, range.hi_hz)});
  return part;
}

}  // namespace

// Spells out LIMIT_COLOUR's value again: change both together, or lines and marks differ in
// colour.
const char* const LIMIT_STROKE = "stroke=\"#B2182B\" stroke-width=\"3\"";

void append_limit_lines(std::string& svg, const std::vector<LimitLine>& limits,
                        const PlotFrame& frame) {
  if (limits.empty()) return;
  svg += "<g class=\"limits\" fill=\"none\" stroke-linejoin=\"round\">\n";
  for (const LimitLine& limit : limits) {
    if (limit.corners.size() == 1) {
      // A limit at one offset: a short level tick there.
      const Pixel at{frame.px(limit.corners[0].offset_hz), frame.py(limit.corners[0].level_dbc_hz)};
      if (!inside_plot(at)) continue;
      append_polyline(svg, {{at.x - 8, at.y}, {at.x + 8, at.y}},
                      std::string("class=\"limit\" ") + LIMIT_STROKE);
      continue;
    }
    for (const std::vector<Pixel>& run : visible_runs(limit.corners, frame)) {
      append_polyline(svg, run, std::string("class=\"limit\" ") + LIMIT_STROKE);
    }
  }
  svg += "</g>\n";
}

void append_over_limit_marks(std::string& svg, const std::vector<LimitLine>& limits,
                             const std::vector<std::vector<CurvePoint>>& curves,
                             const PlotFrame& frame) {
  // Collected apart from `svg`, so that no empty group is written when nothing goes over.
  std::string marks;
  for (const LimitLine& limit : limits) {
    for (const std::vector<CurvePoint>& curve : curves) {
      LimitCheck result;
      std::string error;
      // `result` is read only after check_limit returns true; a pair it refuses gets no mark, and
      // `error` is dropped.
      if (!check_limit(curve, limit.corners, 0, result, error) || result.pass) continue;
      for (const Band& range : result.failing) {
        // A range of one offset has no length to draw as a line, so it becomes a dot, with its own
        // fill because the group sets none.
        if (range.lo_hz == range.hi_hz) {
          const Pixel at{frame.px(range.lo_hz), frame.py(level_at(curve, range.lo_hz))};
          if (!inside_plot(at)) continue;
          marks += "<circle class=\"over-limit\" cx=\"" + format_coordinate(at.x, 2) +
                   "\" cy=\"" + format_coordinate(at.y, 2) + "\" r=\"4\" fill=\"" +
                   LIMIT_COLOUR + "\" fill-opacity=\"0.35\"/>\n";
          continue;
        }
        for (const std::vector<Pixel>& run : visible_runs(curve_part(curve, range), frame)) {
          append_polyline(marks, run, "class=\"over-limit\"");
        }
      }
    }
  }
  if (marks.empty()) return;
  svg += std::string("<g class=\"over-limit-marks\" fill=\"none\" stroke=\"") + LIMIT_COLOUR +
         "\" stroke-opacity=\"0.35\" stroke-width=\"8\" stroke-linecap=\"round\" "
         "stroke-linejoin=\"round\">\n" +
         marks + "</g>\n";
}

std::string limit_legend_title(const LimitLine& limit) { return "Limit " + limit.name; }

std::vector<std::string> limit_legend_pieces(const LimitLine& limit,
                                             const std::vector<std::vector<CurvePoint>>& curves,
                                             const std::vector<std::string>& texts) {
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < curves.size() && i < texts.size(); ++i) {
    LimitCheck result;
    std::string error;
    // A curve that was not compared with the limit is left out, like one that passes.
    if (!check_limit(curves[i], limit.corners, 0, result, error) || !result.compared ||
        result.pass) {
      continue;
    }
    // The margin is negative above the limit, hence the sign change: -3.93 reads "over by 3.93
    // dB".
    pieces.push_back(texts[i] + ": over by " + format_decimal(-result.worst_margin_db, 2) +
                     " dB at " + format_hz(result.worst_offset_hz));
  }
  if (pieces.empty()) pieces.push_back("no curve over it");
  return pieces;
}

}  // namespace pnkit
