// Number formatting for the phase-noise file, byte for byte what C99 printf
// gives on Linux for the conversions the file uses, on every platform and
// C runtime, and independent of the locale.
#ifndef PNXFER_PHASE_NOISE_FILE_NUMBER_FORMAT_H_
#define PNXFER_PHASE_NOISE_FILE_NUMBER_FORMAT_H_

#include <cstddef>

// Room for the longest text any of the functions below writes for the
// precisions the file uses (at most 17): "%.17f" of -DBL_MAX.
constexpr std::size_t NUMBER_TEXT_CAPACITY = 352;

// Each function writes the text into `out`, which has room for at least
// NUMBER_TEXT_CAPACITY characters, without a terminator, and returns its
// length. Precisions above 17 are treated as 17, a negative one as 6
// (printf's default).

// printf "%.<precision>E": "1.0000000000000000E+03", "INF", "-NAN".
int format_exponent(char* out, double value, int precision);

// printf "%.<precision>G" (upper_case) or "%.<precision>g".
int format_general(char* out, double value, int precision, bool upper_case);

// printf "%.<precision>f": "-120.50", "inf", "-nan".
int format_fixed(char* out, double value, int precision);

// A drawing coordinate to hundredths, shortest form: "512.3", "-7.05", "0".
// The value is rounded as std::nearbyint(value * 100) in the default
// rounding mode (to nearest, ties to even), so it is IEEE arithmetic alone
// and the same on every platform, but not a correctly rounded decimal: a
// value a hair below a half hundredth, such as 2.675 (2.67499...), may
// round up where format_fixed rounds down.  Then the integer digits, and a
// '.' with the decimals unless they are zero, trailing zeros dropped; a
// value that rounds to zero is "0", never "-0".  A magnitude of 1e13 or
// more, an infinity or a NaN is format_fixed(value, 2) with the same
// trailing zeros dropped ("10000000000000", "inf", "-nan").
int format_hundredths(char* out, double value);

#endif  // PNXFER_PHASE_NOISE_FILE_NUMBER_FORMAT_H_
