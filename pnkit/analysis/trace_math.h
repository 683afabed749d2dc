// Arithmetic on phase-noise curves: the comparisons of oscillators that a
// two- or three-oscillator measurement needs.
//
//   shift         every level + DB (two alike sources: -10 log10 2 dB)
//   scale         the curve of carrier f0 moved to carrier f:
//                 every level + 20 log10(f / f0)
//   subtract      the noise of a device measured against a known reference,
//                 in power: L = 10 log10(10^(Lm/10) - 10^(Lr/10))
//   three-corner  the noise of each of three oscillators from the three pair
//                 measurements, in power: X = (XY + XZ - YZ) / 2, and so on
//   average       the mean of the powers of repeated measurements
//
// Shift and scale keep the measurement as it is (its stages, its spur
// table) and move every level.  The others combine curves point by point
// on a common grid (common_grid): the first operand's offsets within the
// range that every operand covers, each other operand read there by the
// curve's own interpolation (level_at, a straight line in dB against the
// logarithm of the offset).  Their result is one stage on that grid and no
// spur table: a spur of one measurement has no counterpart in the others.
//
// Powers are never formed from a level alone: 10^(L/10) underflows below
// some -3080 dB and overflows above +3080 (levels no oscillator has, but a
// file may hold).  Each combination works
// relative to the largest of its levels M, on the powers 10^((L - M)/10)
// in (0, 1], and the difference of two powers through log1p and expm1:
// Lm + 10 log10(1 - 10^(-d/10)) with d = Lm - Lr, exact to the last bits
// also where d is small (a measurement hardly above its reference).
//
// A result never carries a made-up level: a point whose combined power is
// not above zero (three-corner, where measurement noise makes the quietest
// oscillator's sum negative), or where the measurement lies less than the
// margin above the reference (subtract), or where some operand's level is
// not a finite number, is left out and counted.
#ifndef PNKIT_ANALYSIS_TRACE_MATH_H_
#define PNKIT_ANALYSIS_TRACE_MATH_H_

#include <cstddef>
#include <vector>

#include "pnkit/model/measurement.h"

namespace pnkit {

// ---------------------------------------------------------------------------
// Shift and scale.

// The measurement with `db` added to every level of every stage, to each
// spur's level and to the noise levels beside it, and to the chart's level
// scale (min_scale_dbc_hz, max_scale_dbc_hz), so that the chart follows the
// curve.  Offsets, widths, labels, the carrier and the settings records are
// left as they are (the named fields are the caller's to write back into
// records).  A shift by 0 gives back every value bit for bit.
Measurement shift_levels(const Measurement& measurement, double db);

// 20 log10(to_hz / from_hz): what phase noise gains when the carrier is
// multiplied from `from_hz` to `to_hz` (10 MHz to 1 GHz: 40 dB).  Exactly 0
// when the two are equal.  NaN unless both are positive and finite.
double carrier_scale_db(double from_hz, double to_hz);

// The measurement as if its oscillator ran at `to_hz` instead of `from_hz`:
// shift_levels by carrier_scale_db(from_hz, to_hz), carrier_hz set to
// `to_hz`.  Pass the measurement's own carrier_hz as `from_hz` unless the
// file has none.  Returns false, and leaves `scaled` alone, unless both
// carriers are positive and finite.  To the same carrier every value is
// given back bit for bit.
bool scale_to_carrier(const Measurement& measurement, double from_hz, double to_hz,
                      Measurement& scaled);

// Whether two measurements were taken at different carriers: both name one
// (finite) and the two differ.  A file without a carrier differs from none.
bool carriers_differ(const Measurement& a, const Measurement& b);

// ---------------------------------------------------------------------------
// The common grid.

// Where the operands' curves meet.  Each curve is ascending in offset with
// positive finite offsets (join_stages).
struct GridSummary {
  // False when the operands share no offset: an operand without points, or
  // ranges that do not overlap, or a shared range that holds none of the
  // first operand's offsets.  Then `apart` names two operands (indices
  // into the curves, the lower first) that do not meet, and the rest is
  // zero.  With a single operand that has no points both are 0.
  bool overlap = false;
  std::size_t apart[2] = {0, 0};

  double lo_hz = 0;            // the range every operand covers
  double hi_hz = 0;
  std::size_t outside = 0;     // first operand's points outside [lo, hi]
  std::size_t not_finite = 0;  // points left out for a level not finite
};

// The grid: the first operand's offsets within [lo, hi], leaving out each
// point where some operand's level is not finite.  levels[k][i] is operand
// k at offsets[i]; the first operand's levels are its own, bit for bit.
struct CommonGrid {
  GridSummary summary;
  std::vector<double> offsets;
  std::vector<std::vector<double>> levels;
};

CommonGrid common_grid(const std::vector<std::vector<CurvePoint>>& curves);

// A run of points left out of a result, for a warning: from the lowest to
// the highest offset, and how many.
struct OffsetRange {
  double lo_hz;
  double hi_hz;
  std::size_t points;
};

// What an operation on the common grid left out, for the warnings.
struct GridOutcome {
  GridSummary grid;
  std::size_t left_out = 0;          // grid points without a result
  std::vector<OffsetRange> left_out_ranges;  // the same, as runs of the grid
  std::size_t spurs_dropped = 0;     // the first operand's spur table
};

// Subtract, three-corner and average go over the grid in one pass, which
// on a long curve is split into a few chunks of the first operand's
// points, each on a thread of its own; the result and its outcome are
// those of one pass on one thread, bit for bit.  `chunks` 0 lets the
// number of points choose (one chunk below some 4096 points, a handful at
// most above); any other number is taken as it is (more than there are
// points leaves some chunks empty), for tests that hold the chunks to
// one pass.
constexpr std::size_t CHUNKS_BY_SIZE = 0;

// ---------------------------------------------------------------------------
// Subtract.

constexpr double DEFAULT_MIN_MARGIN_DB = 1.0;

// The noise of the device alone: 10 log10(10^(Lm/10) - 10^(Lr/10)) at each
// offset of the common grid of {measured, reference}.  A point where the
// measured level lies less than `min_margin_db` above the reference, or not
// above it at all, is left out (GridOutcome::left_out and its ranges).
// Subtracting a curve 10 dB below lowers it by 0.458 dB, 3 dB below by
// 3.021 dB.
struct CurveResult {
  std::vector<CurvePoint> curve;
  GridOutcome outcome;
};
CurveResult subtract_curves(const std::vector<CurvePoint>& measured,
                            const std::vector<CurvePoint>& reference,
                            double min_margin_db = DEFAULT_MIN_MARGIN_DB,
                            std::size_t chunks = CHUNKS_BY_SIZE);

// ---------------------------------------------------------------------------
// Three-cornered hat.

// The three oscillators from the pair measurements XY, XZ and YZ on their
// common grid, in power: X = (XY + XZ - YZ) / 2, Y = (XY + YZ - XZ) / 2,
// Z = (XZ + YZ - XY) / 2.  Each curve leaves out the points where its power
// is not above zero (counted in its own outcome; the grid's counts are the
// same in the three).
struct ThreeCornerResult {
  CurveResult x;
  CurveResult y;
  CurveResult z;
};
ThreeCornerResult three_corner_curves(const std::vector<CurvePoint>& xy,
                                      const std::vector<CurvePoint>& xz,
                                      const std::vector<CurvePoint>& yz,
                                      std::size_t chunks = CHUNKS_BY_SIZE);

// ---------------------------------------------------------------------------
// Average.

// 10 log10 of the mean of the powers 10^(L/10) of every curve, on their
// common grid (the first curve's offsets).  An empty list has no grid.
CurveResult average_curves(const std::vector<std::vector<CurvePoint>>& curves,
                           std::size_t chunks = CHUNKS_BY_SIZE);

// ---------------------------------------------------------------------------
// The same on measurements.

// A measurement holding `curve` as its one stage, with the settings (named
// and records), path and kind of `first` and no spur table.
Measurement measurement_with_curve(const Measurement& first, std::vector<CurvePoint> curve);

// subtract_curves, three_corner_curves and average_curves on the joined
// curves (join_stages) of measurements, each result in a measurement of the
// first operand (measurement_with_curve); spurs_dropped is the size of the
// first operand's spur table.  The carriers are not compared
// (carriers_differ is the caller's check).
struct MeasurementResult {
  Measurement measurement;
  GridOutcome outcome;
};
MeasurementResult subtract(const Measurement& measured, const Measurement& reference,
                           double min_margin_db = DEFAULT_MIN_MARGIN_DB);
struct ThreeCornerMeasurements {
  MeasurementResult x;
  MeasurementResult y;
  MeasurementResult z;
};
ThreeCornerMeasurements three_corner(const Measurement& xy, const Measurement& xz,
                                     const Measurement& yz);
MeasurementResult average(const std::vector<Measurement>& measurements);

}  // namespace pnkit

#endif  // PNKIT_ANALYSIS_TRACE_MATH_H_
