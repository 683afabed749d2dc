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
#include "pnkit/model/measurement.h"

namespace pnkit {

// A range of one axis: Hz for the offset axis, dBc/Hz for the level axis;
// lo below hi.
struct AxisRange {
  double lo;
  double hi;
};

struct ChartOptions {
  std::string heading;      // empty: the title of a single measurement
  bool x_given = false;     // `--x`; else the decades that hold the data
  AxisRange x{0, 0};
  bool y_given = false;     // `--y`; else the 10 dB steps that hold the data
  AxisRange y{0, 0};
  bool show_spurs = false;  // `--spurs`: each spur as a vertical line
  bool band_given = false;  // the band of the figures box; else the whole curve
  Band band{0, 0};
};

// `--x LO:HI`: two frequencies (plain, or with a k, M or G suffix), both
// above zero, LO below HI.  False with `error` set (no "Error: " prefix).
bool parse_offset_range(const std::string& text, AxisRange& range, std::string& error);

// `--y LO:HI`: two levels in dBc/Hz, LO below HI.  False with `error` set.
bool parse_level_range(const std::string& text, AxisRange& range, std::string& error);

// One line of an axis: its value and, for a labelled line, the label.
struct AxisTick {
  double value;
  bool major;         // decade line or level line; else a minor line
  std::string label;  // empty for a line without a label
};

// The lines of the offset axis inside `range` (ends included), ascending:
// the decades labelled "1", "10", "100", "1k", ... "1G" (below 1 Hz "0.1",
// "0.01", ...), minor lines at 2 to 9 times each decade.  A range that holds
// fewer than two decades labels its minor lines too; one of more than 24
// decades has the decades alone, about twelve of them labelled.
std::vector<AxisTick> offset_ticks(AxisRange range);

// The level lines inside `range` (ends included), ascending, every 10 dB
// ("-100", "-90", ...); a narrower range steps by 5, 2 or 1 dB so that it
// shows at least three lines, a wider one by 20, 50, 100, ... dB so that it
// shows at most 25.
std::vector<AxisTick> level_ticks(AxisRange range);

// The axes that the chart uses for these measurements and options: the
// given ranges, else for the offsets the decades around the measurements'
// "PN Min Offset" and "PN Max Offset" (the curves' own range where those
// are missing), and for the levels the 10 dB steps around "L(f) Min Scale"
// and "L(f) Max Scale" (else the curves' levels, and the spurs' with
// `show_spurs`).
void chart_axes(const std::vector<Measurement>& measurements,
                const ChartOptions& options, AxisRange& x, AxisRange& y);

// The colour of the curve of the measurement at `index`, "#RRGGBB".
const char* chart_colour(std::size_t index);

// The text of a measurement in the legend: its title and date, else its
// path.
std::string legend_text(const Measurement& measurement);

// The chart as one complete SVG document.  With `xml_declaration` it starts
// with "<?xml ...?>" (a file of its own); without, it is an element to place
// inside an XHTML page.
std::string render_svg_chart(const std::vector<Measurement>& measurements,
                             const ChartOptions& options, bool xml_declaration);

// Text for XML and HTML: &, <, >, " and ' as references, bytes that are not
// UTF-8 and characters that XML does not allow as U+FFFD.
std::string xml_escape(const std::string& text);

// A number for the drawing: fixed with `decimals` digits, trailing zeros
// and a trailing '.' dropped, never "-0".
std::string format_coordinate(double value, int decimals);

// An offset in Hz for a reader: "12 kHz", "39.92 MHz", below 1 Hz "0.1 Hz"
// rather than with a milli prefix; "n/a" when not finite.
std::string format_hz(double hz);

// The jitter figures of one curve, as the chart's box and the report show
// them.
std::string format_integrated_dbc(double dbc);
std::string format_rms_phase(double rad, double deg);
std::string format_rms_jitter(double seconds);

}  // namespace pnkit

#endif  // PNKIT_WRITERS_SVG_CHART_H_
