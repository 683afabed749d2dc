// What engineers quote from a phase-noise curve: integrated phase noise,
// RMS phase and time jitter, residual FM over a band, and spot noise.
//
// Between two points the curve is a straight line in dB against the
// logarithm of the offset, so L(f) = L1 + (L2 - L1) * log10(f / f1) /
// log10(f2 / f1) and 10^(L/10) is a power law in f: every interval
// integrates in closed form (the slope of -10 dB/decade, where the power
// is 1/f, by its logarithm).  A band edge inside an interval is
// interpolated on the same line.
#ifndef PNKIT_ANALYSIS_ANALYSIS_H_
#define PNKIT_ANALYSIS_ANALYSIS_H_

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
// spur of the table inside the band.
enum class SpurMode { omit, add };

struct BandFigures {
  Band requested;
  Band used;               // the measured part of the band that was integrated
  bool clipped;            // used differs from requested
  double noise_ssb;        // integral of 10^(L/10) df over `used` (linear, dBc)
  double spur_ssb;         // sum of 10^(S/10) of the spurs added, else 0
  double integrated_dbc;   // 10 log10(noise_ssb + spur_ssb)
  double rms_phase_rad;    // sqrt(2 (noise_ssb + spur_ssb))
  double rms_phase_deg;
  double rms_jitter_s;     // rms_phase_rad / (2 pi f0); NaN without a carrier
  double residual_fm_hz;   // sqrt(2 * integral of f^2 10^(L/10) df)
};

// Integrates `curve` (ascending, positive finite offsets; join_stages) over
// `band`.  A band reaching outside the measured range is integrated over the
// measured part (`clipped` set).  `carrier_hz` NaN, zero or not finite: no
// time jitter.  Returns false, with `error` set (no "Error: " prefix), when
// the band has no measured part or the curve has fewer than two points.
bool integrate_band(const std::vector<CurvePoint>& curve,
                    const std::vector<SpurRecord>& spurs, Band band,
                    SpurMode mode, double carrier_hz, BandFigures& figures,
                    std::string& error);

// L(f) at `offset_hz` on the same interpolation; NaN outside the curve.
double level_at(const std::vector<CurvePoint>& curve, double offset_hz);

// The decade offsets (1 Hz, 10 Hz, ...; also below 1 Hz) inside the range
// of the curve, ascending.
std::vector<double> decade_offsets(const std::vector<CurvePoint>& curve);

// A frequency as the command line takes it: a plain number ("12000",
// "2e7") or with a k, M or G suffix ("12k", "20M", "1.5G").  False when the
// text is not one, or the value is not finite.
bool parse_frequency(const std::string& text, double& hz);

// "LO:HI" of two frequencies, LO below HI and both above zero.  False with
// `error` set otherwise.
bool parse_band(const std::string& text, Band& band, std::string& error);

}  // namespace pnkit

#endif  // PNKIT_ANALYSIS_ANALYSIS_H_
