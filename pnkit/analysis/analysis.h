// What engineers quote from a phase-noise curve: integrated phase noise,
// RMS phase and time jitter, residual FM over a band, and spot noise.
//
// Between two points the curve is a straight line in dB against the
// logarithm of the offset, so L(f) = L1 + (L2 - L1) * log10(f / f1) /
// log10(f2 / f1) and 10^(L/10) is a power law in f: every interval
// integrates in closed form (the slope of -10 dB/decade, where the power
// is 1/f, by its logarithm).  A band edge inside an interval is
// interpolated on the same line.
//
// Near the slopes where the closed form turns into a logarithm (-10
// dB/decade for the noise, -30 dB/decade for the f^2-weighted integral of
// residual FM) each interval is integrated as x1 p1 ln(x2/x1) (e^t - 1)/t,
// t = ln(x2 p2 / (x1 p1)), with (e^t - 1)/t from expm1 or its series: no
// cancellation on either side of the slope, and the logarithm itself at
// t = 0.  Trapezoids on the linear power would overstate a falling curve
// several-fold between sparse points.
//
// Every finite offset and level integrates.  A curve whose offsets lie
// within 1e-60 to 1e60 Hz and whose levels (and added spurs) lie within
// +-1000 dB is integrated on powers as doubles, which cannot over- or
// underflow there; any other goes the same way in the log domain, each
// interval as ln u(a) + ln r + ln((e^t - 1) / t) and the sum as a
// log-sum-exp, so that offsets down to the subnormals, curves spanning
// more than the 308 decades of a double and levels of 1e308 dB keep their
// figures in dBc.  The powers and the RMS figures derived from such
// figures may lie beyond the doubles: they are then infinity (or zero),
// never NaN.
#ifndef PNKIT_ANALYSIS_ANALYSIS_H_
#define PNKIT_ANALYSIS_ANALYSIS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "pnkit/model/measurement.h"

namespace pnkit {

// Two offsets in Hz, lo below hi.
struct Band {
  double lo_hz;
  double hi_hz;
};

// `--spurs omit` integrates the curve as written (spur peaks filled from
// the noise around them); `--spurs add` adds 2 * 10^(S/10) rad^2 for every
// spur of the table whose offset lies in the integrated band [lo, hi) of
// `used` (the upper edge included only where it is the curve's last
// offset), 10^(S/10) to the integrated SSB figure and 2 f^2 10^(S/10) Hz^2
// to the square of the residual FM.  Bands that meet at an offset share no
// spur: they add up to the band they split.
enum class SpurMode { omit, add };

struct BandFigures {
  Band requested;
  Band used;               // the measured part of the band that was integrated
  bool clipped;            // used differs from requested
  double noise_ssb;        // integral of 10^(L/10) df over `used` (linear)
  double spur_ssb;         // sum of 10^(S/10) of the spurs added, else 0
                           // (both infinity or 0 where beyond the doubles)
  double integrated_dbc;   // 10 log10(noise_ssb + spur_ssb)
  double rms_phase_rad;    // sqrt(2 (noise_ssb + spur_ssb))
  double rms_phase_deg;
  double rms_jitter_s;     // rms_phase_rad / (2 pi f0); NaN without a carrier
  double residual_fm_hz;   // sqrt(2 * integral of f^2 10^(L/10) df), spurs
                           // (f^2 weighted) included in add mode
  int spurs_added;         // spurs of the table counted in spur_ssb

  // Where the figures stop meaning what they say:
  bool beyond_small_angle;  // integrated_dbc above SMALL_ANGLE_LIMIT_DBC:
                            // the phase is no longer small, and L(f) no
                            // longer its spectrum
  bool carrier_in_band;     // a carrier at or below used.hi_hz: offsets
                            // that reach the carrier are no sidebands of it
};

// The integrated phase noise above which the small-angle reading of L(f)
// fails (an RMS phase of about 0.45 rad).
constexpr double SMALL_ANGLE_LIMIT_DBC = -10.0;

// Whether integrate_band works out the residual FM: a chart shows the phase
// figures alone and is spared the f^2-weighted integral.
enum class ResidualFm { computed, skipped };

// Integrates `curve` (ascending, positive finite offsets; join_stages) over
// `band`.  A band reaching outside the measured range is integrated over the
// measured part (`clipped` set).  `carrier_hz` NaN, zero, negative or not
// finite: the phase figures are given, the time jitter is NaN.  Returns false, with `error` set (no "Error: " prefix), when
// the band has no measured part, the band is not two positive finite
// offsets lo < hi, or the curve has fewer than two points, an offset that
// is not positive and finite, a level that is not finite, or an offset
// below the one before it.  Two points at one offset are a step: the
// interval between them is empty.  With ResidualFm::skipped residual_fm_hz
// is NaN and every other figure the same, bit for bit.
bool integrate_band(const std::vector<CurvePoint>& curve,
                    const std::vector<SpurRecord>& spurs, Band band,
                    SpurMode mode, double carrier_hz, BandFigures& figures,
                    std::string& error, ResidualFm residual_fm = ResidualFm::computed);

// The first point of `curve` that integrate_band refuses (an offset that
// is not positive and finite, a level that is not finite, an offset below
// the one before it), with `why` set ("has a level that is not finite");
// curve.size() when there is none.
std::size_t first_refused_point(const std::vector<CurvePoint>& curve, std::string& why);

// Whether `band` has no measured part on `curve` (ascending, at least one
// point): integrate_band refuses it as lying outside the measured offsets.
bool band_outside_curve(const std::vector<CurvePoint>& curve, Band band);

// Empty when integrate_band can integrate `curve`, otherwise why not (no
// "Error: " prefix).
std::string curve_problem(const std::vector<CurvePoint>& curve);

// Whether SpurMode::add counts `spur` in the integrated band `used` of a
// curve whose last offset is `last_offset_hz`: its level finite and its
// offset in [lo, hi), or at hi where hi is the last offset.
bool spur_counted(const SpurRecord& spur, Band used, double last_offset_hz);

// L(f) at `offset_hz` on the same interpolation; NaN outside the curve (and
// for an empty curve).  At an offset that two points share, the first.
double level_at(const std::vector<CurvePoint>& curve, double offset_hz);

// level_at for offsets asked mostly in ascending order, without a search
// from the start each time: `cursor` (0 before the first) keeps where the
// offset before was found.  The same level as level_at in any order.
double level_at_ascending(const std::vector<CurvePoint>& curve, double offset_hz,
                          std::size_t& cursor);

// The decade offsets (1 Hz, 10 Hz, ...; also below 1 Hz) inside the range
// of the curve, ascending.
std::vector<double> decade_offsets(const std::vector<CurvePoint>& curve);

// The curve smoothed for display, as analyzers smooth a trace: each level
// replaced by the median of the levels of a window of `percent` percent of
// the curve's points centred on it, in the order of their offsets (which a
// measurement spaces evenly in log f): half the window's points (rounded
// down) either side.  Near either end the window narrows on both sides so
// that it stays centred: the first and last points keep their levels, and
// a curve that only falls (or only rises) is left as it is, however its
// points are spaced.  Points without a finite level or a positive finite
// offset are kept as they are and take no part; `percent` not above zero,
// or fewer than three such points, leave the curve as it is.
std::vector<CurvePoint> running_median(const std::vector<CurvePoint>& curve, double percent);

}  // namespace pnkit

#endif  // PNKIT_ANALYSIS_ANALYSIS_H_
