#include "pnkit/writers/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "phase_noise_file/number_format.h"
#include "pnkit/writers/chart_geometry.h"
#include "pnkit/writers/chart_limits.h"
#include "pnkit/writers/figure_format.h"
#include "pnkit/writers/text_encoding.h"

namespace pnkit {
namespace {

using namespace chart;

constexpr double BOX_GAP = 62;        // plot bottom to the legend box
constexpr double BOX_HEAD = 30;       // the box's heading line
constexpr double LINE_PITCH = 17;     // one line of a curve's row in the box
constexpr double ROW_PAD = 8;         // below a row's last line
constexpr double SWATCH_LEFT = 12;    // the swatch, from the box's left
constexpr double SWATCH_RIGHT = 60;
constexpr double TEXT_LEFT = 68;      // a row's text, from the box's left
constexpr double LEGEND_TEXT_WIDTH = PLOT_WIDTH - TEXT_LEFT - 12;
constexpr std::size_t TITLE_LINES = 2;
constexpr std::size_t DETAIL_LINES = 2;  // each group of details
constexpr double HEADING_WIDTH = CHART_WIDTH - 40;
// Right of the plot with the spurs' scale: its labels and title.
constexpr double SPUR_AXIS_WIDTH = 64;

// The chart's width in its own units: wider with the spurs' scale.
double chart_width(const ChartOptions& options) {
  return options.show_spurs ? PLOT_RIGHT + SPUR_AXIS_WIDTH : CHART_WIDTH;
}

// Okabe and Ito's palette, which readers with any common colour-vision
// deficiency tell apart, with its orange darkened and its sky blue and
// yellow (faint on white) replaced by a purple and a grey: every colour at
// least 3:1 against the white ground.
const char* const PALETTE[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7",
                               "#AD7A00", "#6A3D9A", "#000000", "#7F7F7F"};
constexpr std::size_t PALETTE_SIZE = sizeof(PALETTE) / sizeof(PALETTE[0]);

// The curves' dash patterns (SVG stroke-dasharray, user units at a stroke
// of 1.5), the first solid: sixteen curves differ by their dashes alone,
// as a print in grey shows them, and two of one colour (eight apart) by
// very different patterns.
const char* const DASHES[] = {
    "",           "8 4",        "2 3",        "10 3 2 3",     "14 4",        "5 3",
    "10 3 2 3 2 3", "14 3 5 3", "4 2",        "12 3 2 3 2 3 2 3", "6 3 2 3", "18 4 2 4",
    "3 6",        "12 6",       "8 3 8 3 2 3", "20 3 5 3 5 3"};
constexpr std::size_t DASH_COUNT = sizeof(DASHES) / sizeof(DASHES[0]);

// The stroke attributes of the curve at `index`: its colour and, past the
// first pattern, its dashes.
std::string curve_stroke(std::size_t index) {
  std::string attributes = std::string("stroke=\"") + PALETTE[index % PALETTE_SIZE] + "\"";
  const char* dash = DASHES[index % DASH_COUNT];
  if (*dash) attributes += std::string(" stroke-dasharray=\"") + dash + "\"";
  return attributes;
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

std::string band_text(Band band) { return format_band(band.lo_hz, band.hi_hz); }


// The document's start: the declaration, the <svg> element, its title, the
// white background and the heading.
void append_start(std::string& svg, const std::string& heading, double width, double height,
                  bool xml_declaration, bool heading_drawn = true) {
  if (xml_declaration) svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string w = format_coordinate(width, 0), h = format_coordinate(height, 0);
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"pn-chart\" width=\"" + w +
         "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
         "\" font-family=\"sans-serif\" font-size=\"12\" role=\"img\">\n";
  svg += "<title>" + xml_escape(heading) + "</title>\n";
  svg += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>\n";
  if (!heading_drawn) return;
  append_text(svg, CHART_WIDTH / 2, 32, "class=\"heading\" text-anchor=\"middle\" font-size=\"18\" "
              "font-weight=\"bold\" fill=\"#222222\"", heading);
}

// Grid: minor lines, then the decades and level lines above them, and the
// plot area's border.
void append_grid(std::string& svg, const PlotFrame& frame, const std::vector<AxisTick>& x_ticks,
                 const std::vector<AxisTick>& y_ticks) {
  // A hundred lines or so: the borders' numbers taken once, the lines'
  // places written as the curves' points are.
  std::string minor, major;
  const std::string top = " " + format_coordinate(PLOT_TOP, 0) + "V" + format_coordinate(PLOT_BOTTOM, 0);
  const std::string left = "M" + format_coordinate(PLOT_LEFT, 0) + " ";
  const std::string right = "H" + format_coordinate(PLOT_RIGHT, 0);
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
}

// The axes' labels and titles.
void append_axis_labels(std::string& svg, const PlotFrame& frame,
                        const std::vector<AxisTick>& x_ticks, const std::vector<AxisTick>& y_ticks,
                        const std::string& x_title, const std::string& y_title) {
  svg += "<g class=\"x-labels\" text-anchor=\"middle\" fill=\"#333333\">\n";
  for (const AxisTick& tick : x_ticks) {
    if (!tick.label.empty()) append_text(svg, frame.px(tick.value), PLOT_BOTTOM + 18, "", tick.label);
  }
  svg += "</g>\n<g class=\"y-labels\" text-anchor=\"end\" fill=\"#333333\">\n";
  for (const AxisTick& tick : y_ticks) {
    append_text(svg, PLOT_LEFT - 6, frame.py(tick.value) + 4, "", tick.label);
  }
  svg += "</g>\n";
  append_text(svg, PLOT_LEFT + PLOT_WIDTH / 2, PLOT_BOTTOM + 40,
              "class=\"axis-title\" text-anchor=\"middle\" fill=\"#222222\"", x_title);
  const double y_title_x = 24, y_title_y = PLOT_TOP + PLOT_HEIGHT / 2;
  append_text(svg, y_title_x, y_title_y,
              "class=\"axis-title\" text-anchor=\"middle\" fill=\"#222222\" transform=\"rotate(-90 " +
                  format_coordinate(y_title_x, 1) + " " + format_coordinate(y_title_y, 1) + ")\"",
              y_title);
}

// A small triangle in the curve's colour inside the plot, its tip on the
// border where the curve crosses it, pointing out.
void append_edge_mark(std::string& svg, Pixel at, const std::string& colour) {
  constexpr double SIZE = 7, HALF = 4;
  Pixel tip = at, left = at, right = at;
  if (at.y <= PLOT_TOP) {
    left = {at.x - HALF, at.y + SIZE};
    right = {at.x + HALF, at.y + SIZE};
  } else if (at.y >= PLOT_BOTTOM) {
    left = {at.x - HALF, at.y - SIZE};
    right = {at.x + HALF, at.y - SIZE};
  } else if (at.x <= PLOT_LEFT) {
    left = {at.x + SIZE, at.y - HALF};
    right = {at.x + SIZE, at.y + HALF};
  } else {
    left = {at.x - SIZE, at.y - HALF};
    right = {at.x - SIZE, at.y + HALF};
  }
  svg += "<path class=\"edge-mark\" fill=\"" + colour + "\" d=\"M" + format_coordinate(tip.x, 2) + " " +
         format_coordinate(tip.y, 2) + "L" + format_coordinate(left.x, 2) + " " +
         format_coordinate(left.y, 2) + "L" + format_coordinate(right.x, 2) + " " +
         format_coordinate(right.y, 2) + "Z\"/>\n";
}

// The marks of where each curve leaves the axes (or comes back), one for
// the crossings of a curve closer than a mark's width along one border.
void append_edge_marks(std::string& svg, const std::vector<std::vector<Pixel>>& crossings) {
  std::string marks;
  for (std::size_t i = 0; i < crossings.size(); ++i) {
    std::vector<Pixel> drawn;
    for (const Pixel& at : crossings[i]) {
      const bool near = std::any_of(drawn.begin(), drawn.end(), [&](const Pixel& other) {
        return std::fabs(other.x - at.x) < 9 && std::fabs(other.y - at.y) < 9;
      });
      if (near) continue;
      drawn.push_back(at);
      append_edge_mark(marks, at, PALETTE[i % PALETTE_SIZE]);
    }
  }
  if (!marks.empty()) svg += "<g class=\"edge-marks\">\n" + marks + "</g>\n";
}

// `faded`: the same strokes, faint (a part the data do not support).
void append_curves(std::string& svg, const std::vector<std::vector<CurvePoint>>& curves,
                   const PlotFrame& frame, bool faded = false) {
  std::vector<std::vector<Pixel>> crossings(curves.size());
  svg += faded ? "<g class=\"curves-beyond\" fill=\"none\" stroke-width=\"1.5\" "
                 "stroke-linejoin=\"round\" stroke-opacity=\"0.35\">\n"
               : "<g class=\"curves\" fill=\"none\" stroke-width=\"1.5\" stroke-linejoin=\"round\">\n";
  for (std::size_t i = 0; i < curves.size(); ++i) {
    for (const std::vector<Pixel>& run : visible_runs(curves[i], frame, &crossings[i])) {
      svg += "<polyline class=\"curve\" ";
      svg += curve_stroke(i);
      svg += " points=\"";
      append_points(svg, run);
      svg += "\"/>\n";
    }
  }
  svg += "</g>\n";
  append_edge_marks(svg, crossings);
}

// The band of the figures shaded, each edge inside the plot a dashed line
// labelled with its offset as the axis writes it.
void append_band(std::string& svg, const PlotFrame& frame, Band band) {
  const double lo = std::max(frame.px(band.lo_hz), PLOT_LEFT);
  const double hi = std::min(frame.px(band.hi_hz), PLOT_RIGHT);
  if (!(hi > lo)) return;
  svg += "<g class=\"band\">\n";
  svg += "<rect class=\"band-area\" x=\"" + format_coordinate(lo, 2) + "\" y=\"" +
         format_coordinate(PLOT_TOP, 0) + "\" width=\"" + format_coordinate(hi - lo, 2) +
         "\" height=\"" + format_coordinate(PLOT_HEIGHT, 0) + "\" fill=\"#0072B2\" fill-opacity=\"0.07\"/>\n";
  const struct {
    double hz;
    double x;
    bool low;
  } edges[] = {{band.lo_hz, frame.px(band.lo_hz), true}, {band.hi_hz, frame.px(band.hi_hz), false}};
  for (const auto& edge : edges) {
    if (edge.x < PLOT_LEFT || edge.x > PLOT_RIGHT) continue;
    append_line(svg, edge.x, PLOT_TOP, edge.x, PLOT_BOTTOM,
                "class=\"band-edge\" stroke=\"#555555\" stroke-width=\"1\" stroke-dasharray=\"6 3\"");
    // The label inside the band, beside its edge, unless it would leave
    // the plot.
    const std::string text = format_axis_hz(edge.hz);
    const double width = text_width(text, 11);
    const bool inside = edge.low ? edge.x + 4 + width <= PLOT_RIGHT : edge.x - 4 - width >= PLOT_LEFT;
    const bool start = edge.low == inside;
    append_text(svg, start ? edge.x + 4 : edge.x - 4, PLOT_TOP + 14,
                std::string("class=\"band-label\" font-size=\"11\" fill=\"#333333\" text-anchor=\"") +
                    (start ? "start" : "end") + "\"",
                text);
  }
  svg += "</g>\n";
}

// A level in a marker's or a spur's label: to a tenth of a dB, in
// exponent form from 1e6 dB on.
std::string level_text(double db) {
  return std::fabs(db) < 1e6 ? format_decimal_unsigned_zero(db, 1) : format_g(db, 4);
}

// The spurs' scale right of the plot: dBc, one dB a dB of the level axis,
// its labels at the level lines.
void append_spur_axis(std::string& svg, const PlotFrame& frame, const std::vector<AxisTick>& y_ticks) {
  svg += "<g class=\"spur-axis\" text-anchor=\"start\" fill=\"#333333\">\n";
  for (const AxisTick& tick : y_ticks) {
    append_text(svg, PLOT_RIGHT + 6, frame.py(tick.value) + 4, "", tick.label);
  }
  svg += "</g>\n";
  const double x = PLOT_RIGHT + SPUR_AXIS_WIDTH - 14, y = PLOT_TOP + PLOT_HEIGHT / 2;
  append_text(svg, x, y,
              "class=\"axis-title\" text-anchor=\"middle\" fill=\"#222222\" transform=\"rotate(90 " +
                  format_coordinate(x, 1) + " " + format_coordinate(y, 1) + ")\"",
              "Spur level (dBc)");
}

// One measurement's spurs as lines from the noise up to each spur's level,
// each with its label where that covers no label already written (dense
// harmonics).
void append_spur_lines(std::string& svg, const Measurement& m, const std::vector<CurvePoint>& curve,
                       const PlotFrame& frame, const std::string& colour,
                       std::vector<LabelBox>& labels) {
  for (const SpurRecord& spur : m.spurs) {
    if (!(spur.offset_hz > 0) || !std::isfinite(spur.dbc)) continue;
    double floor = spur_floor(spur, curve);
    if (!std::isfinite(floor)) floor = frame.y.lo;
    Pixel a{frame.px(spur.offset_hz), frame.py(floor)};
    Pixel b{frame.px(spur.offset_hz), frame.py(spur.dbc)};
    bool a_moved = false, b_moved = false;
    if (!clip_segment(a, b, a_moved, b_moved)) continue;
    append_line(svg, a.x, a.y, b.x, b.y, "class=\"spur\" stroke=\"" + colour + "\"");
    // The label beside the spur's top, inside the plot: its offset as the
    // axis writes it and its level.
    const std::string label = format_axis_hz(spur.offset_hz) + ": " + level_text(spur.dbc) + " dBc";
    const double top = std::min(a.y, b.y);
    const LabelBox box = spur_label_box(b.x, top, label);
    if (std::any_of(labels.begin(), labels.end(),
                    [&](const LabelBox& other) { return overlaps(box, other); })) {
      continue;
    }
    labels.push_back(box);
    append_text(svg, box.left, box.bottom - 2,
                "class=\"spur-label\" font-size=\"10\" fill=\"" + colour + "\"", label);
  }
}

void append_spurs(std::string& svg, const std::vector<Measurement>& measurements,
                  const std::vector<std::vector<CurvePoint>>& curves, const PlotFrame& frame,
                  std::vector<LabelBox>& labels) {
  svg += "<g class=\"spurs\" stroke-width=\"1.5\">\n";
  for (std::size_t i = 0; i < measurements.size(); ++i) {
    append_spur_lines(svg, measurements[i], curves[i], frame, PALETTE[i % PALETTE_SIZE], labels);
  }
  svg += "</g>\n";
}


// The level of the curve at a marker's offset, as `pnkit spot` reads it
// (level_at on the measured points), in the chart's density; NaN where the
// curve has none.
double marker_level(const Measurement& m, const std::vector<CurvePoint>& curve, double offset_hz,
                    Density density) {
  const double level = level_at(curve, offset_hz);
  if (!std::isfinite(level) || density == Density::L) return level;
  return density_db(density, offset_hz, level, m.carrier_hz);
}

// Each curve's markers at the offsets of --at: a ring in its colour on the
// measured level, its level beside it where the label covers no other
// (right and above, else below, else left of it).
void append_markers(std::string& svg, const std::vector<Measurement>& measurements,
                    const std::vector<std::vector<CurvePoint>>& curves, const ChartOptions& options,
                    const PlotFrame& frame, std::vector<LabelBox>& labels) {
  if (options.markers.empty()) return;
  svg += "<g class=\"markers\">\n";
  for (std::size_t i = 0; i < measurements.size(); ++i) {
    const std::string colour = PALETTE[i % PALETTE_SIZE];
    for (const double offset : options.markers) {
      const double level = marker_level(measurements[i], curves[i], offset, options.density);
      if (!std::isfinite(level)) continue;
      const Pixel at{frame.px(offset), frame.py(level)};
      if (!inside_plot(at)) continue;
      svg += "<circle class=\"marker\" cx=\"" + format_coordinate(at.x, 2) + "\" cy=\"" +
             format_coordinate(at.y, 2) + "\" r=\"3.5\" fill=\"#ffffff\" stroke=\"" + colour +
             "\" stroke-width=\"1.5\"/>\n";
      const std::string text = level_text(level);
      const double width = text_width(text, 10) + 2;
      const LabelBox places[] = {{at.x + 5, at.y - 16, at.x + 5 + width, at.y - 5},
                                 {at.x + 5, at.y + 5, at.x + 5 + width, at.y + 16},
                                 {at.x - 5 - width, at.y - 16, at.x - 5, at.y - 5}};
      for (const LabelBox& box : places) {
        const bool inside = box.left >= PLOT_LEFT && box.right <= PLOT_RIGHT && box.top >= PLOT_TOP &&
                            box.bottom <= PLOT_BOTTOM;
        if (!inside || std::any_of(labels.begin(), labels.end(),
                                   [&](const LabelBox& other) { return overlaps(box, other); })) {
          continue;
        }
        labels.push_back(box);
        append_text(svg, box.left + 1, box.bottom - 2,
                    "class=\"marker-label\" font-size=\"10\" fill=\"" + colour + "\"", text);
        break;
      }
    }
  }
  svg += "</g>\n";
}

// The figures of one curve in the legend box, as pieces of its text.
std::vector<std::string> figures_pieces(const Measurement& m, const std::vector<CurvePoint>& curve,
                                        const ChartOptions& options) {
  BandFigures figures{};
  std::string error;
  const Band band = options.band_given || curve.empty()
                        ? options.band
                        : Band{curve.front().offset_hz, curve.back().offset_hz};
  // The box shows no residual FM: its integral is left out.
  if (!integrate_band(curve, m.spurs, band, options.spur_mode, m.carrier_hz, figures, error,
                      ResidualFm::skipped)) {
    return {"no figures: " + error};
  }
  return {band_text(figures.used) + ": integrated " + format_integrated_dbc(figures.integrated_dbc),
          "RMS phase " + format_rms_phase(figures.rms_phase_rad, figures.rms_phase_deg),
          "RMS jitter " + format_rms_jitter(figures.rms_jitter_s)};
}

// What the legend says of one curve below its text, in groups that each
// start a line: its carrier, how the spurs enter its figures and whether
// it is drawn smoothed; its levels at the markers; then the figures.
std::vector<std::vector<std::string>> curve_details(const Measurement& m,
                                                    const std::vector<CurvePoint>& curve,
                                                    const ChartOptions& options) {
  std::vector<std::string> drawn;
  drawn.push_back(std::isfinite(m.carrier_hz) && m.carrier_hz > 0
                      ? "carrier " + format_hz(m.carrier_hz)
                      : std::string("no carrier"));
  drawn.push_back(options.spur_mode == SpurMode::add ? "spurs added" : "spurs omitted");
  if (options.smooth_percent > 0) {
    drawn.push_back("drawn smoothed (running median over " + format_g(options.smooth_percent, 6) +
                    " %)");
  }
  std::vector<std::vector<std::string>> groups = {drawn};
  std::vector<std::string> markers;
  for (const double offset : options.markers) {
    const double level = marker_level(m, curve, offset, options.density);
    if (!std::isfinite(level)) continue;
    markers.push_back((markers.empty() ? "at " : "") + format_hz(offset) + ": " + level_text(level) +
                      " " + density_db_unit(options.density));
  }
  if (!markers.empty()) groups.push_back(markers);
  groups.push_back(figures_pieces(m, curve, options));
  return groups;
}

// One curve's row in the legend box: its text's lines, then the lines of
// what it shows.
struct LegendRow {
  std::vector<std::string> title;
  std::vector<std::string> details;
  std::string swatch;  // the swatch's stroke; empty: the curve's
  double height() const {
    return LINE_PITCH * static_cast<double>(title.size() + details.size()) + ROW_PAD;
  }
};

struct Legend {
  std::string heading;
  std::vector<LegendRow> rows;
  double height() const {
    double total = BOX_HEAD;
    for (const LegendRow& row : rows) total += row.height();
    return total;
  }
};

// The legend's rows: each curve's text and its details, wrapped to the box.
Legend make_legend(const std::vector<Measurement>& measurements,
                   const std::vector<std::string>& labels, const std::string& heading,
                   const std::vector<std::vector<std::vector<std::string>>>& details) {
  const std::vector<std::string> texts = legend_texts(measurements, labels);
  Legend legend;
  legend.heading = heading;
  for (std::size_t i = 0; i < measurements.size(); ++i) {
    LegendRow row;
    row.title = wrap_text(texts[i], LEGEND_TEXT_WIDTH, 12, TITLE_LINES);
    if (row.title.empty()) row.title.push_back(std::string());
    for (const std::vector<std::string>& group : details[i]) {
      for (std::string& line : wrap_pieces(group, LEGEND_TEXT_WIDTH, 12, DETAIL_LINES)) {
        row.details.push_back(line);
      }
    }
    legend.rows.push_back(row);
  }
  return legend;
}

// Each limit's row below the curves': its name, then the curves over it.
void add_limit_rows(Legend& legend, const std::vector<LimitLine>& limits,
                    const std::vector<std::vector<CurvePoint>>& curves,
                    const std::vector<std::string>& texts) {
  for (const LimitLine& limit : limits) {
    LegendRow row;
    row.swatch = LIMIT_STROKE;
    row.title = wrap_text(limit_legend_title(limit), LEGEND_TEXT_WIDTH, 12, TITLE_LINES);
    for (std::string& line :
         wrap_pieces(limit_legend_pieces(limit, curves, texts), LEGEND_TEXT_WIDTH, 12, DETAIL_LINES)) {
      row.details.push_back(line);
    }
    legend.rows.push_back(row);
  }
}

// The legend box: each curve's swatch (its colour and dashes), its text
// and its details.
void append_legend(std::string& svg, const Legend& legend, double box_top) {
  svg += "<g class=\"legend\">\n";
  svg += "<rect x=\"" + format_coordinate(PLOT_LEFT, 0) + "\" y=\"" + format_coordinate(box_top, 0) +
         "\" width=\"" + format_coordinate(PLOT_WIDTH, 0) + "\" height=\"" +
         format_coordinate(legend.height(), 0) + "\" fill=\"#fafafa\" stroke=\"#bdbdbd\"/>\n";
  append_text(svg, PLOT_LEFT + 12, box_top + 20, "class=\"box-heading\" font-weight=\"bold\" fill=\"#222222\"",
              legend.heading);
  double row_top = box_top + BOX_HEAD;
  for (std::size_t i = 0; i < legend.rows.size(); ++i) {
    const LegendRow& row = legend.rows[i];
    append_line(svg, PLOT_LEFT + SWATCH_LEFT, row_top + 10, PLOT_LEFT + SWATCH_RIGHT, row_top + 10,
                "class=\"swatch\" " +
                    (row.swatch.empty() ? curve_stroke(i) + " stroke-width=\"2\"" : row.swatch));
    double baseline = row_top + 14;
    for (const std::string& line : row.title) {
      append_text(svg, PLOT_LEFT + TEXT_LEFT, baseline, "class=\"legend-text\" fill=\"#222222\"", line);
      baseline += LINE_PITCH;
    }
    for (const std::string& line : row.details) {
      append_text(svg, PLOT_LEFT + TEXT_LEFT, baseline, "class=\"figures\" fill=\"#444444\"", line);
      baseline += LINE_PITCH;
    }
    row_top += row.height();
  }
  svg += "</g>\n</svg>\n";
}

// The heading cut to the drawing's width (18 units, bold: a tenth wider).
std::string fitted_heading(const std::string& heading) {
  const std::vector<std::string> lines = wrap_text(heading, HEADING_WIDTH / 1.1, 18, 1);
  return lines.empty() ? std::string() : lines.front();
}

}  // namespace

Measurement density_drawing(const Measurement& measurement, Density density) {
  Measurement drawn = measurement;
  const double carrier = measurement.carrier_hz;
  for (NoiseStage& stage : drawn.stages) {
    for (CurvePoint& p : stage.points) {
      p.level_dbc_hz = density_db(density, p.offset_hz, p.level_dbc_hz, carrier);
    }
  }
  // A spur's level stays in dBc, read on the spurs' own scale.
  for (SpurRecord& spur : drawn.spurs) {
    spur.lower_noise_dbc_hz = density_db(density, spur.offset_hz, spur.lower_noise_dbc_hz, carrier);
    spur.upper_noise_dbc_hz = density_db(density, spur.offset_hz, spur.upper_noise_dbc_hz, carrier);
  }
  if (density != Density::L) drawn.min_scale_dbc_hz = drawn.max_scale_dbc_hz = NOT_AVAILABLE;
  return drawn;
}

const char* chart_colour(std::size_t index) { return PALETTE[index % PALETTE_SIZE]; }

const char* chart_dash(std::size_t index) { return DASHES[index % DASH_COUNT]; }

std::size_t chart_palette_size() { return PALETTE_SIZE; }

std::size_t chart_dash_count() { return DASH_COUNT; }

std::string legend_text(const Measurement& measurement) {
  std::string text = display_title(measurement);
  if (!measurement.date_text.empty()) text += ", " + measurement.date_text;
  return text;
}

std::vector<std::string> legend_texts(const std::vector<Measurement>& measurements,
                                      const std::vector<std::string>& labels) {
  const std::size_t n = measurements.size();
  std::vector<std::string> titles, names;
  for (const Measurement& m : measurements) {
    titles.push_back(display_title(m));
    Measurement untitled;
    untitled.path = m.path;
    names.push_back(display_title(untitled));
  }
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < n; ++i) {
    if (i < labels.size()) {
      texts.push_back(labels[i]);
      continue;
    }
    // What tells this curve from the others of its title: the file's
    // name, else (another of that name among them) its path as given;
    // put first, where shortening keeps it.
    bool shared = false, name_shared = false, path_shared = false;
    for (std::size_t k = 0; k < n; ++k) {
      if (k == i || k < labels.size() || titles[k] != titles[i]) continue;
      shared = true;
      name_shared = name_shared || names[k] == names[i];
      path_shared = path_shared || measurements[k].path == measurements[i].path;
    }
    std::string text = titles[i];
    if (shared && !(name_shared && path_shared)) {
      const std::string& which = name_shared ? measurements[i].path : names[i];
      text = titles[i] == names[i] ? which : which + ": " + titles[i];
    }
    if (!measurements[i].date_text.empty()) text += ", " + measurements[i].date_text;
    texts.push_back(text);
  }
  return texts;
}

std::string render_svg_chart(const std::vector<Measurement>& measurements,
                             const ChartOptions& options, bool xml_declaration) {
  std::vector<std::vector<CurvePoint>> curves;
  curves.reserve(measurements.size());
  for (const Measurement& m : measurements) curves.push_back(join_stages(m));
  // What is drawn: L itself, or each curve and spur in the density asked
  // for, the figures box still worked out from L.
  std::vector<Measurement> converted;
  std::vector<std::vector<CurvePoint>> converted_curves;
  if (options.density != Density::L) {
    for (std::size_t i = 0; i < measurements.size(); ++i) {
      converted.push_back(density_drawing(measurements[i], options.density));
      converted_curves.push_back(density_curve_db(curves[i], options.density,
                                                  measurements[i].carrier_hz));
    }
  }
  const bool as_l = options.density == Density::L;
  const std::vector<Measurement>& drawn = as_l ? measurements : converted;
  const std::vector<std::vector<CurvePoint>>& drawn_curves = as_l ? curves : converted_curves;
  AxisRange x_range{0, 0}, y_range{0, 0};
  axes_for_curves(drawn, drawn_curves, options, x_range, y_range);
  const PlotFrame frame = make_frame(x_range, y_range);
  std::vector<std::vector<std::vector<std::string>>> details;
  for (std::size_t i = 0; i < measurements.size(); ++i) {
    details.push_back(curve_details(measurements[i], curves[i], options));
  }
  Legend legend = make_legend(measurements, options.labels,
                                    options.band_given ? "Integrated from " + band_text(options.band)
                                                       : std::string("Integrated over each whole curve"),
                                    details);
  add_limit_rows(legend, options.limits, curves, legend_texts(measurements, options.labels));
  const double box_top = PLOT_BOTTOM + BOX_GAP;
  const double height = box_top + legend.height() + 14;

  std::string heading = options.heading;
  if (heading.empty()) {
    heading = measurements.size() == 1 ? display_title(measurements[0]) : "Phase noise";
  }
  heading = fitted_heading(heading);

  std::string svg;
  append_start(svg, heading, chart_width(options), height, xml_declaration, options.heading_drawn);
  const std::vector<AxisTick> x_ticks = offset_ticks(x_range);
  const std::vector<AxisTick> y_ticks = level_ticks(y_range);
  append_grid(svg, frame, x_ticks, y_ticks);
  append_axis_labels(svg, frame, x_ticks, y_ticks, "Offset frequency (Hz)",
                     density_symbol(options.density) + " (" + density_db_unit(options.density) + ")");
  if (options.show_spurs) append_spur_axis(svg, frame, y_ticks);
  if (options.band_given) append_band(svg, frame, options.band);
  // The limits and the parts of the curves over them, the curves (drawn
  // smoothed where asked: the axes, markers and figures keep the measured
  // points), their markers and their spurs above them.
  append_limit_lines(svg, options.limits, frame);
  append_over_limit_marks(svg, options.limits, curves, frame);
  std::vector<std::vector<CurvePoint>> smoothed;
  if (options.smooth_percent > 0) {
    for (const std::vector<CurvePoint>& curve : drawn_curves) {
      smoothed.push_back(running_median(curve, options.smooth_percent));
    }
  }
  append_curves(svg, options.smooth_percent > 0 ? smoothed : drawn_curves, frame);
  std::vector<LabelBox> labels;
  append_markers(svg, measurements, curves, options, frame, labels);
  if (options.show_spurs) append_spurs(svg, drawn, drawn_curves, frame, labels);
  append_legend(svg, legend, box_top);
  return svg;
}

NarrowChartStyle narrow_chart_style(const ChartOptions& options, double chart_px, double text_px) {
  NarrowChartStyle style;
  style.width = chart_width(options);
  // Every other level labelled; the labels laid out for 10 units (spurs',
  // markers') left out, as at this size they would cover each other; the
  // legend and the axis titles, which cannot wrap in the drawing, left to
  // the page.
  style.css =
      ".pn-chart .y-labels text:nth-child(even),.pn-chart .spur-axis text:nth-child(even)"
      "{display:none}"
      ".pn-chart .legend,.pn-chart .axis-title,.pn-chart .spur-label,.pn-chart .marker-label"
      "{display:none}";
  // The texts drawn larger than their 12 units, which would shrink with the
  // chart below a legible size (5 px at 390 px), the offset and level
  // labels moved to stay clear of the plot's border at that size.
  const double size = std::ceil(style.width * text_px / chart_px);
  style.css += ".pn-chart text{font-size:" + format_coordinate(size, 0) +
               "px}.pn-chart .x-labels{transform:translateY(" + format_coordinate(size * 0.48, 0) +
               "px)}.pn-chart .y-labels,.pn-chart .spur-axis{transform:translateY(" +
               format_coordinate(size * 0.2, 0) + "px)}";
  style.shown_height = PLOT_BOTTOM + std::ceil(size * 1.4);
  return style;
}

namespace {

// A log-log chart of one positive quantity a curve against a logarithmic
// axis (tau, or an offset): each curve as log10 of its values, a straight
// line between points in log-log, drawn by the same geometry as L(f); the
// part of a curve in `beyond` (its points from the last one before it on)
// faint.  The y decades labelled by `y_label_of(k)` for 10^k, the x
// decades by `x_label_of` (empty: offset_ticks' own labels).
struct LogLogChart {
  std::string name;            // the chart's heading
  std::string legend_heading;  // the legend box's
  std::string x_title;  // the axes' titles
  std::string y_title;
  std::string x_unit;   // "s": the decades labelled with SI prefixes
  std::string y_unit;   // "s" as well; empty: powers of ten ("1e-12")
  std::vector<std::vector<CurvePoint>> curves;  // x, value
  std::vector<std::vector<CurvePoint>> beyond;  // the same, the faint parts
  std::vector<std::vector<std::vector<std::string>>> details;
  // The span of x to shade as beyond what the data support (lo >= hi:
  // none).
  Band shaded{0, 0};
};

std::vector<CurvePoint> logarithms(const std::vector<CurvePoint>& values, double& x_lo,
                                   double& x_hi, double& y_lo, double& y_hi) {
  std::vector<CurvePoint> curve;
  for (const CurvePoint& p : values) {
    if (!(p.offset_hz > 0) || !std::isfinite(p.offset_hz) || !(p.level_dbc_hz > 0) ||
        !std::isfinite(p.level_dbc_hz))
      continue;
    const double level = std::log10(p.level_dbc_hz);
    curve.push_back({p.offset_hz, level});
    x_lo = std::min(x_lo, p.offset_hz);
    x_hi = std::max(x_hi, p.offset_hz);
    y_lo = std::min(y_lo, level);
    y_hi = std::max(y_hi, level);
  }
  return curve;
}

std::string render_log_log_chart(const std::vector<Measurement>& measurements,
                                 const LogLogChart& chart, bool xml_declaration) {
  double x_lo = INFINITY, x_hi = 0, y_lo = INFINITY, y_hi = -INFINITY;
  std::vector<std::vector<CurvePoint>> curves, beyond;
  for (const std::vector<CurvePoint>& c : chart.curves) curves.push_back(logarithms(c, x_lo, x_hi, y_lo, y_hi));
  for (const std::vector<CurvePoint>& c : chart.beyond) beyond.push_back(logarithms(c, x_lo, x_hi, y_lo, y_hi));
  if (!(x_lo <= x_hi)) x_lo = x_hi = 1, y_lo = y_hi = 0;
  // The decades that hold the data, on both axes.
  AxisRange x{std::pow(10.0, std::floor(std::log10(x_lo) + 1e-9)),
              std::pow(10.0, std::ceil(std::log10(x_hi) - 1e-9))};
  if (!(x.hi > x.lo)) x.hi = x.lo * 10;
  AxisRange y{std::floor(y_lo + 1e-9), std::ceil(y_hi - 1e-9)};
  if (!(y.hi > y.lo)) y.hi = y.lo + 1;
  const PlotFrame frame = make_frame(x, y);

  std::vector<AxisTick> x_ticks = offset_ticks(x);
  if (!chart.x_unit.empty()) {
    for (AxisTick& tick : x_ticks) {
      tick.label = tick.major ? format_si(tick.value, chart.x_unit, 5, true) : std::string();
    }
  }
  std::vector<AxisTick> y_ticks;
  for (double k = y.lo; k <= y.hi; ++k) {
    const long decade = static_cast<long>(k);
    y_ticks.push_back({k, true,
                       chart.y_unit.empty() ? "1e" + std::to_string(decade)
                                            : format_si(std::pow(10.0, k), chart.y_unit, 5, true)});
  }

  const Legend legend = make_legend(measurements, {}, chart.legend_heading, chart.details);
  const double box_top = PLOT_BOTTOM + BOX_GAP;
  const double height = box_top + legend.height() + 14;
  std::string heading =
      measurements.size() == 1 ? chart.name + ": " + display_title(measurements[0]) : chart.name;
  heading = fitted_heading(heading);

  std::string svg;
  append_start(svg, heading, CHART_WIDTH, height, xml_declaration);
  if (chart.shaded.lo_hz < chart.shaded.hi_hz) {
    const double lo = std::max(frame.px(chart.shaded.lo_hz), PLOT_LEFT);
    const double hi = std::min(frame.px(chart.shaded.hi_hz), PLOT_RIGHT);
    if (lo < hi) {
      svg += "<g class=\"beyond-range\">\n<rect x=\"" + format_coordinate(lo, 2) + "\" y=\"" +
             format_coordinate(PLOT_TOP, 2) + "\" width=\"" + format_coordinate(hi - lo, 2) +
             "\" height=\"" + format_coordinate(PLOT_BOTTOM - PLOT_TOP, 2) +
             "\" fill=\"#9e9e9e\" fill-opacity=\"0.15\"/>\n</g>\n";
    }
  }
  append_grid(svg, frame, x_ticks, y_ticks);
  append_axis_labels(svg, frame, x_ticks, y_ticks, chart.x_title, chart.y_title);
  append_curves(svg, curves, frame);
  bool any_beyond = false;
  for (const std::vector<CurvePoint>& c : beyond) any_beyond = any_beyond || !c.empty();
  if (any_beyond) append_curves(svg, beyond, frame, true);
  append_legend(svg, legend, box_top);
  return svg;
}

}  // namespace

std::string render_svg_allan_chart(const std::vector<Measurement>& measurements,
                                   const std::vector<std::vector<AllanPoint>>& points,
                                   bool modified, bool xml_declaration) {
  LogLogChart chart;
  chart.name = modified ? "Modified Allan deviation" : "Allan deviation";
  chart.x_title = "\xCF\x84 (s)";
  chart.y_title = modified ? "mod \xCF\x83y(\xCF\x84)" : "\xCF\x83y(\xCF\x84)";
  chart.x_unit = "s";
  chart.legend_heading = chart.name + " from L(f) through Sy(f)";
  // Where the offsets below the measured range would change a deviation
  // by more than BELOW_RANGE_LIMIT, the curve goes on faint from its last
  // supported point, and its legend says from which tau; a single curve's
  // span beyond is shaded too.
  double beyond_from = INFINITY, beyond_to = 0;
  for (std::size_t i = 0; i < measurements.size(); ++i) {
    std::vector<CurvePoint> supported, beyond;
    double first_beyond = NAN;
    for (const AllanPoint& p : points[i]) {
      const bool outside = !(p.below_range_change <= BELOW_RANGE_LIMIT);
      if (outside) {
        if (beyond.empty()) {
          if (!supported.empty() && supported.back().offset_hz < p.tau_s) beyond.push_back(supported.back());
          first_beyond = p.tau_s;
        }
        beyond.push_back({p.tau_s, p.deviation});
        beyond_to = std::max(beyond_to, p.tau_s);
      } else if (beyond.empty()) {
        supported.push_back({p.tau_s, p.deviation});
      } else {
        beyond.push_back({p.tau_s, p.deviation});  // back inside: still drawn faint
      }
    }
    // The taus drawn: those whose deviation is positive and finite.
    std::size_t drawn = 0;
    double drawn_lo = NAN, drawn_hi = NAN;
    for (const AllanPoint& p : points[i]) {
      if (!(p.tau_s > 0) || !(p.deviation > 0) || !std::isfinite(p.deviation)) continue;
      if (drawn++ == 0) drawn_lo = p.tau_s;
      drawn_hi = p.tau_s;
    }
    std::vector<std::vector<std::string>> lines;
    lines.push_back({drawn == 0 ? std::string("no deviation")
                                : std::to_string(drawn) + (drawn == 1 ? " tau" : " taus") +
                                      " from " + format_si(drawn_lo, "s", 5, true) + " to " +
                                      format_si(drawn_hi, "s", 5, true),
                     "carrier " + format_hz(measurements[i].carrier_hz)});
    if (!std::isnan(first_beyond)) {
      std::vector<CurvePoint> storage;
      const std::vector<CurvePoint>& curve = joined_curve(measurements[i], storage);
      const std::string lowest = curve.empty() ? std::string("the lowest") : format_hz(curve.front().offset_hz);
      lines.push_back({"faint from " + format_si(first_beyond, "s", 5, true) +
                           (measurements.size() == 1 ? " on (shaded)" : " on") +
                           ": beyond the supported \xCF\x84",
                       "the offsets below " + lowest + " would change \xCF\x83y there by more than " +
                           format_g(BELOW_RANGE_LIMIT * 100, 3) + " %"});
      beyond_from = std::min(beyond_from, first_beyond);
    }
    chart.curves.push_back(supported);
    chart.beyond.push_back(beyond);
    chart.details.push_back(lines);
  }
  if (measurements.size() == 1 && beyond_from < beyond_to) chart.shaded = Band{beyond_from, beyond_to};
  return render_log_log_chart(measurements, chart, xml_declaration);
}

std::string render_svg_cumulative_jitter_chart(const Measurement& measurement,
                                               const std::vector<CumulativePoint>& points,
                                               Band used, SpurMode mode, bool xml_declaration) {
  bool jitter = false;
  for (const CumulativePoint& p : points) jitter = jitter || std::isfinite(p.jitter_s);
  LogLogChart chart;
  const std::string upper = format_hz(used.hi_hz);
  chart.name = jitter ? "Cumulative jitter" : "Cumulative RMS phase";
  chart.legend_heading = std::string(jitter ? "RMS jitter" : "RMS phase") +
                         " integrated from each offset up to " + upper;
  chart.x_title = "Offset frequency (Hz)";
  chart.y_title = jitter ? "RMS jitter from f to " + upper + " (s)"
                         : "RMS phase from f to " + upper + " (rad)";
  chart.y_unit = jitter ? "s" : "rad";
  std::vector<CurvePoint> curve;
  for (const CumulativePoint& p : points) {
    curve.push_back({p.offset_hz, jitter ? p.jitter_s : p.phase_rad});
  }
  chart.curves.push_back(curve);
  std::vector<std::string> details = {
      "band " + band_text(used),
      mode == SpurMode::add ? "spurs added" : "spurs omitted",
  };
  if (jitter) details.push_back("carrier " + format_hz(measurement.carrier_hz));
  if (!points.empty()) {
    details.push_back((jitter ? format_rms_jitter(points.front().jitter_s)
                              : format_si(points.front().phase_rad, "rad", 4)) +
                      " from " + format_hz(points.front().offset_hz));
  }
  chart.details.push_back({details});
  return render_log_log_chart({measurement}, chart, xml_declaration);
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

}  // namespace pnkit
