// Figures as text, for every output of pnkit: the console, JSON messages,
// the chart and the report.  Every digit comes from the project's number
// formatter, so the bytes are the same on every platform and in every
// locale.  One rule for a frequency (format_hz), one for a band
// (format_band): a figure reads the same wherever it appears.
#ifndef PNKIT_WRITERS_FIGURE_FORMAT_H_
#define PNKIT_WRITERS_FIGURE_FORMAT_H_

#include <cstdint>
#include <string>

namespace pnkit {

enum class Density;    // pnkit/analysis/time_frequency.h
enum class NoiseType;  // the same

// `value` in `unit` with an SI prefix from y (1e-24) to Y (1e24), the
// mantissa from 1 to below 1000 after rounding to `significant_digits`
// (1 to 17) digits: format_si(6.4346e-14, "s", 5) is "64.346 fs",
// format_si(999.9996e-15, "s", 5) "1.0000 ps".  Micro is written "u".
// `trim_zeros` drops trailing zeros of the fraction, and the point with
// them: format_si(1e4, "Hz", 5, true) is "10 kHz".  Zero is "0.0000 s"
// (trimmed "0 s"); a value outside the prefixes is written in exponent
// form, "1.2000e-30 s"; NaN and infinity as "nan s", "inf s", "-inf s".
// An empty unit leaves the prefix alone ("12 k"), or no space at all.
std::string format_si(double value, const std::string& unit,
                      int significant_digits, bool trim_zeros = false);

// printf "%.<significant_digits - 1>e": format_scientific(4.0430e-5, 5) is
// "4.0430e-05"; "nan", "inf", "-inf".
std::string format_scientific(double value, int significant_digits);

// printf "%.<decimals>f": format_decimal(0.0023164, 4) is "0.0023".
std::string format_decimal(double value, int decimals);

// format_decimal without the sign of a value that rounds to zero: "0.00",
// never "-0.00".
std::string format_decimal_unsigned_zero(double value, int decimals);

// A spot-noise level in dB of its unit, as `pnkit spot` and the report's
// spot table write it: format_decimal to two places, "-67.50", "-inf".
std::string format_spot_level(double db);

// printf "%.<precision>g" by the project's formatter.
std::string format_g(double value, int precision = 6);

// The two forms of a value in Hz.
enum class HzForm {
  // An offset, a band edge or a carrier: up to six significant digits,
  // trailing zeros dropped: "640 MHz", "12.5 kHz", "39.92 MHz".
  frequency,
  // A figure worked out from the curve (residual FM): five significant
  // digits, zeros kept: "732.41 Hz", "4.6079 kHz".
  figure,
};

// A value in Hz: from 1 Hz up with an SI prefix, below 1 Hz a plain number
// ("0.1 Hz", "0.31749 Hz"; never "mHz", which reads too easily as
// megahertz); "n/a" when it is not finite.
std::string format_hz(double hz, HzForm form = HzForm::frequency);

// A frequency as the chart's offset axis writes it: up to six significant
// digits, an SI prefix straight after the number and no unit ("1M",
// "12.5k", "100"), below 1 Hz a plain number ("0.1"); "n/a" when it is not
// finite.  Spur labels and band edges on the chart read like its axis.
std::string format_axis_hz(double hz);

// "LO to HI" in format_hz's frequency form ("12 kHz to 20 MHz"), with as
// many more digits as it takes for two different edges to read differently
// ("1 MHz to 1.000004 MHz").
std::string format_band(double lo_hz, double hi_hz);

// The jitter figures of one curve, as the chart's box and the report show
// them: "-43.00 dBc" ("1e+307 dBc" from 1e15 dB on), "0.003696° (64.51
// µrad)", "159.3 ps"; "n/a" when not finite ("n/a (no carrier)" for the
// jitter).  The integrated phase noise reads the same on the console.
std::string format_integrated_dbc(double dbc);
std::string format_rms_phase(double rad, double deg);
std::string format_rms_jitter(double seconds);

// The names of a spectral density (`--as`): its quantity as a chart's axis
// and a table's heading show it ("L(f)", "Sφ(f)", "Sν(f)", "Sy(f)"), the
// unit of its dB form ("dBc/Hz", "dBrad²/Hz", "dBHz²/Hz", "dB(1/Hz)"), and
// the CSV column of its value: L in dB ("level_dbc_hz"), the others linear
// ("sphi_rad2_hz", "snu_hz2_hz", "sy_1_hz").
std::string density_symbol(Density density);
std::string density_db_unit(Density density);
std::string density_csv_column(Density density);

// A noise type as engineers name it: "random-walk FM", "flicker FM",
// "white FM", "flicker PM", "white PM", "other".
const char* noise_type_text(NoiseType type);

// A moment given in seconds since 1970-01-01 00:00:00 UTC (leap seconds
// not counted, as in Unix time), as ISO 8601 writes it in UTC:
// "2026-12-24 15:31:48 UTC".  From 0 (1970) to 253402300799 (the last
// second of 9999); outside that, "n/a".  No time zone or locale is read.
std::string format_utc_time(std::int64_t seconds);

}  // namespace pnkit

#endif  // PNKIT_WRITERS_FIGURE_FORMAT_H_
