// The time-and-frequency views of a phase-noise curve: the spectral
// densities Sphi, Snu and Sy, the Allan and modified Allan variance, the
// power-law noise types, and random, periodic and cumulative jitter.
//
// Conventions.  L(f) is the single-sideband phase noise in dBc/Hz, read in
// the small-angle sense (the phase excursions well below a radian), so
// that the one-sided phase spectral density is
//   Sphi(f) = 2 * 10^(L/10)       rad^2/Hz,
//   Snu(f)  = f^2 * Sphi(f)       Hz^2/Hz   (frequency fluctuations),
//   Sy(f)   = Snu(f) / nu0^2      1/Hz      (fractional frequency, carrier
//                                           nu0).
// Between two points L is a straight line in dB against log f (the
// analysis's interpolation), so each of them is a power law there and
// their dB forms are straight lines too.
//
// Allan variance from Sy (the phase-noise-to-stability integral):
//   sigma_y^2(tau)     = 2 * integral of Sy(f) sin^4(pi tau f) / (pi tau f)^2 df
//   mod sigma_y^2(tau) = 2 * integral of Sy(f) sin^6(pi tau f) / (pi tau f)^4 df
// (the modified variance for an averaging factor n = tau / tau0 that is
// large), over the measured offsets up to fh.  With x = pi tau f each
// interval is the integral of (x / x1)^b K(x) dx for the interval's power
// b: in closed form by the kernel's power series for x <= 1, by
// Gauss-Legendre on pieces at most half a radian long (and short enough in
// ln x for the power law) up to where the asymptotic series of the
// kernel's cosines converges (x = |b - p| + 30), and above that in
// closed form: the kernel's mean times the power law exactly, its cosines
// by their asymptotic antiderivative (integration by parts until the terms
// are below 1e-17).  So every interval is integrated to about 1e-13
// however many periods of the kernel it holds, at a cost that does not
// grow with tau f.  What does not depend on tau is made once with the
// curve: below x = 1 the series' moments of all the pieces below each
// point (so those pieces cost one short sum a tau), above x = 30 the
// kernel's mean parts; there the cosines cost one phase a point, taken in
// turns from a table and a short series.
#ifndef PNKIT_ANALYSIS_TIME_FREQUENCY_H_
#define PNKIT_ANALYSIS_TIME_FREQUENCY_H_

#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "pnkit/analysis/analysis.h"
#include "pnkit/model/measurement.h"

namespace pnkit {

// --- The spectral densities --------------------------------------------

enum class Density { L, Sphi, Snu, Sy };

// Sy alone needs the carrier.
bool density_needs_carrier(Density density);

// The density at one point, linear in its unit: 10^(L/10) (1/Hz) for L,
// rad^2/Hz, Hz^2/Hz, 1/Hz; the same bits on every platform (10^(L/10) by
// power_ratio_from_db, then multiplications).  NaN for Sy when the carrier is not positive
// and finite.
double density_linear(Density density, double offset_hz, double level_dbc_hz,
                      double carrier_hz);

// 10 log10 of the same, from L without a round trip through the linear
// value: L itself (dBc/Hz), L + 10 log10 2 (dB rad^2/Hz), that + 20 log10 f
// (dB Hz^2/Hz), that - 20 log10 nu0 (dB 1/Hz).  NaN as above.
double density_db(Density density, double offset_hz, double level_dbc_hz,
                  double carrier_hz);

// The curve with each level replaced by density_db: a curve again (a
// straight line in dB against log f between points), for charts and spot
// tables on the same interpolation.
std::vector<CurvePoint> density_curve_db(const std::vector<CurvePoint>& curve,
                                         Density density, double carrier_hz);

// --- Sy on the curve's interpolation -----------------------------------

enum class Deviation { allan, modified };

// Sy(f) = sy_lo * (f / lo_hz)^exponent for lo_hz <= f <= hi_hz.  Sy at
// either end may lie below the doubles (0) where the curve dips or falls
// by thousands of dB: its logarithms hold it there.
struct SyPiece {
  double lo_hz;
  double hi_hz;
  double sy_lo;
  double exponent;
  double sy_hi;      // Sy at hi_hz
  double log_sy_lo;  // ln Sy at lo_hz
  double log_sy_hi;  // ln Sy at hi_hz (-inf where it lies beyond any double)
  double log_span;   // ln(hi_hz / lo_hz)
};

// Doubles that a resize leaves as they come, each written before it is
// read: the tables of a long curve are first touched (their pages
// faulted in) by the threads that fill them.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) {}
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible<U>::value) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using TableDoubles = std::vector<double, UninitializedAllocator<double>>;

// What allan_variance reads for each kernel, made once with the pieces:
// from which tau each piece lies where the kernel's integral takes its
// asymptotic closed form, and each piece's integral of Sy(f) f^-p df (p = 2
// for the Allan, 4 for the modified variance; the kernel's mean part
// there) with the sums of those from each piece to the top; and for the
// pieces below pi tau f = 1, where the kernel is its power series
// sum of c_m x^(2m - p), the moments of Sy of the pieces below each
// point: for point j (the lower end of piece j, or the top for j = the
// number of pieces), at f_j, and each term m from the series' first on,
// the sum over the pieces below f_j of the integral of Sy(f) f^(2m - p) df
// over f_j^(2m - p + 1) (so that each stays within a double: (f / f_j) is
// below 1).  The pieces below a tau's x = 1 then cost a short sum.
struct SyKernelTables {
  bool made = false;
  std::vector<double> asymptotic_from_s;
  std::vector<double> mean;
  std::vector<double> mean_suffix;  // one more than the pieces, the last 0
  int series_terms = 0;
  TableDoubles series_moments;  // (pieces + 1) x series_terms, by point
  // For each point between two pieces, the cosines' asymptotic series at
  // it with the powers of 1 / (w x) left out: term n is
  // Sy(f) e_n(b - p) of the piece below less that of the piece above,
  // e_n the series' coefficients for 1 / (w x) = 1 (RUN_SERIES_TERMS of
  // them, the first the jump in Sy); the tau from which both pieces take
  // the closed form there (infinite where the terms lie beyond a double);
  // and 1 + the larger |b - p| of the two, which the terms' ratio grows
  // with.
  TableDoubles run_series;  // (pieces + 1) x RUN_SERIES_TERMS, by point
  TableDoubles run_from_s;
  TableDoubles run_growth;
  // Where all RUN_SERIES_TERMS terms take each side's series to within
  // 1e-17: with u = 1 / (w x) of the slowest cosine, the first term left
  // out, e_N u^N (run_left_out[j] u^N, the larger side's), below 1e-17
  // and u at most run_reach[j], where the terms after it fall by half or
  // more each.
  TableDoubles run_left_out;
  TableDoubles run_reach;
};

// The terms of SyKernelTables::run_series a point: up to (w x)^-20.
constexpr int RUN_SERIES_TERMS = 21;

// A piece's 4- and 6-point Gauss-Legendre rules in ln f: the offsets of
// their points and their weights times Sy(f) f ln(hi / lo) / 2, which do
// not depend on tau (NaN for a piece too steep for them ever to serve).
constexpr int LN_RULE_VALUES = 2 * (4 + 6);

struct SyCurve {
  std::vector<SyPiece> pieces;  // ascending, steps left out
  double fh_hz;                 // the upper limit integrated to
  SyKernelTables tables[2];     // by Deviation
  TableDoubles ln_rules;  // LN_RULE_VALUES a piece
};

// Sy of `curve` (the rules of integrate_band: ascending, positive finite
// offsets, finite levels, two points at one offset a step) up to `fh_hz`:
// NaN for the highest offset; above the highest offset the highest is
// used.  False with `error` set (no "Error: " prefix) for a curve that
// cannot be integrated, a carrier that is not positive and finite, or an
// fh that is not above the lowest offset.  The tables are made for the
// `kinds` given (a command that wants one deviation makes that one's):
// allan_variance of another kind is NaN.
bool make_sy_curve(const std::vector<CurvePoint>& curve, double carrier_hz, double fh_hz,
                   SyCurve& sy, std::string& error,
                   std::initializer_list<Deviation> kinds = {Deviation::allan,
                                                             Deviation::modified});

// --- Allan variance ----------------------------------------------------

// sigma_y^2(tau) or mod sigma_y^2(tau) over the pieces; tau in seconds,
// positive and finite (NaN otherwise).
double allan_variance(const SyCurve& sy, double tau_s, Deviation kind);

// The variance the offsets below the measured range would add: the lowest
// piece's power law extended down to 0 Hz and integrated with the same
// kernel.  Infinite where that extension does not converge (Sy falling as
// f^-3 or faster, L at -50 dB/decade or steeper).
double below_range_variance(const SyCurve& sy, double tau_s, Deviation kind);

// By how much those offsets would raise sigma_y, as a fraction:
// sqrt(1 + below / measured) - 1.
double below_range_change(const SyCurve& sy, double tau_s, Deviation kind);

// The change up to which a tau counts as supported by the offsets.
constexpr double BELOW_RANGE_LIMIT = 0.01;

// tau = 10^(k / per_decade) for every whole k with lo_s <= tau <= hi_s
// (each end with a relative slack of 1e-9), ascending; a whole decade is
// the double nearest to its power of ten.  Empty when per_decade < 1 or the
// range is not positive and finite.
std::vector<double> tau_grid(double lo_s, double hi_s, int per_decade);

// The grid of per_decade a decade from the first tau at or above 1 / fh up
// to the last one before below_range_change first exceeds
// BELOW_RANGE_LIMIT.  Empty when the first one already does.
std::vector<double> default_taus(const SyCurve& sy, Deviation kind, int per_decade);

struct AllanPoint {
  double tau_s;
  double deviation;           // sqrt of the variance
  double below_range_change;  // as below_range_change
};

std::vector<AllanPoint> allan_deviations(const SyCurve& sy, const std::vector<double>& taus,
                                         Deviation kind);

// allan_deviations of default_taus, from the one scan that finds them;
// the points of `known` (ascending tau, worked out by allan_deviations
// with the same kind) are taken from there rather than worked out again.
std::vector<AllanPoint> default_allan_points(const SyCurve& sy, Deviation kind, int per_decade,
                                             const std::vector<AllanPoint>& known = {});

// --- Noise types -------------------------------------------------------

// The power-law model Sy(f) = sum of h[alpha + 2] f^alpha, alpha = -2 ... 2:
// random-walk FM, flicker FM, white FM, flicker PM, white PM.
struct PowerLawFit {
  double h[5];
  double rms_db;  // RMS of 10 log10(model / Sy) over the samples
  int samples;
};

// Non-negative least squares of the relative error (model - Sy) / Sy on
// Sy sampled `per_decade` times a decade, evenly in log f, on the curve's
// interpolation from its lowest to its highest offset (both included), so
// that every decade weighs the same.  False with `error` set for a curve
// that cannot be integrated, a carrier that is not positive and finite,
// or offsets and levels whose f^alpha / Sy(f) lie beyond a double (a
// curve over hundreds of decades).
bool fit_power_law(const std::vector<CurvePoint>& curve, double carrier_hz,
                   PowerLawFit& fit, std::string& error, int per_decade = 20);

enum class NoiseType {
  random_walk_fm,  // L falls 40 dB/decade, Sy ~ f^-2
  flicker_fm,      // -30, f^-1
  white_fm,        // -20, f^0
  flicker_pm,      // -10, f^1
  white_pm,        // 0, f^2
  other,           // slope more than 5 dB/decade outside -40 ... 0
};

struct DecadeNoise {
  double lo_hz;                // the part of the decade the curve covers
  double hi_hz;
  double slope_db_per_decade;  // least-squares slope of L against log10 f
  NoiseType type;              // the type of the nearest slope
};

// For each decade [10^k, 10^(k+1)] whose part inside the curve spans at
// least a tenth of a decade: the least-squares slope of L over the points
// inside it and the interpolated levels at its two ends, and the noise type
// whose slope is nearest.  Empty for a curve that cannot be integrated.
std::vector<DecadeNoise> noise_types_per_decade(const std::vector<CurvePoint>& curve);

// --- Random and periodic jitter ----------------------------------------

struct SpurShare {
  std::size_t index;  // in the spur table
  double phase_rad2;  // 2 * 10^(S/10)
};

// Random jitter is the noise integrated (spurs omitted), periodic jitter
// the spurs that `--spurs add` counts in the band, and the total their
// root-sum-square (integrate_band with SpurMode::add).  Jitter NaN without
// a positive finite carrier.
struct RandomPeriodicJitter {
  Band requested;
  Band used;
  bool clipped;
  double random_rad;
  double periodic_rad;
  double total_rad;
  double random_s;
  double periodic_s;
  double total_s;
  std::vector<SpurShare> spurs;  // the spurs counted, in table order
};

// False with `error` set as integrate_band.
bool random_periodic_jitter(const std::vector<CurvePoint>& curve,
                            const std::vector<SpurRecord>& spurs, Band band,
                            double carrier_hz, RandomPeriodicJitter& jitter,
                            std::string& error);

struct CumulativePoint {
  double offset_hz;
  double phase_rad;  // RMS phase from offset_hz to the band's upper edge
  double jitter_s;   // NaN without a carrier
};

// For each measured offset f with used.lo <= f < used.hi (the band's
// measured part, as integrate_band clips it), ascending: the RMS phase and
// jitter integrated from f to used.hi on the same interpolation, with
// SpurMode::add the spurs that integrate_band counts from f to used.hi
// added.  False with
// `error` set as integrate_band.
bool cumulative_jitter(const std::vector<CurvePoint>& curve,
                       const std::vector<SpurRecord>& spurs, Band band, SpurMode mode,
                       double carrier_hz, std::vector<CumulativePoint>& points,
                       std::string& error);

}  // namespace pnkit

#endif  // PNKIT_ANALYSIS_TIME_FREQUENCY_H_
