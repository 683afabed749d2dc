/*
 * Tests the summary page from the inside out: the thinning of a curve, its drawing, one row, then
 * the whole page. Most checks search the markup for exact fragments, so a change to attribute
 * order or spacing in the writer shows up here. The helpers at file scope build columns and
 * values, and several expected counts depend on how many columns of each form they give. Where
 * Expat is available, a page filled with hostile text is also run through a real XML parser.
 */
#include "pnkit/writers/summary_html.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef PNKIT_HAVE_EXPAT
#include <expat.h>
#endif

namespace pnkit {
namespace {

// The search resumes one byte after each hit, so overlapping matches would count too.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A curve of `n` points from 1 Hz to 10 MHz, evenly spaced on a log axis,
// its level falling 10 dB a decade from -60 dBc/Hz.
std::vector<CurvePoint> falling_curve(int n) {
  std::vector<CurvePoint> curve;
  for (int i = 0; i < n; ++i) {
    // Needs `n` of at least 2, as one point would divide by zero. The first point is 1 Hz at -60,
    // the last 10 MHz at -130.
    const double decades = 7.0 * i / (n - 1);
    curve.push_back({std::pow(10.0, decades), -60 - 10 * decades});
  }
  return curve;
}

TEST(SparklinePoints, ThinsALongCurveToOnePointAPixelColumn) {
  const std::vector<SparkPoint> points = sparkline_points(falling_curve(2000));
  // About 17 of the 2000 points fall into each of the 120 parts, so none is empty and the full
  // width is expected.
  ASSERT_EQ(points.size(), static_cast<std::size_t>(SPARKLINE_WIDTH));
  // A straight line on log axes stays on it: each part's mean offset and
  // mean level lie on the same line.
  for (const SparkPoint& p : points) {
    EXPECT_NEAR(p.level_dbc_hz, -60 - 10 * std::log10(p.offset_hz), 1e-9) << p.offset_hz;
  }
  // The first part covers 7 / 120 of a decade, from 1 Hz to about 1.14 Hz, and its mean lies near
  // 1.07 Hz. The last one's mean is near 9.4 MHz by the same reckoning.
  EXPECT_LT(points.front().offset_hz, 1.1);
  EXPECT_GT(points.back().offset_hz, 9e6);
  for (std::size_t i = 1; i < points.size(); ++i)
    EXPECT_GT(points[i].offset_hz, points[i - 1].offset_hz);
}

TEST(SparklinePoints, KeepsAShortCurveAndLeavesOutWhatCannotBeDrawn) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Only 10 Hz and 10 kHz survive: the others have a zero or infinite offset, or a level that is
  // infinite or NaN.
  const std::vector<CurvePoint> curve = {{0, -50},    {10, -80},  {100, inf},
                                         {1e3, nan},  {1e4, -120}, {inf, -130}};
  const std::vector<SparkPoint> points = sparkline_points(curve);
  ASSERT_EQ(points.size(), 2u);
  // The two points end up in the first and last parts, each alone, so averaging changes nothing.
  // The comparison allows for rounding because the offset goes through a logarithm and back.
  EXPECT_DOUBLE_EQ(points[0].offset_hz, 10);
  EXPECT_DOUBLE_EQ(points[0].level_dbc_hz, -80);
  EXPECT_DOUBLE_EQ(points[1].offset_hz, 1e4);
  EXPECT_DOUBLE_EQ(points[1].level_dbc_hz, -120);
  EXPECT_TRUE(sparkline_points({}).empty());
  // Points were given but none is usable, which must end like an empty curve and not reach the
  // first and last of an empty list.
  EXPECT_TRUE(sparkline_points({{-1, -80}, {5, nan}}).empty());
}

TEST(SparklineSvg, SpansTheBoxHighestLevelAtTheTop) {
  // Three points: the highest level on the left at the top, the lowest on
  // the right at the bottom, inside a margin of 2 px.
  const std::string svg = sparkline_svg({{10, -80}, {100, -100}, {1000, -120}});
  // The drawing area is 116 by 20 inside the margin; 100 Hz at -100 is halfway both ways, so it
  // lands at 2 + 58 and 2 + 10.
  EXPECT_NE(svg.find("points=\"2.0,2.0 60.0,12.0 118.0,22.0\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("width=\"120\" height=\"24\""), std::string::npos);
  EXPECT_NE(svg.find("<title>L(f) from 10 Hz to 1 kHz, -120.00 to -80.00 dBc/Hz</title>"),
            std::string::npos)
      << svg;
}

TEST(SparklineSvg, OnePointIsADotAFlatCurveAMiddleLineNoneNothing) {
  const std::string dot = sparkline_svg({{200, -80}});
  // The centre of the 120 by 24 box, since one point has no span in either direction.
  EXPECT_NE(dot.find("<circle cx=\"60.0\" cy=\"12.0\""), std::string::npos) << dot;
  EXPECT_EQ(dot.find("<polyline"), std::string::npos);
  EXPECT_NE(dot.find("<title>L(f) at 200 Hz, -80.00 dBc/Hz</title>"), std::string::npos) << dot;
  const std::string flat = sparkline_svg({{10, -90}, {1e4, -90}});
  // Only the level has no range here: x still runs from margin to margin while y stays at 12.
  EXPECT_NE(flat.find("points=\"2.0,12.0 118.0,12.0\""), std::string::npos) << flat;
  EXPECT_EQ(sparkline_svg({}), "");
}

// Nine columns, of which six are numeric and three hold text. Tests below rely on this: the title
// is at index 1, the fixed-width column at index 8, and the count of empty numeric cells is six.
std::vector<SummaryColumn> test_columns() {
  return {
      {"path", "File", SummaryForm::text},
      {"title", "Title", SummaryForm::text},
      {"carrier_hz", "Carrier", SummaryForm::hz},
      {"points", "Points", SummaryForm::count},
      {"L_dbc_hz_at_10_hz", "L(10 Hz) dBc/Hz", SummaryForm::level_dbc_hz},
      {"integrated_dbc", "Integrated", SummaryForm::integrated_dbc},
      {"rms_jitter_s", "RMS jitter", SummaryForm::jitter_s},
      {"change", "Change", SummaryForm::change_db},
      {"sha256", "SHA-256", SummaryForm::code},
  };
}

SummaryValue text(const std::string& t) {
  SummaryValue v;
  v.present = true;
  v.text = t;
  return v;
}

// Marks the value present even for NaN, which lets a test show that the writer itself leaves such
// a cell empty.
SummaryValue number(double x) {
  SummaryValue v;
  v.present = true;
  v.number = x;
  return v;
}

TEST(SummaryHtmlRow, EachFormReadsAsTheFigureFormatWritesItWithItsExactValueToSortBy) {
  struct Case {
    const char* name;
    SummaryForm form;
    double value;
    const char* cell;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Each expected cell pairs the unrounded `data-v` with the rounded text. The change of -0.001
  // shows why both are needed: it reads "0.00" with no sign, yet sorts below zero.
  const Case cases[] = {
      {"carrier", SummaryForm::hz, 10e6, "<td class=\"num\" data-v=\"10000000\">10 MHz</td>"},
      {"offset below 1 Hz", SummaryForm::hz, 0.1, "<td class=\"num\" data-v=\"0.1\">0.1 Hz</td>"},
      {"count", SummaryForm::count, 2236, "<td class=\"num\" data-v=\"2236\">2236</td>"},
      {"level", SummaryForm::level_dbc_hz, -136.364,
       "<td class=\"num\" data-v=\"-136.364\">-136.36</td>"},
      {"level of minus infinity", SummaryForm::level_dbc_hz, -inf,
       "<td class=\"num\" data-v=\"-Infinity\">-inf</td>"},
      {"rise", SummaryForm::change_db, 10, "<td class=\"num\" data-v=\"10\">+10.00</td>"},
      {"fall", SummaryForm::change_db, -3.254, "<td class=\"num\" data-v=\"-3.254\">-3.25</td>"},
      {"no change", SummaryForm::change_db, -0.001,
       "<td class=\"num\" data-v=\"-0.001\">0.00</td>"},
      {"integrated", SummaryForm::integrated_dbc, -86.81726503473178,
       "<td class=\"num\" data-v=\"-86.81726503473178\">-86.82 dBc</td>"},
      {"jitter", SummaryForm::jitter_s, 1.0267669423484987e-12,
       "<td class=\"num\" data-v=\"1.0267669423484987e-12\">1.027 ps</td>"},
      {"no figure", SummaryForm::jitter_s, std::nan(""), "<td class=\"num\"></td>"},
  };
  for (const Case& c : cases) {
    // One column not named "title", so a curve cell follows it; the expected cell is therefore
    // searched for and not compared with the whole row.
    const std::vector<SummaryColumn> columns = {{"x", "X", c.form}};
    SummaryRow row;
    row.values = {number(c.value)};
    const std::string html = summary_html_row(columns, row);
    EXPECT_NE(html.find(c.cell), std::string::npos) << c.name << ": " << html;
  }
}

TEST(SummaryHtmlRow, ACellWithNoValueIsEmptyAndAFailedRowIsMarked) {
  const std::vector<SummaryColumn> columns = test_columns();
  SummaryRow row;
  // Values made by the resize are not present, so every cell not set afterwards should come out
  // empty.
  row.values.resize(columns.size());
  row.values[0] = text("gone.res");
  row.failed = true;
  const std::string html = summary_html_row(columns, row);
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // row begins with this text.
  EXPECT_EQ(html.rfind("<tr class=\"failed\"><td class=\"text\">gone.res</td>", 0), 0u) << html;
  EXPECT_EQ(count_of(html, "<td class=\"num\"></td>"), 6u) << html;
  // An empty cell must not carry a sort value, or the script would place it among the numbers.
  EXPECT_EQ(html.find("data-v"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"spark\"></td>"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"code\"></td>"), std::string::npos);
}

TEST(SummaryHtml, TheCurveColumnFollowsTheTitleInTheHeadingAndEveryRow) {
  const std::vector<SummaryColumn> columns = test_columns();
  SummaryRow row;
  row.values.resize(columns.size());
  row.values[1] = text("T");
  row.sparkline = {{10, -80}, {100, -90}};
  // The same row twice, to see that the curve's place holds in each row and not just the first.
  const std::string page = render_summary_html(columns, {row, row});
  EXPECT_NE(page.find("<th scope=\"col\" data-sort=\"text\">Title</th><th scope=\"col\">Curve</th>"
                      "<th scope=\"col\" data-sort=\"number\">Carrier</th>"),
            std::string::npos)
      << page;
  EXPECT_EQ(count_of(page, "<td class=\"text\">T</td><td class=\"spark\"><svg"), 2u);
  // One heading a column, plus the curve's own.
  EXPECT_EQ(count_of(page, "<th scope=\"col\""), columns.size() + 1);
  EXPECT_NE(page.find("2 files;"), std::string::npos);
  // With no failed row the closing sentence is left out altogether.
  EXPECT_EQ(page.find("could not be read"), std::string::npos);
}

TEST(SummaryHtml, TheWholePageIsItsThreePartsAndCountsTheFailedFiles) {
  const std::vector<SummaryColumn> columns = test_columns();
  SummaryRow good;
  good.values.resize(columns.size());
  good.values[0] = text("a.res");
  SummaryRow bad = good;
  bad.values[0] = text("b.res");
  bad.failed = true;
  const std::string page = render_summary_html(columns, {good, bad});
  // Ties the streamed form to the one-call form byte for byte, with the failure count passed in by
  // hand.
  EXPECT_EQ(page, summary_html_start(columns, 2) + summary_html_row(columns, good) +
                      summary_html_row(columns, bad) + summary_html_end(1));
  EXPECT_NE(page.find("1 file could not be read"), std::string::npos);
  // One page: a script of its own, nothing loaded from elsewhere.
  EXPECT_EQ(count_of(page, "<script>"), 1u);
  // Attributes and CSS that would fetch something are looked for by name. The SVG namespace is an
  // address too, but only a name, and none of these searches match it.
  EXPECT_EQ(page.find("src="), std::string::npos);
  EXPECT_EQ(page.find("href="), std::string::npos);
  EXPECT_EQ(page.find("url("), std::string::npos);
}

// Every byte in a path or a title: escaped, so that nothing of it can end
// an element, an attribute or the page, and the page stays well-formed.
TEST(SummaryHtml, AnyByteInAPathOrATitleIsSafe) {
  std::string every_byte;
  // Starts at 1; the zero byte has an entry of its own below, built with an explicit length
  // because the string would otherwise end at it.
  for (int b = 1; b < 256; ++b) every_byte += static_cast<char>(b);
  const std::vector<std::string> texts = {
      "</td></tr></table><script>alert(1)</script>", "a&b<c>d\"e'f", every_byte,
      std::string("nul\0byte", 8), "]]></script>", "\xC3\xA9t\xC3\xA9", "25\xB0" "C"};
  const std::vector<SummaryColumn> columns = test_columns();
  std::vector<SummaryRow> rows;
  for (const std::string& t : texts) {
    SummaryRow row;
    row.values.resize(columns.size());
    // The same text goes into two wrapped text cells and the fixed-width one, so both kinds of
    // cell are exercised.
    row.values[0] = text(t);
    row.values[1] = text(t);
    row.values[8] = text(t);
    rows.push_back(row);
  }
  const std::string page = render_summary_html(columns, rows);
  // Exactly the page's own script: a tag from one of the texts that got through unescaped would
  // raise the count.
  EXPECT_EQ(count_of(page, "<script>"), 1u);
  EXPECT_EQ(count_of(page, "</script>"), 1u);
  // The heading row follows `<thead>` directly, with no line feed before it, so only body rows are
  // counted.
  EXPECT_EQ(count_of(page, "\n<tr>"), texts.size());
  EXPECT_EQ(count_of(page, "</td>"), texts.size() * (columns.size() + 1));
  // XML allows no zero byte, not even as a character reference, so it cannot simply be escaped.
  EXPECT_EQ(page.find('\0'), std::string::npos);
  // UTF-8 as it is; other bytes read as Windows-1252.
  EXPECT_NE(page.find(">\xC3\xA9t\xC3\xA9<"), std::string::npos);
  // The lone byte B0 is not valid UTF-8; read as Windows-1252 it is the degree sign, which UTF-8
  // writes as C2 B0.
  EXPECT_NE(page.find(">25\xC2\xB0" "C<"), std::string::npos);
#ifdef PNKIT_HAVE_EXPAT
  XML_Parser parser = XML_ParserCreate("UTF-8");
  // The final 1 tells Expat that this is all the input, so an element left open is an error as
  // well.
  const bool well_formed =
      XML_Parse(parser, page.data(), static_cast<int>(page.size()), 1) == XML_STATUS_OK;
  // A failure here does not end the test, so the parser is still freed; the message is read from
  // the parser and so has to come before that.
  EXPECT_TRUE(well_formed) << XML_ErrorString(XML_GetErrorCode(parser)) << " at line "
                           << XML_GetCurrentLineNumber(parser);
  XML_ParserFree(parser);
#endif
}

}  // namespace
}  // namespace pnkit
