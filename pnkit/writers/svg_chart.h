// The phase-noise chart: L(f) in dBc/Hz over a logarithmic offset axis, one
// curve per measurement, written as one self-contained SVG (no script, no
// external file or font).  `pnkit plot` writes it alone, `pnkit report`
// places it inline in the HTML page.
//
// Every number in the drawing goes through the project's own formatter, so
// the same input gives the same bytes on every platform.
#ifndef PNKIT_WRITERS_SVG_CHART_H_
#define PNKIT_WRITERS_SVG_CHART_H_

#include <string>
#include <vector>

#include "pnkit/analysis/analysis.h"
#include "pnkit/analysis/limits.h"
#include "pnkit/analysis/time_frequency.h"
#include "pnkit/model/measurement.h"
#include "pnkit/writers/chart_axes.h"

namespace pnkit {

struct ChartOptions {
  std::string heading;      // empty: the title of a single measurement
  // False where the page around the chart has the heading (the report):
  // the heading stays the chart's <title> but is not drawn.
  bool heading_drawn = true;
  bool x_given = false;     // `--x`; else the decades that hold the data
  AxisRange x{0, 0};
  bool y_given = false;     // `--y`; else the 10 dB steps that hold the data
  AxisRange y{0, 0};
  // `--spur-lines`: each spur as a vertical line up to its level in dBc,
  // read on a scale of its own right of the plot.
  bool show_spurs = false;
  bool band_given = false;  // the band of the figures box; else the whole curve
  Band band{0, 0};
  // `--as`: the density the curves are drawn in, in dB of its unit (the
  // noise beside each spur read the same way at its offset; a file's level
  // scale holds for L alone).  The spurs stay in dBc, the figures box L's.
  Density density = Density::L;
  // `--label`: the legend's text of each curve in file order; a curve
  // past the last label gets its own (legend_texts).
  std::vector<std::string> labels;
  // How the spurs enter the legend's figures (`--spurs omit|add`); the
  // legend names it for each curve.
  SpurMode spur_mode = SpurMode::omit;
  // `--limit`: limit lines in dBc/Hz, drawn (on L alone) with the parts of
  // the curves above them marked and each named in the legend
  // (chart_limits.h).
  std::vector<LimitLine> limits;
  // `--at`: the offsets where each curve gets a marker with its level, by
  // level_at on the measured points (as `pnkit spot` reads them), drawn
  // in the chart's density; the legend lists the levels too.
  std::vector<double> markers;
  // `--smooth`: above zero, each curve is drawn as the running median over
  // this percentage of its points (running_median); the axes, figures and
  // markers keep the measured points.
  double smooth_percent = 0;
};

// The measurement as a chart in `density` draws it: every point's level
// and the noise beside each spur in dB of the density's unit at its
// offset, on the measurement's carrier, each spur's level still in dBc;
// without the level scale, which is L's.
Measurement density_drawing(const Measurement& measurement, Density density);

// The colour of the curve of the measurement at `index`, "#RRGGBB", each
// at least 3:1 against white; the palette repeats after
// chart_palette_size() curves.
const char* chart_colour(std::size_t index);
std::size_t chart_palette_size();

// The dash pattern (SVG stroke-dasharray) of the curve at `index`, empty
// for a solid line; the patterns repeat after chart_dash_count() curves,
// a multiple of the palette's size.
const char* chart_dash(std::size_t index);
std::size_t chart_dash_count();

// The text of a measurement in the legend: its title and date, else its
// path.
std::string legend_text(const Measurement& measurement);

// The legend's text of every curve: its label when one is given, else
// legend_text, with the file's name (else, where another of them has that
// name too, its path as given) before the title where another curve
// without a label has the same title.
std::vector<std::string> legend_texts(const std::vector<Measurement>& measurements,
                                      const std::vector<std::string>& labels);

// The chart as one complete SVG document.  With `xml_declaration` it starts
// with "<?xml ...?>" (a file of its own); without, it is an element to place
// inside an XHTML page.
std::string render_svg_chart(const std::vector<Measurement>& measurements,
                             const ChartOptions& options, bool xml_declaration);

// The chart of render_svg_chart on a narrow screen (a phone), for a page
// that places it inline and gives its legend and axis titles beside it
// (the report).  `css`: the rules for the chart's own elements, to go in
// the page's media query for such a screen, that keep its texts at least
// `text_px` CSS px when the chart is drawn `chart_px` wide, label every
// other level, and hide the legend, the axis titles and the labels of
// spurs and markers.  What the page should show of it is `width` by
// `shown_height` in the chart's units: down to its offset labels.
struct NarrowChartStyle {
  std::string css;
  double width = 0;
  double shown_height = 0;
};
NarrowChartStyle narrow_chart_style(const ChartOptions& options, double chart_px, double text_px);

// The Allan (or, `modified`, the modified Allan) deviation of each
// measurement against tau, log-log, one curve a measurement in the colours
// and with the legend of render_svg_chart, a grid line at every decade of
// both axes (and minor lines of tau).  Points whose deviation is not
// positive and finite are left out.
std::string render_svg_allan_chart(const std::vector<Measurement>& measurements,
                                   const std::vector<std::vector<AllanPoint>>& points,
                                   bool modified, bool xml_declaration);

// The cumulative jitter of one measurement (jitter --cumulative): at each
// measured offset f of the band `used`, the RMS jitter integrated from f
// to used.hi_hz, log-log against the offset axis of render_svg_chart, in
// seconds (without a carrier the RMS phase, in radians), the legend naming
// the band and how the spurs enter (`mode`).  Points that are not positive
// and finite are left out.
std::string render_svg_cumulative_jitter_chart(const Measurement& measurement,
                                               const std::vector<CumulativePoint>& points,
                                               Band used, SpurMode mode, bool xml_declaration);

// A number for the drawing: fixed with `decimals` digits, trailing zeros
// and a trailing '.' dropped, never "-0".
std::string format_coordinate(double value, int decimals);

}  // namespace pnkit

#endif  // PNKIT_WRITERS_SVG_CHART_H_
