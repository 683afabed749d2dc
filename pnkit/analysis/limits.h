// A curve against a limit line: the margin between them, where it is
// smallest, and the offsets where the curve goes over.
//
// A limit is a list of corners, each an offset and a level in dBc/Hz,
// straight in dB against the logarithm of the offset between them (the
// interpolation of the curve itself, level_at), and no limit at all below
// its first corner or above its last.  The margin is the limit's level less
// the curve's, in dB: positive where the curve lies below the limit.
//
// Between two offsets where the curve has a point or the limit a corner,
// both are straight in dB against log f, and so is their difference: the
// margin is measured at each such offset (every measured point inside the
// limit's range, every corner inside the curve's range), which holds its
// smallest value, and a range that fails begins and ends where the margin
// crosses the required one on those straight pieces.  A limit corner
// between two measured points is thus measured against the curve there,
// and a narrow excursion of the curve between the limit's corners, or of
// the limit between the curve's points, is not missed.
//
// At an offset where the curve or the limit has two points (a step), the
// margin is taken on each side: the first points there against each other,
// and the last.
#ifndef PNKIT_ANALYSIS_LIMITS_H_
#define PNKIT_ANALYSIS_LIMITS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "pnkit/analysis/analysis.h"
#include "pnkit/model/measurement.h"

namespace pnkit {

// A limit as given: its name for messages and legends (the file, or the
// inline text) and its corners.
struct LimitLine {
  std::string name;
  std::vector<CurvePoint> corners;
};

// Why `corners` is no limit (no corner, an offset that is not positive and
// finite, a level that is not finite, an offset not above the one before
// it), without an "Error: " prefix; empty when it is one.
std::string limit_problem(const std::vector<CurvePoint>& corners);

// One measured margin.
struct LimitMargin {
  double offset_hz;
  double margin_db;  // limit less curve
};

struct LimitCheck {
  bool compared = false;     // false: the curve and the limit share no offset
  Band range{0, 0};          // the offsets both cover
  double worst_margin_db = 0;  // the smallest margin over `range`
  double worst_offset_hz = 0;  // where (the lowest such offset)
  bool pass = false;           // worst_margin_db at or above the required margin
  std::vector<Band> failing;   // ascending: where the margin is below the
                               // required one (lo == hi for a single offset)
  std::vector<LimitMargin> margins;  // every margin measured, ascending
};

// `curve` (ascending offsets, finite levels: join_stages) against the limit
// `corners` (limit_problem empty), passing where the margin is at least
// `required_margin_db` (0: the curve may touch the limit).  False with
// `error` set (no "Error: " prefix) for an empty curve, a level that is not
// finite or an offset that is not positive and finite, or a limit that is
// none; a curve and a limit that share no offset are no error (`compared`
// false, `pass` false).
bool check_limit(const std::vector<CurvePoint>& curve, const std::vector<CurvePoint>& corners,
                 double required_margin_db, LimitCheck& result, std::string& error);

// The spurs of a table against one level in dBc.
struct SpurLimitCheck {
  double worst_margin_db = 0;   // the limit less the highest spur; +inf without one
  std::size_t worst_index = 0;  // that spur's index; spurs.size() without one
  std::vector<std::size_t> over;  // the spurs above the limit, in table order
  bool pass = true;
};

// Every spur whose level is not NaN against `limit_dbc`.
SpurLimitCheck check_spur_limit(const std::vector<SpurRecord>& spurs, double limit_dbc);

}  // namespace pnkit

#endif  // PNKIT_ANALYSIS_LIMITS_H_
