// Number formatting for the phase-noise file.
//
// The digits come from std::to_chars with a precision, which rounds the exact
// binary value to the nearest decimal, ties to even, exactly as glibc's printf
// does in the default rounding mode, without touching the locale or the heap.
// What to_chars leaves to the caller is done here: the sign (taken from the
// sign bit, so negative zero and negative NaN keep their "-"), the spelling of
// infinity and NaN, the upper-case exponent letter and the %g/%G choice
// between the fixed and the exponent form with its trailing-zero removal.
#include "phase_noise_file/number_format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace {

// The precisions the functions accept; NUMBER_TEXT_CAPACITY is sized for
// MAX_PRECISION, so larger requests are cut down to it. A negative
// precision means the printf default of 6.
constexpr int MAX_PRECISION = 17;

int checked_precision(int precision) {
  if (precision < 0) return 6;
  if (precision > MAX_PRECISION) return MAX_PRECISION;
  return precision;
}

// Writes the sign of `value` and, for infinity or NaN, its name. Returns the
// length written when the value is not finite, otherwise -1 with the sign
// ("-" or nothing) in out[0] and its length in *sign_length.
int write_sign_or_special(char* out, double value, bool upper_case,
                          int* sign_length) {
  int length = 0;
  if (std::signbit(value)) out[length++] = '-';
  *sign_length = length;
  const char* name = nullptr;
  if (std::isnan(value)) {
    name = upper_case ? "NAN" : "nan";
  } else if (std::isinf(value)) {
    name = upper_case ? "INF" : "inf";
  } else {
    return -1;
  }
  std::memcpy(out + length, name, 3);
  return length + 3;
}

// The exponent of a to_chars scientific text "d[.ddd]e+XX", which starts at
// `e` (the letter).
int scientific_exponent(const char* e, const char* end) {
  int exponent = 0;
  for (const char* c = e + 2; c < end; ++c) exponent = exponent * 10 + (*c - '0');
  return e[1] == '-' ? -exponent : exponent;
}

}  // namespace

int format_exponent(char* out, double value, int precision) {
  precision = checked_precision(precision);
  int length = 0;
  const int special = write_sign_or_special(out, value, true, &length);
  if (special >= 0) return special;

  char* const first = out + length;
  const std::to_chars_result result =
      std::to_chars(first, out + NUMBER_TEXT_CAPACITY, std::fabs(value),
                    std::chars_format::scientific, precision);
  if (result.ec != std::errc()) return length;
  // One digit, then the point and `precision` digits when there are any.
  first[precision == 0 ? 1 : precision + 2] = 'E';
  return static_cast<int>(result.ptr - out);
}

int format_general(char* out, double value, int precision, bool upper_case) {
  precision = checked_precision(precision);
  int length = 0;
  const int special = write_sign_or_special(out, value, upper_case, &length);
  if (special >= 0) return special;

  // P significant digits, in the exponent form first: its exponent, taken
  // after rounding, picks the form, and its digits are the same P digits the
  // fixed form shows, rounded at the same place.
  const int significant = precision == 0 ? 1 : precision;
  char scientific[32];
  const std::to_chars_result result =
      std::to_chars(scientific, scientific + sizeof scientific, std::fabs(value),
                    std::chars_format::scientific, significant - 1);
  if (result.ec != std::errc()) return length;
  const char* const e = scientific + (significant == 1 ? 1 : significant + 1);
  const int exponent = scientific_exponent(e, result.ptr);

  // The P digits without the point.
  char digits[MAX_PRECISION];
  digits[0] = scientific[0];
  if (significant > 1) std::memcpy(digits + 1, scientific + 2, significant - 1);

  // Trailing zeros are dropped in either form; `kept` counts the digits that
  // remain (at least the first).
  int kept = significant;
  while (kept > 1 && digits[kept - 1] == '0') --kept;

  char* c = out + length;
  if (exponent < significant && exponent >= -4) {
    // Fixed form with P-1-X decimals: the point sits after digit X+1.
    if (exponent < 0) {
      *c++ = '0';
      *c++ = '.';
      for (int i = 0; i < -exponent - 1; ++i) *c++ = '0';
      std::memcpy(c, digits, kept);
      c += kept;
    } else {
      const int integer_digits = exponent + 1;
      std::memcpy(c, digits, integer_digits);
      c += integer_digits;
      if (kept > integer_digits) {
        *c++ = '.';
        std::memcpy(c, digits + integer_digits, kept - integer_digits);
        c += kept - integer_digits;
      }
    }
  } else {
    *c++ = digits[0];
    if (kept > 1) {
      *c++ = '.';
      std::memcpy(c, digits + 1, kept - 1);
      c += kept - 1;
    }
    const int exponent_length = static_cast<int>(result.ptr - e);
    std::memcpy(c, e, exponent_length);
    if (upper_case) *c = 'E';
    c += exponent_length;
  }
  return static_cast<int>(c - out);
}

int format_fixed(char* out, double value, int precision) {
  precision = checked_precision(precision);
  int length = 0;
  const int special = write_sign_or_special(out, value, false, &length);
  if (special >= 0) return special;

  const std::to_chars_result result =
      std::to_chars(out + length, out + NUMBER_TEXT_CAPACITY, std::fabs(value),
                    std::chars_format::fixed, precision);
  if (result.ec != std::errc()) return length;
  return static_cast<int>(result.ptr - out);
}
