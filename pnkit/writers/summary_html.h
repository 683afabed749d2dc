// The summary page (pnkit summary -o OUT.html): one self-contained HTML page
// (no external file) holding the table of an archive, a row a measurement,
// with a sparkline of each curve drawn inline as SVG.  A small inline script
// sorts the rows by any column when its heading is clicked (again: the
// other way); without the script the page reads as written, in the order
// the rows were given (the command gives them sorted by path).
//
// The page is written in three parts (start, one piece a row, end), so that
// a caller can write each row as soon as it has it.  The markup is also
// well-formed XML, every text from a file escaped.
#ifndef PNKIT_WRITERS_SUMMARY_HTML_H_
#define PNKIT_WRITERS_SUMMARY_HTML_H_

#include <cstddef>
#include <string>
#include <vector>

#include "pnkit/model/measurement.h"

namespace pnkit {

// How a column's values read on the page.
enum class SummaryForm {
  text,            // bytes from a file or a path, escaped, wrapped where long
  label,           // a short text, on one line (a kind, a date)
  code,            // text in a fixed-width font (a SHA-256)
  count,           // a whole number
  hz,              // format_hz: "10 MHz", "0.1 Hz"
  level_dbc_hz,    // a spot level: "-136.36"
  change_db,       // a change of a level: "+10.00", "-3.25", "0.00"
  integrated_dbc,  // format_integrated_dbc: "-86.82 dBc"
  jitter_s,        // format_rms_jitter: "1.027 ps"
};

struct SummaryColumn {
  std::string name;     // as in the CSV and JSON tables ("carrier_hz")
  std::string heading;  // for the page ("Carrier")
  SummaryForm form;
};

// One value of a row; `present` false: no figure (an empty cell).
struct SummaryValue {
  bool present = false;
  std::string text;   // text and code forms
  double number = 0;  // the other forms
};

// A point of a sparkline.
struct SparkPoint {
  double offset_hz;
  double level_dbc_hz;
};

struct SummaryRow {
  std::vector<SummaryValue> values;    // one a column, in the columns' order
  bool failed = false;                 // the file could not be read
  std::vector<SparkPoint> sparkline;   // empty: no curve to draw
};

// The width of a sparkline in pixels, and the most points it keeps: one
// a pixel column.
constexpr int SPARKLINE_WIDTH = 120;
constexpr int SPARKLINE_HEIGHT = 24;

// The curve (ascending offsets) cut down to at most SPARKLINE_WIDTH points
// for its sparkline: the offsets' logarithmic span split into that many
// equal parts, each part's finite levels averaged at their mean log offset.
// Points whose offset is not positive and finite, or whose level is not
// finite, are left out.
std::vector<SparkPoint> sparkline_points(const std::vector<CurvePoint>& curve);

// The inline SVG of a sparkline: the curve across the whole width, from
// its lowest level at the bottom to its highest at the top; a single point
// a dot; empty for no point.
std::string sparkline_svg(const std::vector<SparkPoint>& points);

// The page's start: its head (style, title), the heading, the count of
// files and the table's heading row.  The sparkline column comes after
// the column named "title", or after the first when none is.
std::string summary_html_start(const std::vector<SummaryColumn>& columns, std::size_t files);

// One row of the table.
std::string summary_html_row(const std::vector<SummaryColumn>& columns, const SummaryRow& row);

// The page's end: the table closed, the count of failed files, the script.
std::string summary_html_end(std::size_t failed);

// The whole page at once.
std::string render_summary_html(const std::vector<SummaryColumn>& columns,
                                const std::vector<SummaryRow>& rows);

}  // namespace pnkit

#endif  // PNKIT_WRITERS_SUMMARY_HTML_H_
