/*
 * Checks the text that format_si, format_scientific and format_decimal produce against exact
 * expected strings. The first test runs a table through format_si, covering rounding into the next
 * prefix, trimmed zeros, magnitudes outside the prefixes and non-finite input. The last one
 * switches the process-wide C locale and must put it back, or tests run later in the same process
 * would inherit it.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

#include "pnkit/analysis/analysis.h"

namespace pnkit {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

TEST(FormatSi, PrefixesAndDigits) {
  struct Case {
    double value;
    const char* unit;
    int digits;
    bool trim;
    const char* text;
  };
  // `digits` counts significant digits, so 5 gives 64.346 and 3 gives 1.99; `trim` drops trailing
  // zeros, so 20e6 reads 20 MHz, not 20.000 MHz.
  const Case cases[] = {
      {6.4346e-14, "s", 5, false, "64.346 fs"},
      {6.434567877e-14, "s", 5, false, "64.346 fs"},
      {1.993438922e-12, "s", 3, false, "1.99 ps"},
      {999.9996e-15, "s", 5, false, "1.0000 ps"},  // rounds up into the next prefix
      {999.994e-15, "s", 5, false, "999.99 fs"},
      {4.0430e-5, "rad", 5, false, "40.430 urad"},
      {2.5e-3, "s", 2, false, "2.5 ms"},
      {1, "V", 5, false, "1.0000 V"},
      {12.5, "Hz", 4, false, "12.50 Hz"},
      {-2.5e3, "Hz", 3, false, "-2.50 kHz"},
      {20e6, "Hz", 5, true, "20 MHz"},
      {1e4, "Hz", 5, true, "10 kHz"},
      {12.5e3, "Hz", 6, true, "12.5 kHz"},
      {1.5e9, "Hz", 5, true, "1.5 GHz"},
      {6.4346e-13, "s", 1, false, "600 fs"},  // one digit, padded to the point
      {0, "s", 5, false, "0.0000 s"},
      {0, "s", 5, true, "0 s"},
      {1e-24, "s", 3, false, "1.00 ys"},
      {999e24, "Hz", 3, false, "999 YHz"},
      {1.2e-30, "s", 5, false, "1.2000e-30 s"},  // beyond the prefixes
      {1e27, "Hz", 3, false, "1.00e+27 Hz"},
      {12e3, "", 5, true, "12 k"},
      {12, "", 5, true, "12"},
      {1.23456789, "s", 0, false, "1 s"},                     // at least one digit
      {1.0 / 3.0, "s", 40, false, "333.33333333333331 ms"},  // at most 17
      {NaN, "s", 5, false, "nan s"},
      {INF, "Hz", 5, false, "inf Hz"},
      {-INF, "Hz", 5, false, "-inf Hz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_si(c.value, c.unit, c.digits, c.trim), c.text) << c.value;
  }
}

TEST(FormatScientificAndDecimal, PrintfForms) {
  EXPECT_EQ(format_scientific(4.0430e-5, 5), "4.0430e-05");
  EXPECT_EQ(format_scientific(-1.5e300, 2), "-1.5e+300");
  EXPECT_EQ(format_scientific(0, 3), "0.00e+00");
  EXPECT_EQ(format_scientific(NaN, 3), "nan");
  EXPECT_EQ(format_scientific(-INF, 3), "-inf");
  // The count here is of decimals, not significant digits: 0.0023164 at 4 keeps only 0.0023.
  EXPECT_EQ(format_decimal(0.0023164, 4), "0.0023");
  EXPECT_EQ(format_decimal(-90.87631, 2), "-90.88");
  EXPECT_EQ(format_decimal(2.5, 0), "2");  // ties to even, as printf
}

// The point stays '.' whatever the C locale says.
TEST(FormatSi, IndependentOfTheLocale) {
  // A null name only queries; the result is copied because later setlocale calls may overwrite the
  // string it points to.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"}) {
    // A locale the system lacks yields null and leaves the current one in place.
    if (std::setlocale(LC_ALL, name) == nullptr) continue;
    EXPECT_EQ(format_si(6.4346e-14, "s", 5), "64.346 fs") << name;
    EXPECT_EQ(format_decimal(0.0023164, 4), "0.0023") << name;
  }
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace pnkit
