#include "pnkit/analysis/trace_math.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "pnkit/analysis/analysis.h"

namespace pnkit {

namespace {

// ln(10) / 10: a level difference in dB as a natural logarithm of the power
// ratio, and its inverse.
constexpr double LN10_OVER_10 = 0.23025850929940456840;
constexpr double TEN_OVER_LN10 = 4.3429448190325182765;
constexpr double LN2 = 0.69314718055994530942;

bool positive_finite(double value) { return std::isfinite(value) && value > 0.0; }

// 10^((level - top)/10) for level <= top: a power relative to the largest.
double relative_power(double level, double top) {
  return std::exp((level - top) * LN10_OVER_10);
}

// A relative power (above zero) back as a level; the top itself, its sign
// too (-0 + 0 would be +0), when the power is the top's.
double level_of(double top, double relative) {
  const double ln = std::log(relative);
  return ln == 0.0 ? top : top + TEN_OVER_LN10 * ln;
}

// ln(1 - e^-a) for a > 0, accurate on both sides: expm1 where e^-a is close
// to 1, log1p where it is small.
double log1m_exp(double a) {
  return a <= LN2 ? std::log(-std::expm1(-a)) : std::log1p(-std::exp(-a));
}

// Counts the grid point at offset x as left out, in the run of the points
// before it when they were left out too.
void note_left_out(double x, GridOutcome& outcome, bool& in_run) {
  ++outcome.left_out;
  if (in_run) {
    OffsetRange& run = outcome.left_out_ranges.back();
    run.hi_hz = x;
    ++run.points;
  } else {
    outcome.left_out_ranges.push_back({x, x, 1});
    in_run = true;
  }
}

// Applies `combine` (the levels of every operand at one point: the level of
// the result, or NaN for none) at every point of the grid.
template <typename Combine>
CurveResult combine_on_grid(const CommonGrid& grid, Combine combine) {
  CurveResult result;
  result.outcome.grid = grid.summary;
  result.curve.reserve(grid.offsets.size());
  std::vector<double> levels(grid.levels.size());
  bool in_run = false;
  for (std::size_t i = 0; i < grid.offsets.size(); ++i) {
    for (std::size_t k = 0; k < levels.size(); ++k) levels[k] = grid.levels[k][i];
    const double level = combine(levels);
    if (std::isfinite(level)) {
      result.curve.push_back({grid.offsets[i], level});
      in_run = false;
    } else {
      note_left_out(grid.offsets[i], result.outcome, in_run);
    }
  }
  return result;
}

// Measured less reference at one point; NaN where the measurement is less
// than the margin above the reference, or not above it.
double subtract_levels(double measured, double reference, double min_margin_db) {
  const double d = measured - reference;
  if (!(d >= min_margin_db) || !(d > 0.0)) return std::nan("");
  return measured + TEN_OVER_LN10 * log1m_exp(d * LN10_OVER_10);
}

// (plus_a + plus_b - minus) / 2 in power, as a level; NaN when it is not
// above zero.
double corner_level(double plus_a, double plus_b, double minus) {
  const double top = std::max(std::max(plus_a, plus_b), minus);
  const double power = (relative_power(plus_a, top) + relative_power(plus_b, top) -
                        relative_power(minus, top)) / 2.0;
  if (!(power > 0.0)) return std::nan("");
  return level_of(top, power);
}

}  // namespace

// ---------------------------------------------------------------------------

Measurement shift_levels(const Measurement& measurement, double db) {
  Measurement shifted = measurement;
  // x + (-0.0) is x for every x, the sign of a zero level too.
  if (db == 0.0) db = -0.0;
  for (NoiseStage& stage : shifted.stages) {
    for (CurvePoint& point : stage.points) point.level_dbc_hz += db;
  }
  for (SpurRecord& spur : shifted.spurs) {
    spur.dbc += db;
    spur.lower_noise_dbc_hz += db;
    spur.upper_noise_dbc_hz += db;
  }
  shifted.min_scale_dbc_hz += db;
  shifted.max_scale_dbc_hz += db;
  return shifted;
}

double carrier_scale_db(double from_hz, double to_hz) {
  if (!positive_finite(from_hz) || !positive_finite(to_hz)) return std::nan("");
  if (from_hz == to_hz) return 0.0;
  return 20.0 * std::log10(to_hz / from_hz);
}

bool scale_to_carrier(const Measurement& measurement, double from_hz, double to_hz,
                      Measurement& scaled) {
  const double db = carrier_scale_db(from_hz, to_hz);
  if (std::isnan(db)) return false;
  scaled = shift_levels(measurement, db);
  scaled.carrier_hz = to_hz;
  return true;
}

bool carriers_differ(const Measurement& a, const Measurement& b) {
  return std::isfinite(a.carrier_hz) && std::isfinite(b.carrier_hz) &&
         a.carrier_hz != b.carrier_hz;
}

// ---------------------------------------------------------------------------

namespace {

// Where the operands meet: the summary of the grid (its not_finite count
// still zero) and the first operand's points within [lo, hi], empty when
// they do not meet.
struct GridRange {
  GridSummary summary;
  const CurvePoint* begin = nullptr;
  const CurvePoint* end = nullptr;
};

GridRange grid_range(const std::vector<const std::vector<CurvePoint>*>& operands) {
  GridRange range;
  GridSummary& summary = range.summary;
  auto curves = [&](std::size_t k) -> const std::vector<CurvePoint>& { return *operands[k]; };
  if (operands.empty()) return range;
  for (std::size_t k = 0; k < operands.size(); ++k) {
    if (curves(k).empty()) {
      summary.apart[0] = 0;
      summary.apart[1] = operands.size() > 1 ? (k == 0 ? 1 : k) : 0;
      return range;
    }
  }
  // The range every operand covers, and the operands that bound it.
  std::size_t lo_owner = 0;
  std::size_t hi_owner = 0;
  double lo = curves(0).front().offset_hz;
  double hi = curves(0).back().offset_hz;
  for (std::size_t k = 1; k < operands.size(); ++k) {
    if (curves(k).front().offset_hz > lo) {
      lo = curves(k).front().offset_hz;
      lo_owner = k;
    }
    if (curves(k).back().offset_hz < hi) {
      hi = curves(k).back().offset_hz;
      hi_owner = k;
    }
  }
  const std::vector<CurvePoint>& first = curves(0);
  const auto begin = std::lower_bound(first.begin(), first.end(), lo,
                                      [](const CurvePoint& p, double x) { return p.offset_hz < x; });
  const auto end = std::upper_bound(begin, first.end(), hi,
                                    [](double x, const CurvePoint& p) { return x < p.offset_hz; });
  if (!(lo <= hi) || begin == end) {
    // Disjoint ranges: the operand that starts last and the one that ends
    // first do not meet.  A shared range between the first operand's
    // points: the first and an operand that narrows it.
    std::size_t other = lo_owner;
    std::size_t one = hi_owner;
    if (lo <= hi) {
      one = 0;
      other = lo_owner != 0 ? lo_owner : hi_owner;
    }
    summary.apart[0] = std::min(one, other);
    summary.apart[1] = std::max(one, other);
    return range;
  }
  summary.overlap = true;
  summary.lo_hz = lo;
  summary.hi_hz = hi;
  summary.outside = first.size() - static_cast<std::size_t>(end - begin);
  range.begin = &*begin;
  range.end = range.begin + (end - begin);
  return range;
}

// common_grid on the curves where they are, without copies.
CommonGrid grid_of(const std::vector<const std::vector<CurvePoint>*>& operands) {
  const GridRange range = grid_range(operands);
  CommonGrid grid;
  grid.summary = range.summary;
  if (!grid.summary.overlap) return grid;
  grid.levels.assign(operands.size(), std::vector<double>());
  const std::size_t count = static_cast<std::size_t>(range.end - range.begin);
  grid.offsets.reserve(count);
  for (std::vector<double>& levels : grid.levels) levels.reserve(count);
  std::vector<double> at(operands.size());
  std::vector<std::size_t> cursors(operands.size(), 0);
  for (const CurvePoint* point = range.begin; point != range.end; ++point) {
    bool finite = true;
    for (std::size_t k = 0; k < operands.size(); ++k) {
      at[k] = k == 0 ? point->level_dbc_hz
                     : level_at_ascending(*operands[k], point->offset_hz, cursors[k]);
      finite = finite && std::isfinite(at[k]);
    }
    if (!finite) {
      ++grid.summary.not_finite;
      continue;
    }
    grid.offsets.push_back(point->offset_hz);
    for (std::size_t k = 0; k < operands.size(); ++k) grid.levels[k].push_back(at[k]);
  }
  return grid;
}

}  // namespace

CommonGrid common_grid(const std::vector<std::vector<CurvePoint>>& curves) {
  std::vector<const std::vector<CurvePoint>*> operands;
  for (const std::vector<CurvePoint>& curve : curves) operands.push_back(&curve);
  return grid_of(operands);
}

namespace {

// Two operands need no grid of their own: each point of the measurement in
// the shared range is taken as the grid would hold it, the reference read
// there, in one pass.  Each point of the result goes to `put`, after the
// measured point it comes from has been read.
template <typename Put>
GridOutcome subtract_on_grid(const std::vector<CurvePoint>& measured,
                             const std::vector<CurvePoint>& reference, double min_margin_db,
                             Put put) {
  const GridRange range = grid_range({&measured, &reference});
  GridOutcome outcome;
  outcome.grid = range.summary;
  std::size_t cursor = 0;
  bool in_run = false;
  for (const CurvePoint* point = range.begin; point != range.end; ++point) {
    const CurvePoint here = *point;
    const double at = level_at_ascending(reference, here.offset_hz, cursor);
    if (!std::isfinite(here.level_dbc_hz) || !std::isfinite(at)) {
      ++outcome.grid.not_finite;
      continue;
    }
    const double level = subtract_levels(here.level_dbc_hz, at, min_margin_db);
    if (std::isfinite(level)) {
      put(CurvePoint{here.offset_hz, level});
      in_run = false;
    } else {
      note_left_out(here.offset_hz, outcome, in_run);
    }
  }
  return outcome;
}

}  // namespace

CurveResult subtract_curves(const std::vector<CurvePoint>& measured,
                            const std::vector<CurvePoint>& reference, double min_margin_db) {
  CurveResult result;
  result.curve.reserve(measured.size());
  result.outcome = subtract_on_grid(measured, reference, min_margin_db,
                                    [&](const CurvePoint& p) { result.curve.push_back(p); });
  return result;
}

ThreeCornerResult three_corner_curves(const std::vector<CurvePoint>& xy,
                                      const std::vector<CurvePoint>& xz,
                                      const std::vector<CurvePoint>& yz) {
  const CommonGrid grid = grid_of({&xy, &xz, &yz});
  ThreeCornerResult result;
  result.x = combine_on_grid(grid, [](const std::vector<double>& l) {
    return corner_level(l[0], l[1], l[2]);
  });
  result.y = combine_on_grid(grid, [](const std::vector<double>& l) {
    return corner_level(l[0], l[2], l[1]);
  });
  result.z = combine_on_grid(grid, [](const std::vector<double>& l) {
    return corner_level(l[1], l[2], l[0]);
  });
  return result;
}

namespace {

CurveResult average_of(const std::vector<const std::vector<CurvePoint>*>& curves) {
  const CommonGrid grid = grid_of(curves);
  return combine_on_grid(grid, [](const std::vector<double>& levels) {
    const double top = *std::max_element(levels.begin(), levels.end());
    double sum = 0.0;
    for (const double level : levels) sum += relative_power(level, top);
    return level_of(top, sum / static_cast<double>(levels.size()));
  });
}

}  // namespace

CurveResult average_curves(const std::vector<std::vector<CurvePoint>>& curves) {
  std::vector<const std::vector<CurvePoint>*> operands;
  for (const std::vector<CurvePoint>& curve : curves) operands.push_back(&curve);
  return average_of(operands);
}

// ---------------------------------------------------------------------------

Measurement measurement_with_curve(const Measurement& first, std::vector<CurvePoint> curve) {
  Measurement result;
  result.path = first.path;
  result.kind = first.kind;
  result.title = first.title;
  result.carrier_hz = first.carrier_hz;
  result.date_text = first.date_text;
  result.duration_s = first.duration_s;
  result.min_scale_dbc_hz = first.min_scale_dbc_hz;
  result.max_scale_dbc_hz = first.max_scale_dbc_hz;
  result.min_offset_hz = first.min_offset_hz;
  result.max_offset_hz = first.max_offset_hz;
  result.settings = first.settings;
  result.stages.push_back(NoiseStage{std::move(curve)});
  return result;
}

namespace {

MeasurementResult in_measurement(const Measurement& first, CurveResult curve) {
  MeasurementResult result;
  result.outcome = std::move(curve.outcome);
  result.outcome.spurs_dropped = first.spurs.size();
  result.measurement = measurement_with_curve(first, std::move(curve.curve));
  return result;
}

}  // namespace

MeasurementResult subtract(const Measurement& measured, const Measurement& reference,
                           double min_margin_db) {
  std::vector<CurvePoint> measured_storage;
  std::vector<CurvePoint> reference_storage;
  const std::vector<CurvePoint>& curve = joined_curve(measured, measured_storage);
  const std::vector<CurvePoint>& against = joined_curve(reference, reference_storage);
  if (&curve != &measured_storage) {
    return in_measurement(measured, subtract_curves(curve, against, min_margin_db));
  }
  // The joined copy is the measurement's own: the result is written over
  // it, each point at or before the place of the one it comes from, rather
  // than into fresh memory.
  CurveResult result;
  std::size_t kept = 0;
  result.outcome = subtract_on_grid(curve, against, min_margin_db, [&](const CurvePoint& p) {
    measured_storage[kept++] = p;
  });
  measured_storage.resize(kept);
  result.curve = std::move(measured_storage);
  return in_measurement(measured, std::move(result));
}

ThreeCornerMeasurements three_corner(const Measurement& xy, const Measurement& xz,
                                     const Measurement& yz) {
  std::vector<CurvePoint> storage[3];
  ThreeCornerResult curves = three_corner_curves(
      joined_curve(xy, storage[0]), joined_curve(xz, storage[1]), joined_curve(yz, storage[2]));
  ThreeCornerMeasurements result;
  result.x = in_measurement(xy, std::move(curves.x));
  result.y = in_measurement(xy, std::move(curves.y));
  result.z = in_measurement(xy, std::move(curves.z));
  return result;
}

MeasurementResult average(const std::vector<Measurement>& measurements) {
  std::vector<std::vector<CurvePoint>> storage(measurements.size());
  std::vector<const std::vector<CurvePoint>*> curves;
  for (std::size_t i = 0; i < measurements.size(); ++i) {
    curves.push_back(&joined_curve(measurements[i], storage[i]));
  }
  CurveResult curve = average_of(curves);
  if (measurements.empty()) return MeasurementResult{Measurement(), std::move(curve.outcome)};
  return in_measurement(measurements.front(), std::move(curve));
}

}  // namespace pnkit
