// Number formatting for the phase-noise file.
//
// The digits come from std::to_chars with a precision, which rounds the exact
// binary value to the nearest decimal, ties to even, exactly as glibc's printf
// does in the default rounding mode, without touching the locale or the heap.
// What to_chars leaves to the caller is done here: the sign (taken from the
// sign bit, so negative zero and negative NaN keep their "-"), the spelling of
// infinity and NaN, the upper-case exponent letter and the %g/%G choice
// between the fixed and the exponent form with its trailing-zero removal.
//
// The exponent form of the values a file is made of (offsets and levels,
// from a millionth to about 1e17) takes its digits from a shorter exact path
// of its own: 128-bit integer arithmetic on the binary value, rounded to the
// nearest, ties to even, the same result as to_chars at about a quarter of
// the cost.  Every other value goes to to_chars.
#include "phase_noise_file/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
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

// The two digits of 0 .. 99, at twice the number.
constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

#if defined(__SIZEOF_INT128__)
#define PNXFER_EXACT_EXPONENT_DIGITS 1

using Uint128 = unsigned __int128;

// The largest power of ten the exact path scales by: 10^22 times a 53-bit
// mantissa stays below 2^127.
constexpr int MAX_DECIMAL_SCALE = 22;

struct PowersOfTen {
  Uint128 value[MAX_DECIMAL_SCALE + 1];
};

constexpr PowersOfTen make_powers_of_ten() {
  PowersOfTen p{};
  Uint128 v = 1;
  for (int i = 0; i <= MAX_DECIMAL_SCALE; ++i) {
    p.value[i] = v;
    v *= 10;
  }
  return p;
}

constexpr PowersOfTen POWERS_OF_TEN = make_powers_of_ten();

// 10^-22 .. 10^22 as the nearest doubles (exact from 10^0 up).
constexpr double DOUBLE_POWERS_OF_TEN[2 * MAX_DECIMAL_SCALE + 1] = {
    1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12,
    1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,
    1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,
    1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21, 1e22};

// floor(a / b) for b > 0, also for a negative a.
constexpr int floor_divide(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The precision + 1 significant digits of a positive finite `value` as one
// integer, rounded to the nearest, ties to even, and the decimal exponent of
// the first digit.  Returns false, with nothing set, for zero, subnormals and
// every value whose decimal exponent lies outside precision - 22 ..
// precision: those take the general path.
bool exact_exponent_digits(double value, int precision, std::uint64_t* digits,
                           int* decimal_exponent) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int biased_exponent = static_cast<int>((bits >> 52) & 0x7ff);
  if (biased_exponent == 0 || biased_exponent == 0x7ff) return false;
  // value = mantissa * 2^binary_exponent exactly.
  const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int binary_exponent = biased_exponent - 1075;

  // floor(log10(value)) is floor(log10(2^b)) or one more, b = floor(log2);
  // a comparison with the nearest double to the next power of ten settles
  // it but for values within an ulp of that power, which the integer test
  // below then sets right.
  int exponent = floor_divide((binary_exponent + 52) * 78913, 1 << 18);
  if (exponent >= -MAX_DECIMAL_SCALE - 1 && exponent < MAX_DECIMAL_SCALE &&
      value >= DOUBLE_POWERS_OF_TEN[exponent + 1 + MAX_DECIMAL_SCALE])
    ++exponent;
  const Uint128 lowest = POWERS_OF_TEN.value[precision];       // 10^P
  const Uint128 beyond = POWERS_OF_TEN.value[precision + 1];   // 10^(P+1)
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int scale = precision - exponent;
    if (scale < 0 || scale > MAX_DECIMAL_SCALE) return false;
    // value * 10^scale = scaled * 2^binary_exponent.
    const Uint128 scaled = Uint128{mantissa} * POWERS_OF_TEN.value[scale];
    Uint128 whole;
    Uint128 remainder = 0;
    Uint128 half = 0;
    if (binary_exponent >= 0) {
      if (binary_exponent >= 64 || (scaled >> (127 - binary_exponent)) != 0) return false;
      whole = scaled << binary_exponent;
    } else {
      const int shift = -binary_exponent;
      if (shift > 127) return false;
      whole = scaled >> shift;
      remainder = scaled & ((Uint128{1} << shift) - 1);
      half = Uint128{1} << (shift - 1);
    }
    if (whole >= beyond) {
      ++exponent;
      continue;
    }
    if (whole < lowest) {
      --exponent;
      continue;
    }
    if (remainder > half || (remainder == half && half != 0 && (whole & 1) != 0)) ++whole;
    if (whole == beyond) {
      // 9.99...95 and up round to the next power of ten.
      whole = lowest;
      ++exponent;
    }
    *digits = static_cast<std::uint64_t>(whole);
    *decimal_exponent = exponent;
    return true;
  }
  return false;
}

// Writes the eight decimal digits of `n` (below 10^8) to `out`.
void write_eight_digits(char* out, std::uint32_t n) {
  const std::uint32_t high = n / 10000;
  const std::uint32_t low = n % 10000;
  std::memcpy(out, DIGIT_PAIRS + 2 * (high / 100), 2);
  std::memcpy(out + 2, DIGIT_PAIRS + 2 * (high % 100), 2);
  std::memcpy(out + 4, DIGIT_PAIRS + 2 * (low / 100), 2);
  std::memcpy(out + 6, DIGIT_PAIRS + 2 * (low % 100), 2);
}

// Writes the `count` decimal digits of `n` (which has no more) to `out`, in
// blocks of eight that are independent of each other.
void write_digits(char* out, std::uint64_t n, int count) {
  char* c = out + count;
  while (count >= 8) {
    c -= 8;
    write_eight_digits(c, static_cast<std::uint32_t>(n % 100000000));
    n /= 100000000;
    count -= 8;
  }
  while (count > 0) {
    *--c = static_cast<char>('0' + n % 10);
    n /= 10;
    --count;
  }
}
#endif  // defined(__SIZEOF_INT128__)

}  // namespace

int format_exponent(char* out, double value, int precision) {
  precision = checked_precision(precision);
  int length = 0;
  const int special = write_sign_or_special(out, value, true, &length);
  if (special >= 0) return special;

  char* const first = out + length;
#if defined(PNXFER_EXACT_EXPONENT_DIGITS)
  std::uint64_t digits;
  int exponent;
  if (exact_exponent_digits(std::fabs(value), precision, &digits, &exponent)) {
    // "d.ddd" (or "d" alone), then "E", the sign and two digits: the
    // exponent lies within -22..17 here.
    // The first digit, then the others straight after the point.
    const std::uint64_t scale = static_cast<std::uint64_t>(POWERS_OF_TEN.value[precision]);
    char* c = first;
    *c++ = static_cast<char>('0' + digits / scale);
    if (precision > 0) {
      *c++ = '.';
      write_digits(c, digits % scale, precision);
      c += precision;
    }
    *c++ = 'E';
    *c++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    *c++ = static_cast<char>('0' + magnitude / 10);
    *c++ = static_cast<char>('0' + magnitude % 10);
    return static_cast<int>(c - out);
  }
#endif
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

int format_hundredths(char* out, double value) {
  // Below 1e13 the scaled value, below 1e15, is an exact integer of a
  // double and fits an int64_t.
  if (!(std::fabs(value) < 1e13)) {
    int length = format_fixed(out, value, 2);
    if (length > 3 && out[length - 3] == '.') {
      while (out[length - 1] == '0') --length;
      if (out[length - 1] == '.') --length;
    }
    return length;
  }
  // Adding and subtracting 2^52 rounds the magnitude, below 2^52, to an
  // integer as std::nearbyint does in the default rounding mode: to the
  // nearest, ties to even.
  const double scaled = value * 100;
  constexpr double TWO_TO_52 = 4503599627370496.0;
  const std::uint64_t magnitude = static_cast<std::uint64_t>(
      static_cast<std::int64_t>((std::fabs(scaled) + TWO_TO_52) - TWO_TO_52));
  char* c = out;
  if (scaled < 0 && magnitude != 0) *c++ = '-';
  const unsigned hundredths = static_cast<unsigned>(magnitude % 100);
  std::uint64_t whole = magnitude / 100;
  if (whole < 1000) {
    // A drawing's coordinates: at most three digits, written straight.
    const unsigned w = static_cast<unsigned>(whole);
    const unsigned high = w / 100, low = w - 100 * high;
    if (high != 0) {
      *c++ = static_cast<char>('0' + high);
      std::memcpy(c, DIGIT_PAIRS + 2 * low, 2);
      c += 2;
    } else if (low >= 10) {
      std::memcpy(c, DIGIT_PAIRS + 2 * low, 2);
      c += 2;
    } else {
      *c++ = static_cast<char>('0' + low);
    }
  } else {
    // The digits counted (whole is below 1e13), then written from the last.
    int count = 1;
    for (std::uint64_t limit = 10; whole >= limit; limit *= 10) ++count;
    c += count;
    char* d = c;
    do {
      *--d = static_cast<char>('0' + whole % 10);
      whole /= 10;
    } while (whole != 0);
  }
  if (hundredths != 0) {
    *c++ = '.';
    std::memcpy(c, DIGIT_PAIRS + 2 * hundredths, 2);
    c += c[1] == '0' ? 1 : 2;
  }
  return static_cast<int>(c - out);
}
