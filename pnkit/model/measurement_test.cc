/*
 * Checks how the stages of a measurement are joined into one ascending curve, and how a point is
 * traced back to a line of a text file or to a stage and place. The join tests build a Measurement
 * from plain offset and level pairs, run join_stages or joined_curve over it and compare what
 * comes back. The place and line tests fill line_runs, by hand or through note_point_line, and
 * read it back through point_place, point_line and point_lines. Points compare by value here, so
 * the expected curves hold no NaN.
 */
#include "pnkit/model/measurement.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace pnkit {
namespace {

using Points = std::vector<std::pair<double, double>>;

// The stages stand in file order, which decides between stages that start at the same offset; the
// label goes into the failure message.
struct JoinCase {
  const char* what;
  std::vector<Points> stages;
  Points curve;
};

// The level of each point tells which stage it came from: -1xx for stage
// 1, -2xx for stage 2 and so on.
TEST(JoinStages, Rule) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In the overlapping case stage 1 reaches 4, so the points at 3 and 3.5 of stage 2 are dropped,
  // the level at 3 stays -103, and only the point at 5 is added. In the unsorted case the stages
  // are taken from the lowest start up, and the last one loses its point at 10 to the stage that
  // ends there.
  const JoinCase cases[] = {
      {"no stage", {}, {}},
      {"one empty stage", {{}}, {}},
      {"one stage", {{{1, -101}, {2, -102}}}, {{1, -101}, {2, -102}}},
      {"overlapping: the lower stage keeps the overlap",
       {{{1, -101}, {2, -102}, {3, -103}, {4, -104}}, {{3, -203}, {3.5, -235}, {5, -205}}},
       {{1, -101}, {2, -102}, {3, -103}, {4, -104}, {5, -205}}},
      {"touching: the shared offset once, from the lower stage",
       {{{1, -101}, {2, -102}}, {{2, -202}, {3, -203}}},
       {{1, -101}, {2, -102}, {3, -203}}},
      {"a stage inside another is left out",
       {{{1, -101}, {10, -110}}, {{2, -202}, {5, -205}}},
       {{1, -101}, {10, -110}}},
      {"a stage inside another, given first",
       {{{2, -202}, {5, -205}}, {{1, -101}, {10, -110}}},
       {{1, -101}, {10, -110}}},
      {"unsorted stages",
       {{{100, -1100}, {200, -1200}}, {{1, -201}, {10, -210}}, {{10, -310}, {50, -350}}},
       {{1, -201}, {10, -210}, {50, -350}, {100, -1100}, {200, -1200}}},
      {"gap between stages",
       {{{1, -101}, {2, -102}}, {{5, -205}, {6, -206}}},
       {{1, -101}, {2, -102}, {5, -205}, {6, -206}}},
      {"a descending stage is taken ascending",
       {{{30, -130}, {20, -120}, {10, -110}}},
       {{10, -110}, {20, -120}, {30, -130}}},
      {"equal offsets inside a stage: the first",
       {{{1, -101}, {2, -102}, {2, -199}, {3, -103}}},
       {{1, -101}, {2, -102}, {3, -103}}},
      {"stages starting at the same offset: file order",
       {{{1, -101}, {2, -102}}, {{1, -201}, {3, -203}}},
       {{1, -101}, {2, -102}, {3, -203}}},
      {"offsets without a place on the axis, NaN levels",
       {{{0, -100}, {-1, -100}, {inf, -100}, {nan, -100}, {1, nan}, {2, -102}, {3, -inf}}},
       {{2, -102}, {3, -inf}}},
      {"a stage starts at its lowest usable offset",
       {{{0, -100}, {5, -105}, {6, -106}}, {{4, -204}, {5.5, -255}}},
       {{4, -204}, {5.5, -255}, {6, -106}}},
      {"stages of unusable points only", {{{0, -100}}, {{-5, -200}}}, {}},
  };
  for (const JoinCase& c : cases) {
    Measurement m;
    for (const Points& points : c.stages) {
      NoiseStage stage;
      for (const auto& p : points) stage.points.push_back(CurvePoint{p.first, p.second});
      m.stages.push_back(stage);
    }
    Points got;
    for (const CurvePoint& p : join_stages(m)) got.emplace_back(p.offset_hz, p.level_dbc_hz);
    EXPECT_EQ(got, c.curve) << c.what;
    // The same curve must come out of joined_curve. Its result may refer to this vector or to a
    // stage of m, so both have to outlive the loop over it.
    std::vector<CurvePoint> storage;
    Points viewed;
    for (const CurvePoint& p : joined_curve(m, storage)) viewed.emplace_back(p.offset_hz, p.level_dbc_hz);
    EXPECT_EQ(viewed, c.curve) << c.what << ", joined_curve";
  }
}

// joined_curve hands out the stage itself only where it is the curve.
TEST(JoinedCurve, TheStageItselfOnlyWhereItIsTheCurve) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<Points> stages;
    bool as_it_is;
  };
  // The true cases are those where the one stage with points is already ascending, free of repeats
  // and wholly usable. A single NaN level at the end is enough to need a copy, because the curve
  // is then one point shorter than the stage.
  const Case cases[] = {
      {"one ascending stage", {{{1, -1}, {2, -2}, {3, -3}}}, true},
      {"beside empty stages", {{}, {{1, -1}, {2, -2}}, {}}, true},
      {"one point", {{{1, -1}}}, true},
      {"two stages", {{{1, -1}}, {{2, -2}}}, false},
      {"a repeated offset", {{{1, -1}, {1, -2}}}, false},
      {"descending", {{{2, -1}, {1, -2}}}, false},
      {"an unusable first point", {{{0, -1}, {1, -2}}}, false},
      {"a NaN level", {{{1, -1}, {2, nan}}}, false},
  };
  for (const Case& c : cases) {
    Measurement m;
    for (const Points& points : c.stages) {
      NoiseStage stage;
      for (const auto& p : points) stage.points.push_back(CurvePoint{p.first, p.second});
      m.stages.push_back(stage);
    }
    std::vector<CurvePoint> storage;
    const std::vector<CurvePoint>& curve = joined_curve(m, storage);
    // Only the address tells the two outcomes apart: a reference to anything but storage means
    // that no points were copied.
    EXPECT_EQ(&curve != &storage, c.as_it_is) << c.what;
  }
}

// A point is named by its line in a text file, by its stage and place in
// a result file (whose stages carry no lines).
TEST(PointPlace, LineOrStageAndPoint) {
  Measurement text;
  text.path = "run.nrv";
  text.stages = {NoiseStage{{{10, -100}, {20, -110}}, {{0, 21}, {1, 23}}},
                 NoiseStage{{{30, -120}, {40, -std::numeric_limits<double>::infinity()}}, {{0, 26}}}};
  EXPECT_EQ(point_place(text, {20, -110}), "line 23");
  EXPECT_EQ(point_place(text, {40, -std::numeric_limits<double>::infinity()}), "line 27");
  // No point has this level at 20, so the lookup by offset and level finds nothing and the general
  // wording comes back.
  EXPECT_EQ(point_place(text, {20, -111}), "the curve");

  Measurement result = text;
  result.path = "run.res";
  // Without runs the same point can only be named by position, and both numbers count from 1.
  for (NoiseStage& stage : result.stages) stage.line_runs.clear();
  EXPECT_EQ(point_place(result, {40, -std::numeric_limits<double>::infinity()}),
            "stage 2, point 2");
}

// The lines of a stage's points, noted one by one, are kept by runs of
// consecutive lines and given back as they were noted.
TEST(PointLine, NotedLinesKeptByRuns) {
  struct Case {
    const char* what;
    std::vector<long> lines;
    std::size_t runs;
  };
  // A new run starts where a line is not the one before plus 1: 3, 4, 9, 10, 11 gives a run from 3
  // and a run from 9.
  const Case cases[] = {
      {"consecutive lines", {3, 4, 5, 6}, 1},
      {"one point", {7}, 1},
      {"a gap", {3, 4, 9, 10, 11}, 2},
      {"every line a run", {2, 4, 6}, 3},
      {"a line after a run ends", {10, 11, 13}, 2},
  };
  for (const Case& c : cases) {
    NoiseStage stage;
    for (const long line : c.lines) {
      stage.points.push_back(CurvePoint{1, -1});
      // The line is noted after the push, with the index of the point just added. The point's own
      // values play no part in this test.
      note_point_line(stage, stage.points.size() - 1, line);
    }
    EXPECT_EQ(point_lines(stage), c.lines) << c.what;
    EXPECT_EQ(stage.line_runs.size(), c.runs) << c.what;
    for (std::size_t j = 0; j < c.lines.size(); ++j)
      EXPECT_EQ(point_line(stage, j), c.lines[j]) << c.what << ", point " << j;
  }
  const NoiseStage none{{{1, -1}, {2, -2}}};
  EXPECT_EQ(point_line(none, 1), 0);
  EXPECT_TRUE(point_lines(none).empty());
}

}  // namespace
}  // namespace pnkit
