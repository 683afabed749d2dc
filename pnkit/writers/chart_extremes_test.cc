// The chart over the whole range of doubles: offsets and levels at the
// edges of what a double holds, in the data, in a file's scale settings or
// as given axes.  Every chart is a few tens of KB, every coordinate a finite
// number inside the drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "pnkit/writers/chart_test_support.h"
#include "pnkit/writers/html_report.h"
#include "pnkit/writers/svg_chart.h"

namespace pnkit {
namespace {

using chart_test::attribute_values;
using chart_test::curve_polylines;
using chart_test::make_measurement;
using chart_test::make_spur;

constexpr double DOUBLE_MAX = std::numeric_limits<double>::max();
constexpr double SUBNORMAL_MIN = std::numeric_limits<double>::denorm_min();

// Every number of every coordinate attribute and point list, read back:
// finite and within the drawing (with a margin for the axis labels).
void expect_drawable(const std::string& svg, const std::string& name) {
  EXPECT_EQ(svg.find("nan"), std::string::npos) << name;
  EXPECT_EQ(svg.find("inf"), std::string::npos) << name;
  EXPECT_LT(svg.size(), 200u * 1024) << name;
  for (const char* tag : {"line", "text", "rect"}) {
    for (const char* attribute : {"x", "y", "x1", "y1", "x2", "y2"}) {
      for (const std::string& value : attribute_values(svg, tag, attribute)) {
        const double v = std::strtod(value.c_str(), nullptr);
        EXPECT_TRUE(v >= -100 && v <= 2000) << name << ": " << tag << " " << attribute << "=" << value;
      }
    }
  }
  for (const auto& curve : curve_polylines(svg)) {
    for (const chart_test::Point& p : curve) {
      EXPECT_TRUE(p.x >= chart_test::PLOT_LEFT && p.x <= chart_test::PLOT_RIGHT) << name << ": " << p.x;
      EXPECT_TRUE(p.y >= chart_test::PLOT_TOP && p.y <= chart_test::PLOT_BOTTOM) << name << ": " << p.y;
    }
  }
}

struct ExtremeCase {
  const char* name;
  std::vector<CurvePoint> points;
  double min_scale, max_scale;  // "L(f) Min Scale" and "L(f) Max Scale"; NaN: none
  std::size_t curves;           // polylines drawn
};

TEST(ChartExtremes, DataAtTheEdgesOfTheDoublesGiveABoundedFiniteChart) {
  const double none = std::nan("");
  const ExtremeCase cases[] = {
      {"offsets below 1e-307", {{1e-310, -100}, {1e-309, -110}, {1e-308, -120}}, none, none, 1},
      {"offsets down to the smallest subnormal", {{SUBNORMAL_MIN, -100}, {1e-300, -120}}, none, none, 1},
      {"offsets up to the largest double", {{10, -100}, {1e300, -120}, {DOUBLE_MAX, -130}}, none, none, 1},
      {"levels of -1e307 and 1e307", {{10, -1e307}, {100, 1e307}}, none, none, 1},
      {"levels of -1e306 and -1e305", {{10, -1e306}, {100, -1e305}}, none, none, 1},
      {"levels at both ends of the doubles", {{10, -DOUBLE_MAX}, {100, DOUBLE_MAX}}, none, none, 1},
      {"a level scale up to 1e308", {{10, -100}, {100, -120}}, -200, 1e308, 1},
      {"a level scale from the lowest double", {{10, -100}, {100, -120}}, -DOUBLE_MAX, 0, 1},
      {"a point far above a level scale: the axis holds it", {{10, -100}, {100, 1e300}, {1000, -120}}, -200, 0, 1},
  };
  for (const ExtremeCase& c : cases) {
    Measurement m = make_measurement("A", c.points);
    m.min_scale_dbc_hz = c.min_scale;
    m.max_scale_dbc_hz = c.max_scale;
    const std::string svg = render_svg_chart({m}, ChartOptions{}, true);
    expect_drawable(svg, c.name);
    EXPECT_EQ(curve_polylines(svg).size(), c.curves) << c.name;
    ReportOptions report;
    EXPECT_LT(render_html_report({m}, report).size(), 400u * 1024) << c.name;
  }
}

TEST(ChartExtremes, SpursAtTheEdgesOfTheDoublesAreCutAtTheBorder) {
  Measurement m = make_measurement("A", {{10, -100}, {1e6, -150}},
                                   {make_spur(DOUBLE_MAX, -60, -150, "far"),
                                    make_spur(SUBNORMAL_MIN, -60, -150, "near"),
                                    make_spur(1e3, DOUBLE_MAX, -DOUBLE_MAX, "tall")});
  ChartOptions options;
  options.show_spurs = true;
  expect_drawable(render_svg_chart({m}, options, true), "spurs");
}

// Ranges given as axes that a chart cannot draw (a level span beyond the
// doubles, an offset span that rounds to nothing) are refused by the
// command line; given here anyway, the chart takes the data's own axes.
TEST(ChartExtremes, AxesThatCannotBeDrawnAreNamedAndNotUsed) {
  struct Case {
    const char* name;
    AxisRange x, y;
    bool x_drawable, y_drawable;
  };
  const Case cases[] = {
      {"usual", {1, 1e7}, {-180, -40}, true, true},
      {"the widest offsets", {SUBNORMAL_MIN, DOUBLE_MAX}, {-DOUBLE_MAX / 2, DOUBLE_MAX / 2}, true, true},
      {"levels from -1e308 to 1e308", {1, 1e7}, {-1e308, 1e308}, true, false},
      {"a level span of one subnormal", {1, 1e7}, {0, SUBNORMAL_MIN}, true, false},
      {"offsets one double apart", {1e300, std::nextafter(1e300, HUGE_VAL)}, {-180, -40}, false, true},
  };
  const Measurement m = make_measurement("A", {{10, -100}, {1e6, -150}});
  for (const Case& c : cases) {
    EXPECT_EQ(offset_range_problem(c.x).empty(), c.x_drawable) << c.name;
    EXPECT_EQ(level_range_problem(c.y).empty(), c.y_drawable) << c.name;
    ChartOptions options;
    options.x_given = options.y_given = true;
    options.x = c.x;
    options.y = c.y;
    AxisRange x{0, 0}, y{0, 0};
    chart_axes({m}, options, x, y);
    EXPECT_EQ(x.lo, c.x_drawable ? c.x.lo : 10) << c.name;
    EXPECT_EQ(y.hi, c.y_drawable ? c.y.hi : -100) << c.name;
    expect_drawable(render_svg_chart({m}, options, true), c.name);
  }
}

TEST(ChartExtremes, TickCountsStayBoundedOverTheWholeRange) {
  for (const AxisRange range : {AxisRange{-DOUBLE_MAX / 2, DOUBLE_MAX / 2}, AxisRange{-1e306, -1e305},
                                AxisRange{1e300, 1e300 + 1e285}, AxisRange{0, 1e-300}}) {
    const std::vector<AxisTick> ticks = level_ticks(range);
    EXPECT_LE(ticks.size(), 25u) << range.lo << ":" << range.hi;
    for (const AxisTick& tick : ticks) {
      EXPECT_TRUE(std::isfinite(tick.value));
      EXPECT_LE(tick.label.size(), 12u) << tick.label;
    }
  }
  const std::vector<AxisTick> offsets = offset_ticks({SUBNORMAL_MIN, DOUBLE_MAX});
  EXPECT_LE(offsets.size(), 640u);
  for (const AxisTick& tick : offsets) EXPECT_TRUE(tick.value > 0 && std::isfinite(tick.value));
}

}  // namespace
}  // namespace pnkit
