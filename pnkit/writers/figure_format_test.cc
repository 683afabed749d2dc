/*
 * Pins the exact text of each number, band, name and date formatter declared in figure_format.h,
 * since the chart, report and console share those bytes. Most tests walk a table of inputs and
 * expected strings, so a new case is a new row. The comparisons use EXPECT_EQ, which lets a table
 * run on past a failed row and name several wrong ones in one run. The C locale is the only state
 * changed here, and the test that changes it puts it back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "pnkit/writers/figure_format.h"

#include "pnkit/analysis/time_frequency.h"

namespace pnkit {
namespace {

// NaN never equals itself, so these tests feed it in as input and compare only the text that comes
// out.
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
  // The paired rows sit on either side of a limit. At five digits 999.9996 fs rounds to 1000.0 and
  // so moves up to 1.0000 ps, while 999.994 fs rounds to 999.99 and keeps its prefix. With one
  // digit 643.46 fs becomes 600 fs, the lost digits filled with zeros. Digit counts of 0 and 40
  // show the clamp to 1 and 17.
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
    // The left side is a std::string, so the texts are compared by content and not by pointer. The
    // value is streamed to tell which row failed.
    EXPECT_EQ(format_si(c.value, c.unit, c.digits, c.trim), c.text) << c.value;
  }
}

TEST(FormatScientificAndDecimal, PrintfForms) {
  // Five significant digits mean four after the point, as one digit stands before it.
  EXPECT_EQ(format_scientific(4.0430e-5, 5), "4.0430e-05");
  EXPECT_EQ(format_scientific(-1.5e300, 2), "-1.5e+300");
  EXPECT_EQ(format_scientific(0, 3), "0.00e+00");
  EXPECT_EQ(format_scientific(NaN, 3), "nan");
  EXPECT_EQ(format_scientific(-INF, 3), "-inf");
  EXPECT_EQ(format_decimal(0.0023164, 4), "0.0023");
  EXPECT_EQ(format_decimal(-90.87631, 2), "-90.88");
  EXPECT_EQ(format_decimal(2.5, 0), "2");  // ties to even, as printf
}

// The point stays '.' whatever the C locale says.
TEST(FormatSi, IndependentOfTheLocale) {
  // A null name only asks for the current locale. The result is copied into a string because a
  // later setlocale call may overwrite the buffer it points to.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"}) {
    // A locale that is not installed gives null and leaves the current one in force, so it is
    // skipped. On a machine with none of them this test checks nothing.
    if (std::setlocale(LC_ALL, name) == nullptr) continue;
    EXPECT_EQ(format_si(6.4346e-14, "s", 5), "64.346 fs") << name;
    EXPECT_EQ(format_decimal(0.0023164, 4), "0.0023") << name;
  }
  // The locale belongs to the whole process, so later tests would inherit it. The checks above do
  // not abort on failure, so this line is still reached.
  std::setlocale(LC_ALL, saved.c_str());
}

// One rule for every value in Hz: an SI prefix from 1 Hz up, a plain number
// below (a milli prefix reads too easily as mega), n/a when not finite.
TEST(FormatHz, OneRuleForFrequenciesAndFigures) {
  struct Case {
    const char* name;
    double hz;
    HzForm form;
    const char* text;
  };
  // The forms differ in digits kept: 1.234567e6 as a frequency stops at six, 1.23457 MHz, and
  // 0.317494 as a figure at five, 0.31749 Hz. The row for exactly 1 Hz holds the lower edge of the
  // prefixed range, and the rows below it show that no milli prefix appears.
  const Case cases[] = {
      {"carrier", 640e6, HzForm::frequency, "640 MHz"},
      {"band edge", 12500, HzForm::frequency, "12.5 kHz"},
      {"last offset of a stage", 39.92e6, HzForm::frequency, "39.92 MHz"},
      {"one hertz", 1, HzForm::frequency, "1 Hz"},
      {"first offset, below 1 Hz", 0.1, HzForm::frequency, "0.1 Hz"},
      {"spur width below 1 Hz", 0.25, HzForm::frequency, "0.25 Hz"},
      {"six digits", 1.234567e6, HzForm::frequency, "1.23457 MHz"},
      {"zero", 0, HzForm::frequency, "0 Hz"},
      {"no carrier", NaN, HzForm::frequency, "n/a"},
      {"infinite", INF, HzForm::frequency, "n/a"},
      {"residual FM", 732.41, HzForm::figure, "732.41 Hz"},
      {"residual FM, kHz", 4607.9, HzForm::figure, "4.6079 kHz"},
      {"residual FM below 1 Hz", 0.317494, HzForm::figure, "0.31749 Hz"},
      {"residual FM not worked out", NaN, HzForm::figure, "n/a"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_hz(c.hz, c.form), c.text) << c.name;
}

// A band's two edges never read alike when they differ.
TEST(FormatAxisHz, ThePrefixStraightAfterTheNumberAndNoUnit) {
  // 0.1 and 0.02 stay plain numbers, so no "m" can be mistaken for "M" on the axis. 1234567 is cut
  // to six digits before the prefix is attached.
  const std::pair<double, const char*> cases[] = {
      {1e6, "1M"},     {1e3, "1k"},          {12.5e3, "12.5k"}, {100, "100"},  {1, "1"},
      {0.1, "0.1"},    {0.02, "0.02"},       {2e9, "2G"},       {39.92e6, "39.92M"},
      {1234567, "1.23457M"}, {NAN, "n/a"}};
  for (const auto& [hz, text] : cases) EXPECT_EQ(format_axis_hz(hz), text) << hz;
}

TEST(FormatBand, EnoughDigitsToTellTheEdgesApart) {
  struct Case {
    const char* name;
    double lo, hi;
    const char* text;
  };
  // 1000004 Hz in six digits would read 1 MHz like its partner, and seven digits part them.
  // Adjacent doubles need all 17. Equal edges can never be told apart, so the last row checks that
  // they keep the short form.
  const Case cases[] = {
      {"the usual band", 12e3, 20e6, "12 kHz to 20 MHz"},
      {"below 1 Hz", 0.1, 10, "0.1 Hz to 10 Hz"},
      {"four hertz apart at 1 MHz", 1000000, 1000004, "1 MHz to 1.000004 MHz"},
      {"close edges at 10 Hz", 10, 10.0000001, "10 Hz to 10.0000001 Hz"},
      {"adjacent doubles", 1, 1.0000000000000002, "1 Hz to 1.0000000000000002 Hz"},
      {"one offset", 1e3, 1e3, "1 kHz to 1 kHz"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_band(c.lo, c.hi), c.text) << c.name;
}

TEST(FigureTexts, ChartAndReportFigures) {
  // The text is held as a std::string because the formatters return temporaries, which a stored
  // pointer would outlive.
  struct Case {
    std::string text;
    std::string expected;
  };
  // The micro and degree signs are spelled as UTF-8 bytes. A hex escape swallows every hex digit
  // after it, so the next character must not be 0-9 or a-f; "s", "r" and a space end it. The row
  // for -0.001 checks that a value rounding to zero loses its sign, and 64.51 µrad times 180/pi
  // gives the 0.003696 degrees expected.
  const Case cases[] = {
      {format_integrated_dbc(-43.004), "-43.00 dBc"},
      {format_integrated_dbc(-0.001), "0.00 dBc"},
      {format_integrated_dbc(NaN), "n/a"},
      {format_integrated_dbc(9.5e14), "950000000000000.00 dBc"},
      {format_integrated_dbc(1e307), "1e+307 dBc"},
      {format_rms_jitter(159.3e-12), "159.3 ps"},
      {format_rms_jitter(1.5e-6), "1.500 \xC2\xB5s"},
      {format_rms_jitter(NaN), "n/a (no carrier)"},
      {format_rms_phase(64.51e-6, 64.51e-6 * 180 / 3.14159265358979), "0.003696\xC2\xB0 (64.51 \xC2\xB5rad)"},
      {format_rms_phase(NaN, NaN), "n/a"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}


TEST(DensityNames, SymbolUnitAndColumnOfEachDensity) {
  struct Case {
    Density density;
    const char* symbol;
    const char* db_unit;
    const char* column;
  };
  // Nothing here walks the enum, so a new density is tested only once it has a row.
  const Case cases[] = {
      {Density::L, "L(f)", "dBc/Hz", "level_dbc_hz"},
      {Density::Sphi, "S\xCF\x86(f)", "dBrad\xC2\xB2/Hz", "sphi_rad2_hz"},
      {Density::Snu, "S\xCE\xBD(f)", "dBHz\xC2\xB2/Hz", "snu_hz2_hz"},
      {Density::Sy, "Sy(f)", "dB(1/Hz)", "sy_1_hz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(density_symbol(c.density), c.symbol);
    EXPECT_EQ(density_db_unit(c.density), c.db_unit);
    EXPECT_EQ(density_csv_column(c.density), c.column);
  }
}

// The dates GNU date prints for these moments (date -u -d @N): leap days,
// a century that is no leap year (2100), the ends of the range.
TEST(FormatUtcTime, TheCivilDateAndTimeInUtc) {
  // Neighbouring moments pin the day boundaries: 951782400 is 11016 whole days, and 86399 seconds
  // later it is still the same leap day. 2000 is a leap year because 400 divides it; 2100 is not,
  // so one second after 28 February comes 1 March. The last rows step one second outside the range
  // at both ends.
  const struct {
    const char* name;
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {"epoch", 0, "1970-01-01 00:00:00 UTC"},
      {"leap day 2000", 951782400, "2000-02-29 00:00:00 UTC"},
      {"end of leap day 2000", 951868799, "2000-02-29 23:59:59 UTC"},
      {"end of leap day 2024", 1709251199, "2024-02-29 23:59:59 UTC"},
      {"an afternoon", 1766590308, "2025-12-24 15:31:48 UTC"},
      {"no leap day in 2100", 4107542399, "2100-02-28 23:59:59 UTC"},
      {"march 2100", 4107542400, "2100-03-01 00:00:00 UTC"},
      {"last second of 9999", 253402300799, "9999-12-31 23:59:59 UTC"},
      {"before 1970", -1, "n/a"},
      {"after 9999", 253402300800, "n/a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_utc_time(c.seconds), c.text) << c.name;
  }
}

}  // namespace
}  // namespace pnkit
