/*
 * Checks the drawn limits, the over-limit marks and the legend against hand-worked numbers. The
 * drawing tests append to an empty string on a frame of 1 kHz to 100 kHz by -140 to -80 dB, then
 * read coordinates back with first_points. Expected pixels come from the same frame's px and py,
 * so the tests pin offsets and levels, not the plot's size.
 */
#include "pnkit/writers/chart_limits.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pnkit {
namespace {

using chart::PlotFrame;

// -18.5 dB/decade from -100 at 1 kHz against a limit with a corner at
// 20 kHz: over by 3.93 dB there, from 8.58843 kHz to 35.6772 kHz
// (limits_test's hand-worked case).
const std::vector<CurvePoint> CURVE = {{1000, -100}, {100000, -137}};
const LimitLine CORNER_LIMIT = {"1k:-90,20k:-128,100k:-130",
                                {{1000, -90}, {20000, -128}, {100000, -130}}};

// The numbers of the first points="..." after `from` in `svg`.
std::vector<double> first_points(const std::string& svg, std::size_t from = 0) {
  std::vector<double> numbers;
  const std::size_t start = svg.find("points=\"", from);
  if (start == std::string::npos) return numbers;
  // Skips the 8 characters of points=" to reach the first number.
  const char* at = svg.c_str() + start + 8;
  while (*at != '"') {
    char* end = nullptr;
    numbers.push_back(std::strtod(at, &end));
    at = end;
    if (*at == ',' || *at == ' ') ++at;
  }
  return numbers;
}

TEST(ChartLimits, OverMarkRunsFromCrossingToCrossing) {
  const PlotFrame frame = chart::make_frame({1000, 100000}, {-140, -80});
  std::string svg;
  append_over_limit_marks(svg, {CORNER_LIMIT}, {CURVE}, frame);
  const std::vector<double> points = first_points(svg);
  // Two points, x and y each: CURVE has no point of its own between the crossings, so only the
  // interpolated ends are drawn.
  ASSERT_EQ(points.size(), 4u) << svg;
  // Coordinates are printed to two decimals, hence the tolerance.
  EXPECT_NEAR(points[0], frame.px(8588.427692), 0.01);
  // 0.93390 is log10(8.588427692), the decades above 1 kHz, which puts the crossing at about
  // -117.28 dB.
  EXPECT_NEAR(points[1], frame.py(-100 - 18.5 * 0.93390), 0.02);
  EXPECT_NEAR(points[2], frame.px(35677.214708), 0.01);
}

TEST(ChartLimits, NoMarkForACurveBelow) {
  const PlotFrame frame = chart::make_frame({1000, 100000}, {-140, -80});
  std::string svg;
  // The curve is 5 dB below this limit at 1 kHz and 7 dB below at 100 kHz.
  append_over_limit_marks(svg, {{"1k:-95,100k:-130", {{1000, -95}, {100000, -130}}}}, {CURVE},
                          frame);
  // Not even an empty group may be written.
  EXPECT_EQ(svg, "");
}

TEST(ChartLimits, LineThroughItsCornersInOneStyle) {
  const PlotFrame frame = chart::make_frame({1000, 100000}, {-140, -80});
  std::string svg;
  append_limit_lines(svg, {CORNER_LIMIT, {"10k:-120", {{10000, -120}}}}, frame);
  const std::vector<double> line = first_points(svg);
  ASSERT_EQ(line.size(), 6u) << svg;
  EXPECT_NEAR(line[2], frame.px(20000), 0.01);
  EXPECT_NEAR(line[3], frame.py(-128), 0.01);
  // A limit of one corner: a level tick across its offset.
  const std::vector<double> tick = first_points(svg, svg.find("points=\"") + 1);
  // Searching from one past the first match finds the second polyline, the tick.
  ASSERT_EQ(tick.size(), 4u) << svg;
  EXPECT_NEAR((tick[0] + tick[2]) / 2, frame.px(10000), 0.01);
  EXPECT_EQ(tick[1], tick[3]);
  // Every limit drawn the same way.
  std::size_t lines = 0;
  for (std::size_t at = svg.find(LIMIT_STROKE); at != std::string::npos;
       at = svg.find(LIMIT_STROKE, at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 2u);
}

TEST(ChartLimits, LegendNamesTheCurvesOver) {
  const std::vector<CurvePoint> below = {{1000, -120}, {100000, -150}};
  // Lies wholly above the limit's last corner at 100 kHz, so nothing is compared and "c" goes
  // unnamed.
  const std::vector<CurvePoint> elsewhere = {{1e6, -100}, {1e7, -100}};
  EXPECT_EQ(limit_legend_title(CORNER_LIMIT), "Limit 1k:-90,20k:-128,100k:-130");
  // At 20 kHz the curve is at -100 - 18.5 * 1.30103 = -124.07, against -128.
  EXPECT_EQ(limit_legend_pieces(CORNER_LIMIT, {CURVE, below, elsewhere}, {"a", "b", "c"}),
            (std::vector<std::string>{"a: over by 3.93 dB at 20 kHz"}));
  EXPECT_EQ(limit_legend_pieces(CORNER_LIMIT, {below}, {"b"}),
            (std::vector<std::string>{"no curve over it"}));
}

}  // namespace
}  // namespace pnkit
