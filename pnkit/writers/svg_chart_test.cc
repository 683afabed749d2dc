#include "pnkit/writers/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "pnkit/writers/chart_geometry.h"
#include "pnkit/writers/chart_test_support.h"
#include "pnkit/writers/figure_format.h"

namespace pnkit {
namespace {

using chart_test::attribute_values;
using chart_test::count_of;
using chart_test::curve_polylines;
using chart_test::make_measurement;
using chart_test::make_spur;
using chart_test::PLOT_BOTTOM;
using chart_test::PLOT_LEFT;
using chart_test::PLOT_RIGHT;
using chart_test::PLOT_TOP;
using chart_test::Point;

std::vector<std::string> labels_of(const std::vector<AxisTick>& ticks) {
  std::vector<std::string> labels;
  for (const AxisTick& tick : ticks) {
    if (!tick.label.empty()) labels.push_back(tick.label);
  }
  return labels;
}

struct OffsetTickCase {
  AxisRange range;
  std::vector<std::string> labels;
  std::size_t lines;  // decades and minor lines
};

TEST(OffsetTicks, LabelsTheDecadesOrTheMinorLinesOfANarrowRange) {
  const OffsetTickCase cases[] = {
      {{1, 1e6}, {"1", "10", "100", "1k", "10k", "100k", "1M"}, 7 + 6 * 8},
      {{10, 1e9}, {"10", "100", "1k", "10k", "100k", "1M", "10M", "100M", "1G"}, 9 + 8 * 8},
      {{0.01, 10}, {"0.01", "0.1", "1", "10"}, 4 + 3 * 8},
      // Not on decades: the ends are no lines of their own.
      {{500, 3e6}, {"1k", "10k", "100k", "1M"}, 4 + 5 + 3 * 8 + 2},
      // Fewer than two decades: the minor lines are labelled too.
      {{2e3, 8e3}, {"2k", "3k", "4k", "5k", "6k", "7k", "8k"}, 7},
      {{50e3, 200e3}, {"50k", "60k", "70k", "80k", "90k", "100k", "200k"}, 7},
  };
  for (const OffsetTickCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.range.lo << ":" << c.range.hi);
    const std::vector<AxisTick> ticks = offset_ticks(c.range);
    EXPECT_EQ(labels_of(ticks), c.labels);
    EXPECT_EQ(ticks.size(), c.lines);
    EXPECT_TRUE(std::is_sorted(ticks.begin(), ticks.end(),
                               [](const AxisTick& a, const AxisTick& b) { return a.value < b.value; }));
    for (const AxisTick& tick : ticks) {
      EXPECT_GE(tick.value, c.range.lo * (1 - 1e-9));
      EXPECT_LE(tick.value, c.range.hi * (1 + 1e-9));
    }
  }
}

TEST(OffsetTicks, ALabelReadsAsFormatAxisHzWritesItsOffset) {
  for (const AxisTick& tick : offset_ticks({0.01, 1e9})) {
    if (!tick.label.empty()) {
      EXPECT_EQ(format_axis_hz(tick.value), tick.label);
    }
  }
  for (const AxisTick& tick : offset_ticks({2e3, 9e3})) {
    EXPECT_EQ(format_axis_hz(tick.value), tick.label);
  }
}

TEST(OffsetTicks, DecadesAreExactPowersOfTen) {
  for (const AxisTick& tick : offset_ticks({1e-3, 1e9})) {
    if (!tick.major) continue;
    const double exponent = std::round(std::log10(tick.value));
    EXPECT_EQ(tick.value, std::stod("1e" + std::to_string(static_cast<int>(exponent))));
  }
}

struct LevelTickCase {
  AxisRange range;
  std::vector<std::string> labels;
};

TEST(LevelTicks, TenDecibelStepsOrFinerForANarrowRange) {
  const LevelTickCase cases[] = {
      {{-170, -60}, {"-170", "-160", "-150", "-140", "-130", "-120", "-110", "-100", "-90", "-80",
                     "-70", "-60"}},
      {{-100, -80}, {"-100", "-90", "-80"}},
      {{-95, -85}, {"-95", "-90", "-85"}},
      {{-91, -89}, {"-91", "-90", "-89"}},
      {{-0.5, 20}, {"0", "10", "20"}},
      {{-104, -76}, {"-100", "-90", "-80"}},
      {{-300, 0}, {"-300", "-280", "-260", "-240", "-220", "-200", "-180", "-160", "-140", "-120",
                   "-100", "-80", "-60", "-40", "-20", "0"}},
      {{-5000, 0}, {"-5000", "-4500", "-4000", "-3500", "-3000", "-2500", "-2000", "-1500", "-1000",
                    "-500", "0"}},
  };
  for (const LevelTickCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.range.lo << ":" << c.range.hi);
    EXPECT_EQ(labels_of(level_ticks(c.range)), c.labels);
  }
}

TEST(AxisTicks, AnAbsurdRangeGivesAFewLines) {
  const std::vector<AxisTick> levels = level_ticks({-1e300, 1e300});
  EXPECT_GE(levels.size(), 3u);
  EXPECT_LE(levels.size(), 25u);
  const std::vector<AxisTick> offsets = offset_ticks({1e-300, 1e300});
  EXPECT_EQ(offsets.size(), 601u);  // the decades alone
  EXPECT_LE(labels_of(offsets).size(), 13u);
  EXPECT_EQ(labels_of(offsets).front(), "0." + std::string(299, '0') + "1");
  // The chart of such axes is still drawn.
  ChartOptions options;
  options.x_given = options.y_given = true;
  options.x = {1e-300, 1e300};
  options.y = {-1e300, 1e300};
  const std::string svg =
      render_svg_chart({chart_test::make_measurement("A", {{1, -100}, {10, -110}})}, options, true);
  EXPECT_EQ(curve_polylines(svg).size(), 1u);
}

TEST(ChartAxes, SettingsGiveTheDecadesAndTheDataFillsIn) {
  Measurement with_settings = make_measurement("A", {{100, -90}, {1e6, -150}});
  with_settings.min_offset_hz = 10;
  with_settings.max_offset_hz = 4e7;
  with_settings.min_scale_dbc_hz = -165;
  with_settings.max_scale_dbc_hz = -65;
  AxisRange x{0, 0}, y{0, 0};
  chart_axes({with_settings}, ChartOptions{}, x, y);
  EXPECT_EQ(x.lo, 10);
  EXPECT_EQ(x.hi, 1e8);
  EXPECT_EQ(y.lo, -170);
  EXPECT_EQ(y.hi, -60);

  // No settings: the decades and 10 dB steps around the points.
  const Measurement bare = make_measurement("B", {{35, -72}, {2e5, -148}});
  chart_axes({bare}, ChartOptions{}, x, y);
  EXPECT_EQ(x.lo, 10);
  EXPECT_EQ(x.hi, 1e6);
  EXPECT_EQ(y.lo, -150);
  EXPECT_EQ(y.hi, -70);

  // Several files: the union; the spurs count only when they are drawn.
  Measurement spurred = make_measurement("C", {{1e3, -100}, {1e4, -120}}, {make_spur(2e3, -45, -110, "")});
  chart_axes({bare, spurred}, ChartOptions{}, x, y);
  EXPECT_EQ(y.hi, -70);
  ChartOptions spurs;
  spurs.show_spurs = true;
  chart_axes({bare, spurred}, spurs, x, y);
  EXPECT_EQ(y.hi, -40);

  ChartOptions given;
  given.x_given = given.y_given = true;
  given.x = {2e3, 3e6};
  given.y = {-133, -77};
  chart_axes({with_settings}, given, x, y);
  EXPECT_EQ(x.lo, 2e3);
  EXPECT_EQ(x.hi, 3e6);
  EXPECT_EQ(y.lo, -133);
  EXPECT_EQ(y.hi, -77);
}

TEST(ChartAxes, TheFilesScaleOnlyWhereItHoldsAllTheData) {
  struct Case {
    const char* name;
    std::vector<CurvePoint> points;
    double scale_lo, scale_hi;
    bool spurs;
    AxisRange y;
  };
  const SpurRecord spur = make_spur(2e3, -35, -110, "");
  const Case cases[] = {
      {"the data inside the scale", {{100, -90}, {1e6, -150}}, -165, -65, false, {-170, -60}},
      {"a point above the scale", {{100, -52}, {1e6, -150}}, -165, -65, false, {-150, -50}},
      {"a point below the scale", {{100, -90}, {1e6, -171}}, -165, -65, false, {-180, -90}},
      {"a spur drawn above the scale", {{100, -90}, {1e6, -150}}, -165, -65, true, {-150, -30}},
  };
  for (const Case& c : cases) {
    Measurement m = make_measurement("A", c.points, {spur});
    m.min_scale_dbc_hz = c.scale_lo;
    m.max_scale_dbc_hz = c.scale_hi;
    ChartOptions options;
    options.show_spurs = c.spurs;
    AxisRange x{0, 0}, y{0, 0};
    chart_axes({m}, options, x, y);
    EXPECT_EQ(y.lo, c.y.lo) << c.name;
    EXPECT_EQ(y.hi, c.y.hi) << c.name;
  }
  // Two files, one without a scale: the other's, which holds both.
  Measurement scaled = make_measurement("A", {{100, -90}, {1e6, -150}});
  scaled.min_scale_dbc_hz = -165;
  scaled.max_scale_dbc_hz = -65;
  AxisRange x{0, 0}, y{0, 0};
  chart_axes({scaled, make_measurement("B", {{100, -80}, {1e6, -140}})}, ChartOptions{}, x, y);
  EXPECT_EQ(y.lo, -170);
  EXPECT_EQ(y.hi, -60);
}

bool inside_plot(Point p) {
  return p.x >= PLOT_LEFT && p.x <= PLOT_RIGHT && p.y >= PLOT_TOP && p.y <= PLOT_BOTTOM;
}

ChartOptions fixed_axes(AxisRange x, AxisRange y) {
  ChartOptions options;
  options.x_given = options.y_given = true;
  options.x = x;
  options.y = y;
  return options;
}

TEST(SvgChart, OnePolylinePerCurveInItsOwnColourAndOneLinePerSpur) {
  const std::vector<Measurement> files = {
      make_measurement("A", {{10, -80}, {1e3, -110}, {1e5, -140}},
                       {make_spur(60, -70, -95, "60 Hz"), make_spur(5e3, -90, -120, "")}),
      make_measurement("B", {{10, -85}, {1e3, -115}, {1e5, -145}}, {make_spur(120, -75, -100, "")}),
  };
  ChartOptions options = fixed_axes({1, 1e6}, {-160, -60});
  const std::string plain = render_svg_chart(files, options, true);
  EXPECT_EQ(curve_polylines(plain).size(), 2u);
  const std::vector<std::string> colours = attribute_values(plain, "polyline", "stroke");
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_NE(colours[0], colours[1]);
  EXPECT_EQ(count_of(plain, "class=\"spur\""), 0u);

  options.show_spurs = true;
  const std::string spurred = render_svg_chart(files, options, true);
  EXPECT_EQ(curve_polylines(spurred).size(), 2u);
  EXPECT_EQ(count_of(spurred, "<line class=\"spur\""), 3u);
  // Each labelled with its offset as the axis writes it and its level.
  EXPECT_EQ(count_of(spurred, ">60: -70.0 dBc</text>"), 1u);
  EXPECT_EQ(count_of(spurred, ">5k: -90.0 dBc</text>"), 1u);
  // The spur at 60 Hz: from its noise floor (-95) up to its level (-70),
  // each 1 dB 4.4 px on this axis.
  const std::vector<std::string> y1 = attribute_values(spurred, "line class=\"spur\"", "y1");
  const std::vector<std::string> y2 = attribute_values(spurred, "line class=\"spur\"", "y2");
  ASSERT_EQ(y1.size(), 3u);
  EXPECT_EQ(std::stod(y1[0]), PLOT_TOP + 35 * 4.4);
  EXPECT_EQ(std::stod(y2[0]), PLOT_TOP + 10 * 4.4);
  // Their scale right of the plot, in dBc: the level lines' own labels,
  // the drawing widened for it.
  EXPECT_EQ(count_of(plain, "spur-axis"), 0u);
  EXPECT_NE(plain.find("width=\"960\""), std::string::npos);
  EXPECT_NE(spurred.find("width=\"1000\""), std::string::npos);
  const std::size_t axis = spurred.find("<g class=\"spur-axis\"");
  ASSERT_NE(axis, std::string::npos);
  const std::string right = spurred.substr(axis, spurred.find("</g>", axis) - axis);
  std::vector<std::string> labels;
  for (const AxisTick& tick : level_ticks({-160, -60})) labels.push_back(tick.label);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const std::string text = "<text x=\"942\" y=\"" +
                             format_coordinate(PLOT_TOP + (-60 - std::stod(labels[i])) * 4.4 + 4, 1) +
                             "\">" + labels[i] + "</text>";
    EXPECT_NE(right.find(text), std::string::npos) << text;
  }
  EXPECT_NE(spurred.find(">Spur level (dBc)</text>"), std::string::npos);
}

TEST(SvgChart, HeadingLegendAndFiguresOfTheBand) {
  // A flat -100 dBc/Hz from 1 kHz to 1 MHz: 1e-10 * 999000 Hz = 9.99e-5
  // (-40.00 dBc), an RMS phase of sqrt(2 * 9.99e-5) = 14.14 mrad (0.8099
  // degrees), at 100 MHz 14.135 mrad / (2 pi 1e8) = 22.50 ps.
  Measurement flat = make_measurement("Flat <&> \"one\"", {{1e3, -100}, {1e6, -100}});
  const std::string svg = render_svg_chart({flat}, ChartOptions{}, true);
  EXPECT_NE(svg.find(">Flat &lt;&amp;&gt; &quot;one&quot;</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Flat &lt;&amp;&gt; &quot;one&quot;, 07 Mar 1991 14:05:09</text>"),
            std::string::npos);
  EXPECT_NE(svg.find("1 kHz to 1 MHz: integrated -40.00 dBc, RMS phase 0.8099\xC2\xB0 "
                     "(14.14 mrad), RMS jitter 22.50 ps"),
            std::string::npos)
      << svg;

  ChartOptions band;
  band.heading = "Two files";
  band.band_given = true;
  band.band = {10e3, 100e3};  // 1e-10 * 90000 = 9e-6: -50.46 dBc
  Measurement other = flat;
  other.carrier_hz = NOT_AVAILABLE;
  const std::string both = render_svg_chart({flat, other}, band, true);
  EXPECT_NE(both.find(">Two files</text>"), std::string::npos);
  EXPECT_NE(both.find(">Integrated from 10 kHz to 100 kHz</text>"), std::string::npos);
  EXPECT_EQ(count_of(both, "integrated -50.46 dBc"), 2u);
  EXPECT_EQ(count_of(both, "RMS jitter n/a (no carrier)"), 1u);
}

TEST(SvgChart, APointAboveTheAxisSplitsTheCurveOnTheBorder) {
  // On 1 Hz to 1 MHz and -160 to -60 dBc/Hz the middle point lies 40 dB
  // above the top; the curve leaves and comes back through the top edge.
  const Measurement spike =
      make_measurement("Spike", {{10, -100}, {100, -120}, {1e3, -20}, {1e4, -120}, {1e5, -140}});
  const std::string svg = render_svg_chart({spike}, fixed_axes({1, 1e6}, {-160, -60}), true);
  const std::vector<std::vector<Point>> runs = curve_polylines(svg);
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& run : runs) {
    for (const Point& p : run) EXPECT_TRUE(inside_plot(p)) << p.x << "," << p.y;
  }
  EXPECT_EQ(runs[0].size(), 3u);
  EXPECT_EQ(runs[0].back().y, PLOT_TOP);
  EXPECT_EQ(runs[1].front().y, PLOT_TOP);
  EXPECT_EQ(runs[1].size(), 3u);
  // The crossing at -60 dBc/Hz, 60/100 of the way up from -120: at 10^2.6
  // Hz, 2.6 decades of 143 px from the left.
  EXPECT_NEAR(runs[0].back().x, PLOT_LEFT + 2.6 * 143, 0.006);
}

// The tips of the edge marks, "x y" of each.
std::vector<Point> edge_mark_tips(const std::string& svg) {
  std::vector<Point> tips;
  for (const std::string& d : attribute_values(svg, "path class=\"edge-mark\"", "d")) {
    char* end = nullptr;
    const double x = std::strtod(d.c_str() + 1, &end);
    tips.push_back({x, std::strtod(end, nullptr)});
  }
  return tips;
}

TEST(SvgChart, ACurveThatLeavesTheAxesIsMarkedWhereItCrossesTheBorder) {
  // The spike of the test above: out through the top at 10^2.6 Hz and back
  // at 10^3.4 Hz (-60 dBc/Hz, 40/100 of the way down to -120).
  const Measurement spike =
      make_measurement("Spike", {{10, -100}, {100, -120}, {1e3, -20}, {1e4, -120}, {1e5, -140}});
  const std::string svg = render_svg_chart({spike}, fixed_axes({1, 1e6}, {-160, -60}), true);
  const std::vector<Point> tips = edge_mark_tips(svg);
  ASSERT_EQ(tips.size(), 2u) << svg;
  EXPECT_NEAR(tips[0].x, PLOT_LEFT + 2.6 * 143, 0.006);
  EXPECT_NEAR(tips[1].x, PLOT_LEFT + 3.4 * 143, 0.006);
  for (const Point& tip : tips) EXPECT_EQ(tip.y, PLOT_TOP);
  // In the curve's colour, pointing up: the other two corners below.
  EXPECT_EQ(count_of(svg, "class=\"edge-mark\" fill=\"" + std::string(chart_colour(0)) + "\""), 2u);

  // Past both sides: one mark on each; a curve that stays inside, or ends
  // on the border, none.
  const Measurement wide =
      make_measurement("Wide", {{0.1, -60}, {10, -80}, {1e3, -100}, {1e5, -120}, {1e8, -150}});
  const std::vector<Point> sides = edge_mark_tips(render_svg_chart({wide}, fixed_axes({1, 1e6}, {-160, -40}), true));
  ASSERT_EQ(sides.size(), 2u);
  EXPECT_EQ(sides[0].x, PLOT_LEFT);
  EXPECT_EQ(sides[1].x, PLOT_RIGHT);
  const Measurement on_border = make_measurement("Border", {{1, -40}, {1e6, -160}});
  EXPECT_EQ(count_of(render_svg_chart({on_border}, fixed_axes({1, 1e6}, {-160, -40}), true), "edge-mark"), 0u);
  // A noisy curve crossing one border again and again: a mark for the
  // crossings closer than a mark's width.
  std::vector<CurvePoint> noisy;
  for (int i = 0; i < 40; ++i) noisy.push_back({1000.0 + i, i % 2 ? -55.0 : -65.0});
  EXPECT_LE(count_of(render_svg_chart({make_measurement("Noisy", noisy)},
                                      fixed_axes({1, 1e6}, {-160, -60}), true),
                     "<path class=\"edge-mark\""),
            2u);
}

TEST(SvgChart, TheBandIsShadedAndItsEdgesMarkedAndLabelledAsTheAxisWritesThem) {
  const Measurement m = make_measurement("A", {{10, -80}, {1e6, -150}});
  ChartOptions options = fixed_axes({1, 1e6}, {-160, -60});
  options.band_given = true;
  options.band = {10, 12.5e3};  // 1 and 4.0969 decades of 143 px
  const std::string svg = render_svg_chart({m}, options, true);
  const std::vector<std::string> x = attribute_values(svg, "rect class=\"band-area\"", "x");
  const std::vector<std::string> width = attribute_values(svg, "rect class=\"band-area\"", "width");
  ASSERT_EQ(x.size(), 1u);
  EXPECT_NEAR(std::stod(x[0]), PLOT_LEFT + 143, 0.006);
  EXPECT_NEAR(std::stod(width[0]), 143 * (std::log10(12.5e3) - 1), 0.006);
  EXPECT_EQ(count_of(svg, "<line class=\"band-edge\""), 2u);
  EXPECT_NE(svg.find(">10</text>"), std::string::npos);
  EXPECT_NE(svg.find(">12.5k</text>"), std::string::npos);
  // Under the curves.
  EXPECT_LT(svg.find("class=\"band\""), svg.find("class=\"curves\""));

  // A band partly beyond the axis: shaded up to the border, its outer edge
  // left out; one wholly beyond it: nothing.  No band given: nothing.
  options.band = {1e5, 1e8};
  const std::string partly = render_svg_chart({m}, options, true);
  EXPECT_EQ(count_of(partly, "<line class=\"band-edge\""), 1u);
  EXPECT_EQ(attribute_values(partly, "rect class=\"band-area\"", "width"),
            (std::vector<std::string>{"143"}));
  options.band = {2e6, 1e8};
  EXPECT_EQ(count_of(render_svg_chart({m}, options, true), "class=\"band"), 0u);
  EXPECT_EQ(count_of(render_svg_chart({m}, fixed_axes({1, 1e6}, {-160, -60}), true), "class=\"band"), 0u);
}

TEST(SvgChart, PointsOutsideTheOffsetsAreCutAtTheSidesAndACurveOutsideIsLeftOut) {
  const Measurement wide =
      make_measurement("Wide", {{0.1, -60}, {10, -80}, {1e3, -100}, {1e5, -120}, {1e8, -150}});
  const std::string svg = render_svg_chart({wide}, fixed_axes({1, 1e6}, {-160, -40}), true);
  const std::vector<std::vector<Point>> runs = curve_polylines(svg);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].front().x, PLOT_LEFT);
  EXPECT_EQ(runs[0].back().x, PLOT_RIGHT);
  for (const Point& p : runs[0]) EXPECT_TRUE(inside_plot(p));

  const Measurement below = make_measurement("Below", {{10, -180}, {1e3, -190}});
  EXPECT_TRUE(curve_polylines(render_svg_chart({below}, fixed_axes({1, 1e6}, {-160, -40}), true))
                  .empty());
}

TEST(SvgChart, PointsCloserThanAQuarterPixelAreMergedKeepingTheShape) {
  // 2000 points within 0.06 px across (1000 Hz to 1001 Hz on 143 px a
  // decade) and 0.044 px up and down (0.01 dB), between two far points.
  std::vector<CurvePoint> points = {{10, -80}};
  for (int i = 0; i < 2000; ++i) points.push_back({1000 + i * 0.0005, -100 - (i % 2) * 0.01});
  points.push_back({1e5, -140});
  const std::string dense =
      render_svg_chart({make_measurement("Dense", points)}, fixed_axes({1, 1e6}, {-160, -60}), true);
  std::vector<std::vector<Point>> runs = curve_polylines(dense);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_LE(runs[0].size(), 4u);
  EXPECT_EQ(runs[0].front().x, PLOT_LEFT + 143);
  EXPECT_EQ(runs[0].back().x, PLOT_LEFT + 5 * 143);
  EXPECT_EQ(runs[0].back().y, PLOT_TOP + 80 * 4.4);

  // A spike inside a dense run is a shape, and stays.
  points[1000].level_dbc_hz = -90;
  runs = curve_polylines(
      render_svg_chart({make_measurement("Spike", points)}, fixed_axes({1, 1e6}, {-160, -60}), true));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_LE(runs[0].size(), 8u);
  bool spike_kept = false;
  for (const Point& p : runs[0]) spike_kept |= p.y == PLOT_TOP + 30 * 4.4;
  EXPECT_TRUE(spike_kept);
}

TEST(SvgChart, PointsWithinAQuarterPixelOfTheLineDrawnAreLeftOut) {
  // On this axis 1 dB is 4.4 px: 0.2 px off the line from 10 Hz to 1 kHz is
  // 0.04545 dB, 0.3 px 0.06818 dB.
  struct Case {
    double middle_level;
    std::size_t points;
  };
  for (const Case& c : {Case{-100, 2}, Case{-100.04545, 2}, Case{-99.95455, 2}, Case{-100.06818, 3},
                        Case{-99.93182, 3}}) {
    const Measurement m = make_measurement("Line", {{10, -100}, {100, c.middle_level}, {1e3, -100}});
    const auto runs = curve_polylines(render_svg_chart({m}, fixed_axes({1, 1e6}, {-160, -60}), true));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].size(), c.points) << c.middle_level;
  }
  // A straight slope of 201 points keeps its ends and those of the spans of
  // 16 points that bound the work: one point in 16.
  std::vector<CurvePoint> slope;
  for (int i = 0; i <= 200; ++i) slope.push_back({std::pow(10.0, i * 0.03), -60 - i * 0.45});
  const auto runs =
      curve_polylines(render_svg_chart({make_measurement("Slope", slope)}, fixed_axes({1, 1e6}, {-160, -50}), true));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].size(), 200u / 16 + 2);
}

TEST(SvgChart, CoordinatesAreShortFixedNumbers) {
  std::vector<CurvePoint> points;
  for (int i = 0; i <= 600; ++i) points.push_back({std::pow(10.0, i / 100.0), -60 - i * 0.15});
  const std::string svg =
      render_svg_chart({make_measurement("Slope", points)}, fixed_axes({1, 1e6}, {-160, -50}), true);
  const std::vector<std::string> lists = attribute_values(svg, "polyline", "points");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].find_first_not_of("0123456789., "), std::string::npos);
  // Every number has at most two decimals.
  std::size_t start = 0;
  while (start < lists[0].size()) {
    const std::size_t end = std::min(lists[0].find_first_of(" ,", start), lists[0].size());
    const std::string number = lists[0].substr(start, end - start);
    const std::size_t point = number.find('.');
    EXPECT_TRUE(point == std::string::npos || number.size() - point - 1 <= 2) << number;
    start = end + 1;
  }
  EXPECT_EQ(svg.find("e+"), std::string::npos);
  EXPECT_EQ(render_svg_chart({make_measurement("Slope", points)}, fixed_axes({1, 1e6}, {-160, -50}), true),
            svg);
}

TEST(FormatCoordinate, DropsTrailingZerosAndNegativeZero) {
  EXPECT_EQ(format_coordinate(12.5, 2), "12.5");
  EXPECT_EQ(format_coordinate(100, 2), "100");
  EXPECT_EQ(format_coordinate(3.14159, 2), "3.14");
  EXPECT_EQ(format_coordinate(-0.001, 2), "0");
  EXPECT_EQ(format_coordinate(-2.25, 1), "-2.2");  // to even, as printf
  EXPECT_EQ(format_coordinate(935.999, 2), "936");
}


TEST(DensityDrawing, PointsSpursAndTheirNoiseInDbOfTheDensityWithoutTheLevelScale) {
  // On a 100 MHz carrier, Sy in dB is L + 10 log10 2 + 20 log10(f / 1e8):
  // at 1 kHz -100 + 3.0103 - 100; a spur of -70 dBc at 100 Hz on noise of
  // -95 keeps its -70 dBc over noise of -95 + 3.0103 - 120.
  Measurement m = make_measurement("A", {{1e3, -100}, {1e5, -140}}, {make_spur(100, -70, -95, "")});
  m.min_scale_dbc_hz = -170;
  m.max_scale_dbc_hz = -20;
  const double ten_log_2 = 10 * std::log10(2.0);
  const Measurement sy = density_drawing(m, Density::Sy);
  ASSERT_EQ(sy.stages.size(), 1u);
  EXPECT_NEAR(sy.stages[0].points[0].level_dbc_hz, -200 + ten_log_2, 1e-12);
  EXPECT_NEAR(sy.stages[0].points[1].level_dbc_hz, -200 + ten_log_2, 1e-12);
  EXPECT_EQ(sy.spurs[0].dbc, -70);  // in dBc, on the spurs' own scale
  EXPECT_NEAR(sy.spurs[0].lower_noise_dbc_hz, -215 + ten_log_2, 1e-12);
  EXPECT_NEAR(sy.spurs[0].upper_noise_dbc_hz, -215 + ten_log_2, 1e-12);
  EXPECT_TRUE(std::isnan(sy.min_scale_dbc_hz));
  EXPECT_TRUE(std::isnan(sy.max_scale_dbc_hz));
  // Sphi is L moved up by 3 dB at every offset.
  EXPECT_NEAR(density_drawing(m, Density::Sphi).stages[0].points[1].level_dbc_hz,
              -140 + ten_log_2, 1e-12);
}

TEST(SvgChart, ADensityNamesItsAxisAndKeepsTheFiguresOfL) {
  const std::vector<Measurement> files = {make_measurement("A", {{1e3, -100}, {1e6, -100}})};
  const std::string l_chart = render_svg_chart(files, ChartOptions{}, true);
  EXPECT_NE(l_chart.find(">L(f) (dBc/Hz)</text>"), std::string::npos);
  struct Case {
    Density density;
    const char* title;
  };
  const Case cases[] = {
      {Density::Sphi, ">S\xCF\x86(f) (dBrad\xC2\xB2/Hz)</text>"},
      {Density::Snu, ">S\xCE\xBD(f) (dBHz\xC2\xB2/Hz)</text>"},
      {Density::Sy, ">Sy(f) (dB(1/Hz))</text>"},
  };
  for (const Case& c : cases) {
    ChartOptions options;
    options.density = c.density;
    const std::string svg = render_svg_chart(files, options, true);
    EXPECT_NE(svg.find(c.title), std::string::npos) << c.title;
    EXPECT_EQ(svg.find(">L(f) (dBc/Hz)</text>"), std::string::npos) << c.title;
    // The box's figures are the integral of L, whatever is drawn.
    EXPECT_NE(svg.find("1 kHz to 1 MHz: integrated -40.00 dBc"), std::string::npos) << c.title;
  }
  // Snu from -100 dBc/Hz rises 20 dB a decade, -36.99 dBHz^2/Hz at 1 kHz
  // to 23.01 at 1 MHz: the default axis holds the data, -40 to 30.
  ChartOptions snu;
  snu.density = Density::Snu;
  const std::string svg = render_svg_chart(files, snu, true);
  EXPECT_NE(svg.find(">-40</text>"), std::string::npos);
  EXPECT_NE(svg.find(">30</text>"), std::string::npos);
  EXPECT_EQ(svg.find(">-100</text>"), std::string::npos);
}

TEST(LegendTexts, LabelsInFileOrderAndWhatTellsTwoOfOneTitleApart) {
  struct File {
    const char* path;
    const char* title;
    const char* date;
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    std::vector<std::string> labels;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"distinct titles keep title and date",
       {{"a.res", "OCXO", "1/2/1991"}, {"b.res", "VCXO", "1/2/1991"}},
       {},
       {"OCXO, 1/2/1991", "VCXO, 1/2/1991"}},
      {"a shared title gets the file name first",
       {{"x/a.res", "TEST", "3/7/1991"}, {"y/b.res", "TEST", "3/7/1991"}},
       {},
       {"a.res: TEST, 3/7/1991", "b.res: TEST, 3/7/1991"}},
      {"the same name in two folders gets the path",
       {{"x/run.res", "TEST", "3/7/1991"}, {"y/run.res", "TEST", "3/8/1991"}},
       {},
       {"x/run.res: TEST, 3/7/1991", "y/run.res: TEST, 3/8/1991"}},
      {"untitled files of one name show their paths",
       {{"x/run.csv", "", ""}, {"y/run.csv", "", ""}},
       {},
       {"x/run.csv", "y/run.csv"}},
      {"names where they differ, the path where one is shared",
       {{"sample.res", "TEST", "3/7/1991"}, {"copy/sample.res", "TEST", "3/7/1991"},
        {"other.res", "TEST", "3/7/1991"}},
       {},
       {"sample.res: TEST, 3/7/1991", "copy/sample.res: TEST, 3/7/1991",
        "other.res: TEST, 3/7/1991"}},
      {"one file twice reads the same twice",
       {{"a.res", "TEST", "3/7/1991"}, {"a.res", "TEST", "3/7/1991"}},
       {},
       {"TEST, 3/7/1991", "TEST, 3/7/1991"}},
      {"labels replace the first texts, the rest keep theirs",
       {{"a.res", "TEST", "3/7/1991"}, {"b.res", "TEST", "3/7/1991"},
        {"c.res", "TEST", "3/7/1991"}},
       {"DUT 25\xC2\xB0" "C"},
       {"DUT 25\xC2\xB0" "C", "b.res: TEST, 3/7/1991", "c.res: TEST, 3/7/1991"}},
      {"a title shared only with a labelled curve needs no name",
       {{"a.res", "TEST", "3/7/1991"}, {"b.res", "TEST", "3/7/1991"}},
       {"reference"},
       {"reference", "TEST, 3/7/1991"}},
  };
  for (const Case& c : cases) {
    std::vector<Measurement> measurements;
    for (const File& f : c.files) {
      Measurement m = make_measurement(f.title, {{1e3, -100}, {1e4, -110}});
      m.path = f.path;
      m.date_text = f.date;
      measurements.push_back(m);
    }
    EXPECT_EQ(legend_texts(measurements, c.labels), c.expected) << c.name;
  }
}

TEST(SvgChart, ALabelIsTheLegendTextEscaped) {
  ChartOptions options;
  options.labels = {"A<B & C"};
  const std::string svg = render_svg_chart(
      {make_measurement("TEST", {{1e3, -100}, {1e4, -110}})}, options, true);
  EXPECT_NE(svg.find(">A&lt;B &amp; C</text>"), std::string::npos) << svg;
}


// WCAG 2's contrast ratio of "#RRGGBB" against white: (1 + 0.05) / (L +
// 0.05), L the relative luminance of the sRGB colour.
double contrast_on_white(const std::string& colour) {
  const auto channel = [&](std::size_t at) {
    const double c = std::stoi(colour.substr(at, 2), nullptr, 16) / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const double luminance = 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
  return 1.05 / (luminance + 0.05);
}

TEST(ChartPalette, TheRatioOfWhiteItselfAndOfTheWcagExamples) {
  // WCAG's own figures: black on white 21:1, #767676 just over 4.5:1,
  // #777777 just under.
  EXPECT_NEAR(contrast_on_white("#000000"), 21.0, 1e-9);
  EXPECT_NEAR(contrast_on_white("#FFFFFF"), 1.0, 1e-9);
  EXPECT_NEAR(contrast_on_white("#767676"), 4.54, 0.01);
  EXPECT_LT(contrast_on_white("#777777"), 4.5);
}

TEST(ChartPalette, EveryColourAtLeastThreeToOneOnWhiteAndEachItsOwn) {
  std::set<std::string> colours;
  for (std::size_t i = 0; i < chart_palette_size(); ++i) {
    const std::string colour = chart_colour(i);
    ASSERT_EQ(colour.size(), 7u) << colour;
    EXPECT_GE(contrast_on_white(colour), 3.0) << colour;
    colours.insert(colour);
  }
  EXPECT_EQ(colours.size(), chart_palette_size());
  EXPECT_EQ(std::string(chart_colour(chart_palette_size())), chart_colour(0));
}

TEST(ChartPalette, SixteenCurvesDifferByTheirDashesAloneAndByColourAndDashes) {
  EXPECT_GE(chart_dash_count(), 16u);
  EXPECT_EQ(chart_dash_count() % chart_palette_size(), 0u);
  EXPECT_STREQ(chart_dash(0), "");
  std::vector<Measurement> files;
  for (int i = 0; i < 16; ++i) {
    files.push_back(make_measurement("Curve " + std::to_string(i),
                                     {{1e2, -100.0 - i}, {1e4, -120.0 - i}}));
  }
  const std::string svg = render_svg_chart(files, ChartOptions{}, true);
  // Every polyline and every swatch with its colour and pattern (none
  // written for the solid one).
  std::set<std::string> dashes;
  std::set<std::pair<std::string, std::string>> styles;
  std::size_t polylines = 0;
  for (std::size_t at = svg.find("<polyline "); at != std::string::npos;
       at = svg.find("<polyline ", at + 1), ++polylines) {
    const std::string element = svg.substr(at, svg.find('>', at) - at);
    const std::size_t stroke = element.find(" stroke=\"") + 9;
    const std::size_t dash = element.find(" stroke-dasharray=\"");
    const std::string pattern =
        dash == std::string::npos ? "" : element.substr(dash + 19, element.find('"', dash + 19) - dash - 19);
    EXPECT_EQ(pattern, chart_dash(polylines));
    dashes.insert(pattern);
    styles.insert({element.substr(stroke, 7), pattern});
  }
  EXPECT_EQ(polylines, 16u);
  EXPECT_EQ(dashes.size(), 16u);
  EXPECT_EQ(styles.size(), 16u);
  EXPECT_EQ(count_of(svg, "class=\"swatch\" stroke=\""), 16u);
  EXPECT_EQ(count_of(svg, "stroke-dasharray=\"8 4\""), 2u);  // curve and swatch
}

TEST(TextWidth, NoNarrowerThanDejaVuSansTheWidestCommonSansSerif) {
  // DejaVu Sans's advance widths in em (units of 2048): what a browser
  // without Arial draws "sans-serif" in.
  const std::pair<char, double> widths[] = {
      {'W', 2025 / 2048.0}, {'m', 1995 / 2048.0}, {'M', 1767 / 2048.0}, {'0', 1303 / 2048.0},
      {'a', 1255 / 2048.0}, {'i', 569 / 2048.0},  {' ', 651 / 2048.0},  {'%', 1946 / 2048.0},
      {'O', 1612 / 2048.0}, {'w', 1675 / 2048.0}, {'-', 739 / 2048.0},  {'.', 651 / 2048.0}};
  for (const auto& [c, em] : widths) {
    EXPECT_GE(chart::text_width(std::string(1, c), 12), 12 * em) << c;
  }
  // Beyond ASCII: an em a character, whatever its bytes.
  EXPECT_EQ(chart::text_width("\xC2\xB5\xE6\x97\xA5\xF0\x9F\x98\x80", 10), 30);
}

struct WrapCase {
  const char* name;
  std::string text;
  double width;
  std::size_t max_lines;
  std::vector<std::string> lines;
};

TEST(WrapText, BreaksAtSpacesCutsALongWordAndEndsTheLastLineInAnEllipsis) {
  // At 10 units "a" and the digits are 6.6 wide, a space 4.2, the
  // ellipsis (beyond ASCII) 10.
  const WrapCase cases[] = {
      {"fits on one line", "aaa aaa", 100, 2, {"aaa aaa"}},
      {"broken at the space", "aaa aaa", 30, 2, {"aaa", "aaa"}},
      {"the spaces at a break dropped", "aa   aa", 20, 2, {"aa", "aa"}},
      {"a word longer than a line", "aaaaaaaaa", 30, 3, {"aaaa", "aaaa", "a"}},
      {"cut in the last line", "aaa aaa aaaa", 29, 2, {"aaa", "aa\xE2\x80\xA6"}},
      {"one line cut", "0123456789", 50, 1, {"012345\xE2\x80\xA6"}},
      {"a UTF-8 character kept whole", "\xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5", 25, 1,
       {"\xC2\xB5\xE2\x80\xA6"}},
      {"empty", "", 30, 2, {}},
  };
  for (const WrapCase& c : cases) {
    const std::vector<std::string> lines = chart::wrap_text(c.text, c.width, 10, c.max_lines);
    EXPECT_EQ(lines, c.lines) << c.name;
    for (const std::string& line : lines) {
      EXPECT_LE(chart::text_width(line, 10), c.width) << c.name << ": " << line;
    }
  }
}

TEST(WrapPieces, BreaksBetweenPiecesFirst) {
  // "aaa, ccc," is 6 letters, two commas and a space: 6 * 6.6 + 2 * 3.4 + 4.2.
  EXPECT_EQ(chart::wrap_pieces({"aaa", "ccc"}, 52, 10, 2), (std::vector<std::string>{"aaa, ccc"}));
  EXPECT_EQ(chart::wrap_pieces({"aaa", "ccc", "eee"}, 52, 10, 3),
            (std::vector<std::string>{"aaa, ccc,", "eee"}));
  EXPECT_EQ(chart::wrap_pieces({"aa aa aa", "ccc"}, 32, 10, 3),
            (std::vector<std::string>{"aa aa", "aa,", "ccc"}));
}

// The legend's texts of a chart, as (x, text) of each line.
std::vector<std::pair<double, std::string>> legend_lines(const std::string& svg) {
  std::vector<std::pair<double, std::string>> lines;
  const std::size_t legend = svg.find("<g class=\"legend\">");
  for (std::size_t at = svg.find("<text ", legend); at != std::string::npos;
       at = svg.find("<text ", at + 1)) {
    const std::size_t x = svg.find("x=\"", at) + 3;
    const std::size_t start = svg.find('>', at) + 1;
    lines.push_back({std::stod(svg.substr(x)), svg.substr(start, svg.find("</text>", start) - start)});
  }
  return lines;
}

TEST(SvgChart, ALongTitleWrapsAndIsCutInsideTheLegendBox) {
  std::string words;
  for (int i = 0; i < 60; ++i) words += "WIDE WORDS ";
  const Measurement m = make_measurement(words, {{1e3, -100}, {1e6, -130}});
  ChartOptions options;
  options.labels = {words, std::string(400, 'W')};
  const std::string svg = render_svg_chart({m, m, make_measurement("Short", {{1e3, -90}, {1e6, -120}})},
                                           options, true);
  std::size_t texts = 0, cut = 0;
  for (const auto& [x, text] : legend_lines(svg)) {
    EXPECT_LE(x + chart::text_width(text, 12), PLOT_RIGHT) << text;
    ++texts;
    if (text.size() >= 3 && text.compare(text.size() - 3, 3, "\xE2\x80\xA6") == 0) ++cut;
  }
  EXPECT_EQ(cut, 2u);  // each long title in two lines, the second cut
  EXPECT_EQ(count_of(svg, "class=\"legend-text\""), 5u);
  EXPECT_GT(texts, 5u);
  // The box holds every line: its bottom below the last baseline.
  const std::vector<std::string> y = attribute_values(svg, "rect x=\"78\"", "y");
  const std::vector<std::string> height = attribute_values(svg, "rect x=\"78\"", "height");
  ASSERT_EQ(height.size(), 1u);
  const std::vector<std::string> baselines = attribute_values(svg, "text", "y");
  EXPECT_GT(std::stod(y[0]) + std::stod(height[0]), std::stod(baselines.back()) + 4);
}

}  // namespace
}  // namespace pnkit

namespace pnkit {
namespace {

// A tau beyond the supported range (its below-range change above 1 %):
// the curve goes on faint from its last supported point, the legend says
// from where and why, and a single file's span beyond is shaded.
TEST(AllanChart, TauBeyondTheSupportedRangeFaintShadedAndNamed) {
  const std::vector<Measurement> one = {make_measurement("A", {{1, -80}, {10, -100}})};
  const std::vector<std::vector<AllanPoint>> points = {
      {{1e-3, 1e-9, 0}, {1e-2, 1e-10, 0.001}, {1e-1, 3e-11, 0.02}, {1, 1e-11, INFINITY}}};
  const std::string svg = render_svg_allan_chart(one, points, false, true);
  const std::size_t faint = svg.find("<g class=\"curves-beyond\"");
  ASSERT_NE(faint, std::string::npos) << svg;
  EXPECT_NE(svg.find("stroke-opacity=\"0.35\"", faint), std::string::npos);
  // Solid up to 10 ms, faint from there (the segment to the first tau
  // beyond) on to 1 s: two points, then three.
  const auto curves = chart_test::curve_polylines(svg);
  ASSERT_EQ(curves.size(), 2u);
  EXPECT_EQ(curves[0].size(), 2u);
  EXPECT_EQ(curves[1].size(), 3u);
  EXPECT_NEAR(curves[1].front().x, curves[0].back().x, 0.01);
  EXPECT_NE(svg.find("faint from 100 ms on (shaded): beyond the supported \xCF\x84"), std::string::npos)
      << svg;
  EXPECT_NE(svg.find("the offsets below 1 Hz would change \xCF\x83y there by more than 1 %"),
            std::string::npos);
  const std::size_t shade = svg.find("<g class=\"beyond-range\">");
  ASSERT_NE(shade, std::string::npos);
  // From 100 ms (two of the three decades) to the right edge.
  EXPECT_NE(svg.find("x=\"650\"", shade), std::string::npos) << svg.substr(shade, 200);

  // Two files: each curve faint where it is beyond, no shading.
  const std::vector<Measurement> two = {one[0], make_measurement("B", {{1, -80}, {10, -100}})};
  const std::string both =
      render_svg_allan_chart(two, {points[0], {{1e-3, 2e-9, 0}, {1, 2e-11, 0}}}, false, true);
  EXPECT_EQ(both.find("beyond-range"), std::string::npos);
  EXPECT_NE(both.find("faint from 100 ms on: beyond"), std::string::npos);

  // Every tau supported: nothing faint, nothing said.
  const std::string inside = render_svg_allan_chart(one, {{{1e-3, 1e-9, 0}, {1, 1e-11, 0}}}, false, true);
  EXPECT_EQ(inside.find("curves-beyond"), std::string::npos);
  EXPECT_EQ(inside.find("faint"), std::string::npos);
}

// The cumulative jitter against the offset, log-log: 1 ps at 1 kHz down to
// 10 fs at 1 MHz spans the plot from corner to corner, the levels' decades
// labelled in seconds; without a carrier the RMS phase in radians.
TEST(CumulativeJitterChart, LogLogInSecondsElseRadians) {
  const Measurement m = make_measurement("A", {{1e3, -80}, {1e6, -120}});
  const std::vector<CumulativePoint> points = {
      {1e3, 1e-4, 1e-12}, {1e4, 3e-5, 1e-13}, {1e5, 0.0, 3e-14}, {1e6, 3e-7, 1e-14}};
  const std::string svg =
      render_svg_cumulative_jitter_chart(m, points, Band{1e3, 1e6}, SpurMode::add, true);
  const auto curves = chart_test::curve_polylines(svg);
  ASSERT_EQ(curves.size(), 1u);
  ASSERT_EQ(curves[0].size(), 4u);
  EXPECT_NEAR(curves[0].front().x, PLOT_LEFT, 0.01);
  EXPECT_NEAR(curves[0].front().y, chart_test::PLOT_TOP, 0.01);
  EXPECT_NEAR(curves[0].back().x, PLOT_RIGHT, 0.01);
  EXPECT_NEAR(curves[0].back().y, PLOT_BOTTOM, 0.01);
  for (const char* text : {">1 ps</text>", ">100 fs</text>", ">10 fs</text>", ">1k</text>", ">1M</text>",
                           ">RMS jitter from f to 1 MHz (s)</text>",
                           "band 1 kHz to 1 MHz, spurs added, carrier 100 MHz, 1.000 ps from 1 kHz"}) {
    EXPECT_NE(svg.find(text), std::string::npos) << text << "\n" << svg;
  }

  std::vector<CumulativePoint> phase_only = points;
  for (CumulativePoint& p : phase_only) p.jitter_s = std::nan("");
  const std::string phase =
      render_svg_cumulative_jitter_chart(m, phase_only, Band{1e3, 1e6}, SpurMode::omit, true);
  // The phase of 0 is left out.
  ASSERT_EQ(chart_test::curve_polylines(phase).front().size(), 3u);
  for (const char* text : {">100 urad</text>", ">1 urad</text>", ">RMS phase from f to 1 MHz (rad)</text>",
                           "spurs omitted"}) {
    EXPECT_NE(phase.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(phase.find("carrier"), std::string::npos);
}

// Log-log: sigma_y from 1e-9 at 1 ms down to 1e-11 at 1 s spans the plot
// from corner to corner, the decades of both axes drawn and labelled; each
// file in its palette colour; a deviation of zero is left out.
TEST(AllanChart, LogLogDecadesOneCurveAFileInThePalette) {
  const std::vector<Measurement> files = {make_measurement("A", {{1, -80}, {10, -100}}),
                                          make_measurement("B", {{1, -80}, {10, -100}})};
  const std::vector<std::vector<AllanPoint>> points = {
      {{1e-3, 1e-9, 0}, {1e-2, 0.0, 0}, {1, 1e-11, 0}},
      {{1e-2, 1e-10, 0}, {1e-1, 3e-11, 0.5}}};
  const std::string svg = render_svg_allan_chart(files, points, false, true);
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  const auto curves = chart_test::curve_polylines(svg);
  ASSERT_EQ(curves.size(), 2u);
  ASSERT_EQ(curves[0].size(), 2u);
  EXPECT_NEAR(curves[0].front().x, PLOT_LEFT, 0.01);
  EXPECT_NEAR(curves[0].front().y, chart_test::PLOT_TOP, 0.01);
  EXPECT_NEAR(curves[0].back().x, PLOT_RIGHT, 0.01);
  EXPECT_NEAR(curves[0].back().y, PLOT_BOTTOM, 0.01);
  const std::vector<std::string> strokes = attribute_values(svg, "polyline", "stroke");
  EXPECT_EQ(strokes, (std::vector<std::string>{chart_colour(0), chart_colour(1)}));
  for (const char* label : {">1 ms</text>", ">10 ms</text>", ">100 ms</text>", ">1 s</text>",
                            ">1e-11</text>", ">1e-10</text>", ">1e-9</text>"}) {
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  }
  EXPECT_NE(svg.find(">Allan deviation</text>"), std::string::npos);
  EXPECT_NE(svg.find(">2 taus from 1 ms to 1 s, carrier 100 MHz</text>"), std::string::npos) << svg;
  EXPECT_NE(render_svg_allan_chart(files, points, true, false).find("mod \xCF\x83y"),
            std::string::npos);
}

}  // namespace
}  // namespace pnkit

namespace pnkit {
namespace {

// The (cx, cy) of every marker of a chart.
std::vector<Point> marker_centres(const std::string& svg) {
  const std::vector<std::string> x = attribute_values(svg, "circle class=\"marker\"", "cx");
  const std::vector<std::string> y = attribute_values(svg, "circle class=\"marker\"", "cy");
  std::vector<Point> centres;
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) centres.push_back({std::stod(x[i]), std::stod(y[i])});
  return centres;
}

TEST(SvgChart, AMarkerAtEachOffsetOnEachCurveWithItsLevelAsSpotReadsIt) {
  // Straight in dB against log f: -100 at 1 kHz to -140 at 100 kHz is
  // -120 at 10 kHz and -106.02 at 2 kHz (-100 - 20 log10 2).  On 1 Hz to
  // 1 MHz and -160 to -60, a decade is 143 px and a dB 4.4 px.
  const Measurement m = make_measurement("A", {{1e3, -100}, {1e5, -140}});
  ChartOptions options = fixed_axes({1, 1e6}, {-160, -60});
  options.markers = {1e4, 2e3, 5e5};  // the last outside the curve
  const std::string svg = render_svg_chart({m}, options, true);
  const std::vector<Point> centres = marker_centres(svg);
  ASSERT_EQ(centres.size(), 2u) << svg;
  EXPECT_NEAR(centres[0].x, PLOT_LEFT + 4 * 143, 0.006);
  EXPECT_NEAR(centres[0].y, PLOT_TOP + 60 * 4.4, 0.006);
  EXPECT_NEAR(centres[1].y, PLOT_TOP + (100 + 20 * std::log10(2.0) - 60) * 4.4, 0.006);
  EXPECT_EQ(level_at(chart_test::make_measurement("A", {{1e3, -100}, {1e5, -140}}).stages[0].points, 2e3),
            -100 - 20 * std::log10(2.0));
  EXPECT_EQ(count_of(svg, ">-120.0</text>"), 1u);
  EXPECT_EQ(count_of(svg, ">-106.0</text>"), 1u);
  // The legend lists them, in the order given.
  EXPECT_NE(svg.find(">at 10 kHz: -120.0 dBc/Hz, 2 kHz: -106.0 dBc/Hz</text>"), std::string::npos);

  // In another density, the marker reads as the curve is drawn: Sphi is
  // L + 3.01 dB.
  options.density = Density::Sphi;
  options.y = {-160, -60};
  const std::string sphi = render_svg_chart({m}, options, true);
  EXPECT_EQ(count_of(sphi, ">-117.0</text>"), 1u);
  EXPECT_NE(sphi.find("at 10 kHz: -117.0 dBrad\xC2\xB2/Hz"), std::string::npos);
}

TEST(SvgChart, ASmoothedCurveIsDrawnSmoothedAndEverythingElseKeepsTheMeasuredPoints) {
  // A spike of one point on a flat floor: gone from the line drawn with a
  // median over 5 %, still in the axis, the marker and the figures.
  std::vector<CurvePoint> points;
  for (int i = 0; i <= 300; ++i) points.push_back({std::pow(10.0, 2 + i / 100.0), i == 150 ? -90.0 : -150.0});
  const Measurement m = make_measurement("Spiky", points);
  ChartOptions plain;
  plain.markers = {points[150].offset_hz};
  ChartOptions smooth = plain;
  smooth.smooth_percent = 5;
  const std::string raw = render_svg_chart({m}, plain, true);
  const std::string smoothed = render_svg_chart({m}, smooth, true);
  const auto lowest_y = [](const std::string& svg) {
    double top = 1e9;
    for (const auto& run : curve_polylines(svg)) {
      for (const Point& p : run) top = std::min(top, p.y);
    }
    return top;
  };
  // The axis -150 to -90 either way: the spike at the top, 440 px up.
  EXPECT_NEAR(lowest_y(raw), PLOT_TOP, 0.006);
  EXPECT_NEAR(lowest_y(smoothed), PLOT_BOTTOM, 0.006);
  EXPECT_EQ(marker_centres(smoothed).size(), 1u);
  EXPECT_NEAR(marker_centres(smoothed)[0].y, PLOT_TOP, 0.006);
  EXPECT_NE(smoothed.find("drawn smoothed (running median over 5 %)"), std::string::npos);
  EXPECT_EQ(raw.find("smoothed"), std::string::npos);
  // The same figures.
  const auto figures = [](const std::string& svg) {
    const std::size_t at = svg.find("100 Hz to 100 kHz: integrated");
    return svg.substr(at, svg.find("</text>", at) - at);
  };
  EXPECT_EQ(figures(raw), figures(smoothed));
}


// The narrow screen's rules name only elements the chart draws (a class
// renamed in the drawing would leave a rule that hides nothing), and size
// its texts for the width it is drawn at: 960 units at 374 px take 29
// units for 11.25 px (ceil(960 * 11.25 / 374)), 1000 with the spurs'
// scale 31; the part shown ends 41 units (ceil(1.4 * 29)) below the plot.
TEST(SvgChart, NarrowScreenRulesNameTheChartsOwnElements) {
  Measurement m = make_measurement("A", {{1e3, -100}, {1e5, -140}}, {make_spur(3e3, -80, -110, "3k")});
  ChartOptions options;
  options.show_spurs = true;
  options.markers = {1e4};
  const std::string svg = render_svg_chart({m}, options, false);
  const NarrowChartStyle spurs = narrow_chart_style(options, 374, 11.25);
  std::set<std::string> names;
  for (std::size_t at = spurs.css.find('.'); at != std::string::npos; at = spurs.css.find('.', at + 1)) {
    const std::size_t end = spurs.css.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 1);
    names.insert(spurs.css.substr(at + 1, end - at - 1));
  }
  EXPECT_EQ(names, (std::set<std::string>{"pn-chart", "y-labels", "x-labels", "spur-axis", "legend",
                                          "axis-title", "spur-label", "marker-label"}));
  for (const std::string& name : names) {
    EXPECT_NE(svg.find("class=\"" + name + "\""), std::string::npos) << name;
  }
  EXPECT_NE(spurs.css.find(".pn-chart text{font-size:31px}"), std::string::npos) << spurs.css;
  EXPECT_EQ(spurs.width, 1000);
  EXPECT_NE(svg.find("viewBox=\"0 0 1000 "), std::string::npos);
  options.show_spurs = false;
  const NarrowChartStyle plain = narrow_chart_style(options, 374, 11.25);
  EXPECT_NE(plain.css.find(".pn-chart text{font-size:29px}"), std::string::npos) << plain.css;
  EXPECT_EQ(plain.width, 960);
  EXPECT_EQ(plain.shown_height, PLOT_BOTTOM + 41);
}

}  // namespace
}  // namespace pnkit
