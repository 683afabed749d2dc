// The chart and the report parsed by an XML parser (expat): both are
// well-formed, and their elements are where they belong.  Native builds
// only, as the cross build has no expat.
#include <expat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pnkit/writers/chart_test_support.h"
#include "pnkit/writers/html_report.h"
#include "pnkit/writers/svg_chart.h"

namespace pnkit {
namespace {

using chart_test::make_measurement;
using chart_test::make_spur;

// Expat drives three callbacks that build a tree of elements from rendered text, and the tests
// then search that tree by name and class. `parse_xml` hands the callbacks a `ParseState`, whose
// stack of open elements tells each new element or piece of text where it belongs, and returns the
// root, or null with an error text. `find_all` walks the tree and gives plain pointers into it, so
// the root must outlive them. The tests render measurements with awkward or random texts, check
// that the result parses, then compare counts, texts and attributes.
struct XmlElement {
  std::string name;  // with its namespace: "http://www.w3.org/2000/svg svg"
  std::map<std::string, std::string> attributes;
  std::vector<std::unique_ptr<XmlElement>> children;
  std::string text;  // the character data directly inside
};

// `root` owns the whole tree, while `open` only points into it, from the root down to the
// innermost element not yet closed. The pointers stay good as siblings are added, because a
// growing `children` vector moves its unique_ptrs and not the elements.
struct ParseState {
  std::unique_ptr<XmlElement> root;
  std::vector<XmlElement*> open;
};

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  ParseState& state = *static_cast<ParseState*>(data);
  auto element = std::make_unique<XmlElement>();
  element->name = name;
  // Expat passes names and values alternately, ended by a null pointer, hence the step of two.
  for (const XML_Char** a = attributes; *a != nullptr; a += 2) element->attributes[a[0]] = a[1];
  // Taken before the move, which leaves `element` null.
  XmlElement* raw = element.get();
  if (state.open.empty()) {
    state.root = std::move(element);
  } else {
    state.open.back()->children.push_back(std::move(element));
  }
  state.open.push_back(raw);
}

void XMLCALL on_end(void* data, const XML_Char*) { static_cast<ParseState*>(data)->open.pop_back(); }

// Expat may hand over one text in several pieces, as around an entity such as `&amp;`, and the
// pieces have no terminator. So each is appended by its length.
void XMLCALL on_text(void* data, const XML_Char* text, int length) {
  ParseState& state = *static_cast<ParseState*>(data);
  if (!state.open.empty()) state.open.back()->text.append(text, static_cast<std::size_t>(length));
}

// Parses the document, with namespaces; empty root and `error` set when it
// is not well-formed.
std::unique_ptr<XmlElement> parse_xml(const std::string& text, std::string& error) {
  ParseState state;
  // The space is put between namespace and local name, which is why the constants `SVG` and
  // `XHTML` end in one. The encoding named here overrides any the document declares.
  XML_Parser parser = XML_ParserCreateNS("UTF-8", ' ');
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(parser, on_start, on_end);
  XML_SetCharacterDataHandler(parser, on_text);
  // XML_TRUE marks this as the last piece, so an element left open, or an empty text, is an error
  // too.
  if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_ERROR) {
    // The code and the line number are read from the parser, so this must come before it is freed.
    error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
            std::to_string(XML_GetCurrentLineNumber(parser));
    // The callbacks may have built part of a tree before the error; it is dropped so that a null
    // root alone tells of failure.
    state.root.reset();
  }
  XML_ParserFree(parser);
  return std::move(state.root);
}

const std::string SVG = "http://www.w3.org/2000/svg ";
const std::string XHTML = "http://www.w3.org/1999/xhtml ";

// Every element below `root` (itself included) of that name and, when
// given, that class.
void find_all(const XmlElement& root, const std::string& name, const std::string& class_name,
              std::vector<const XmlElement*>& found) {
  if (root.name == name) {
    const auto c = root.attributes.find("class");
    // The whole attribute is compared: class "curve" does not match an element with "curve wide".
    if (class_name.empty() || (c != root.attributes.end() && c->second == class_name)) {
      found.push_back(&root);
    }
  }
  // A parent comes before its children and siblings keep their order, so results are in document
  // order; the tests rely on this when they index rows and items.
  for (const auto& child : root.children) find_all(*child, name, class_name, found);
}

std::vector<const XmlElement*> find_all(const XmlElement& root, const std::string& name,
                                        const std::string& class_name = "") {
  std::vector<const XmlElement*> found;
  find_all(root, name, class_name, found);
  return found;
}

// The first file has markup characters, a control character and bytes that are not UTF-8, two
// spurs, one without a label, and a spike to -30 at 1 kHz. The second is plain, with one spur and
// no settings.
std::vector<Measurement> awkward_files() {
  Measurement a = make_measurement("A & <B> \"C\" 'D' \x01 \xB5",
                                   {{10, -60}, {100, -90}, {1e3, -30}, {1e4, -130}, {1e5, -150}},
                                   {make_spur(60, -70, -95, "60 Hz <&>"), make_spur(5e3, -95, -140, "")});
  a.date_text = "<date> & \"time\"";
  a.settings = {{"STR", "0x0001", "Title <\">", "A & <B>"}, {"DBL", "0x0002", "x", "\xFF\xFE"}};
  Measurement b = make_measurement("Second", {{10, -70}, {1e5, -160}}, {make_spur(120, -80, -100, "x")});
  return {a, b};
}

TEST(ChartXml, TheChartIsWellFormedSvgWithOnePolylinePerCurveAndOneLinePerSpur) {
  ChartOptions options;
  options.show_spurs = true;
  options.x_given = options.y_given = true;
  options.x = {1, 1e6};
  options.y = {-160, -60};
  std::vector<Measurement> files = awkward_files();
  // The spike at -30 would stand above the axis top of -60 and split the first curve into two
  // polylines, making three below instead of two.
  files[0].stages[0].points[2].level_dbc_hz = -100;  // all inside
  std::string error;
  const auto svg = parse_xml(render_svg_chart(files, options, true), error);
  ASSERT_TRUE(svg) << error;
  EXPECT_EQ(svg->name, SVG + "svg");
  EXPECT_EQ(find_all(*svg, SVG + "polyline", "curve").size(), 2u);
  // Two spurs of the first file and one of the second.
  EXPECT_EQ(find_all(*svg, SVG + "line", "spur").size(), 3u);
  EXPECT_EQ(find_all(*svg, SVG + "script").size(), 0u);
  for (const XmlElement* element : find_all(*svg, SVG + "image")) {
    ADD_FAILURE() << "an image: " << element->attributes.at("href");
  }
  // The texts come back as they went in, where XML allows them.
  const std::vector<const XmlElement*> headings = find_all(*svg, SVG + "text", "heading");
  ASSERT_EQ(headings.size(), 1u);
  EXPECT_EQ(headings[0]->text, "Phase noise");
  bool legend_found = false;
  for (const XmlElement* text : find_all(*svg, SVG + "text", "legend-text")) {
    // Not UTF-8, so read as Windows-1252: the control as its picture, 0xB5
    // as the micro sign.
    legend_found |= text->text == "A & <B> \"C\" 'D' \xE2\x90\x81 \xC2\xB5, <date> & \"time\"";
  }
  EXPECT_TRUE(legend_found);
  bool label_found = false;
  for (const XmlElement* text : find_all(*svg, SVG + "text", "spur-label")) {
    label_found |= text->text == "60: -70.0 dBc";
  }
  EXPECT_TRUE(label_found);
}

// Of the levels -60, -90, -30, -130 and -150 only the third lies above -60, so the curve breaks
// once, into a run on each side.
TEST(ChartXml, ASpikeAboveTheAxisGivesTwoRunsOfOneColour) {
  ChartOptions options;
  options.y_given = true;
  options.y = {-160, -60};
  std::string error;
  const auto svg = parse_xml(render_svg_chart({awkward_files()[0]}, options, false), error);
  ASSERT_TRUE(svg) << error;
  const auto runs = find_all(*svg, SVG + "polyline", "curve");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]->attributes.at("stroke"), runs[1]->attributes.at("stroke"));
}

TEST(ChartXml, TheReportIsWellFormedXhtmlWithItsChartAndTables) {
  ReportOptions options;
  options.chart.show_spurs = true;
  std::string error;
  const std::string text = render_html_report(awkward_files(), options);
  const auto html = parse_xml(text, error);
  ASSERT_TRUE(html) << error;
  EXPECT_EQ(html->name, XHTML + "html");
  EXPECT_EQ(find_all(*html, XHTML + "script").size(), 0u);
  EXPECT_EQ(find_all(*html, XHTML + "link").size(), 0u);
  EXPECT_EQ(find_all(*html, XHTML + "img").size(), 0u);
  EXPECT_EQ(find_all(*html, SVG + "svg", "pn-chart").size(), 1u);
  // No y limits are given here, so the spike does not split the first curve. The key's samples are
  // `line` elements and do not add to this count.
  EXPECT_EQ(find_all(*html, SVG + "polyline", "curve").size(), 2u);
  // The phone's legend: a line a curve, in its colour, with its name.
  const auto key = find_all(*html, XHTML + "ul", "curve-key");
  ASSERT_EQ(key.size(), 1u);
  const auto items = find_all(*key[0], XHTML + "li");
  ASSERT_EQ(items.size(), 2u);
  // Curves are counted from 0, so the second item goes with index 1.
  EXPECT_EQ(find_all(*items[1], SVG + "line")[0]->attributes.at("stroke"), chart_colour(1));
  EXPECT_EQ(find_all(*items[1], SVG + "line")[0]->attributes.at("stroke-dasharray"), chart_dash(1));
  EXPECT_EQ(find_all(*html, XHTML + "section", "measurement").size(), 2u);

  const auto settings = find_all(*html, XHTML + "table", "settings");
  ASSERT_EQ(settings.size(), 1u);  // the second file has none
  const auto rows = find_all(*settings[0], XHTML + "tr");
  ASSERT_EQ(rows.size(), 3u);  // the head and two settings
  // Row 0 is the head; a setting's row starts with its title, then its value.
  EXPECT_EQ(rows[1]->children[0]->text, "Title <\">");
  EXPECT_EQ(rows[1]->children[1]->text, "A & <B>");
  EXPECT_EQ(rows[2]->children[1]->text, "\xC3\xBF\xC3\xBE");  // 0xFF 0xFE as Windows-1252

  const auto spurs = find_all(*html, XHTML + "table", "spurs");
  ASSERT_EQ(spurs.size(), 2u);
  // A head row and one row a spur: 1 + 2 here, 1 + 1 for the second file.
  EXPECT_EQ(find_all(*spurs[0], XHTML + "tr").size(), 3u);
  EXPECT_EQ(find_all(*spurs[1], XHTML + "tr").size(), 2u);
  // The default bands over 10 Hz to 100 kHz: the whole curve alone.
  EXPECT_EQ(find_all(*find_all(*html, XHTML + "table", "jitter")[0], XHTML + "tr").size(), 2u);
}

// Titles, labels and settings of random bytes: the chart and the report
// stay well-formed whatever a damaged file holds.
TEST(ChartXml, RandomBinaryTextsLeaveBothDocumentsWellFormed) {
  // A fixed seed, and a state shared by all calls of the lambda: each text differs from the last,
  // yet a failing round comes back when the same build runs again.
  uint32_t state = 12345;
  auto random_text = [&state](std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      state = state * 1103515245u + 12345u;
      // The top byte is used because the low bits of such a generator repeat quickly: the lowest
      // one just alternates between 0 and 1. Any byte can come up, zero included, which
      // std::string holds like the others.
      text += static_cast<char>(state >> 24);
    }
    return text;
  };
  for (int round = 0; round < 50; ++round) {
    Measurement m = make_measurement(random_text(81), {{10, -60}, {1e5, -150}},
                                     {make_spur(60, -70, -95, random_text(20))});
    m.date_text = random_text(30);
    m.path = random_text(12);
    m.settings = {{"STR", "0x0001", random_text(10), random_text(40)}};
    ChartOptions chart;
    chart.show_spurs = true;
    chart.heading = random_text(16);
    std::string error;
    // EXPECT and not ASSERT, so that a failure is reported with its round and the remaining rounds
    // still run.
    EXPECT_TRUE(parse_xml(render_svg_chart({m}, chart, true), error)) << round << ": " << error;
    ReportOptions report;
    report.chart = chart;
    EXPECT_TRUE(parse_xml(render_html_report({m}, report), error)) << round << ": " << error;
  }
}

}  // namespace
}  // namespace pnkit
