#include "pnkit/writers/html_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pnkit/writers/chart_test_support.h"

namespace pnkit {
namespace {

using chart_test::count_of;
using chart_test::make_measurement;
using chart_test::make_spur;

std::vector<CurvePoint> curve_from(double lo, double hi) { return {{lo, -80}, {hi, -150}}; }

struct BandCase {
  double lo, hi;
  std::vector<std::vector<double>> bands;
};

TEST(ReportBands, TheWholeCurveThenTheUsualBandsItCovers) {
  const BandCase cases[] = {
      {10, 40e6, {{10, 40e6}, {12e3, 20e6}, {1e3, 10e6}}},
      {1e3, 10e6, {{1e3, 10e6}}},  // not its own range twice
      {1e3, 20e6, {{1e3, 20e6}, {12e3, 20e6}, {1e3, 10e6}}},
      {1e3, 10e6 * 0.999, {{1e3, 10e6 * 0.999}}},  // neither lies inside
      {100, 1e6, {{100, 1e6}}},
      {5e3, 20e6, {{5e3, 20e6}, {12e3, 20e6}}},
  };
  for (const BandCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lo << ":" << c.hi);
    const std::vector<Band> bands = report_bands(curve_from(c.lo, c.hi), {});
    ASSERT_EQ(bands.size(), c.bands.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
      EXPECT_EQ(bands[i].lo_hz, c.bands[i][0]);
      EXPECT_EQ(bands[i].hi_hz, c.bands[i][1]);
    }
  }
  const std::vector<Band> given = {{100, 1e3}, {1, 1e9}};
  const std::vector<Band> bands = report_bands(curve_from(10, 40e6), given);
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[1].lo_hz, 1);
  EXPECT_TRUE(report_bands({{10, -80}}, {}).empty());
}

Measurement sample_measurement() {
  Measurement m = make_measurement(
      "Osc <A> & \"B\"", {{10, -60}, {100, -90}, {1e3, -110}, {1e4, -130}, {1e5, -150}},
      {make_spur(60, -70, -95, "60 Hz <mains>"), make_spur(5e3, -95, -140, "")});
  m.settings = {{"STR", "0x0001", "Title", "Osc <A> & \"B\""},
                {"DBL", "0x0002", "Input Freq", "1.0000000000000000E+08"},
                {"BLN", "0x0003", "Spurs 'shown'", "TRUE"}};
  return m;
}

TEST(HtmlReport, EverySectionOfEveryFileWithItsTextEscaped) {
  Measurement second = sample_measurement();
  second.title = "Second";
  second.spurs.clear();
  const std::string html = render_html_report({sample_measurement(), second}, ReportOptions{});

  EXPECT_EQ(html.rfind("<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"", 0), 0u);
  EXPECT_EQ(count_of(html, "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"pn-chart\""), 1u);
  // The legend a phone shows in place of the chart's: one line a curve.
  EXPECT_EQ(count_of(html, "<ul class=\"curve-key\">"), 1u);
  EXPECT_NE(html.find("/></svg>Second, 07 Mar 1991 14:05:09</li>"), std::string::npos);
  EXPECT_EQ(count_of(html, "<section class=\"measurement\">"), 2u);
  EXPECT_EQ(count_of(html, "<table class=\"settings\">"), 2u);
  EXPECT_EQ(count_of(html, "<table class=\"jitter\">"), 2u);
  EXPECT_EQ(count_of(html, "<table class=\"spot\">"), 2u);
  EXPECT_EQ(count_of(html, "<table class=\"spurs\">"), 1u);
  EXPECT_EQ(count_of(html, "The spur table is empty."), 1u);
  // Nothing from a file goes in raw; the page has no script.
  EXPECT_EQ(html.find("<A>"), std::string::npos);
  EXPECT_EQ(html.find("<mains>"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  // Each section headed as the legend names its curve.
  EXPECT_NE(html.find("<h2 style=\"border-color:#0072B2\">Osc &lt;A&gt; &amp; &quot;B&quot;, 07 Mar "
                      "1991 14:05:09</h2>"),
            std::string::npos);
  EXPECT_NE(html.find("<td class=\"text\">Spurs &#39;shown&#39;</td>"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"text\">60 Hz &lt;mains&gt;</td>"), std::string::npos);
  // Spot noise at the five decades of 10 Hz to 100 kHz.
  EXPECT_NE(html.find("<td class=\"num\">1 kHz</td><td class=\"num\">-110.00</td>"), std::string::npos);
  EXPECT_EQ(count_of(html, "<td class=\"num\">-150.00</td>"), 2u);
  // The page's heading for several files, the one heading: the chart
  // keeps its title but draws no heading of its own.  Print and phone rules.
  EXPECT_NE(html.find("<h1>Phase-noise report</h1>"), std::string::npos);
  EXPECT_EQ(count_of(html, "<h1>"), 1u);
  EXPECT_EQ(html.find("class=\"heading\""), std::string::npos);
  EXPECT_NE(html.find("<title>Phase noise</title>"), std::string::npos);  // the chart's
  EXPECT_NE(html.find("@page{size:A4"), std::string::npos);
  EXPECT_NE(html.find("name=\"viewport\""), std::string::npos);
}

TEST(HtmlReport, JitterRowsForTheBandsGivenWithTheMeasuredPart) {
  // A flat -100 dBc/Hz from 1 kHz to 1 MHz: 1 kHz to 100 kHz holds
  // 1e-10 * 99000 = 9.9e-6 (-50.04 dBc); 100 kHz to 10 MHz is measured up
  // to 1 MHz only, 9e-5 (-40.46 dBc).
  const Measurement flat = make_measurement("Flat", {{1e3, -100}, {1e6, -100}});
  ReportOptions options;
  options.bands = {{1e3, 100e3}, {100e3, 10e6}, {20e6, 30e6}};
  const std::string html = render_html_report({flat}, options);
  // The RMS jitter next to the band, the integrated noise after the phase.
  EXPECT_NE(html.find("<tr><td class=\"text\">1 kHz to 100 kHz</td><td class=\"num\">"),
            std::string::npos);
  EXPECT_NE(html.find("rad)</td><td class=\"num\">-50.04 dBc</td>"), std::string::npos);
  EXPECT_NE(html.find("<tr><td class=\"text\">100 kHz to 10 MHz<br/><span class=\"note\">measured "
                      "100 kHz to 1 MHz</span></td>"),
            std::string::npos);
  EXPECT_NE(html.find("rad)</td><td class=\"num\">-40.46 dBc</td>"), std::string::npos);
  // A band beyond the curve: the analysis' reason in one cell.
  EXPECT_NE(html.find("<tr><td class=\"text\">20 MHz to 30 MHz</td><td class=\"text\" colspan=\"4\">"),
            std::string::npos);
  // The chart's box shows the first band given; the page is headed by the
  // file's title, its one section by the file's name.
  EXPECT_NE(html.find(">Integrated from 1 kHz to 100 kHz</text>"), std::string::npos);
  EXPECT_NE(html.find("<title>Phase-noise report: Flat</title>"), std::string::npos);
  EXPECT_NE(html.find("<h1>Phase-noise report: Flat</h1>"), std::string::npos);
  EXPECT_NE(html.find("<h2 style=\"border-color:#0072B2\">Flat.nrv</h2>"), std::string::npos);
}

// The offsets of --at (the chart's markers) join the decade offsets in
// the spot table: in ascending order, each once, marked as asked for; one
// outside the curve's range, or where it has no level, says so as pnkit
// spot's error does.
TEST(HtmlReport, SpotTableWithTheOffsetsAskedFor) {
  ReportOptions options;
  options.chart.markers = {3e5, 1e3, 31.6227766016838, 1e3, 5};
  const std::string html = render_html_report({sample_measurement()}, options);
  const std::size_t table = html.find("<table class=\"spot\">");
  ASSERT_NE(table, std::string::npos);
  const std::string spot = html.substr(table, html.find("</table>", table) - table);
  const std::string outside = "<td class=\"text\">outside the measured range</td>";
  const std::string asked = "<td class=\"text\">yes</td>";
  EXPECT_EQ(spot,
            "<table class=\"spot\">\n<thead><tr><th scope=\"col\">Offset</th><th scope=\"col\">L(f) "
            "(dBc/Hz)</th><th scope=\"col\">Asked for</th></tr></thead>\n<tbody>\n"
            "<tr><td class=\"num\">5 Hz</td>" + outside + asked + "</tr>\n"
            "<tr><td class=\"num\">10 Hz</td><td class=\"num\">-60.00</td><td></td></tr>\n"
            "<tr><td class=\"num\">31.6228 Hz</td><td class=\"num\">-75.00</td>" + asked + "</tr>\n"
            "<tr><td class=\"num\">100 Hz</td><td class=\"num\">-90.00</td><td></td></tr>\n"
            "<tr><td class=\"num\">1 kHz</td><td class=\"num\">-110.00</td>" + asked + "</tr>\n"
            "<tr><td class=\"num\">10 kHz</td><td class=\"num\">-130.00</td><td></td></tr>\n"
            "<tr><td class=\"num\">100 kHz</td><td class=\"num\">-150.00</td><td></td></tr>\n"
            "<tr><td class=\"num\">300 kHz</td>" + outside + asked + "</tr>\n"
            "</tbody>");

  // Between +inf and -inf the curve has no level; an infinite level is
  // written as spot writes it.  A curve that spans no decade offset still
  // lists those asked for.
  const Measurement infinite = make_measurement("I", {{10, INFINITY}, {20, -INFINITY}, {30, -100}});
  options.chart.markers = {15, 25};
  const std::string page = render_html_report({infinite}, options);
  EXPECT_NE(page.find("<tr><td class=\"num\">10 Hz</td><td class=\"num\">inf</td><td></td></tr>"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><td class=\"num\">15 Hz</td><td class=\"text\">between levels of inf "
                      "and -inf: the curve has no level there</td>" + asked + "</tr>"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><td class=\"num\">25 Hz</td><td class=\"num\">-inf</td>" + asked + "</tr>"),
            std::string::npos);
  options.chart.markers = {500};
  const std::string no_decade =
      render_html_report({make_measurement("N", {{200, -100}, {800, -110}})}, options);
  EXPECT_NE(no_decade.find("<tr><td class=\"num\">500 Hz</td><td class=\"num\">-106.61</td>" +
                           asked + "</tr>"),
            std::string::npos);
  EXPECT_EQ(no_decade.find("The curve spans no decade offset."), std::string::npos);
  EXPECT_NE(render_html_report({make_measurement("N", {{200, -100}, {800, -110}})}, ReportOptions{})
                .find("The curve spans no decade offset."),
            std::string::npos);
}

// The report writes its figures as pnkit jitter and spot do: a residual FM
// below 1 Hz as "0.20207 Hz" (jitter's text for this curve), never
// "202.1 mHz"; band edges that six digits would merge, told apart.
TEST(HtmlReport, FiguresReadAsTheConsoleWritesThem) {
  const Measurement m =
      make_measurement("C", {{10, -60}, {100, -75}, {1e3, -85}, {1e4, -95}, {1000004, -120}});
  ReportOptions options;
  options.bands = {{10, 100}, {1e6, 1000004}};
  const std::string html = render_html_report({m}, options);
  EXPECT_NE(html.find(">0.20207 Hz</td>"), std::string::npos);
  EXPECT_EQ(html.find("mHz"), std::string::npos);
  EXPECT_NE(html.find(">1 MHz to 1.000004 MHz</td>"), std::string::npos);
  EXPECT_NE(html.find("Integrated from 10 Hz to 100 Hz"), std::string::npos);
}

// White FM (L falling 20 dB a decade, Sy = h0 flat): sigma_y(tau) =
// sqrt(h0 / (2 tau)).  With L(1 Hz) = -80 dBc/Hz at 100 MHz, h0 =
// 2e-8 / 1e16 = 2e-24, so sigma_y(10 ms) = 1e-11; the decade of the
// curve reads as white FM and the one spur is the periodic jitter.
TEST(HtmlReport, TimeAndFrequencyViewsWhereTheFileHasACarrier) {
  Measurement m = make_measurement("W", {{1, -80}, {1e6, -200}});
  m.spurs = {make_spur(1e3, -60, -140, "")};
  const std::string html = render_html_report({m}, ReportOptions{});
  EXPECT_NE(html.find("<h3>Time and frequency</h3>"), std::string::npos);
  // At 10 ms the offsets, 1 Hz to 1 MHz, hold all but about 1e-4 of it.
  const std::string row = "<tr><td class=\"num\">10 ms</td><td class=\"num\">";
  const std::size_t at = html.find(row);
  ASSERT_NE(at, std::string::npos);
  EXPECT_NEAR(std::stod(html.substr(at + row.size(), 10)), 1e-11, 1e-15);
  // Offsets from 1 Hz: tau of a second and more lie beyond the supported range.
  EXPECT_NE(html.find("<tr><td class=\"num\">1 s</td>"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"text\">supported</td>"), std::string::npos);
  EXPECT_NE(html.find("beyond the supported range: the offsets below 1 Hz would add "),
            std::string::npos);
  EXPECT_EQ(count_of(html, "<td class=\"text\">white FM</td>"), 6u);
  EXPECT_NE(html.find("<table class=\"rj-pj\">"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"num\">1</td>"), std::string::npos);  // one spur

  m.carrier_hz = NOT_AVAILABLE;
  const std::string without = render_html_report({m}, ReportOptions{});
  EXPECT_NE(without.find("<h3>Time and frequency</h3>\n<p class=\"none\">The file names no "
                         "carrier, which these views need.</p>"),
            std::string::npos);
  EXPECT_EQ(without.find("<table class=\"adev\">"), std::string::npos);
  EXPECT_EQ(without.find("<table class=\"rj-pj\">"), std::string::npos);
}

TEST(SettingAsRead, EachValueWithItsUnit) {
  const struct {
    SettingRecord record;
    const char* text;
  } cases[] = {
      {{"DBL", "0x14200081", "Input Freq", "10000000"}, "10 MHz"},
      {{"DBL", "0x14200081", "Input Freq", "1.0000000000000000E+08"}, "100 MHz"},
      {{"DBL", "0x00000000", "PN Max Offset", "1E+08"}, "100 MHz"},
      {{"DBL", "0x00000000", "PN Min Offset", "0.1"}, "0.1 Hz"},
      {{"DBL", "0x60000082", "Spur Min Hz", "0.0"}, "0 Hz"},
      {{"DBL", "0x00000000", "L(f) Max Scale", "-20"}, "-20 dBc/Hz"},
      {{"DBL", "0x6E100022", "Add'l PN Gain", "0.0"}, "0 dB"},
      {{"STR", "0x3C001001", "Duration", "946s"}, "946 s"},
      {{"STR", "0x3C001001", "Duration", "1800s"}, "1800 s"},
      {{"BLN", "0x00000002", "Autoscale Noise", "True"}, "yes"},
      {{"BLN", "0x00000002", "Scale PN to DUT", "FALSE"}, "no"},
      // As written: not a number where one is meant, a name with no unit,
      // a frequency given as text, a BLN that is neither.
      {{"DBL", "0x14200081", "Input Freq", "ten"}, "ten"},
      {{"STR", "0x3C001001", "Duration", "long"}, "long"},
      {{"DBL", "0x00000001", "Other", "1E+08"}, "1E+08"},
      {{"STR", "0x14200081", "Input Freq", "10000000"}, "10000000"},
      {{"BLN", "0x00000002", "Autoscale Noise", "maybe"}, "maybe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(setting_as_read(c.record), c.text) << c.record.name << " " << c.record.value;
  }
}

// The settings as read, the records as written folded below them, and the
// record of the page at its foot: version, time, each input's digest.
TEST(HtmlReport, SettingsAsReadAndTheRecordAtTheFoot) {
  Measurement m = sample_measurement();
  Measurement unread = make_measurement("Second", {{10, -60}, {1e3, -100}});
  ReportOptions options;
  options.pnkit_version = "9.8.7";
  options.made_at = "2026-12-24 15:31:48 UTC";
  options.sha256 = {std::string(64, 'a'), ""};
  const std::string html = render_html_report({m, unread}, options);
  EXPECT_NE(html.find("<tr><td class=\"text\">Input Freq</td><td class=\"text\">100 MHz</td></tr>"),
            std::string::npos);
  EXPECT_NE(html.find("<details class=\"records\"><summary>"), std::string::npos);
  EXPECT_NE(html.find("<tr><td class=\"code\">DBL</td><td class=\"code\">0x0002</td><td "
                      "class=\"text\">Input Freq</td><td class=\"text\">1.0000000000000000E+08</td></tr>"),
            std::string::npos);
  const std::size_t foot = html.find("<footer class=\"record\">");
  ASSERT_NE(foot, std::string::npos);
  EXPECT_GT(foot, html.rfind("</section>"));
  EXPECT_NE(html.find("<p>Made by pnkit 9.8.7 on 2026-12-24 15:31:48 UTC.</p>", foot), std::string::npos);
  EXPECT_NE(html.find("<tr><td class=\"text\">Osc &lt;A&gt; &amp; &quot;B&quot;.nrv</td><td "
                      "class=\"hash\">" + std::string(64, 'a') + "</td></tr>", foot),
            std::string::npos);
  EXPECT_NE(html.find("<tr><td class=\"text\">Second.nrv</td><td class=\"text\">not read "
                      "again</td></tr>", foot),
            std::string::npos);
}

// A flat -100 dBc/Hz from 1 kHz to 1 MHz against a limit straight in dB
// against log f from -90 at 1 kHz to -110 at 1 MHz (-20 dB over three
// decades): margins +10 dB at 1 kHz, -10 dB at 1 MHz, and the limit reaches
// -100 at log f = 4.5, 31.6228 kHz, from where the curve is over it.  A
// flat -80 limit clears it by 20 dB everywhere, the lowest offset named;
// a limit beyond the curve is not checked.
TEST(HtmlReport, LimitsInASectionOfTheirOwnAsCheckMeasuresThem) {
  const Measurement flat = make_measurement("Flat", {{1e3, -100}, {1e5, -100}, {1e6, -100}});
  ReportOptions options;
  options.chart.limits = {{"falling", {{1e3, -90}, {1e6, -110}}},
                          {"high", {{1e3, -80}, {1e6, -80}}},
                          {"beyond", {{2e6, -100}, {3e6, -100}}}};
  const std::string html = render_html_report({flat}, options);
  const std::size_t section = html.find("<section class=\"limits\">\n<h2>Limits</h2>\n");
  ASSERT_NE(section, std::string::npos);
  EXPECT_LT(section, html.find("<section class=\"measurement\">"));
  EXPECT_NE(html.find("<p class=\"verdict\">1 of 1 curve fails; 1 was not checked against every limit.</p>", section),
            std::string::npos);
  EXPECT_NE(html.find("<h3>Limit falling</h3>\n<div class=\"table-wrap\"><table class=\"limits\">"),
            std::string::npos);
  EXPECT_NE(html.find("<td class=\"text\">Flat, 07 Mar 1991 14:05:09</td><td class=\"fail\">FAIL</td><td "
                      "class=\"num\">-10.00 dB</td><td class=\"num\">1 MHz</td><td "
                      "class=\"text\">31.6228 kHz to 1 MHz</td>"),
            std::string::npos);
  EXPECT_NE(html.find("<td class=\"text\">Flat, 07 Mar 1991 14:05:09</td><td class=\"pass\">PASS</td><td "
                      "class=\"num\">20.00 dB</td><td class=\"num\">1 kHz</td><td "
                      "class=\"text\">none</td>"),
            std::string::npos);
  EXPECT_NE(html.find("<td class=\"text\">Flat, 07 Mar 1991 14:05:09</td><td class=\"text\" colspan=\"4\">not "
                      "checked: the curve and the limit (2 MHz to 3 MHz) share no offset</td>"),
            std::string::npos);
  // The phone's legend names each limit after the curves.
  EXPECT_NE(html.find("/></svg>Limit falling</li>"), std::string::npos);

  // A curve about a flat limit, over it at five points: the first four
  // ranges named, the count of the rest.
  Measurement zigzag = make_measurement("Z", {});
  for (int k = 1; k <= 11; ++k) {
    zigzag.stages[0].points.push_back({1e3 * k, k % 2 == 0 ? -99.0 : -101.0});
  }
  ReportOptions flat_limit;
  flat_limit.chart.limits = {{"flat", {{1e3, -100}, {11e3, -100}}}};
  const std::string zigzag_html = render_html_report({zigzag}, flat_limit);
  EXPECT_NE(zigzag_html.find("<td class=\"num\">-1.00 dB</td><td class=\"num\">2 kHz</td>"),
            std::string::npos);
  EXPECT_NE(zigzag_html.find(" kHz and 1 more range</td>"), std::string::npos);

  options.chart.limits = {options.chart.limits[1]};
  EXPECT_NE(render_html_report({flat}, options).find("<p class=\"verdict\">The curve passes every limit.</p>"),
            std::string::npos);
  EXPECT_EQ(render_html_report({flat}, ReportOptions{}).find("class=\"limits\""), std::string::npos);
}

}  // namespace
}  // namespace pnkit
