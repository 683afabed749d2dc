#include "phase_noise_file/number_format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
const double NAN_POSITIVE = std::copysign(std::numeric_limits<double>::quiet_NaN(), 1.0);
const double NAN_NEGATIVE = std::copysign(std::numeric_limits<double>::quiet_NaN(), -1.0);

// The conversions the phase-noise file uses, plus the general forms with any
// precision for the sweeps.
enum class Kind { exponent_upper, general_upper, general_lower, fixed };

struct Conversion {
  Kind kind;
  int precision;
};

const Conversion E16{Kind::exponent_upper, 16};    // "%.16E"
const Conversion G6{Kind::general_upper, 6};       // "%G"
const Conversion G10{Kind::general_upper, 10};     // "%.10G"
const Conversion F2{Kind::fixed, 2};               // "%.2f"
const Conversion F0{Kind::fixed, 0};               // "%.0f"
const Conversion g6{Kind::general_lower, 6};       // "%.6g"

// Room past the capacity that no call may touch.
constexpr std::size_t GUARD = 64;
constexpr char GUARD_BYTE = '\x7f';

struct Text {
  char buffer[NUMBER_TEXT_CAPACITY + GUARD];
  int length;
};

void format(Text& text, Conversion conversion, double value) {
  std::memset(text.buffer, GUARD_BYTE, sizeof text.buffer);
  switch (conversion.kind) {
    case Kind::exponent_upper:
      text.length = format_exponent(text.buffer, value, conversion.precision);
      break;
    case Kind::general_upper:
      text.length = format_general(text.buffer, value, conversion.precision, true);
      break;
    case Kind::general_lower:
      text.length = format_general(text.buffer, value, conversion.precision, false);
      break;
    case Kind::fixed:
      text.length = format_fixed(text.buffer, value, conversion.precision);
      break;
  }
}

bool guard_intact(const Text& text) {
  for (std::size_t i = NUMBER_TEXT_CAPACITY; i < sizeof text.buffer; ++i) {
    if (text.buffer[i] != GUARD_BYTE) return false;
  }
  return true;
}

std::string formatted(Conversion conversion, double value) {
  Text text;
  format(text, conversion, value);
  EXPECT_TRUE(guard_intact(text));
  if (text.length < 0 || static_cast<std::size_t>(text.length) > NUMBER_TEXT_CAPACITY) {
    ADD_FAILURE() << "length " << text.length;
    return std::string();
  }
  return std::string(text.buffer, static_cast<std::size_t>(text.length));
}

struct Case {
  double value;
  const char* expected;
};

void expect_cases(Conversion conversion, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(formatted(conversion, c.value), c.expected)
        << "value " << std::hexfloat << c.value << " precision " << conversion.precision;
  }
}

// Expected texts below are worked out from the exact binary value of each
// double (its decimal expansion is quoted where the rounding depends on it),
// rounded to nearest with ties to even.

TEST(NumberFormatTable, ExponentSixteenDigits) {
  expect_cases(E16, {
      {1000.0, "1.0000000000000000E+03"},
      {-120.5, "-1.2050000000000000E+02"},
      {0.0, "0.0000000000000000E+00"},
      {-0.0, "-0.0000000000000000E+00"},
      {1.0, "1.0000000000000000E+00"},
      {0.1, "1.0000000000000001E-01"},    // 0.1000000000000000055511...
      {0.3, "2.9999999999999999E-01"},    // 0.2999999999999999888977...
      {1e23, "9.9999999999999992E+22"},   // 99999999999999991611392
      {1e300, "1.0000000000000001E+300"}, // 1.00000000000000005250476...e300
      {1e-300, "1.0000000000000000E-300"},// 1.00000000000000002505909...e-300
      {-1e-300, "-1.0000000000000000E-300"},
      {DBL_MAX, "1.7976931348623157E+308"},
      {-DBL_MAX, "-1.7976931348623157E+308"},
      {DBL_MIN, "2.2250738585072014E-308"},  // 2.22507385850720138309...
      // Largest subnormal, 2.22507385850720088902...e-308.
      {std::nextafter(DBL_MIN, 0.0), "2.2250738585072009E-308"},
      // Smallest subnormal, 4.94065645841246544176...e-324.
      {std::numeric_limits<double>::denorm_min(), "4.9406564584124654E-324"},
      {-std::numeric_limits<double>::denorm_min(), "-4.9406564584124654E-324"},
      {5e9, "5.0000000000000000E+09"},
      {INF, "INF"},
      {-INF, "-INF"},
      {NAN_POSITIVE, "NAN"},
      {NAN_NEGATIVE, "-NAN"},
  });
}

TEST(NumberFormatTable, ExponentOtherPrecisions) {
  expect_cases({Kind::exponent_upper, 0}, {
      {1.0, "1E+00"},
      {2.5, "2E+00"},   // tie, to even
      {3.5, "4E+00"},
      {9.5, "1E+01"},   // rounds up into the next decade
      {-0.0, "-0E+00"},
      {1e-300, "1E-300"},
  });
  expect_cases({Kind::exponent_upper, 2}, {
      {1.125, "1.12E+00"},  // tie, to even
      {1.375, "1.38E+00"},
      {9.995, "9.99E+00"},  // 9.99499999999999921840...
      {9.9951, "1.00E+01"},
  });
  expect_cases({Kind::exponent_upper, 17}, {
      {0.1, "1.00000000000000006E-01"},  // 0.10000000000000000555...
      {1e23, "9.99999999999999916E+22"},
  });
}

TEST(NumberFormatTable, GeneralSixDigits) {
  expect_cases(G6, {
      {1000.3 - 999.7, "0.6"},  // 0.59999999999990905...
      {1e8, "1E+08"},
      {100000.0, "100000"},
      {1e6, "1E+06"},
      {0.0001, "0.0001"},
      {0.00001, "1E-05"},
      {999999.4, "999999"},
      {999999.5, "1E+06"},    // tie, odd last digit rounds up into 1E+06
      {999998.5, "999998"},   // tie, even last digit stays
      {999997.5, "999998"},
      {99999.96, "100000"},   // rounds up to 100000, still the fixed form
      {0.000099999951, "0.0001"},     // rounds up to the exponent -4
      {0.000099999949, "9.99999E-05"},
      {0.000099999, "9.9999E-05"},
      {0.0001234567, "0.000123457"},
      {123456789.0, "1.23457E+08"},
      {1.5, "1.5"},
      {100.0, "100"},
      {-2.5, "-2.5"},
      {1e300, "1E+300"},
      {1e-300, "1E-300"},
      {std::numeric_limits<double>::denorm_min(), "4.94066E-324"},
      {0.0, "0"},
      {-0.0, "-0"},
      {INF, "INF"},
      {-INF, "-INF"},
      {NAN_POSITIVE, "NAN"},
      {NAN_NEGATIVE, "-NAN"},
  });
}

TEST(NumberFormatTable, GeneralTenDigits) {
  expect_cases(G10, {
      {640000000.0, "640000000"},
      {5000000.123456, "5000000.123"},
      {10000000000.0, "1E+10"},
      {9999999999.0, "9999999999"},
      {9999999999.5, "1E+10"},  // tie, odd last digit rounds up
      {123.456, "123.456"},
      {0.1, "0.1"},
      {0.00001, "1E-05"},
      {-3e-7, "-3E-07"},
      {0.0, "0"},
      {-0.0, "-0"},
      {INF, "INF"},
      {-INF, "-INF"},
      {NAN_POSITIVE, "NAN"},
      {NAN_NEGATIVE, "-NAN"},
  });
}

TEST(NumberFormatTable, GeneralOtherPrecisions) {
  // Precision 0 counts as 1.
  expect_cases({Kind::general_upper, 0}, {
      {5.0, "5"},
      {15.0, "2E+01"},  // tie, to even: 2E+01
      {25.0, "2E+01"},
      {0.0001, "0.0001"},
      {0.5, "0.5"},
  });
  expect_cases({Kind::general_upper, 1}, {
      {9.5, "1E+01"},
      {0.95, "0.9"},  // 0.94999999999999995559...
  });
  expect_cases({Kind::general_upper, 17}, {
      {0.1, "0.10000000000000001"},
      {1e23, "9.9999999999999992E+22"},
      {123456789.0, "123456789"},
      {1e16, "10000000000000000"},
      {1e17, "1E+17"},
  });
}

TEST(NumberFormatTable, GeneralLowerCaseSixDigits) {
  // Spur label: 0.00001234 rounded to three digits, a hair below 1.23e-05
  // (0.0000122999999999999991...).
  const double step = 1e-7;
  const double label = std::floor(0.00001234 / step + 0.5) * step;
  expect_cases(g6, {
      {label, "1.23e-05"},
      {0.0123, "0.0123"},
      {0.5, "0.5"},
      {12.3, "12.3"},
      {123.0, "123"},
      {999.7, "999.7"},
      {0.00001, "1e-05"},
      {1234567.0, "1.23457e+06"},
      {0.0, "0"},
      {-0.0, "-0"},
      {INF, "inf"},
      {-INF, "-inf"},
      {NAN_POSITIVE, "nan"},
      {NAN_NEGATIVE, "-nan"},
  });
}

TEST(NumberFormatTable, FixedTwoDecimals) {
  expect_cases(F2, {
      {0.125, "0.12"},  // exact tie, to even
      {0.375, "0.38"},
      {0.625, "0.62"},
      {0.875, "0.88"},
      {2.675, "2.67"},  // 2.67499999999999982236...
      {0.005, "0.01"},  // 0.00500000000000000010408...
      {1.005, "1.00"},  // 1.00499999999999989341...
      {-120.5, "-120.50"},
      {-0.001, "-0.00"},
      {-67.875, "-67.88"},
      {1e20, "100000000000000000000.00"},
      {0.0, "0.00"},
      {-0.0, "-0.00"},
      {INF, "inf"},
      {-INF, "-inf"},
      {NAN_POSITIVE, "nan"},
      {NAN_NEGATIVE, "-nan"},
  });
}

TEST(NumberFormatTable, FixedNoDecimals) {
  expect_cases(F0, {
      {0.5, "0"},
      {1.5, "2"},
      {2.5, "2"},
      {3.5, "4"},
      {-1.5, "-2"},
      {-0.5, "-0"},
      {-0.4, "-0"},
      {0.49999999999999994, "0"},
      {1800.0, "1800"},
      {4503599627370497.0, "4503599627370497"},
      {1e23, "99999999999999991611392"},
      {DBL_MAX,
       "17976931348623157081452742373170435679807056752584499659891747680315726078"
       "00285387605895586327668781715404589535143824642343213268894641827684675467"
       "03537516986049910576551282076245490090389328944075868508455133942304583236"
       "90322294816580855933212334827479782620414472316873817718091929988125040402"
       "6184124858368"},
      {0.0, "0"},
      {-0.0, "-0"},
      {INF, "inf"},
      {-INF, "-inf"},
      {NAN_POSITIVE, "nan"},
      {NAN_NEGATIVE, "-nan"},
  });
}

TEST(NumberFormatTable, FixedOtherPrecisions) {
  expect_cases({Kind::fixed, 17}, {
      {0.1, "0.10000000000000001"},
      {std::numeric_limits<double>::denorm_min(), "0.00000000000000000"},
      {-std::numeric_limits<double>::denorm_min(), "-0.00000000000000000"},
  });
  expect_cases({Kind::fixed, 1}, {
      {0.25, "0.2"},
      {0.35, "0.3"},  // 0.34999999999999997779...
      {9.95, "9.9"},  // 9.94999999999999928945...
      {9.96, "10.0"},
  });
}

// Chart coordinates round value * 100 as a double, ties to even, so a
// product that lands on a half is a tie although the exact value lies
// below it (the table gives both the product and the exact value there).
std::string hundredths(double value) {
  Text text;
  std::memset(text.buffer, GUARD_BYTE, sizeof text.buffer);
  text.length = format_hundredths(text.buffer, value);
  EXPECT_TRUE(guard_intact(text));
  if (text.length < 1 || static_cast<std::size_t>(text.length) > NUMBER_TEXT_CAPACITY) {
    ADD_FAILURE() << "length " << text.length;
    return std::string();
  }
  return std::string(text.buffer, static_cast<std::size_t>(text.length));
}

TEST(NumberFormatTable, HundredthsTable) {
  const std::string max_digits = formatted(F0, -DBL_MAX);
  const std::vector<Case> cases = {
      {512.0, "512"},
      {960.0, "960"},
      {12.3, "12.3"},  // product 1230.0000000000002
      {-7.05, "-7.05"},
      {78.5, "78.5"},
      {0.1, "0.1"},
      {0.01, "0.01"},
      {0.125, "0.12"},  // exact tie, to even
      {0.375, "0.38"},
      {-0.125, "-0.12"},
      {2.675, "2.68"},   // product 267.5, value 2.67499999999999982236...
      {1.115, "1.12"},   // product 111.5, value 1.11499999999999999111...
      {-2.675, "-2.68"},
      {1.005, "1"},      // product 100.49999999999999
      {0.285, "0.28"},   // product 28.499999999999996
      {8.345, "8.35"},   // product 834.5000000000001
      {99.995, "100"},   // product 9999.5, to even; carries into the integer
      {9.999, "10"},
      {-0.004, "0"},     // rounds to zero: no sign
      {-0.005, "0"},     // product -0.5, to even
      {-0.006, "-0.01"},
      {0.0, "0"},
      {-0.0, "0"},
      {9999999999999.99, "9999999999999.99"},
      {-123456789012.34, "-123456789012.34"},
      // From 1e13 up, format_fixed's digits, zeros dropped.
      {1e13, "10000000000000"},
      {-1e13, "-10000000000000"},
      {12345678901234.5, "12345678901234.5"},
      {1e20, "100000000000000000000"},
      {-DBL_MAX, max_digits.c_str()},
      {INF, "inf"},
      {-INF, "-inf"},
      {NAN_POSITIVE, "nan"},
      {NAN_NEGATIVE, "-nan"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hundredths(c.value), c.expected) << "value " << std::hexfloat << c.value;
  }
}

// Every count of hundredths n below 1e15 comes back as the decimal digits of
// n with the point two from the end: n / 100 times 100 lies within half a
// unit of n.
TEST(NumberFormatTable, HundredthsOfIntegers) {
  std::mt19937_64 random(20261222);
  std::vector<long long> counts = {1, 9, 10, 99, 100, 101, 110, 999999999999999LL};
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 15);
    long long limit = 1;
    for (int d = 0; d < digits; ++d) limit *= 10;
    counts.push_back(static_cast<long long>(random() % static_cast<unsigned long long>(limit)));
  }
  for (long long n : counts) {
    for (long long signed_n : {n, -n}) {
      char text[40];
      const long long whole = (signed_n < 0 ? -signed_n : signed_n) / 100;
      const int cents = static_cast<int>((signed_n < 0 ? -signed_n : signed_n) % 100);
      int length = std::snprintf(text, sizeof text, "%s%lld.%02d", signed_n < 0 ? "-" : "", whole, cents);
      while (text[length - 1] == '0') --length;
      if (text[length - 1] == '.') --length;
      const std::string expected = signed_n == 0 ? "0" : std::string(text, static_cast<std::size_t>(length));
      ASSERT_EQ(hundredths(static_cast<double>(signed_n) / 100), expected) << signed_n;
    }
  }
}

// The longest texts: "%.17f" of -DBL_MAX is "-", 309 integer digits, the
// point and 17 decimals; the exponent and general forms stay far shorter.
TEST(NumberFormatCapacity, LongestTextsFit) {
  for (int precision = 0; precision <= 17; ++precision) {
    SCOPED_TRACE(precision);
    const std::size_t fixed_length = 1 + 309 + (precision > 0 ? 1 + precision : 0);
    const std::string fixed = formatted({Kind::fixed, precision}, -DBL_MAX);
    EXPECT_EQ(fixed.size(), fixed_length);
    EXPECT_LE(fixed_length, NUMBER_TEXT_CAPACITY);
    EXPECT_EQ(fixed.substr(0, 18), "-17976931348623157");

    // "-d.<precision digits>E-324".
    const std::size_t exponent_length = 1 + 1 + (precision > 0 ? 1 + precision : 0) + 5;
    EXPECT_EQ(formatted({Kind::exponent_upper, precision},
                        -std::numeric_limits<double>::denorm_min()).size(),
              exponent_length);
    EXPECT_LE(formatted({Kind::general_upper, precision}, -DBL_MAX).size(),
              exponent_length);
    // The general form's longest fixed text: "-0.0000" and 17 digits.
    EXPECT_LE(formatted({Kind::general_lower, precision}, -0.00012345678901234567).size(),
              std::size_t{1 + 6 + 17});
  }
}

// Precisions past the largest the file uses are cut down to it, so that the
// text always fits NUMBER_TEXT_CAPACITY.
TEST(NumberFormatCapacity, LargerPrecisionIsCutToSeventeen) {
  EXPECT_EQ(formatted({Kind::fixed, 400}, -DBL_MAX),
            formatted({Kind::fixed, 17}, -DBL_MAX));
  EXPECT_EQ(formatted({Kind::exponent_upper, 400}, 0.1), "1.00000000000000006E-01");
  EXPECT_EQ(formatted({Kind::general_upper, 400}, 0.1), "0.10000000000000001");
}

// ---------------------------------------------------------------------------
// Comparison with the C library where it is the reference.

#if defined(__GLIBC__)

std::string reference(Conversion conversion, double value) {
  const char* pattern = "%.*f";
  switch (conversion.kind) {
    case Kind::exponent_upper: pattern = "%.*E"; break;
    case Kind::general_upper: pattern = "%.*G"; break;
    case Kind::general_lower: pattern = "%.*g"; break;
    case Kind::fixed: pattern = "%.*f"; break;
  }
  char buffer[512];
  const int length = std::snprintf(buffer, sizeof buffer, pattern, conversion.precision, value);
  return std::string(buffer, static_cast<std::size_t>(length));
}

double from_bits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::vector<double> comparison_values() {
  std::mt19937_64 random(20240611u);
  std::vector<double> values;

  // Random bit patterns: every exponent range, subnormals, NaN payloads.
  for (int i = 0; i < 30000; ++i) values.push_back(from_bits(random()));
  // Subnormals and values around the smallest normal.
  for (int i = 0; i < 3000; ++i) {
    const std::uint64_t mantissa = random() & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t sign = (random() & 1) << 63;
    values.push_back(from_bits(sign | mantissa));
    values.push_back(from_bits(sign | (std::uint64_t{1} << 52) | mantissa));
  }
  // Random bit patterns of the magnitudes a file holds, 2^-80 to 2^80: the
  // exponent form has an exact path of its own for most of them, so they are
  // covered densely, every binary exponent alike.
  for (int i = 0; i < 40000; ++i) {
    const std::uint64_t mantissa = random() & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t exponent = 1023 - 80 + random() % 161;
    values.push_back(from_bits((random() & 1) << 63 | exponent << 52 | mantissa));
  }
  // Exact ties at the 17th significant digit: n + 1/2 and n + 1/4 with n
  // of 16 digits and n / 4 + 1/8 of 17, all representable.
  for (std::int64_t k = 0; k < 3000; ++k) {
    const std::int64_t n = 1000000000000000LL + 1234567891LL * k;
    values.push_back(static_cast<double>(n) + 0.5);
    values.push_back(static_cast<double>(n) + 0.25);
    values.push_back(static_cast<double>(2 * n + 1) / 16.0);
  }
  // Decimal-looking values: up to 17 random digits scaled by a power of ten,
  // as measurement data and computed widths look.
  std::uniform_int_distribution<int> digits_count(1, 17);
  std::uniform_int_distribution<int> scale(-25, 25);
  for (int i = 0; i < 30000; ++i) {
    const int digits = digits_count(random);
    const std::uint64_t limit = static_cast<std::uint64_t>(std::pow(10.0, digits));
    const double mantissa = static_cast<double>(random() % limit);
    const int s = scale(random);
    double value = s < 0 ? mantissa / std::pow(10.0, -s) : mantissa * std::pow(10.0, s);
    if (random() & 1) value = -value;
    values.push_back(value);
  }
  // Halfway cases of "%.2f" (k/8) and "%.0f" (k + 0.5), and ties of the
  // general forms (integers ending in 5).
  for (int k = -4000; k <= 4000; ++k) {
    values.push_back(k / 8.0);
    values.push_back(k + 0.5);
    values.push_back(k / 16.0 + 1000.0);
  }
  for (std::int64_t k = 0; k < 2000; ++k) {
    values.push_back(static_cast<double>(1000000 + 10 * k + 5));
    values.push_back(static_cast<double>(99999000 + 10 * k + 5) / 100.0);
    values.push_back(static_cast<double>(9999999000LL + 10 * k + 5));
  }
  // Integers and neighbours around every power of ten.
  for (int e = -30; e <= 30; ++e) {
    const double power = std::pow(10.0, e);
    double below = power;
    double above = power;
    for (int step = 0; step < 8; ++step) {
      values.push_back(below);
      values.push_back(above);
      values.push_back(-above);
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, INF);
    }
    if (e >= 0) {
      for (int d = -3; d <= 3; ++d) values.push_back(power + d);
      values.push_back(power - 0.5);
      values.push_back(power * 0.9999995);
      values.push_back(power * 0.99999999995);
    }
  }
  // Extremes and special values.
  const double specials[] = {0.0, -0.0, INF, -INF, NAN_POSITIVE, NAN_NEGATIVE,
                             DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN,
                             std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::denorm_min(),
                             from_bits(0x7ff0000000000001ull), from_bits(0xfff8000000000123ull)};
  for (double value : specials) values.push_back(value);
  return values;
}

// Compares every value with the C library; reports at most a few mismatches
// per conversion so that a fault does not flood the log.
void compare_all(Conversion conversion, const std::vector<double>& values,
                 std::size_t stride) {
  int mismatches = 0;
  Text text;
  for (std::size_t i = 0; i < values.size(); i += stride) {
    const double value = values[i];
    format(text, conversion, value);
    const std::string expected = reference(conversion, value);
    const bool fits = text.length >= 0 &&
                      static_cast<std::size_t>(text.length) <= NUMBER_TEXT_CAPACITY;
    if (!fits || !guard_intact(text) ||
        expected != std::string(text.buffer, static_cast<std::size_t>(text.length))) {
      if (++mismatches <= 5) {
        ADD_FAILURE() << "value " << std::hexfloat << value << " kind "
                      << static_cast<int>(conversion.kind) << " precision "
                      << conversion.precision << ": expected \"" << expected << "\", got \""
                      << (fits ? std::string(text.buffer, static_cast<std::size_t>(text.length))
                               : std::string("<length out of range>"))
                      << "\"";
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << "kind " << static_cast<int>(conversion.kind) << " precision "
                           << conversion.precision;
}

#endif  // defined(__GLIBC__)

TEST(NumberFormatComparison, FileConversionsMatchCLibrary) {
#if defined(__GLIBC__)
  const std::vector<double> values = comparison_values();
  for (Conversion conversion : {E16, G6, G10, F2, F0, g6}) compare_all(conversion, values, 1);
#else
  GTEST_SKIP() << "the C library here is not the reference";
#endif
}

TEST(NumberFormatComparison, AllPrecisionsMatchCLibrary) {
#if defined(__GLIBC__)
  const std::vector<double> values = comparison_values();
  for (int precision = 0; precision <= 17; ++precision) {
    for (Kind kind : {Kind::exponent_upper, Kind::general_upper, Kind::general_lower,
                      Kind::fixed}) {
      compare_all({kind, precision}, values, 29);
    }
  }
#else
  GTEST_SKIP() << "the C library here is not the reference";
#endif
}

}  // namespace
