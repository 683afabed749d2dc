/*
 * Measures how far a noise curve, or a list of spurs, stays below a limit. check_limit validates
 * both inputs, finds the offsets they share, takes the margin at each point or corner there, and
 * derives from that ordered list the worst margin, the verdict and the failing ranges.
 * check_spur_limit does the simpler comparison against one level. Both keep their state in the
 * result they fill.
 */
#include "pnkit/analysis/limits.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pnkit/writers/figure_format.h"

namespace pnkit {
namespace {

bool positive_finite(double x) { return std::isfinite(x) && x > 0; }

// The level of `points` on each side of `offset_hz` (inside their range):
// at an offset that points share, the first's and the last's; elsewhere
// both the interpolated level.
void levels_on_each_side(const std::vector<CurvePoint>& points, double offset_hz, double& left,
                         double& right) {
  const auto by_offset = [](const CurvePoint& p, double x) { return p.offset_hz < x; };
  // The binary search relies on ascending offsets. With points at 1 kHz of -100 and then -130, it
  // finds the first, and the walk below reaches the last, giving left -100 and right -130.
  const auto first = std::lower_bound(points.begin(), points.end(), offset_hz, by_offset);
  if (first != points.end() && first->offset_hz == offset_hz) {
    auto last = first;
    while (last + 1 != points.end() && (last + 1)->offset_hz == offset_hz) ++last;
    left = first->level_dbc_hz;
    right = last->level_dbc_hz;
    return;
  }
  left = right = level_at(points, offset_hz);
}

// Where the margin, straight against log f from (a) to (b), reaches
// `required`: a's margin on one side of it and b's on the other.
double crossing(const LimitMargin& a, const LimitMargin& b, double required) {
  // Two margins at one offset are a step, so the crossing is that offset itself; equal margins
  // would make the divisor below zero.
  if (a.offset_hz == b.offset_hz || a.margin_db == b.margin_db) return a.offset_hz;
  // With margins +10 at 1 kHz and -5 at 3 kHz and 0 required, t is 10/15, and the crossing is 1000
  // * 3^(2/3), about 2080 Hz.
  const double t = (a.margin_db - required) / (a.margin_db - b.margin_db);
  const double log_a = std::log(a.offset_hz);
  const double crossed = std::exp(log_a + t * (std::log(b.offset_hz) - log_a));
  // Rounding may carry it a little past either end.
  return std::min(std::max(crossed, a.offset_hz), b.offset_hz);
}

}  // namespace

std::string limit_problem(const std::vector<CurvePoint>& corners) {
  if (corners.empty()) return "the limit has no corner";
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const CurvePoint& c = corners[i];
    if (!positive_finite(c.offset_hz)) {
      return "the limit's offset " + format_g(c.offset_hz) +
             " is not a frequency above 0 Hz";
    }
    if (!std::isfinite(c.level_dbc_hz)) {
      return "the limit's level at " + format_hz(c.offset_hz) + " is not finite";
    }
    // Strict, so a limit cannot hold a step, whereas check_limit accepts repeated offsets in the
    // curve.
    if (i > 0 && !(c.offset_hz > corners[i - 1].offset_hz)) {
      return "the limit's offsets do not ascend: " + format_hz(c.offset_hz) + " follows " +
             format_hz(corners[i - 1].offset_hz);
    }
  }
  return std::string();
}

bool check_limit(const std::vector<CurvePoint>& curve, const std::vector<CurvePoint>& corners,
                 double required_margin_db, LimitCheck& result, std::string& error) {
  result = LimitCheck{};
  error = limit_problem(corners);
  if (!error.empty()) return false;
  if (curve.empty()) {
    error = "no measured point";
    return false;
  }
  for (std::size_t i = 0; i < curve.size(); ++i) {
    const CurvePoint& p = curve[i];
    if (!positive_finite(p.offset_hz) || (i > 0 && p.offset_hz < curve[i - 1].offset_hz)) {
      error = "the curve's offsets are not positive, finite and ascending";
      return false;
    }
    if (!std::isfinite(p.level_dbc_hz)) {
      error = "the level at " + format_hz(p.offset_hz) + " is not finite";
      return false;
    }
  }

  const double lo = std::max(curve.front().offset_hz, corners.front().offset_hz);
  const double hi = std::min(curve.back().offset_hz, corners.back().offset_hz);
  // Sharing nothing is a success with `compared` and `pass` still false; lo == hi goes on, as a
  // limit of one corner needs.
  if (!(lo <= hi)) return true;
  result.compared = true;
  result.range = Band{lo, hi};

  // Every offset where either has a point, inside the range both cover.
  std::vector<double> offsets;
  for (const CurvePoint& p : curve) {
    if (p.offset_hz >= lo && p.offset_hz <= hi) offsets.push_back(p.offset_hz);
  }
  for (const CurvePoint& c : corners) {
    if (c.offset_hz >= lo && c.offset_hz <= hi) offsets.push_back(c.offset_hz);
  }
  std::sort(offsets.begin(), offsets.end());
  // One visit per offset is enough, since levels_on_each_side already covers both sides of a step;
  // a second would duplicate its margins.
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());

  for (const double f : offsets) {
    double curve_left = 0, curve_right = 0, limit_left = 0, limit_right = 0;
    levels_on_each_side(curve, f, curve_left, curve_right);
    levels_on_each_side(corners, f, limit_left, limit_right);
    const double left = limit_left - curve_left;
    const double right = limit_right - curve_right;
    // Left goes before right so that the scan for failing ranges meets a step in the order the
    // curve runs.
    result.margins.push_back({f, left});
    if (right != left) result.margins.push_back({f, right});
  }

  result.worst_margin_db = std::numeric_limits<double>::infinity();
  for (const LimitMargin& m : result.margins) {
    // Strict, so among equal margins the lowest offset is kept.
    if (m.margin_db < result.worst_margin_db) {
      result.worst_margin_db = m.margin_db;
      result.worst_offset_hz = m.offset_hz;
    }
  }
  result.pass = result.worst_margin_db >= required_margin_db;

  // The failing ranges, from crossing to crossing of the required margin.
  const std::vector<LimitMargin>& m = result.margins;
  bool open = false;
  double start = 0;
  for (std::size_t k = 0; k < m.size(); ++k) {
    const bool below = m[k].margin_db < required_margin_db;
    if (below && !open) {
      // A range already failing at the first margin starts there, as no earlier margin exists to
      // cross from.
      start = k == 0 ? m[k].offset_hz : crossing(m[k - 1], m[k], required_margin_db);
      open = true;
    } else if (!below && open) {
      // Margins +5 at 100 Hz, -5 at 1 kHz and 0 at 10 kHz, with 0 required, fail from about 316 Hz
      // to 10 kHz.
      result.failing.push_back({start, crossing(m[k - 1], m[k], required_margin_db)});
      open = false;
    }
  }
  // Still failing at the last margin: the range is closed at the end of the shared offsets.
  if (open) result.failing.push_back({start, m.back().offset_hz});
  return true;
}

SpurLimitCheck check_spur_limit(const std::vector<SpurRecord>& spurs, double limit_dbc) {
  SpurLimitCheck result;
  result.worst_margin_db = std::numeric_limits<double>::infinity();
  // One past the last index marks that no spur has set the worst margin.
  result.worst_index = spurs.size();
  for (std::size_t i = 0; i < spurs.size(); ++i) {
    if (std::isnan(spurs[i].dbc)) continue;
    const double margin = limit_dbc - spurs[i].dbc;
    if (margin < result.worst_margin_db) {
      result.worst_margin_db = margin;
      result.worst_index = i;
    }
    // A spur exactly at the limit has margin 0 and passes. Against -80, levels of -70 and -75 give
    // -10 and -5, and both are listed.
    if (margin < 0) result.over.push_back(i);
  }
  result.pass = result.over.empty();
  return result;
}

}  // namespace pnkit
