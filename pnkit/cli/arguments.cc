/*
 * Turns command-line texts into numbers, bands, frequency lists and axis ranges.
 * parse_option_number reads each single number and split_range cuts each LO:HI; parse_band builds
 * on both, and parse_offset_range builds on parse_band. Functions with an `error` argument leave
 * the printing to their caller, while parse_bands and parse_frequency_list print for themselves. A
 * band or axis range is assigned only once all its checks have passed, but a list keeps the
 * entries read before a bad one.
 */
#include "pnkit/cli/arguments.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "pnkit/cli/common.h"

namespace pnkit {
namespace {

// All of [first, last) as a decimal floating-point number.
bool parse_whole_double(const char* first, const char* last, double& value) {
  if (first == last) return false;
  const std::from_chars_result r = std::from_chars(first, last, value, std::chars_format::general);
  // from_chars reports success for a leading part that is a number, so the test of r.ptr is what
  // refuses "12q" or "12 ".
  return r.ec == std::errc() && r.ptr == last;
}

bool parse_whole_int(const char* first, const char* last, int& value) {
  if (first == last) return false;
  if (*first == '+') ++first;  // an exponent may carry its sign
  const std::from_chars_result r = std::from_chars(first, last, value);
  return r.ec == std::errc() && r.ptr == last;
}

// 0 means no suffix, which no real suffix maps to. A small "m" is not taken for mega: "12m" goes
// on as a plain number and fails there.
int suffix_exponent(char suffix) {
  switch (suffix) {
    case 'k': case 'K': return 3;
    case 'M': return 6;
    case 'G': return 9;
    default: return 0;
  }
}

}  // namespace

bool parse_option_number(const std::string& text, double& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars takes a '-' but no '+', so the plus is stepped over here. Without the inner test
  // "+-5" would be read as -5.
  if (first != last && *first == '+') {
    ++first;
    if (first != last && *first == '-') return false;
  }
  if (first == last) return false;
  // Looking at last[-1] needs at least one character, which the line above makes sure of.
  const int scale = suffix_exponent(last[-1]);
  double parsed = 0.0;
  if (scale == 0) {
    // from_chars reads "inf" and "nan" as numbers, hence the test for a finite value.
    if (!parse_whole_double(first, last, parsed) || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
  }
  --last;
  // The suffix goes into the exponent, so that "0.1k" is read as the
  // decimal 100, not as the double nearest 0.1 times 1000.
  const char* e = std::find_if(first, last, [](char c) { return c == 'e' || c == 'E'; });
  int exponent = 0;
  if (e != last && !parse_whole_int(e + 1, last, exponent)) return false;
  // Bounds the exponent so that adding the scale cannot overflow an int; whether the number fits a
  // double is left to the parse below.
  if (exponent > 100000 || exponent < -100000) return false;
  const std::string mantissa(first, e);
  // Only a coarse filter: "1.2.3" passes it and fails in the parse below, which stops at the
  // second point.
  if (mantissa.empty() || mantissa.find_first_not_of("-.0123456789") != std::string::npos) {
    return false;  // "inf" and "nan" take no suffix
  }
  // "2.5e1k" has mantissa 2.5, exponent 1 and scale 3, and is read once, as "2.5e4".
  const std::string scaled = mantissa + "e" + std::to_string(exponent + scale);
  if (!parse_whole_double(scaled.data(), scaled.data() + scaled.size(), parsed) ||
      !std::isfinite(parsed)) {
    return false;
  }
  value = parsed;
  return true;
}

bool split_range(const std::string& text, std::string& lo, std::string& hi) {
  // The first ':' splits; a level range may start with a '-'.
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
    return false;
  }
  lo = text.substr(0, colon);
  hi = text.substr(colon + 1);
  return true;
}

bool parse_band(const std::string& text, Band& band, std::string& error) {
  std::string lo_text, hi_text;
  if (!split_range(text, lo_text, hi_text)) {
    error = "band \"" + text + "\" is not LO:HI (for example 12k:20M)";
    return false;
  }
  Band parsed{0.0, 0.0};
  const auto read = [&](const std::string& part, double& value) {
    if (parse_option_number(part, value)) return true;
    error = "band \"" + text + "\": \"" + part +
            "\" is not a finite frequency (a number in Hz, with k, M or G for 1e3, 1e6, 1e9)";
    return false;
  };
  if (!read(lo_text, parsed.lo_hz) || !read(hi_text, parsed.hi_hz)) return false;
  if (!(parsed.lo_hz > 0.0) || !(parsed.hi_hz > 0.0)) {
    error = "band \"" + text + "\": both offsets must be above 0 Hz";
    return false;
  }
  // Compared as numbers, so "1k:1000" is refused for equal ends.
  if (!(parsed.lo_hz < parsed.hi_hz)) {
    error = "band \"" + text + "\": LO must be below HI";
    return false;
  }
  band = parsed;
  return true;
}

bool parse_bands(const std::vector<std::string>& texts, std::vector<Band>& bands) {
  for (const std::string& text : texts) {
    Band band;
    std::string error;
    if (!parse_band(text, band, error)) {
      print_error(error);
      return false;
    }
    bands.push_back(band);
  }
  return true;
}

bool parse_frequency_list(const std::string& text, std::vector<double>& frequencies) {
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // A comma at the end leaves an empty last item, so "10," is refused rather than read as one
    // frequency.
    const std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    double hz = 0;
    if (!parse_option_number(item, hz) || !(hz > 0)) {
      print_error("--at " + text + ": \"" + item + "\" is not a frequency above 0 Hz");
      return false;
    }
    // Exact comparison is enough: "1k" and "1000" are both rounded from the same decimal to the
    // same double.
    if (std::find(frequencies.begin(), frequencies.end(), hz) == frequencies.end())
      frequencies.push_back(hz);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

bool parse_offset_range(const std::string& text, AxisRange& range, std::string& error) {
  // The same two offsets as a band, with a message of its own.
  Band band{0, 0};
  std::string band_error;
  if (!parse_band(text, band, band_error)) {
    error = "--x wants LO:HI, two offsets in Hz above zero with LO below HI "
            "(such as 10:100M or 1k:10M), not '" + text + "'";
    return false;
  }
  const AxisRange parsed{band.lo_hz, band.hi_hz};
  const std::string problem = offset_range_problem(parsed);
  if (!problem.empty()) {
    error = "--x '" + text + "': " + problem;
    return false;
  }
  range = parsed;
  return true;
}

// Levels may be zero or negative, so this cannot go through parse_band, which wants both ends
// above 0.
bool parse_level_range(const std::string& text, AxisRange& range, std::string& error) {
  std::string lo_text, hi_text;
  double lo = 0, hi = 0;
  if (!split_range(text, lo_text, hi_text) || !parse_option_number(lo_text, lo) ||
      !parse_option_number(hi_text, hi) || !(hi > lo)) {
    error = "--y wants LO:HI, two levels in dBc/Hz with LO below HI "
            "(such as -170:-60), not '" + text + "'";
    return false;
  }
  const std::string problem = level_range_problem({lo, hi});
  if (!problem.empty()) {
    error = "--y '" + text + "': " + problem;
    return false;
  }
  range = {lo, hi};
  return true;
}

}  // namespace pnkit
