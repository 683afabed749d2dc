#include "pnkit/analysis/trace_math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "driver/file_system.h"
#include "pnkit/analysis/analysis.h"
#include "pnkit/model/each_on_a_thread.h"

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

// ---------------------------------------------------------------------------
// One pass over the grid, in chunks.
//
// Subtract, three-corner and average need no grid of their own: each point
// of the first operand in the shared range is taken as the grid would hold
// it, every other operand read there, and the results combined, in one
// pass.  A long pass is split into a few chunks of those points, each on
// a thread of its own, each reading the other operands from where a
// binary search puts its first point (level_at_ascending then gives the
// level that level_at gives, from wherever it starts).  A chunk writes the
// points it keeps, in order, from its own first place in the result; it
// counts what it leaves out and its runs as a pass from its first point
// would.  The chunks are then taken in order: their points moved to
// follow one another, their counts added, and a run that is still open at
// the end of one chunk and goes on at the start of the next made one, so
// that the result and its outcome are those of one pass, bit for bit.

// Below this many points a pass is one chunk: sharing it out costs more
// than it saves.  Above, chunks of at least POINTS_A_CHUNK, a handful at
// most.
constexpr std::size_t CHUNKED_FROM = 4096;
constexpr std::size_t POINTS_A_CHUNK = 2048;
constexpr std::size_t MOST_CHUNKS = 4;

std::size_t chunks_for(std::size_t points, std::size_t asked) {
  if (asked != CHUNKS_BY_SIZE) return asked;
  if (points < CHUNKED_FROM) return 1;
  return std::max<std::size_t>(
      1, std::min<std::size_t>({points / POINTS_A_CHUNK, processor_count(), MOST_CHUNKS}));
}

// One result's account of one chunk: the points kept, the points left out
// and their runs, as a pass from the chunk's first point gives them.
struct Tally {
  std::size_t kept = 0;
  std::size_t left_out = 0;
  std::vector<OffsetRange> runs;
  bool opens_in_run = false;  // the chunk's first point on the grid left out
  bool in_run = false;        // its last point on the grid left out

  void keep() {
    ++kept;
    in_run = false;
  }

  // Counts the grid point at offset x as left out, in the run of the
  // points before it when they were left out too.
  void leave_out(double x) {
    if (kept == 0 && left_out == 0) opens_in_run = true;
    ++left_out;
    if (in_run) {
      OffsetRange& run = runs.back();
      run.hi_hz = x;
      ++run.points;
    } else {
      runs.push_back({x, x, 1});
      in_run = true;
    }
  }
};

// Takes the chunks' tallies of one result in order into `outcome`, and
// moves each chunk's kept points, written from `places[c]`, to follow the
// ones before them from `result` on; returns how many were kept.
std::size_t merge_tallies(const std::vector<const Tally*>& tallies,
                          const std::vector<CurvePoint*>& places, CurvePoint* result,
                          GridOutcome& outcome) {
  std::size_t kept = 0;
  bool in_run = false;
  for (std::size_t c = 0; c < tallies.size(); ++c) {
    const Tally& tally = *tallies[c];
    // Never upwards: a chunk's place is at or after the end of the points
    // kept before it (std::copy moves down over an overlap).
    if (places[c] != result + kept) {
      std::copy(places[c], places[c] + tally.kept, result + kept);
    }
    kept += tally.kept;
    outcome.left_out += tally.left_out;
    auto run = tally.runs.begin();
    if (in_run && tally.opens_in_run) {
      OffsetRange& open = outcome.left_out_ranges.back();
      open.hi_hz = run->hi_hz;
      open.points += run->points;
      ++run;
    }
    outcome.left_out_ranges.insert(outcome.left_out_ranges.end(), run, tally.runs.end());
    // A chunk without a point on the grid leaves an open run open.
    if (tally.kept + tally.left_out > 0) in_run = tally.in_run;
  }
  return kept;
}

// The pass of `combine` over the grid of `operands`, in `chunks` chunks
// (CHUNKS_BY_SIZE: as many as the points call for): for each of the first
// operand's points in `range` where every operand's level is finite,
// `combine(levels)` (the operands' levels there, in order, an array)
// gives the N levels of the results, each kept where finite.  Result r is
// written into `places[r]`, which has a place for every point of the
// range (chunk c's first at places[r] + its first point's index in the
// range), and ends up from `results[r]` on, at or before places[r].  The
// two may be the range itself or lie before it in the same curve: each
// point is read before a result is written at or before it.
// `outcomes[r]` is result r's outcome, the grid's count of levels not
// finite in each.  Returns how many points of each were kept.
template <std::size_t N, typename Combine>
std::array<std::size_t, N> pass_over_grid(
    const std::vector<const std::vector<CurvePoint>*>& operands, const GridRange& range,
    const std::array<CurvePoint*, N>& places, const std::array<CurvePoint*, N>& results,
    std::array<GridOutcome, N>& outcomes, std::size_t chunks_asked, const Combine& combine) {
  std::array<std::size_t, N> kept{};
  for (GridOutcome& outcome : outcomes) outcome.grid = range.summary;
  if (!range.summary.overlap) return kept;
  const std::size_t count = static_cast<std::size_t>(range.end - range.begin);
  const std::size_t chunks = chunks_for(count, chunks_asked);
  std::vector<std::array<Tally, N>> tallies(chunks);
  std::vector<std::size_t> not_finite(chunks, 0);
  // Where chunk c's points begin in the range, and where it writes result
  // r: the first chunk's straight into place.
  const auto start = [count, chunks](std::size_t c) { return count * c / chunks; };
  const auto place = [&](std::size_t r, std::size_t c) {
    return c == 0 ? results[r] : places[r] + start(c);
  };

  // Each chunk's levels of the operands at its point and its cursors into
  // them, taken here rather than from a fresh thread's heap, a cache line
  // apart from the next chunk's.
  const std::size_t stride = operands.size() + 64 / sizeof(double);
  std::vector<double> levels_at(chunks * stride);
  std::vector<std::size_t> cursors_in(chunks * stride, 0);
  each_on_a_thread(chunks, [&](std::size_t c, bool) {
    const CurvePoint* const first = range.begin + start(c);
    const CurvePoint* const last = range.begin + start(c + 1);
    if (first == last) return;
    double* const at = levels_at.data() + c * stride;
    std::size_t* const cursors = cursors_in.data() + c * stride;
    for (std::size_t k = 1; k < operands.size(); ++k) {
      const std::vector<CurvePoint>& curve = *operands[k];
      cursors[k] = static_cast<std::size_t>(
          std::lower_bound(curve.begin(), curve.end(), first->offset_hz,
                           [](const CurvePoint& p, double x) { return p.offset_hz < x; }) -
          curve.begin());
    }
    // The counts kept here, not beside the other chunks' while they count.
    std::array<Tally, N> tally;
    std::size_t points_not_finite = 0;
    std::array<CurvePoint*, N> out;
    for (std::size_t r = 0; r < N; ++r) out[r] = place(r, c);
    for (const CurvePoint* point = first; point != last; ++point) {
      const CurvePoint here = *point;
      at[0] = here.level_dbc_hz;
      bool finite = std::isfinite(at[0]);
      for (std::size_t k = 1; k < operands.size(); ++k) {
        at[k] = level_at_ascending(*operands[k], here.offset_hz, cursors[k]);
        finite = finite && std::isfinite(at[k]);
      }
      if (!finite) {
        ++points_not_finite;
        continue;
      }
      const std::array<double, N> levels = combine(at);
      for (std::size_t r = 0; r < N; ++r) {
        if (std::isfinite(levels[r])) {
          out[r][tally[r].kept] = CurvePoint{here.offset_hz, levels[r]};
          tally[r].keep();
        } else {
          tally[r].leave_out(here.offset_hz);
        }
      }
    }
    tallies[c] = std::move(tally);
    not_finite[c] = points_not_finite;
  });

  std::size_t all_not_finite = 0;
  for (const std::size_t n : not_finite) all_not_finite += n;
  for (std::size_t r = 0; r < N; ++r) {
    std::vector<const Tally*> of_r(chunks);
    std::vector<CurvePoint*> places(chunks);
    for (std::size_t c = 0; c < chunks; ++c) {
      of_r[c] = &tallies[c][r];
      places[c] = place(r, c);
    }
    outcomes[r].grid.not_finite = all_not_finite;
    kept[r] = merge_tallies(of_r, places, results[r], outcomes[r]);
  }
  return kept;
}

// A pass into fresh curves, one for each result.
template <std::size_t N, typename Combine>
std::array<CurveResult, N> curves_over_grid(
    const std::vector<const std::vector<CurvePoint>*>& operands, std::size_t chunks,
    const Combine& combine) {
  const GridRange range = grid_range(operands);
  const std::size_t count = static_cast<std::size_t>(range.end - range.begin);
  std::array<CurveResult, N> curves;
  std::array<CurvePoint*, N> results;
  for (std::size_t r = 0; r < N; ++r) {
    curves[r].curve.resize(count);
    results[r] = curves[r].curve.data();
  }
  std::array<GridOutcome, N> outcomes;
  const std::array<std::size_t, N> kept =
      pass_over_grid(operands, range, results, results, outcomes, chunks, combine);
  for (std::size_t r = 0; r < N; ++r) {
    curves[r].curve.resize(kept[r]);
    curves[r].outcome = std::move(outcomes[r]);
  }
  return curves;
}

// Measured less reference, as a pass's combination.
struct SubtractLevels {
  double min_margin_db;
  std::array<double, 1> operator()(const double* at) const {
    return {subtract_levels(at[0], at[1], min_margin_db)};
  }
};

}  // namespace

CurveResult subtract_curves(const std::vector<CurvePoint>& measured,
                            const std::vector<CurvePoint>& reference, double min_margin_db,
                            std::size_t chunks) {
  return std::move(
      curves_over_grid<1>({&measured, &reference}, chunks, SubtractLevels{min_margin_db})[0]);
}

ThreeCornerResult three_corner_curves(const std::vector<CurvePoint>& xy,
                                      const std::vector<CurvePoint>& xz,
                                      const std::vector<CurvePoint>& yz,
                                      std::size_t chunks) {
  std::array<CurveResult, 3> curves =
      curves_over_grid<3>({&xy, &xz, &yz}, chunks, [](const double* l) {
        return std::array<double, 3>{corner_level(l[0], l[1], l[2]),
                                     corner_level(l[0], l[2], l[1]),
                                     corner_level(l[1], l[2], l[0])};
      });
  ThreeCornerResult result;
  result.x = std::move(curves[0]);
  result.y = std::move(curves[1]);
  result.z = std::move(curves[2]);
  return result;
}

namespace {

CurveResult average_of(const std::vector<const std::vector<CurvePoint>*>& curves,
                       std::size_t chunks) {
  const std::size_t n = curves.size();
  return std::move(curves_over_grid<1>(curves, chunks, [n](const double* levels) {
    const double top = *std::max_element(levels, levels + n);
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) sum += relative_power(levels[k], top);
    return std::array<double, 1>{level_of(top, sum / static_cast<double>(n))};
  })[0]);
}

}  // namespace

CurveResult average_curves(const std::vector<std::vector<CurvePoint>>& curves,
                           std::size_t chunks) {
  std::vector<const std::vector<CurvePoint>*> operands;
  for (const std::vector<CurvePoint>& curve : curves) operands.push_back(&curve);
  return average_of(operands, chunks);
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
  const GridRange range = grid_range({&curve, &against});
  CurvePoint* const own = measured_storage.data();
  CurvePoint* const in_range =
      range.summary.overlap ? own + (range.begin - measured_storage.data()) : own;
  std::array<GridOutcome, 1> outcomes;
  const std::size_t kept =
      pass_over_grid<1>({&curve, &against}, range, {in_range}, {own}, outcomes, CHUNKS_BY_SIZE,
                        SubtractLevels{min_margin_db})[0];
  measured_storage.resize(kept);
  CurveResult result;
  result.curve = std::move(measured_storage);
  result.outcome = std::move(outcomes[0]);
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
  CurveResult curve = average_of(curves, CHUNKS_BY_SIZE);
  if (measurements.empty()) return MeasurementResult{Measurement(), std::move(curve.outcome)};
  return in_measurement(measurements.front(), std::move(curve));
}

}  // namespace pnkit
