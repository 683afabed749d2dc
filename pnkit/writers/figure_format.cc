// Figures as text.  Every digit comes from the project's number
// formatter; the SI prefix is chosen from the exponent of the
// rounded exponent form, so a value that rounds up to the next power of
// ten (999.9996 fs to 5 digits) takes the next prefix, and the point is
// moved in the text rather than by scaling the value.
#include "pnkit/writers/figure_format.h"

#include <cmath>
#include <string>

#include "phase_noise_file/number_format.h"
#include "pnkit/analysis/time_frequency.h"

namespace pnkit {

namespace {

// Exponent forms are asked for with digits - 1 decimals, so the lower bound keeps that count from
// going negative. Seventeen significant digits are enough to tell any two doubles apart.
constexpr int MIN_DIGITS = 1;
constexpr int MAX_DIGITS = 17;

int clamp_digits(int digits) {
  return digits < MIN_DIGITS ? MIN_DIGITS : digits > MAX_DIGITS ? MAX_DIGITS : digits;
}

// The prefixes from 1e-24 to 1e24, one for every third power of ten.
constexpr const char* PREFIXES[] = {"y", "z", "a", "f", "p", "n", "u", "m", "",
                                    "k", "M", "G", "T", "P", "E", "Z", "Y"};
// The bounds and PREFIXES must change together: the index is (exponent + 24) / 3, so -24 picks
// "y", 0 the empty ninth entry and 24 "Y".
constexpr int LOWEST_PREFIX_EXPONENT = -24;
constexpr int HIGHEST_PREFIX_EXPONENT = 24;

// A prefix without a unit still gets the space ("1 k"), which format_axis_hz then removes; with
// neither, no trailing space is left.
std::string with_unit(std::string number, const std::string& prefix, const std::string& unit) {
  if (prefix.empty() && unit.empty()) return number;
  return number + " " + prefix + unit;
}

// The exponent form "d.ddddE+XX" of a finite value, split into its sign,
// its digits without the point and its decimal exponent.
struct Decimal {
  std::string sign;
  std::string digits;
  int exponent;
};

// The value must be finite, since the parsing relies on an 'E' in the text, and digits at least 1.
// For example 1234.56 to 5 digits is written 1.2346E+03 and gives digits "12346" and exponent 3.
Decimal exponent_form(double value, int digits) {
  char text[NUMBER_TEXT_CAPACITY];
  const int length = format_exponent(text, value, digits - 1);
  Decimal d{std::string(), std::string(), 0};
  int i = 0;
  if (text[i] == '-') d.sign = text[i++];
  for (; i < length && text[i] != 'E'; ++i) {
    if (text[i] != '.') d.digits += text[i];
  }
  // "E+XX" or "E-XXX".
  const bool negative = text[i + 1] == '-';
  // Steps over the 'E' and its sign, then reads however many exponent digits follow.
  for (i += 2; i < length; ++i) d.exponent = d.exponent * 10 + (text[i] - '0');
  if (negative) d.exponent = -d.exponent;
  return d;
}

}  // namespace

std::string format_si(double value, const std::string& unit, int significant_digits,
                      bool trim_zeros) {
  const int digits = clamp_digits(significant_digits);
  if (!std::isfinite(value)) {
    char text[NUMBER_TEXT_CAPACITY];
    return with_unit(std::string(text, format_general(text, value, 6, false)), "", unit);
  }
  const Decimal d = exponent_form(value, digits);
  // The power of ten of the prefix: the exponent rounded down to a multiple
  // of 3 (zero has exponent 0).
  const int prefix_exponent = d.exponent >= 0 ? d.exponent / 3 * 3 : -((2 - d.exponent) / 3 * 3);
  // Integer division truncates toward zero, so negative exponents are biased by 2 first: -13 gives
  // -(15 / 3 * 3) = -15, while -12 gives -(14 / 3 * 3) = -12. Outside the prefix table the value
  // is written in scientific form, where trim_zeros has no effect.
  if (prefix_exponent < LOWEST_PREFIX_EXPONENT || prefix_exponent > HIGHEST_PREFIX_EXPONENT) {
    return with_unit(format_scientific(value, digits), "", unit);
  }
  // One to three digits stand before the point. With 2 digits, 123456 has exponent 5 and prefix
  // exponent 3, so whole is 3 and "12" is padded to "120", giving "120 k".
  const std::size_t whole = static_cast<std::size_t>(d.exponent - prefix_exponent) + 1;
  std::string integer = d.digits.substr(0, whole);
  integer.append(whole - integer.size(), '0');
  std::string fraction = d.digits.size() > whole ? d.digits.substr(whole) : std::string();
  if (trim_zeros) {
    // Only the fraction is trimmed, so zeros of the integer part stay. If it is all zeros or
    // empty, nothing is kept and the point is dropped too.
    const std::size_t kept = fraction.find_last_not_of('0');
    fraction.erase(kept == std::string::npos ? 0 : kept + 1);
  }
  std::string number = d.sign + integer;
  if (!fraction.empty()) number += "." + fraction;
  return with_unit(number, PREFIXES[(prefix_exponent - LOWEST_PREFIX_EXPONENT) / 3], unit);
}

std::string format_scientific(double value, int significant_digits) {
  char text[NUMBER_TEXT_CAPACITY];
  if (!std::isfinite(value)) return std::string(text, format_general(text, value, 6, false));
  const int length = format_exponent(text, value, clamp_digits(significant_digits) - 1);
  for (int i = 0; i < length; ++i) {
    if (text[i] == 'E') text[i] = 'e';
  }
  return std::string(text, length);
}

std::string format_decimal(double value, int decimals) {
  char text[NUMBER_TEXT_CAPACITY];
  // The formatter fills the buffer and returns the length before the string constructor copies
  // from it.
  return std::string(text, format_fixed(text, value, decimals));
}

std::string format_decimal_unsigned_zero(double value, int decimals) {
  std::string result = format_decimal(value, decimals);
  // A value such as -0.004 to 2 decimals becomes "-0.00" and loses its sign; "-0.01" keeps it,
  // because the 1 is neither sign, zero nor point.
  if (result.size() > 1 && result[0] == '-' && result.find_first_not_of("-0.") == std::string::npos) {
    result.erase(0, 1);
  }
  return result;
}

std::string format_spot_level(double db) { return format_decimal(db, 2); }

std::string format_g(double value, int precision) {
  char text[NUMBER_TEXT_CAPACITY];
  return std::string(text, format_general(text, value, precision, false));
}

namespace {

// The analysis writes micro as "u"; a page for people has the micro sign.
std::string with_micro_sign(std::string text, const std::string& unit) {
  // The leading space ties the match to a prefix right after the number, so a "u" elsewhere in the
  // text is left alone.
  const std::string ascii = " u" + unit;
  if (text.size() >= ascii.size() && text.compare(text.size() - ascii.size(), ascii.size(), ascii) == 0) {
    text.replace(text.size() - ascii.size(), ascii.size(), " \xC2\xB5" + unit);
  }
  return text;
}

constexpr int FREQUENCY_DIGITS = 6;
constexpr int FIGURE_DIGITS = 5;

std::string hz_text(double hz, int digits, bool trim_zeros) {
  if (!std::isfinite(hz)) return "n/a";
  // Below 1 Hz, zero included, the plain number is written rather than a milli prefix: 0.5 gives
  // "0.5 Hz". trim_zeros is not used on this path.
  if (std::fabs(hz) < 1) return format_g(hz, digits) + " Hz";
  return format_si(hz, "Hz", digits, trim_zeros);
}

}  // namespace

std::string format_hz(double hz, HzForm form) {
  // 10 MHz reads "10.000 MHz" as a figure and "10 MHz" in the other form.
  return form == HzForm::figure ? hz_text(hz, FIGURE_DIGITS, false)
                                : hz_text(hz, FREQUENCY_DIGITS, true);
}

std::string format_axis_hz(double hz) {
  if (!std::isfinite(hz)) return "n/a";
  if (std::fabs(hz) < 1) return format_g(hz, FREQUENCY_DIGITS);
  std::string text = format_si(hz, "", FREQUENCY_DIGITS, true);
  const std::size_t space = text.find(' ');
  if (space != std::string::npos) text.erase(space, 1);
  return text;
}

std::string format_band(double lo_hz, double hi_hz) {
  int digits = FREQUENCY_DIGITS;
  std::string lo = hz_text(lo_hz, digits, true), hi = hz_text(hi_hz, digits, true);
  // Adds digits to both ends until they differ: 10000000 and 10000001 Hz both read "10 MHz" up to
  // 7 digits and part at 8, as "10 MHz to 10.000001 MHz". The digit limit also ends the loop for
  // two NaN edges, which compare unequal but both read "n/a".
  while (lo == hi && lo_hz != hi_hz && digits < MAX_DIGITS) {
    ++digits;
    lo = hz_text(lo_hz, digits, true);
    hi = hz_text(hi_hz, digits, true);
  }
  return lo + " to " + hi;
}

std::string format_integrated_dbc(double dbc) {
  if (!std::isfinite(dbc)) return "n/a";
  // A curve far above any real one: the exponent form, not 300 digits.
  if (std::fabs(dbc) >= 1e15) return format_g(dbc, 6) + " dBc";
  // Adding 0.0 turns negative zero into positive zero; small negative values that only round to
  // zero lose their sign in the called function.
  return format_decimal_unsigned_zero(dbc + 0.0, 2) + " dBc";
}

// Both arguments must be the same angle, as nothing here converts one to the other, and only rad
// is checked for being finite.
std::string format_rms_phase(double rad, double deg) {
  if (!std::isfinite(rad)) return "n/a";
  return format_g(deg, 4) + "\xC2\xB0 (" + with_micro_sign(format_si(rad, "rad", 4), "rad") + ")";
}

std::string format_rms_jitter(double seconds) {
  return std::isfinite(seconds) ? with_micro_sign(format_si(seconds, "s", 4), "s") : "n/a (no carrier)";
}

std::string density_symbol(Density density) {
  switch (density) {
    case Density::L: return "L(f)";
    case Density::Sphi: return "S\xCF\x86(f)";
    case Density::Snu: return "S\xCE\xBD(f)";
    case Density::Sy: return "Sy(f)";
  }
  return "";
}

const char* noise_type_text(NoiseType type) {
  switch (type) {
    case NoiseType::random_walk_fm: return "random-walk FM";
    case NoiseType::flicker_fm: return "flicker FM";
    case NoiseType::white_fm: return "white FM";
    case NoiseType::flicker_pm: return "flicker PM";
    case NoiseType::white_pm: return "white PM";
    case NoiseType::other: return "other";
  }
  return "other";
}

// The units are UTF-8 bytes. A hex escape runs on over any hex digits after it, so a letter from A
// to F placed directly behind one needs a split literal.
std::string density_db_unit(Density density) {
  switch (density) {
    case Density::L: return "dBc/Hz";
    case Density::Sphi: return "dBrad\xC2\xB2/Hz";
    case Density::Snu: return "dBHz\xC2\xB2/Hz";
    case Density::Sy: return "dB(1/Hz)";
  }
  return "";
}

// Only L is a level in dB; the other names carry linear units, unlike those of density_db_unit.
std::string density_csv_column(Density density) {
  switch (density) {
    case Density::L: return "level_dbc_hz";
    case Density::Sphi: return "sphi_rad2_hz";
    case Density::Snu: return "snu_hz2_hz";
    case Density::Sy: return "sy_1_hz";
  }
  return "";
}

std::string format_utc_time(std::int64_t seconds) {
  constexpr std::int64_t LAST_SECOND = 253402300799;  // 9999-12-31 23:59:59
  // These bounds keep the day count positive, so plain division finds the era, and the year at
  // four digits, so it needs no padding.
  if (seconds < 0 || seconds > LAST_SECOND) return "n/a";
  const std::int64_t day_seconds = seconds % 86400;
  // The civil date of a day count, by Howard Hinnant's days-to-civil
  // algorithm on 400-year eras counted from 0000-03-01.
  const std::int64_t z = seconds / 86400 + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t day_of_era = z - era * 146097;
  // Takes out the leap days before dividing by 365. On the era's last day, 146096, this is (146096
  // - 100 + 4 - 1) / 365 = 399; without the last term it would be 400.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Counted from March, each run of five months has 153 days, and the leap day falls at the end of
  // the year.
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;  // 0 is March
  const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // January and February close a year that began in March, so they belong to the next civil year.
  // Second 0 gives year_of_era 369 in era 4 and month 1, hence 369 + 1600 + 1 = 1970.
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  // Holds for 0 to 99 only, which covers months, days and clock fields.
  const auto two = [](std::int64_t value) {
    return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
  };
  return std::to_string(year) + "-" + two(month) + "-" + two(day) + " " + two(day_seconds / 3600) +
         ":" + two(day_seconds / 60 % 60) + ":" + two(day_seconds % 60) + " UTC";
}

}  // namespace pnkit
