/*
 * Builds the report as one HTML page held in a string: the chart as inline SVG, a section on
 * limits when there are any, a section for each measurement and a footer recording the inputs.
 * render_html_report settles the heading and chart options, then passes the growing string to the
 * append functions in page order. Each of them adds its own heading and either a table or a line
 * saying why there is none. A measurement's index ties together its colour, legend name, joined
 * curve and digest, so those lists must keep the order of the measurements. Text is escaped as it
 * enters the markup, mostly in cell().
 */
#include "pnkit/writers/html_report.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pnkit/analysis/limits.h"
#include "pnkit/analysis/spot_noise.h"
#include "pnkit/analysis/time_frequency.h"
#include "pnkit/model/readers.h"
#include "pnkit/writers/chart_limits.h"
#include "pnkit/writers/figure_format.h"
#include "pnkit/writers/text_encoding.h"

namespace pnkit {
namespace {

// Screen first, a phone's width included; A4 when printed.  Nothing in it
// needs escaping inside <style>.
const char STYLE[] =
    "body{font-family:sans-serif;color:#222;line-height:1.4;margin:0 auto;max-width:1000px;"
    "padding:12px 16px}\n"
    "h1{font-size:1.5em;margin:.3em 0}\n"
    "h2{font-size:1.2em;margin:1.6em 0 .4em;padding-bottom:.2em;border-bottom:3px solid #ccc}\n"
    "h3{font-size:1em;margin:1em 0 .3em}\n"
    "h4{font-size:.95em;margin:.8em 0 .2em}\n"
    "p.source{margin:.2em 0;color:#555;font-size:.9em;overflow-wrap:anywhere}\n"
    "figure.chart{margin:0}\n"
    "figure.chart .chart-frame>svg{display:block;width:100%;height:auto}\n"
    ".table-wrap{overflow-x:auto}\n"
    "table{border-collapse:collapse;font-size:.9em;margin:.2em 0 .8em}\n"
    "th,td{border:1px solid #ccc;padding:.2em .6em;text-align:left;vertical-align:top}\n"
    "th{background:#f2f2f2}\n"
    "td.num{text-align:right;white-space:nowrap;font-variant-numeric:tabular-nums}\n"
    "td.text{overflow-wrap:anywhere}\n"
    "td.code{white-space:nowrap;font-family:monospace}\n"
    "p.none{color:#555;font-style:italic}\n"
    "span.note{color:#555;font-size:.9em}\n"
    "details.records{margin:0 0 .8em}\n"
    "details.records summary{cursor:pointer;color:#444;font-size:.9em}\n"
    "footer.record{margin-top:2em;padding-top:.4em;border-top:1px solid #ccc;color:#444;"
    "font-size:.9em}\n"
    "footer.record p{margin:.2em 0}\n"
    "td.hash{font-family:monospace;overflow-wrap:anywhere;word-break:break-all}\n"
    "td.pass,td.fail{font-weight:bold;white-space:nowrap}\n"
    "td.pass{color:#1b6e2d}\ntd.fail{color:#b2182b}\n"
    "p.verdict{font-weight:bold;margin:.3em 0}\n"
    "ul.curve-key,p.chart-axes{display:none}\n"
    "ul.curve-key{list-style:none;margin:.4em 0 0;padding:.3em .5em;background:#fafafa;"
    "border:1px solid #bdbdbd;font-size:.85em}\n"
    "ul.curve-key li{margin:.15em 0;overflow-wrap:anywhere}\n"
    "ul.curve-key svg{display:inline-block;vertical-align:middle;margin-right:.5em}\n"
    "p.chart-axes{margin:.2em 0;color:#333;font-size:.85em}\n"
    // A phone: the chart's legend and axis titles, which the chart hides
    // there (narrow_chart_style), given as the list and the line below it.
    "@media (max-width:600px){body{padding:8px}h1{font-size:1.2em}h2{font-size:1.05em}"
    "table{font-size:.8em}th,td{padding:.15em .35em}"
    "ul.curve-key,p.chart-axes{display:block}"
    "figure.chart .chart-frame>svg{overflow:visible}}\n"
    "@media print{@page{size:A4;margin:14mm}body{max-width:none;padding:0;font-size:10pt}"
    ".table-wrap{overflow:visible}figure.chart,tr{break-inside:avoid}"
    // The chart and its legend on the first page, however many curves.
    "figure.chart .chart-frame>svg{width:auto;max-width:100%;max-height:240mm;margin:0 auto}"
    "h2,h3,h4{break-after:avoid}}\n";

// The chart on a phone: its own rules for a narrow screen, its texts at
// least 11.25 px when it fills the 374 px of a 390 px screen (the page's
// padding taken off), and the chart shown down to its offset labels, its
// legend (hidden there) cut away, the labels free to reach a little beyond
// its sides into the page's margin.
std::string phone_chart_rules(const ChartOptions& chart) {
  // 374 is 390 less twice the 8 px body padding that STYLE sets for narrow screens, so a change to
  // that padding has to be made here too.
  const NarrowChartStyle narrow = narrow_chart_style(chart, 374, 11.25);
  // The frame takes the shape of the part to be shown, and the clip cuts off what hangs below it.
  // STYLE lets the SVG overflow, and the -8px at the sides lets labels reach into the page's
  // padding. min-height:0 is needed because an aspect ratio otherwise gives way to taller content.
  // The 600px limit must match the one in STYLE, or the chart loses its legend at a width where
  // the list replacing it is still hidden.
  return "@media (max-width:600px){" + narrow.css + ".chart-frame{aspect-ratio:" +
         format_coordinate(narrow.width, 0) + "/" + format_coordinate(narrow.shown_height, 0) +
         ";min-height:0;clip-path:inset(0 -8px 0 -8px)}}\n";
}

// A level that is NaN or infinite reads "n/a", and one that rounds to zero carries no minus sign:
// -0.001 to two places is "0.00".
std::string fixed_text(double value, int decimals) {
  return std::isfinite(value) ? format_decimal_unsigned_zero(value, decimals) : "n/a";
}

// Takes plain text and escapes it here, so callers must not pass markup or text already escaped,
// whose entities would show on the page. `number` picks the class that aligns right and does not
// wrap.
std::string cell(const std::string& text, bool number = false) {
  return std::string(number ? "<td class=\"num\">" : "<td class=\"text\">") + xml_escape(text) +
         "</td>";
}

std::string code_cell(const std::string& text) {
  return "<td class=\"code\">" + xml_escape(text) + "</td>";
}

// Names go into the markup unescaped, so they must be free of markup characters. The number of
// names sets the table's column count, which the rows and their colspans have to match.
std::string head_row(std::initializer_list<const char*> names) {
  std::string row = "<thead><tr>";
  for (const char* name : names) row += std::string("<th scope=\"col\">") + name + "</th>";
  return row + "</tr></thead>\n";
}

// The settings as read, then the records themselves, folded away.
void append_settings(std::string& html, const Measurement& m) {
  // The same records are written twice in the same order, first as setting_as_read words them,
  // then untouched, so a reader can check any reworded value against the file.
  html += "<h3>Settings</h3>\n";
  if (m.settings.empty()) {
    html += "<p class=\"none\">The file holds no settings.</p>\n";
    return;
  }
  html += "<div class=\"table-wrap\"><table class=\"settings\">\n" +
          head_row({"Setting", "Value"}) + "<tbody>\n";
  for (const SettingRecord& s : m.settings) {
    html += "<tr>" + cell(s.name) + cell(setting_as_read(s)) + "</tr>\n";
  }
  html += "</tbody></table></div>\n";
  // A details element starts closed, so the raw records take one line until opened.
  html += "<details class=\"records\"><summary>The settings records as the file holds "
          "them</summary>\n<div class=\"table-wrap\"><table class=\"records\">\n" +
          head_row({"Record", "Code", "Name", "Value as written"}) + "<tbody>\n";
  for (const SettingRecord& s : m.settings) {
    html += "<tr>" + code_cell(s.type) + code_cell(s.code) + cell(s.name) + cell(s.value) +
            "</tr>\n";
  }
  html += "</tbody></table></div>\n</details>\n";
}

void append_jitter(std::string& html, const Measurement& m, const std::vector<CurvePoint>& curve,
                   const ReportOptions& options) {
  html += "<h3>Integrated noise and jitter</h3>\n";
  // Empty only when no band was asked for and the curve has fewer than two points. Bands that were
  // asked for are kept even then, and integrate_band's message fills their rows.
  const std::vector<Band> bands = report_bands(curve, options.bands);
  if (bands.empty()) {
    html += "<p class=\"none\">The curve has no points to integrate.</p>\n";
    return;
  }
  // The RMS jitter next to its band, where a phone's narrow screen keeps
  // it in view; the part of a band the curve covers, where it is not the
  // whole band, below the band.
  html += "<div class=\"table-wrap\"><table class=\"jitter\">\n" +
          head_row({"Band", "RMS jitter", "RMS phase", "Integrated", "Residual FM"}) +
          "<tbody>\n";
  for (const Band& band : bands) {
    // Both are fresh for each band, so a failed band cannot show the figures or the message of the
    // one before.
    BandFigures f{};
    std::string error;
    const std::string band_text = format_band(band.lo_hz, band.hi_hz);
    if (integrate_band(curve, m.spurs, band, options.spur_mode, m.carrier_hz, f, error)) {
      // This cell is written by hand because cell() would escape the line break and the note. It
      // stays open until the note, if any, has been added.
      html += "<tr><td class=\"text\">" + xml_escape(band_text);
      if (f.clipped) {
        html += "<br/><span class=\"note\">measured " +
                xml_escape(format_band(f.used.lo_hz, f.used.hi_hz)) + "</span>";
      }
      html += "</td>" + cell(format_rms_jitter(f.rms_jitter_s), true) +
              cell(format_rms_phase(f.rms_phase_rad, f.rms_phase_deg), true) +
              cell(format_integrated_dbc(f.integrated_dbc), true) +
              cell(format_hz(f.residual_fm_hz, HzForm::figure), true);
    } else {
      // The message spans the four figure columns, which keeps the row as wide as the heading.
      html += "<tr>" + cell(band_text) + "<td class=\"text\" colspan=\"4\">" + xml_escape(error) +
              "</td>";
    }
    html += "</tr>\n";
  }
  html += "</tbody></table></div>\n";
}

// The spot noise at the decade offsets and at the offsets asked for (the
// chart's markers, `--at`), ascending, an offset that is both listed once,
// each figure as pnkit spot gives it; an offset asked for where the curve
// has no level says why in its row, as spot's error does.
void append_spot_noise(std::string& html, const std::vector<CurvePoint>& curve,
                       const std::vector<double>& asked_offsets, Density density,
                       double carrier_hz) {
  html += "<h3>Spot noise</h3>\n";
  struct Row {
    double offset_hz;
    bool asked;
  };
  std::vector<Row> rows;
  for (const double offset : decade_offsets(curve)) rows.push_back({offset, false});
  // Works on a sorted copy, since the offsets may be given in any order. unique removes only
  // neighbours that are equal, so it has to follow the sort.
  std::vector<double> asked = asked_offsets;
  std::sort(asked.begin(), asked.end());
  asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
  // Fixes the border between the two parts of `rows`: decade offsets before it, extra asked
  // offsets after it. It is an index, not an iterator, because push_back may move the elements.
  std::size_t decades = rows.size();
  for (const double offset : asked) {
    // Searches the decade part only, as duplicates among the asked offsets are already gone. The
    // match is exact: 1000 marks the 1 kHz row as asked, while 1000.5 gets a row of its own.
    const auto same = std::find_if(rows.begin(), rows.begin() + decades,
                                   [&](const Row& row) { return row.offset_hz == offset; });
    if (same != rows.begin() + decades) {
      same->asked = true;
    } else {
      rows.push_back({offset, true});
    }
  }
  // Both parts must be ascending for the merge. With decades 100, 1000 and 10000 and asked offsets
  // 5000 and 1000, the 1000 row is marked, 5000 is appended, and the merge gives 100, 1000, 5000,
  // 10000.
  std::inplace_merge(rows.begin(), rows.begin() + decades, rows.end(),
                     [](const Row& a, const Row& b) { return a.offset_hz < b.offset_hz; });
  if (rows.empty()) {
    html += "<p class=\"none\">The curve spans no decade offset.</p>\n";
    return;
  }
  // Kept in a named string because head_row takes character pointers, which must stay valid during
  // the call.
  const std::string heading = density_symbol(density) + " (" + density_db_unit(density) + ")";
  // The third column appears only when offsets were asked for, and the rows below test the same
  // condition.
  html += "<div class=\"table-wrap\"><table class=\"spot\">\n" +
          (asked.empty() ? head_row({"Offset", heading.c_str()})
                         : head_row({"Offset", heading.c_str(), "Asked for"})) +
          "<tbody>\n";
  for (const Row& row : rows) {
    // An offset without a level still gets its row, with the reason as text in place of the
    // number.
    const SpotLevel spot = spot_level(curve, row.offset_hz, density, carrier_hz);
    html += "<tr>" + cell(format_hz(row.offset_hz), true) +
            (spot.result == SpotResult::level ? cell(format_spot_level(spot.db), true)
                                              : cell(spot_problem(spot)));
    // The empty cell keeps a decade row that was not asked for as wide as the others.
    if (!asked.empty()) html += row.asked ? cell("yes") : std::string("<td></td>");
    html += "</tr>\n";
  }
  html += "</tbody></table></div>\n";
}

// The Allan deviation at each decade tau from 1 / (highest offset) to
// 1 / (lowest offset), each beyond the supported range with the share the
// offsets below the measured range would add, as `adev` marks it.
void append_allan(std::string& html, const std::vector<CurvePoint>& curve, double carrier_hz) {
  html += "<h4>Allan deviation</h4>\n";
  SyCurve sy;
  std::string error;
  // The size is tested first, so a curve that is too short never reaches make_sy_curve and `error`
  // stays empty. The message below therefore tests the size again to choose its wording. Past this
  // block the curve has a front point to read.
  if (curve.size() < 2 ||
      !make_sy_curve(curve, carrier_hz, NOT_AVAILABLE, sy, error, {Deviation::allan})) {
    html += "<p class=\"none\">" +
            xml_escape(curve.size() < 2 ? std::string("The curve has no interval to integrate.")
                                        : "The curve cannot be integrated: " + error + ".") +
            "</p>\n";
    return;
  }
  const double lowest_hz = curve.front().offset_hz;
  // Tau runs against offset, so the highest offset gives the shortest tau: 10 Hz to 1 MHz spans 1
  // µs to 0.1 s.
  const std::vector<double> taus = tau_grid(1.0 / sy.fh_hz, 1.0 / lowest_hz, 1);
  if (taus.empty()) {
    html += "<p class=\"none\">The offsets span no decade tau.</p>\n";
    return;
  }
  html += "<div class=\"table-wrap\"><table class=\"adev\">\n" +
          head_row({"\xCF\x84", "\xCF\x83y(\xCF\x84)", "Range"}) + "<tbody>\n";
  for (const AllanPoint& p : allan_deviations(sy, taus, Deviation::allan)) {
    std::string note = "supported";
    // Written as a negated comparison so that a NaN change counts as beyond the range. With a
    // plain "greater than" it would pass as supported.
    if (!(p.below_range_change <= BELOW_RANGE_LIMIT)) {
      note = "beyond the supported range: the offsets below " + format_hz(lowest_hz) + " " +
             (p.below_range_change < 1e300
                  ? "would add " + format_g(100.0 * p.below_range_change, 3) + " %"
                  : std::string("are unbounded"));
    }
    // Tau drops its trailing zeros because it is a grid value, while the deviation keeps five
    // digits in each row, so the column lines up.
    html += "<tr>" + cell(format_si(p.tau_s, "s", 5, true), true) +
            cell(format_scientific(p.deviation, 5), true) + cell(note) + "</tr>\n";
  }
  html += "</tbody></table></div>\n";
}

void append_noise_types(std::string& html, const std::vector<CurvePoint>& curve) {
  html += "<h4>Noise types</h4>\n";
  // Works on the curve alone, without the carrier. The slope is of L(f) whatever density the chart
  // shows, hence the fixed wording of the heading.
  const std::vector<DecadeNoise> decades = noise_types_per_decade(curve);
  if (decades.empty()) {
    html += "<p class=\"none\">The curve spans less than a tenth of a decade.</p>\n";
    return;
  }
  html += "<div class=\"table-wrap\"><table class=\"noise-types\">\n" +
          head_row({"Offsets", "Slope of L(f) (dB/decade)", "Type"}) + "<tbody>\n";
  for (const DecadeNoise& d : decades) {
    html += "<tr>" + cell(format_band(d.lo_hz, d.hi_hz)) +
            cell(format_decimal(d.slope_db_per_decade, 1), true) + cell(noise_type_text(d.type)) +
            "</tr>\n";
  }
  html += "</tbody></table></div>\n";
}

void append_random_periodic(std::string& html, const Measurement& m,
                            const std::vector<CurvePoint>& curve, const ReportOptions& options) {
  html += "<h4>Random and periodic jitter</h4>\n";
  // The same call as in append_jitter, so both tables list the same bands in the same order.
  // options.spur_mode, which that table passes on, plays no part here.
  const std::vector<Band> bands = report_bands(curve, options.bands);
  if (bands.empty()) {
    html += "<p class=\"none\">The curve has no points to integrate.</p>\n";
    return;
  }
  html += "<div class=\"table-wrap\"><table class=\"rj-pj\">\n" +
          head_row({"Band", "Random jitter", "Periodic jitter", "Spurs", "Total (RSS)"}) +
          "<tbody>\n";
  for (const Band& band : bands) {
    RandomPeriodicJitter j;
    std::string error;
    // The band's cell is the same for both outcomes, so it is written before the call. `j` is read
    // only when the call succeeds.
    html += "<tr>" + cell(format_band(band.lo_hz, band.hi_hz));
    if (random_periodic_jitter(curve, m.spurs, band, m.carrier_hz, j, error)) {
      // The number of spurs stands beside the jitter figures, so a reader can see how many entries
      // the periodic part rests on.
      html += cell(format_rms_jitter(j.random_s), true) + cell(format_rms_jitter(j.periodic_s), true) +
              cell(std::to_string(j.spurs.size()), true) + cell(format_rms_jitter(j.total_s), true);
    } else {
      html += "<td class=\"text\" colspan=\"4\">" + xml_escape(error) + "</td>";
    }
    html += "</tr>\n";
  }
  html += "</tbody></table></div>\n";
}

// The time-and-frequency views, which all read Sy and so the carrier.
void append_time_frequency(std::string& html, const Measurement& m,
                           const std::vector<CurvePoint>& curve, const ReportOptions& options) {
  html += "<h3>Time and frequency</h3>\n";
  // The first test catches zero, negative and NaN carriers, since a comparison with NaN is false.
  // Infinity would pass it, so finiteness is tested as well. One line then stands in for the three
  // tables, and the functions below can count on a positive finite carrier.
  if (!(m.carrier_hz > 0) || !std::isfinite(m.carrier_hz)) {
    html += "<p class=\"none\">The file names no carrier, which these views need.</p>\n";
    return;
  }
  append_allan(html, curve, m.carrier_hz);
  append_noise_types(html, curve);
  append_random_periodic(html, m, curve, options);
}

void append_spurs(std::string& html, const Measurement& m) {
  html += "<h3>Spurs</h3>\n";
  if (m.spurs.empty()) {
    html += "<p class=\"none\">The spur table is empty.</p>\n";
    return;
  }
  html += "<div class=\"table-wrap\"><table class=\"spurs\">\n" +
          head_row({"Offset", "Level (dBc)", "Lower width", "Upper width", "Noise below (dBc/Hz)",
                    "Noise above (dBc/Hz)", "Label"}) +
          "<tbody>\n";
  // Rows keep the order of the spur table in the measurement. A width or noise level that is not
  // finite reads "n/a", so one missing figure does not drop the spur.
  for (const SpurRecord& s : m.spurs) {
    html += "<tr>" + cell(format_hz(s.offset_hz), true) + cell(fixed_text(s.dbc, 2), true) +
            cell(format_hz(s.lower_width_hz), true) + cell(format_hz(s.upper_width_hz), true) +
            cell(fixed_text(s.lower_noise_dbc_hz, 2), true) +
            cell(fixed_text(s.upper_noise_dbc_hz, 2), true) + cell(s.label) + "</tr>\n";
  }
  html += "</tbody></table></div>\n";
}

// What a phone shows in place of the chart's own legend and axis titles,
// which do not fit its width at a legible size: each curve's line as the
// chart draws it, with its name, each limit's, and what the axes are.
void append_phone_legend(std::string& html, const std::vector<Measurement>& measurements,
                         const ChartOptions& chart) {
  // Written into every page and hidden by STYLE, which shows it only on narrow screens. It has to
  // stay in step with the chart's legend, so it takes names, colours and dashes from the same
  // helpers.
  html += "<p class=\"chart-axes\">" +
          xml_escape(density_symbol(chart.density) + " in " + density_db_unit(chart.density) +
                     " against the offset frequency in Hz" +
                     (chart.show_spurs ? std::string("; the spurs in dBc on the right") : "")) +
          "</p>\n<ul class=\"curve-key\">\n";
  // Indexed with the measurements below, so it must hold a name for each of them.
  const std::vector<std::string> names = legend_texts(measurements, chart.labels);
  for (std::size_t i = 0; i < measurements.size(); ++i) {
    // An empty dash means a solid line, and the attribute is then left out.
    const std::string dash = chart_dash(i);
    html += "<li><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"8\" "
            "viewBox=\"0 0 48 8\" aria-hidden=\"true\"><line x1=\"0\" y1=\"4\" x2=\"48\" "
            "y2=\"4\" stroke=\"" + std::string(chart_colour(i)) + "\" stroke-width=\"2\"" +
            (dash.empty() ? std::string() : " stroke-dasharray=\"" + dash + "\"") +
            "/></svg>" + xml_escape(names[i]) + "</li>\n";
  }
  // Limits share a single stroke, so only the title tells them apart. LIMIT_STROKE is a run of
  // attributes placed in the tag as it stands.
  for (const LimitLine& limit : chart.limits) {
    html += "<li><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"8\" "
            "viewBox=\"0 0 48 8\" aria-hidden=\"true\"><line x1=\"0\" y1=\"4\" x2=\"48\" "
            "y2=\"4\" " + std::string(LIMIT_STROKE) + "/></svg>" +
            xml_escape(limit_legend_title(limit)) + "</li>\n";
  }
  html += "</ul>\n";
}

// "1 kHz to 1.41254 kHz", or "1 kHz" for a range of one offset, as pnkit
// check writes them.
std::string offsets_text(const Band& range) {
  // An exact comparison is enough here: a range of one offset holds the same number at both ends.
  return range.lo_hz == range.hi_hz ? format_hz(range.lo_hz) : format_band(range.lo_hz, range.hi_hz);
}

// The limits' own section: for each limit, each curve against it as pnkit
// check measures it (check_limit, a margin of 0 dB: the curve may touch
// the limit), PASS or FAIL, the worst margin and where, and the offsets
// where the curve goes over (the first few of a noisy curve's many, with
// the count of the rest); a verdict line above the tables.
void append_limits(std::string& html, const std::vector<Measurement>& measurements,
                   const std::vector<std::string>& names, const std::vector<LimitLine>& limits) {
  if (limits.empty()) return;
  constexpr std::size_t RANGES_NAMED = 4;
  // Joined once ahead of the loops, because each curve is compared with each limit.
  std::vector<std::vector<CurvePoint>> curves;
  for (const Measurement& m : measurements) curves.push_back(join_stages(m));
  // One flag per curve and not per limit, so the verdict counts curves: one that breaks three
  // limits counts once. A curve can carry both flags, failing one limit and sharing no offset with
  // another.
  std::vector<bool> failed(measurements.size(), false), unchecked(measurements.size(), false);
  // Collected apart from `html` because the verdict stands above the tables but is known only
  // after the last comparison.
  std::string tables;
  for (const LimitLine& limit : limits) {
    // Taking the first and last corner as the limit's span needs at least one corner and ascending
    // offsets.
    const Band corners{limit.corners.front().offset_hz, limit.corners.back().offset_hz};
    tables += "<h3>" + xml_escape(limit_legend_title(limit)) + "</h3>\n<div class=\"table-wrap\">"
              "<table class=\"limits\">\n" +
              head_row({"Curve", "Result", "Worst margin", "At", "Over the limit"}) + "<tbody>\n";
    for (std::size_t i = 0; i < measurements.size(); ++i) {
      tables += "<tr>" + cell(names[i]);
      LimitCheck result;
      std::string error;
      // Two cases end here: check_limit fails and gives its reason, or it succeeds with nothing to
      // compare. The second may leave `error` empty, and the text is then made from the limit's
      // own span.
      if (!check_limit(curves[i], limit.corners, 0, result, error) || !result.compared) {
        if (error.empty()) {
          error = "the curve and the limit (" + offsets_text(corners) + ") share no offset";
        }
        tables += "<td class=\"text\" colspan=\"4\">" + xml_escape("not checked: " + error) + "</td>";
        // A pair that was not compared counts as neither pass nor fail, and it keeps the verdict
        // from claiming that every limit was passed.
        unchecked[i] = true;
      } else {
        std::string over;
        // With six failing ranges the first four are named and "and 2 more ranges" follows; with
        // five it is "and 1 more range".
        for (std::size_t k = 0; k < result.failing.size() && k < RANGES_NAMED; ++k) {
          over += (k == 0 ? "" : ", ") + offsets_text(result.failing[k]);
        }
        if (result.failing.size() > RANGES_NAMED) {
          const std::size_t more = result.failing.size() - RANGES_NAMED;
          over += " and " + std::to_string(more) + (more == 1 ? " more range" : " more ranges");
        }
        // Comes before the note on the compared range, so that a passing curve can read "none
        // (compared from 1 kHz to 1 MHz, the measured part)".
        if (over.empty()) over = "none";
        // True when the limit reaches past the compared range at either end. Without the note a
        // PASS would seem to cover the whole limit.
        if (corners.lo_hz < result.range.lo_hz || corners.hi_hz > result.range.hi_hz) {
          over += " (compared from " + offsets_text(result.range) + ", the measured part)";
        }
        tables += std::string(result.pass ? "<td class=\"pass\">PASS</td>" : "<td class=\"fail\">FAIL</td>") +
                  cell(format_decimal(result.worst_margin_db, 2) + " dB", true) +
                  cell(format_hz(result.worst_offset_hz), true) + cell(over);
        // Adds to the flag and never clears it, so passing a later limit does not undo an earlier
        // failure.
        failed[i] = failed[i] || !result.pass;
      }
      tables += "</tr>\n";
    }
    tables += "</tbody></table></div>\n";
  }
  const std::size_t n = measurements.size();
  const std::size_t failures = static_cast<std::size_t>(std::count(failed.begin(), failed.end(), true));
  const std::size_t unchecked_count =
      static_cast<std::size_t>(std::count(unchecked.begin(), unchecked.end(), true));
  std::string verdict;
  // The plain pass needs both counts to be zero. With three curves, one over a limit and one not
  // compared, the text is "1 of 3 curves fail; 1 was not checked against every limit."
  if (failures == 0 && unchecked_count == 0) {
    verdict = n == 1 ? "The curve passes every limit."
                     : "All " + std::to_string(n) + " curves pass every limit.";
  } else {
    verdict = failures == 0 ? std::string("No curve fails")
                            : std::to_string(failures) + " of " + std::to_string(n) +
                                  (n == 1 ? " curve fails" : " curves fail");
    if (unchecked_count != 0) {
      verdict += "; " + std::to_string(unchecked_count) + (unchecked_count == 1 ? " was" : " were") +
                 " not checked against every limit";
    }
    verdict += ".";
  }
  // The verdict is text and is escaped; `tables` is finished markup and goes in as it stands.
  html += "<section class=\"limits\">\n<h2>Limits</h2>\n<p class=\"verdict\">" + xml_escape(verdict) +
          "</p>\n" + tables + "</section>\n";
}

// The record at the page's foot.
void append_record(std::string& html, const std::vector<Measurement>& measurements,
                   const ReportOptions& options) {
  // The time comes from the options and no clock is read here, so the caller decides what the page
  // says.
  html += "<footer class=\"record\">\n<p>Made by pnkit " + xml_escape(options.pnkit_version) +
          " on " + xml_escape(options.made_at) + ".</p>\n";
  html += "<div class=\"table-wrap\"><table class=\"inputs\">\n" +
          head_row({"Input", "SHA-256"}) + "<tbody>\n";
  for (std::size_t i = 0; i < measurements.size(); ++i) {
    // Digests are matched to the inputs by position. A list that is too short and an empty entry
    // are treated alike, and the row says so in words instead of leaving a blank.
    const std::string digest = i < options.sha256.size() ? options.sha256[i] : std::string();
    html += "<tr>" + cell(measurements[i].path) +
            (digest.empty() ? cell("not read again")
                            : "<td class=\"hash\">" + xml_escape(digest) + "</td>") +
            "</tr>\n";
  }
  html += "</tbody></table></div>\n</footer>\n";
}

// Only `a` is folded, so `b` must be given in lower case: "TRUE" matches "true", but "true" would
// not match "TRUE". The folding is done by hand to keep the locale out of it.
bool same_ascii_letters(const std::string& a, const char* b) {
  // Equal lengths keep b[i] within the literal in the loop below.
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

// Rewords a value only when its type and, for numbers and durations, its name are known and the
// text parses; otherwise the text comes back as the file holds it. An "Input Freq" that parses as
// 6.4e8 becomes "640 MHz".
std::string setting_as_read(const SettingRecord& record) {
  enum class Unit { hz, dbc_hz, db };
  // Names are matched exactly, case and punctuation included, and only for records of type DBL. A
  // setting outside this table has no known unit, so its text is left alone.
  static const struct {
    const char* name;
    Unit unit;
  } NUMBERS[] = {
      {"Input Freq", Unit::hz},          {"PN Max Offset", Unit::hz},
      {"PN Min Offset", Unit::hz},       {"Spur Min Hz", Unit::hz},
      {"L(f) Max Scale", Unit::dbc_hz},  {"L(f) Min Scale", Unit::dbc_hz},
      {"Add'l PN Gain", Unit::db},
  };
  const std::string& value = record.value;
  double number = 0;
  if (record.type == "DBL") {
    for (const auto& named : NUMBERS) {
      if (record.name != named.name) continue;
      // The parser gets the text as a begin and end pointer. A number that is not finite also
      // returns the original text, since format_hz would turn it into "n/a" and hide what the file
      // says.
      if (!parse_number(value.data(), value.data() + value.size(), number) ||
          !std::isfinite(number)) {
        return value;
      }
      // Each unit returns, so the loop ends at the first matching name.
      switch (named.unit) {
        case Unit::hz: return format_hz(number);
        case Unit::dbc_hz: return format_g(number, 6) + " dBc/Hz";
        case Unit::db: return format_g(number, 6) + " dB";
      }
    }
    return value;
  }
  if (record.type == "STR" && record.name == "Duration") {
    // The empty test must come before back(), which needs a character. The range ends one short to
    // leave out the "s", so "12.50s" is read as 12.5 and written "12.5 s".
    if (!value.empty() && value.back() == 's' &&
        parse_number(value.data(), value.data() + value.size() - 1, number) &&
        std::isfinite(number)) {
      return format_g(number, 10) + " s";
    }
    return value;
  }
  // A text that is neither true nor false in any mix of case falls through to the last return
  // unchanged.
  if (record.type == "BLN") {
    if (same_ascii_letters(value, "true")) return "yes";
    if (same_ascii_letters(value, "false")) return "no";
  }
  return value;
}

// Both jitter tables take their bands from here. Bands that were given replace the usual ones
// entirely and are not checked against the curve.
std::vector<Band> report_bands(const std::vector<CurvePoint>& curve, const std::vector<Band>& given) {
  if (!given.empty()) return given;
  std::vector<Band> bands;
  if (curve.size() < 2) return bands;
  // Relies on ascending offsets, so that the first and last points are the curve's ends.
  const double lo = curve.front().offset_hz, hi = curve.back().offset_hz;
  bands.push_back({lo, hi});
  for (const Band& usual : {Band{12e3, 20e6}, Band{1e3, 10e6}}) {
    const bool whole_curve = usual.lo_hz == lo && usual.hi_hz == hi;
    // A usual band is added only if it lies wholly within the curve and is not the whole curve
    // again. A curve from 100 Hz to 40 MHz gets three bands; one from 1 kHz to 10 MHz gets just
    // its own, as the first usual band reaches too far and the second would repeat it.
    if (usual.lo_hz >= lo && usual.hi_hz <= hi && !whole_curve) bands.push_back(usual);
  }
  return bands;
}

std::string render_html_report(const std::vector<Measurement>& measurements,
                               const ReportOptions& options) {
  // The page's heading: the one given, else what it is and, for one file,
  // its title (the chart's heading).
  std::string heading = options.chart.heading;
  if (heading.empty()) {
    heading = "Phase-noise report";
    if (measurements.size() == 1) {
      heading += ": " + display_title(measurements[0]);
    }
  }
  // Changes go into a copy. The phone legend and the sections still read options.chart, from which
  // they take only settings that are not altered here.
  ChartOptions chart = options.chart;
  chart.heading_drawn = false;  // the page's heading is the chart's
  // Without a band of its own the chart takes the first one asked for, which is also the first row
  // of the jitter tables.
  if (!chart.band_given && !options.bands.empty()) {
    chart.band_given = true;
    chart.band = options.bands.front();
  }

  // Drawn before the page is begun, so that its size can go into the reservation below.
  const std::string svg = render_svg_chart(measurements, chart, false);
  std::string html;
  html.reserve(64 * 1024 + svg.size());
  // Empty elements are closed and the namespace is declared, so that the markup can be read as XML
  // as well as HTML. The phone rules come after STYLE because, at equal weight, the later rule
  // wins.
  html += "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\" xml:lang=\"en\">\n"
          "<head>\n<meta charset=\"utf-8\"/>\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n"
          "<title>" + xml_escape(heading) + "</title>\n<style>\n" + STYLE + phone_chart_rules(chart) +
          "</style>\n</head>\n<body>\n";
  html += "<h1>" + xml_escape(heading) + "</h1>\n";
  // The SVG goes in unescaped as finished markup. The frame around it is what the phone rules size
  // and clip, so the key must stay outside it or it would be cut away too.
  html += "<figure class=\"chart\">\n<div class=\"chart-frame\">\n" + svg + "</div>\n";
  append_phone_legend(html, measurements, options.chart);
  html += "</figure>\n";

  // Each file's section is headed by what tells it from the others, as
  // the legend names it; a single file, whose title heads the page, by its
  // name.
  const std::vector<std::string> names = legend_texts(measurements, options.chart.labels);
  append_limits(html, measurements, names, options.chart.limits);
  for (std::size_t i = 0; i < measurements.size(); ++i) {
    const Measurement& m = measurements[i];
    const std::vector<CurvePoint> curve = join_stages(m);
    const bool single = measurements.size() == 1;
    // The line under the heading takes the curve's chart colour, which links the section to its
    // curve.
    html += "<section class=\"measurement\">\n<h2 style=\"border-color:" + std::string(chart_colour(i)) +
            "\">" + xml_escape(single ? m.path : names[i]) + "</h2>\n";
    // With a single file the heading already gives the path, so the source line starts with the
    // kind. With several, the heading holds the legend name and the path is given here.
    std::string source = single ? std::string(input_kind_name(m.kind))
                                : m.path + ", " + input_kind_name(m.kind);
    // A missing date or a carrier that is not finite is left out of the line instead of being
    // shown as "n/a".
    if (!m.date_text.empty()) source += ", " + m.date_text;
    if (std::isfinite(m.carrier_hz)) source += ", carrier " + format_hz(m.carrier_hz);
    html += "<p class=\"source\">" + xml_escape(source) + "</p>\n";
    append_settings(html, m);
    append_jitter(html, m, curve, options);
    // The chart's markers serve as the offsets asked for, so each marked point can be looked up in
    // the table. The carrier may still be NaN here, as it is tested only in append_time_frequency.
    append_spot_noise(html, curve, options.chart.markers, options.chart.density, m.carrier_hz);
    append_spurs(html, m);
    append_time_frequency(html, m, curve, options);
    html += "</section>\n";
  }
  append_record(html, measurements, options);
  html += "</body>\n</html>\n";
  return html;
}

}  // namespace pnkit
