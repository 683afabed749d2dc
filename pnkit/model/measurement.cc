/*
 * Finds where points lie in their file and joins the stages into one strictly ascending curve.
 * Line numbers are held as runs, which note_point_line extends or adds to and point_line searches;
 * the search needs points noted in ascending order. joined_curve hands out a stage's own points
 * where they already form the curve and otherwise has join_stages filter, sort and merge them. The
 * curve holds exact copies of stage points, so point_place can find one again by comparing values.
 */
#include "pnkit/model/measurement.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

namespace pnkit {

const char* input_kind_name(InputKind kind) {
  switch (kind) {
    case InputKind::result_file: return "result file";
    case InputKind::phase_noise_file: return "phase-noise file";
    case InputKind::csv_table: return "CSV table";
  }
  return "file";
}

std::string display_title(const Measurement& measurement) {
  if (!measurement.title.empty()) return measurement.title;
  const std::string& path = measurement.path;
  // Either separator counts, whatever the platform: "runs\a/b.csv" gives "b.csv".
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void note_point_line(NoiseStage& stage, std::size_t point, long line) {
  std::vector<LineRun>& runs = stage.line_runs;
  if (!runs.empty() &&
      runs.back().first_line + static_cast<long>(point - runs.back().first_point) == line)
    return;
  runs.push_back(LineRun{point, line});
}

long point_line(const NoiseStage& stage, std::size_t point) {
  const std::vector<LineRun>& runs = stage.line_runs;
  // The last run that begins at the point or before it.
  const auto after = std::upper_bound(
      runs.begin(), runs.end(), point,
      [](std::size_t p, const LineRun& run) { return p < run.first_point; });
  if (after == runs.begin()) return 0;
  const LineRun& run = after[-1];
  return run.first_line + static_cast<long>(point - run.first_point);
}

std::vector<long> point_lines(const NoiseStage& stage) {
  std::vector<long> lines;
  if (stage.line_runs.empty()) return lines;
  lines.reserve(stage.points.size());
  for (std::size_t j = 0; j < stage.points.size(); ++j) lines.push_back(point_line(stage, j));
  return lines;
}

namespace {

// A point with a place on the logarithmic axis.
bool usable(const CurvePoint& point) {
  // A NaN offset already fails the first comparison. An infinite level passes.
  return point.offset_hz > 0 && std::isfinite(point.offset_hz) && !std::isnan(point.level_dbc_hz);
}

}  // namespace

std::vector<CurvePoint> join_stages(const Measurement& measurement) {
  // The usable points of each stage, ascending in offset (equal offsets in
  // file order): the stage's own points where they are so already (as a
  // measurement's stages are), else a sorted copy of them.
  struct UsableStage {
    // Both point either into the measurement or into `sorted` below.
    const CurvePoint* begin;
    const CurvePoint* end;
    std::vector<CurvePoint> sorted;
  };
  std::vector<UsableStage> stages;
  stages.reserve(measurement.stages.size());
  std::size_t total = 0;
  for (std::size_t i = 0; i < measurement.stages.size(); ++i) {
    const std::vector<CurvePoint>& points = measurement.stages[i].points;
    bool as_it_is = true;
    for (std::size_t j = 0; as_it_is && j < points.size(); ++j) {
      // Equal offsets pass here; the merge at the end drops the repeats.
      as_it_is = usable(points[j]) && (j == 0 || !(points[j].offset_hz < points[j - 1].offset_hz));
    }
    UsableStage stage{points.data(), points.data() + points.size(), {}};
    if (!as_it_is) {
      std::vector<CurvePoint>& copy = stage.sorted;
      copy.reserve(points.size());
      bool ascending = true;
      for (const CurvePoint& point : points) {
        if (!usable(point)) continue;
        if (!copy.empty() && point.offset_hz < copy.back().offset_hz) ascending = false;
        copy.push_back(point);
      }
      // Leaving out unusable points may have been all that was needed. The sort is stable because
      // the merge keeps the first of equal offsets, which must be the first in the file.
      if (!ascending)
        std::stable_sort(copy.begin(), copy.end(), [](const CurvePoint& a, const CurvePoint& b) {
          return a.offset_hz < b.offset_hz;
        });
      stage.begin = copy.data();
      stage.end = copy.data() + copy.size();
    }
    // The sort by lowest offset reads the first point of each stage, so a stage without one must
    // not get there.
    if (stage.begin == stage.end) continue;
    total += static_cast<std::size_t>(stage.end - stage.begin);
    // Moving a vector hands over its buffer, so `begin` and `end` stay valid here and through the
    // sort; a copy would leave them on the old buffer.
    stages.push_back(std::move(stage));
  }

  // Stages in order of their lowest offset; at the same offset, in file
  // order.
  std::stable_sort(stages.begin(), stages.end(), [](const UsableStage& a, const UsableStage& b) {
    return a.begin->offset_hz < b.begin->offset_hz;
  });

  // A stage from 1 to 100 Hz followed by one from 50 to 1000 Hz gives the first whole, then the
  // second's points above 100 Hz. `total` is thus an upper bound.
  std::vector<CurvePoint> curve;
  curve.reserve(total);
  for (const UsableStage& stage : stages)
    for (const CurvePoint* point = stage.begin; point != stage.end; ++point)
      if (curve.empty() || point->offset_hz > curve.back().offset_hz) curve.push_back(*point);
  return curve;
}

// The result refers into the measurement or into `storage`, so both must outlive its use.
const std::vector<CurvePoint>& joined_curve(const Measurement& measurement,
                                            std::vector<CurvePoint>& storage) {
  const std::vector<CurvePoint>* only = nullptr;
  for (const NoiseStage& stage : measurement.stages) {
    if (stage.points.empty()) continue;
    if (only != nullptr) {
      only = nullptr;
      break;
    }
    only = &stage.points;
  }
  if (only != nullptr) {
    const std::vector<CurvePoint>& points = *only;
    bool as_it_is = usable(points.front());
    for (std::size_t i = 1; as_it_is && i < points.size(); ++i) {
      // Stricter than the check in join_stages: no merge follows here to drop a repeated offset.
      as_it_is = usable(points[i]) && points[i].offset_hz > points[i - 1].offset_hz;
    }
    if (as_it_is) return points;
  }
  storage = join_stages(measurement);
  return storage;
}

std::string point_place(const Measurement& measurement, const CurvePoint& point) {
  // NaN counts as equal to NaN, so that a point left out of the curve can be found too.
  const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  for (std::size_t i = 0; i < measurement.stages.size(); ++i) {
    const NoiseStage& stage = measurement.stages[i];
    for (std::size_t j = 0; j < stage.points.size(); ++j) {
      const CurvePoint& p = stage.points[j];
      if (!same(p.offset_hz, point.offset_hz) || !same(p.level_dbc_hz, point.level_dbc_hz))
        continue;
      if (!stage.line_runs.empty()) return "line " + std::to_string(point_line(stage, j));
      return "stage " + std::to_string(i + 1) + ", point " + std::to_string(j + 1);
    }
  }
  return "the curve";
}

}  // namespace pnkit
