/*
 * Builds the summary page as strings, in three steps that must follow one another: the start opens
 * the table, each row adds to its body, and the end closes it and appends the sorting script.
 * Heading and rows agree only if they are given the same column list, since both work out the
 * sparkline's place from it. A column's form decides the cell's class, its text and whether the
 * script sorts it as text or as a number. Numeric cells carry the exact value beside the rounded
 * text, and the script reads that value back. Curves reach a row already thinned by
 * `sparkline_points` and are drawn by `sparkline_svg`.
 */
#include "pnkit/writers/summary_html.h"

#include <algorithm>
#include <cmath>

#include "pnkit/writers/csv_writer.h"
#include "pnkit/writers/figure_format.h"
#include "pnkit/writers/text_encoding.h"

namespace pnkit {
namespace {

// The table is as wide as its columns; its heading stays in view while the
// rows scroll.  Nothing in it needs escaping inside <style>.
const char STYLE[] =
    "body{font-family:sans-serif;color:#222;line-height:1.35;margin:0;padding:12px 16px}\n"
    "h1{font-size:1.4em;margin:.3em 0}\n"
    "p.count{margin:.2em 0 .8em;color:#555}\n"
    ".table-wrap{overflow-x:auto}\n"
    "table{border-collapse:collapse;font-size:.85em}\n"
    "th,td{border:1px solid #ccc;padding:.2em .5em;text-align:left;vertical-align:middle}\n"
    "th{background:#f2f2f2;position:sticky;top:0;white-space:nowrap}\n"
    "th.sortable{cursor:pointer}\n"
    "th[aria-sort=ascending]::after{content:\" \\25B2\"}\n"
    "th[aria-sort=descending]::after{content:\" \\25BC\"}\n"
    "tbody tr:nth-child(even){background:#fafafa}\n"
    "tr.failed td{background:#fdecea}\n"
    "td.num{text-align:right;white-space:nowrap;font-variant-numeric:tabular-nums}\n"
    "td.text{min-width:10em;max-width:30em;overflow-wrap:break-word}\n"
    "td.label{white-space:nowrap}\n"
    "td.code{font-family:monospace;font-size:.9em;white-space:nowrap}\n"
    "td.spark{padding:.1em .3em}\n"
    "td.spark svg{display:block}\n"
    "@media print{th{position:static}tr{break-inside:avoid}}\n";

// Sorts the rows by the column whose heading is clicked (or chosen with
// Enter or Space): numbers by their exact value (data-v), text by its
// words with numbers in them read as numbers; empty cells last, equal
// keys in the order they had.  A second click sorts the other way.
const char SCRIPT[] =
    "//<![CDATA[\n"
    "(function () {\n"
    "  var table = document.getElementById(\"summary\");\n"
    "  if (!table || !table.tHead || !table.tBodies.length) return;\n"
    "  var heads = table.tHead.rows[0].cells;\n"
    "  function key(row, column, numeric) {\n"
    "    var cell = row.cells[column];\n"
    "    if (!cell) return null;\n"
    "    if (numeric) {\n"
    "      var v = parseFloat(cell.getAttribute(\"data-v\"));\n"
    "      return isNaN(v) ? null : v;\n"
    "    }\n"
    "    return cell.textContent === \"\" ? null : cell.textContent;\n"
    "  }\n"
    "  function sortBy(column) {\n"
    "    var head = heads[column];\n"
    "    var numeric = head.getAttribute(\"data-sort\") === \"number\";\n"
    "    var direction = head.getAttribute(\"aria-sort\") === \"ascending\" ? -1 : 1;\n"
    "    var body = table.tBodies[0];\n"
    "    var keyed = Array.prototype.map.call(body.rows, function (row, index) {\n"
    "      return {row: row, index: index, key: key(row, column, numeric)};\n"
    "    });\n"
    "    keyed.sort(function (a, b) {\n"
    "      if (a.key === null || b.key === null) {\n"
    "        if (a.key === b.key) return a.index - b.index;\n"
    "        return a.key === null ? 1 : -1;\n"
    "      }\n"
    "      var order = numeric ? (a.key < b.key ? -1 : a.key > b.key ? 1 : 0)\n"
    "                          : a.key.localeCompare(b.key, undefined, {numeric: true});\n"
    "      return order !== 0 ? order * direction : a.index - b.index;\n"
    "    });\n"
    "    keyed.forEach(function (k) { body.appendChild(k.row); });\n"
    "    for (var i = 0; i < heads.length; ++i) heads[i].removeAttribute(\"aria-sort\");\n"
    "    head.setAttribute(\"aria-sort\", direction > 0 ? \"ascending\" : \"descending\");\n"
    "  }\n"
    "  Array.prototype.forEach.call(heads, function (head, column) {\n"
    "    if (!head.getAttribute(\"data-sort\")) return;\n"
    "    head.tabIndex = 0;\n"
    "    head.classList.add(\"sortable\");\n"
    "    head.title = \"Sort by this column\";\n"
    "    head.addEventListener(\"click\", function () { sortBy(column); });\n"
    "    head.addEventListener(\"keydown\", function (e) {\n"
    "      if (e.key === \"Enter\" || e.key === \" \") { e.preventDefault(); sortBy(column); }\n"
    "    });\n"
    "  });\n"
    "})();\n"
    "//]]>\n";

const char CURVE_COLOUR[] = "#0072B2";

// Decides both which member of a value a cell shows and the `data-sort` kind of its heading, so
// the two cannot disagree. A new form holding text has to be added here.
bool is_text_form(SummaryForm form) {
  return form == SummaryForm::text || form == SummaryForm::label || form == SummaryForm::code;
}

// Where the sparkline column goes: after "title", else after the first.
std::size_t sparkline_after(const std::vector<SummaryColumn>& columns) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].name == "title") return i;
  }
  // Also the answer for an empty list, where there is no first column; the callers add the curve
  // cell themselves in that case.
  return 0;
}

// A number as the script reads it back exactly; empty for NaN.
std::string sort_key(double value) {
  // NaN is the one value unequal to itself.
  if (value != value) return std::string();
  // JavaScript's `parseFloat` knows "Infinity" but not "inf", which it would turn into NaN and the
  // script would then sort as an empty cell.
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  return format_csv_number(value);
}

// The text a reader sees, rounded; sorting does not use it.
std::string number_text(SummaryForm form, double value) {
  switch (form) {
    case SummaryForm::count:
      return format_decimal(value, 0);
    case SummaryForm::hz:
      return format_hz(value);
    case SummaryForm::level_dbc_hz:
      return std::isfinite(value) ? format_decimal_unsigned_zero(value, 2) : format_g(value);
    case SummaryForm::change_db: {
      // Infinities are handled before the fixed-decimal formatting and get no plus sign.
      if (!std::isfinite(value)) return format_g(value);
      // The sign is chosen from the rounded text, not from the value: 10 gives "+10.00", while
      // 0.001 and -0.001 both give "0.00" and stay without a sign.
      const std::string text = format_decimal_unsigned_zero(value, 2);
      return text[0] != '-' && text != "0.00" ? "+" + text : text;
    }
    case SummaryForm::integrated_dbc:
      return format_integrated_dbc(value);
    case SummaryForm::jitter_s:
      return format_rms_jitter(value);
    // The text forms are named rather than caught by a default label, so a compiler that checks
    // enum switches can point out a form added later. They yield an empty string.
    case SummaryForm::text:
    case SummaryForm::label:
    case SummaryForm::code:
      break;
  }
  return std::string();
}

// Text is escaped here, at the point where it enters the markup. An absent value still gives a
// cell, so that the cells after it stay under their headings.
std::string value_cell(const SummaryColumn& column, const SummaryValue& value) {
  if (is_text_form(column.form)) {
    const char* type = column.form == SummaryForm::code    ? "code"
                       : column.form == SummaryForm::label ? "label"
                                                           : "text";
    return std::string("<td class=\"") + type + "\">" +
           (value.present ? xml_escape(value.text) : std::string()) + "</td>";
  }
  // NaN counts as no figure even when marked present. The cell has no `data-v`, so the script gets
  // a null key and puts the row last in both directions.
  if (!value.present || value.number != value.number) return "<td class=\"num\"></td>";
  // Exact value in the attribute, rounded text in the cell: -136.364 is shown as -136.36, and two
  // levels that look alike still sort in their true order.
  return "<td class=\"num\" data-v=\"" + sort_key(value.number) + "\">" +
         xml_escape(number_text(column.form, value.number)) + "</td>";
}

// A tenth of a pixel is fine enough for a drawing this small and keeps the page short.
std::string coordinate(double value) { return format_decimal(value, 1); }

}  // namespace

// Works in two passes: the drawable points are gathered first, because the span must come from the
// first and last of those, then each is added to the sums of its part. The result stays in
// ascending order, as the parts are read out from left to right.
std::vector<SparkPoint> sparkline_points(const std::vector<CurvePoint>& curve) {
  std::vector<CurvePoint> usable;
  for (const CurvePoint& p : curve) {
    // A positive offset is needed for the logarithm below, and one infinite level would spoil the
    // average of its whole part.
    if (p.offset_hz > 0 && std::isfinite(p.offset_hz) && std::isfinite(p.level_dbc_hz))
      usable.push_back(p);
  }
  std::vector<SparkPoint> points;
  if (usable.empty()) return points;
  const double lo = std::log10(usable.front().offset_hz);
  // Zero when there is one usable point, or when all share an offset.
  const double span = std::log10(usable.back().offset_hz) - lo;
  // Each part's sums: log offset, level, count.
  std::vector<double> log_sum(SPARKLINE_WIDTH, 0.0);
  std::vector<double> level_sum(SPARKLINE_WIDTH, 0.0);
  std::vector<int> count(SPARKLINE_WIDTH, 0);
  for (const CurvePoint& p : usable) {
    const double log_offset = std::log10(p.offset_hz);
    // With no span to divide by, everything falls into the first part and is averaged to one
    // point.
    int part = 0;
    if (span > 0) {
      // From 1 Hz to 10 MHz the span is 7 decades, so 1 kHz goes to part int(3 / 7 * 120) = 51.
      part = static_cast<int>((log_offset - lo) / span * SPARKLINE_WIDTH);
      // The last point works out at exactly 120, one past the end, and is pulled back to part 119.
      // The lower bound keeps the index valid if an offset lies below the first one.
      part = std::min(std::max(part, 0), SPARKLINE_WIDTH - 1);
    }
    log_sum[part] += log_offset;
    level_sum[part] += p.level_dbc_hz;
    ++count[part];
  }
  for (int part = 0; part < SPARKLINE_WIDTH; ++part) {
    // A part without points leaves no gap marker and avoids a division by zero; a sparse curve
    // therefore keeps fewer points than the width.
    if (count[part] == 0) continue;
    // Averaging logarithms gives the geometric mean: 10 Hz and 1 kHz in one part become 100 Hz,
    // not 505 Hz. Levels are averaged in decibels, so a straight line on log axes stays straight.
    points.push_back({std::pow(10.0, log_sum[part] / count[part]), level_sum[part] / count[part]});
  }
  return points;
}

// Scales the points to their own range of offset and level, so heights in different rows cannot be
// compared by eye. Offsets must be positive and ascending, as `sparkline_points` returns them.
std::string sparkline_svg(const std::vector<SparkPoint>& points) {
  if (points.empty()) return std::string();
  double lowest = points.front().level_dbc_hz;
  double highest = lowest;
  for (const SparkPoint& p : points) {
    lowest = std::min(lowest, p.level_dbc_hz);
    highest = std::max(highest, p.level_dbc_hz);
  }
  const double lo = std::log10(points.front().offset_hz);
  const double span = std::log10(points.back().offset_hz) - lo;
  // Keeps the stroke and the dot, whose radius is also 2, from being cut off at the edges.
  const double margin = 2;
  const double width = SPARKLINE_WIDTH - 2 * margin;
  const double height = SPARKLINE_HEIGHT - 2 * margin;
  // For 10 Hz to 1 kHz, 100 Hz is halfway: 2 + 1 / 2 * 116 = 60. Without a span the point is
  // centred.
  const auto x_of = [&](const SparkPoint& p) {
    return span > 0 ? margin + (std::log10(p.offset_hz) - lo) / span * width
                    : SPARKLINE_WIDTH / 2.0;
  };
  // SVG's y grows downwards, hence the distance from the highest level: with -80 to -120, a level
  // of -100 lands at 2 + 20 / 40 * 20 = 12. A flat curve runs through the middle instead of
  // dividing by zero.
  const auto y_of = [&](const SparkPoint& p) {
    return highest > lowest ? margin + (highest - p.level_dbc_hz) / (highest - lowest) * height
                            : SPARKLINE_HEIGHT / 2.0;
  };
  const std::string label =
      points.size() == 1
          ? "L(f) at " + format_hz(points.front().offset_hz) + ", " +
                format_decimal_unsigned_zero(lowest, 2) + " dBc/Hz"
          : "L(f) from " + format_hz(points.front().offset_hz) + " to " +
                format_hz(points.back().offset_hz) + ", " +
                format_decimal_unsigned_zero(lowest, 2) + " to " +
                format_decimal_unsigned_zero(highest, 2) + " dBc/Hz";
  // The label goes in twice, as `aria-label` for screen readers and as `title` for the browser's
  // tooltip.
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"spark\" width=\"" +
                    std::to_string(SPARKLINE_WIDTH) + "\" height=\"" +
                    std::to_string(SPARKLINE_HEIGHT) + "\" viewBox=\"0 0 " +
                    std::to_string(SPARKLINE_WIDTH) + " " + std::to_string(SPARKLINE_HEIGHT) +
                    "\" role=\"img\" aria-label=\"" + xml_escape(label) + "\"><title>" +
                    xml_escape(label) + "</title>";
  // A polyline with a single point draws no line, so a lone point needs a shape of its own.
  if (points.size() == 1) {
    svg += "<circle cx=\"" + coordinate(x_of(points.front())) + "\" cy=\"" +
           coordinate(y_of(points.front())) + "\" r=\"2\" fill=\"" + CURVE_COLOUR + "\"/>";
  } else {
    svg += "<polyline fill=\"none\" stroke=\"" + std::string(CURVE_COLOUR) +
           "\" stroke-width=\"1.2\" stroke-linejoin=\"round\" points=\"";
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (i) svg += " ";
      svg += coordinate(x_of(points[i])) + "," + coordinate(y_of(points[i]));
    }
    svg += "\"/>";
  }
  return svg + "</svg>";
}

// The number of files is printed above the table, so a caller writing row by row has to know it
// before the first row. Empty elements are closed with a slash to keep the page readable as XML.
std::string summary_html_start(const std::vector<SummaryColumn>& columns, std::size_t files) {
  std::string html =
      "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\" "
      "xml:lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n"
      "<title>Summary of measurements</title>\n<style>\n";
  html += STYLE;
  html += "</style>\n</head>\n<body>\n<h1>Summary of measurements</h1>\n<p class=\"count\">" +
          std::to_string(files) + (files == 1 ? " file" : " files") +
          "; a click on a column heading sorts the rows by it.</p>\n"
          "<div class=\"table-wrap\">\n<table id=\"summary\">\n<thead><tr>";
  const std::size_t spark_after = sparkline_after(columns);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // `data-sort` is what makes a heading clickable; the curve's heading goes without it and so
    // the script leaves it alone.
    html += std::string("<th scope=\"col\" data-sort=\"") +
            (is_text_form(columns[i].form) ? "text" : "number") + "\">" +
            xml_escape(columns[i].heading) + "</th>";
    if (i == spark_after) html += "<th scope=\"col\">Curve</th>";
  }
  // The loop above never ran, so the curve's heading has not been written yet.
  if (columns.empty()) html += "<th scope=\"col\">Curve</th>";
  return html + "</tr></thead>\n<tbody>\n";
}

std::string summary_html_row(const std::vector<SummaryColumn>& columns, const SummaryRow& row) {
  std::string html = row.failed ? "<tr class=\"failed\">" : "<tr>";
  const std::size_t spark_after = sparkline_after(columns);
  // Stands in for values a short row lacks. Extra values beyond the columns are ignored, so the
  // number of cells depends on the columns alone, which the script needs because it finds a cell
  // by its heading's index.
  const SummaryValue none;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    html += value_cell(columns[i], i < row.values.size() ? row.values[i] : none);
    if (i == spark_after) html += "<td class=\"spark\">" + sparkline_svg(row.sparkline) + "</td>";
  }
  if (columns.empty()) html += "<td class=\"spark\">" + sparkline_svg(row.sparkline) + "</td>";
  return html + "</tr>\n";
}

// The count of failures comes in here because a caller that streams its rows knows it only after
// the last one.
std::string summary_html_end(std::size_t failed) {
  std::string html = "</tbody>\n</table>\n</div>\n";
  if (failed > 0) {
    html += "<p class=\"count\">" + std::to_string(failed) +
            (failed == 1 ? " file could not be read: its row holds the error.</p>\n"
                         : " files could not be read: their rows hold the error.</p>\n");
  }
  // The script runs as soon as it is parsed and looks the table up by its id, so it has to come
  // after the table.
  html += "<script>\n";
  html += SCRIPT;
  return html + "</script>\n</body>\n</html>\n";
}

// Joins the same three pieces a streaming caller would write, counting the failures on the way.
std::string render_summary_html(const std::vector<SummaryColumn>& columns,
                                const std::vector<SummaryRow>& rows) {
  std::size_t failed = 0;
  std::string html = summary_html_start(columns, rows.size());
  for (const SummaryRow& row : rows) {
    html += summary_html_row(columns, row);
    if (row.failed) ++failed;
  }
  return html + summary_html_end(failed);
}

}  // namespace pnkit
