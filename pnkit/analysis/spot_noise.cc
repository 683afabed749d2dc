/*
 * Reads the level of a phase-noise curve at one offset, converts it to the density asked for, and
 * classes a missing level so that spot_problem can word it.
 */
#include "pnkit/analysis/spot_noise.h"

namespace pnkit {

SpotLevel spot_level(const std::vector<CurvePoint>& curve, double offset_hz, Density density,
                     double carrier_hz) {
  SpotLevel spot;
  spot.offset_hz = offset_hz;
  spot.level_dbc_hz = level_at(curve, offset_hz);
  spot.db = spot.level_dbc_hz;
  // Only NaN differs from itself, so infinite levels count as levels; on this path db stays NaN
  // too.
  if (spot.level_dbc_hz != spot.level_dbc_hz) {
    // Inside the curve, level_at has no level only between a level of +inf
    // and one of -inf.
    const bool inside = !curve.empty() && offset_hz >= curve.front().offset_hz &&
                        offset_hz <= curve.back().offset_hz;
    spot.result = inside ? SpotResult::no_level : SpotResult::outside;
    return spot;
  }
  spot.result = SpotResult::level;
  // For Snu at 100 Hz, -75 becomes about -31.99: 3.01 for the doubling, 40 for f squared.
  if (density != Density::L) spot.db = density_db(density, offset_hz, spot.level_dbc_hz, carrier_hz);
  return spot;
}

std::string spot_problem(const SpotLevel& spot) {
  switch (spot.result) {
    case SpotResult::level: return std::string();
    case SpotResult::outside: return "outside the measured range";
    case SpotResult::no_level:
      return "between levels of inf and -inf: the curve has no level there";
  }
  // Reached only when result holds none of the enumerators.
  return std::string();
}

}  // namespace pnkit
