#include "pnkit/writers/html_report.h"

#include <cmath>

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
    "p.source{margin:.2em 0;color:#555;font-size:.9em;overflow-wrap:anywhere}\n"
    "figure.chart{margin:0}\n"
    "figure.chart svg{display:block;width:100%;height:auto}\n"
    ".table-wrap{overflow-x:auto}\n"
    "table{border-collapse:collapse;font-size:.9em;margin:.2em 0 .8em}\n"
    "th,td{border:1px solid #ccc;padding:.2em .6em;text-align:left;vertical-align:top}\n"
    "th{background:#f2f2f2}\n"
    "td.num{text-align:right;white-space:nowrap;font-variant-numeric:tabular-nums}\n"
    "td.text{overflow-wrap:anywhere}\n"
    "td.code{white-space:nowrap;font-family:monospace}\n"
    "p.none{color:#555;font-style:italic}\n"
    "@media (max-width:600px){body{padding:8px}h1{font-size:1.2em}h2{font-size:1.05em}"
    "table{font-size:.8em}th,td{padding:.15em .35em}}\n"
    "@media print{@page{size:A4;margin:14mm}body{max-width:none;padding:0;font-size:10pt}"
    ".table-wrap{overflow:visible}figure.chart,tr{break-inside:avoid}"
    "section.measurement{break-before:page}h2,h3{break-after:avoid}}\n";

std::string fixed_text(double value, int decimals) {
  return std::isfinite(value) ? format_decimal_unsigned_zero(value, decimals) : "n/a";
}

std::string cell(const std::string& text, bool number = false) {
  return std::string(number ? "<td class=\"num\">" : "<td class=\"text\">") + xml_escape(text) +
         "</td>";
}

std::string code_cell(const std::string& text) {
  return "<td class=\"code\">" + xml_escape(text) + "</td>";
}

std::string head_row(std::initializer_list<const char*> names) {
  std::string row = "<thead><tr>";
  for (const char* name : names) row += std::string("<th scope=\"col\">") + name + "</th>";
  return row + "</tr></thead>\n";
}

void append_settings(std::string& html, const Measurement& m) {
  html += "<h3>Settings</h3>\n";
  if (m.settings.empty()) {
    html += "<p class=\"none\">The file holds no settings.</p>\n";
    return;
  }
  html += "<div class=\"table-wrap\"><table class=\"settings\">\n" +
          head_row({"Setting", "Value", "Type", "Code"}) + "<tbody>\n";
  for (const SettingRecord& s : m.settings) {
    html += "<tr>" + cell(s.name) + cell(s.value) + code_cell(s.type) + code_cell(s.code) + "</tr>\n";
  }
  html += "</tbody></table></div>\n";
}

void append_jitter(std::string& html, const Measurement& m, const std::vector<CurvePoint>& curve,
                   const ReportOptions& options) {
  html += "<h3>Integrated noise and jitter</h3>\n";
  const std::vector<Band> bands = report_bands(curve, options.bands);
  if (bands.empty()) {
    html += "<p class=\"none\">The curve has no points to integrate.</p>\n";
    return;
  }
  html += "<div class=\"table-wrap\"><table class=\"jitter\">\n" +
          head_row({"Band", "Integrated over", "Integrated", "RMS phase", "RMS jitter",
                    "Residual FM"}) +
          "<tbody>\n";
  for (const Band& band : bands) {
    BandFigures f{};
    std::string error;
    html += "<tr>" + cell(format_band(band.lo_hz, band.hi_hz));
    if (integrate_band(curve, m.spurs, band, options.spur_mode, m.carrier_hz, f, error)) {
      html += cell(f.clipped ? format_band(f.used.lo_hz, f.used.hi_hz) : "the whole band") +
              cell(format_integrated_dbc(f.integrated_dbc), true) +
              cell(format_rms_phase(f.rms_phase_rad, f.rms_phase_deg), true) +
              cell(format_rms_jitter(f.rms_jitter_s), true) +
              cell(format_hz(f.residual_fm_hz, HzForm::figure), true);
    } else {
      html += "<td class=\"text\" colspan=\"5\">" + xml_escape(error) + "</td>";
    }
    html += "</tr>\n";
  }
  html += "</tbody></table></div>\n";
}

void append_spot_noise(std::string& html, const std::vector<CurvePoint>& curve, Density density,
                       double carrier_hz) {
  html += "<h3>Spot noise</h3>\n";
  const std::vector<double> offsets = decade_offsets(curve);
  if (offsets.empty()) {
    html += "<p class=\"none\">The curve spans no decade offset.</p>\n";
    return;
  }
  const std::string heading = density_symbol(density) + " (" + density_db_unit(density) + ")";
  html += "<div class=\"table-wrap\"><table class=\"spot\">\n" +
          head_row({"Offset", heading.c_str()}) +
          "<tbody>\n";
  for (double offset : offsets) {
    const double level = density_db(density, offset, level_at(curve, offset), carrier_hz);
    html += "<tr>" + cell(format_hz(offset), true) + cell(fixed_text(level, 2), true) + "</tr>\n";
  }
  html += "</tbody></table></div>\n";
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
  for (const SpurRecord& s : m.spurs) {
    html += "<tr>" + cell(format_hz(s.offset_hz), true) + cell(fixed_text(s.dbc, 2), true) +
            cell(format_hz(s.lower_width_hz), true) + cell(format_hz(s.upper_width_hz), true) +
            cell(fixed_text(s.lower_noise_dbc_hz, 2), true) +
            cell(fixed_text(s.upper_noise_dbc_hz, 2), true) + cell(s.label) + "</tr>\n";
  }
  html += "</tbody></table></div>\n";
}

}  // namespace

std::vector<Band> report_bands(const std::vector<CurvePoint>& curve, const std::vector<Band>& given) {
  if (!given.empty()) return given;
  std::vector<Band> bands;
  if (curve.size() < 2) return bands;
  const double lo = curve.front().offset_hz, hi = curve.back().offset_hz;
  bands.push_back({lo, hi});
  for (const Band& usual : {Band{12e3, 20e6}, Band{1e3, 10e6}}) {
    const bool whole_curve = usual.lo_hz == lo && usual.hi_hz == hi;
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
  ChartOptions chart = options.chart;
  if (!chart.band_given && !options.bands.empty()) {
    chart.band_given = true;
    chart.band = options.bands.front();
  }

  std::string html;
  html.reserve(64 * 1024);
  html += "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\" xml:lang=\"en\">\n"
          "<head>\n<meta charset=\"utf-8\"/>\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n"
          "<title>" + xml_escape(heading) + "</title>\n<style>\n" + STYLE + "</style>\n</head>\n<body>\n";
  html += "<h1>" + xml_escape(heading) + "</h1>\n";
  html += "<figure class=\"chart\">\n" + render_svg_chart(measurements, chart, false) + "</figure>\n";

  for (std::size_t i = 0; i < measurements.size(); ++i) {
    const Measurement& m = measurements[i];
    const std::vector<CurvePoint> curve = join_stages(m);
    const std::string title = display_title(m);
    html += "<section class=\"measurement\">\n<h2 style=\"border-color:" + std::string(chart_colour(i)) +
            "\">" + xml_escape(title) + "</h2>\n";
    std::string source = m.path + ", " + input_kind_name(m.kind);
    if (!m.date_text.empty()) source += ", " + m.date_text;
    if (std::isfinite(m.carrier_hz)) source += ", carrier " + format_hz(m.carrier_hz);
    html += "<p class=\"source\">" + xml_escape(source) + "</p>\n";
    append_settings(html, m);
    append_jitter(html, m, curve, options);
    append_spot_noise(html, curve, options.chart.density, m.carrier_hz);
    append_spurs(html, m);
    html += "</section>\n";
  }
  html += "</body>\n</html>\n";
  return html;
}

}  // namespace pnkit
