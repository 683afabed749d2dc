// Spot noise: the level of a curve at one offset, as `pnkit spot` prints it
// and the report's spot table quotes it, in the density asked for.
#ifndef PNKIT_ANALYSIS_SPOT_NOISE_H_
#define PNKIT_ANALYSIS_SPOT_NOISE_H_

#include <string>
#include <vector>

#include "pnkit/analysis/analysis.h"
#include "pnkit/analysis/time_frequency.h"

namespace pnkit {

// Whether the curve has a level at the offset.
enum class SpotResult {
  level,     // it has
  outside,   // the offset lies outside the measured range
  no_level,  // inside it, but between a level of +inf and one of -inf
};

struct SpotLevel {
  double offset_hz = 0;
  SpotResult result = SpotResult::outside;
  double level_dbc_hz = 0;  // L(f) by level_at; NaN unless result is level
  double db = 0;            // the density in dB of its unit (L itself for L)
};

// The spot noise of `curve` at `offset_hz`: L(f) on the curve's
// interpolation (level_at), and the density worked out from it at that
// offset (density_db, on `carrier_hz` for Sy).
SpotLevel spot_level(const std::vector<CurvePoint>& curve, double offset_hz, Density density,
                     double carrier_hz);

// Why a spot has no level, as a phrase that follows the offset and "lies":
// "outside the measured range"; empty for a spot that has one.
std::string spot_problem(const SpotLevel& spot);

}  // namespace pnkit

#endif  // PNKIT_ANALYSIS_SPOT_NOISE_H_
