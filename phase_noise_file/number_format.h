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

#endif  // PNXFER_PHASE_NOISE_FILE_NUMBER_FORMAT_H_
