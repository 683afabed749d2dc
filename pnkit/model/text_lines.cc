#include "pnkit/model/text_lines.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include "pnkit/model/readers.h"

namespace pnkit {

LineCursor start_lines(const char* data, std::size_t size) {
  const char* end = data + size;
  if (size >= 3 && static_cast<unsigned char>(data[0]) == 0xEF &&
      static_cast<unsigned char>(data[1]) == 0xBB &&
      static_cast<unsigned char>(data[2]) == 0xBF)
    data += 3;
  return LineCursor{data, end, 0};
}

bool next_line(LineCursor& cursor, TextLine& line) {
  if (cursor.at == cursor.end) return false;
  const char* begin = cursor.at;
  const void* newline =
      std::memchr(begin, '\n', static_cast<std::size_t>(cursor.end - begin));
  const char* end = newline != nullptr ? static_cast<const char*>(newline) : cursor.end;
  cursor.at = newline != nullptr ? end + 1 : cursor.end;
  if (newline != nullptr && end > begin && end[-1] == '\r') --end;
  ++cursor.number;
  line = TextLine{begin, end, cursor.number};
  return true;
}

long end_line_number(const LineCursor& cursor) {
  return cursor.number > 0 ? cursor.number : 1;
}

std::size_t count_line_ends(const char* begin, const char* end) {
  // In blocks that the compiler turns into vector compares: a byte count
  // a lane, emptied before it can wrap.  std::count goes byte by byte.
  constexpr std::size_t LANES = 16;
  constexpr std::size_t ROUNDS = 255;
  std::size_t total = 0;
  while (static_cast<std::size_t>(end - begin) >= LANES * ROUNDS) {
    unsigned char counts[LANES] = {};
    for (std::size_t round = 0; round < ROUNDS; ++round, begin += LANES)
      for (std::size_t lane = 0; lane < LANES; ++lane)
        counts[lane] = static_cast<unsigned char>(counts[lane] + (begin[lane] == '\n'));
    for (const unsigned char count : counts) total += count;
  }
  for (; begin != end; ++begin) total += *begin == '\n';
  return total;
}

const char* skip_blanks(const char* begin, const char* end) {
  while (begin != end && is_space_or_tab(*begin)) ++begin;
  return begin;
}

void split_fields(const char* begin, const char* end, std::vector<Field>& fields) {
  fields.clear();
  const char* at = skip_blanks(begin, end);
  while (at != end) {
    const char* field_end = at;
    while (field_end != end && !is_space_or_tab(*field_end)) ++field_end;
    fields.push_back(Field{at, field_end});
    at = skip_blanks(field_end, end);
  }
}

namespace {

// For a decimal number that from_chars found out of range: true when its
// magnitude is 1 or more (it overflows), false when below 1 (it
// underflows).  The text is a valid number in the general format: digits,
// an optional point and digits, an optional exponent.
bool magnitude_at_least_one(const char* begin, const char* end) {
  if (begin != end && *begin == '-') ++begin;
  // The decimal exponent of the first significant digit, from the digits.
  int64_t first_digit_exponent = 0;
  bool seen_digit = false;
  int64_t integer_digits = 0;
  int64_t leading_fraction_zeros = 0;
  bool in_fraction = false;
  const char* at = begin;
  for (; at != end && *at != 'e' && *at != 'E'; ++at) {
    if (*at == '.') {
      in_fraction = true;
    } else if (!in_fraction) {
      if (seen_digit || *at != '0') {
        seen_digit = true;
        ++integer_digits;
      }
    } else if (!seen_digit) {
      if (*at == '0') {
        ++leading_fraction_zeros;
      } else {
        seen_digit = true;
      }
    }
  }
  first_digit_exponent = integer_digits > 0 ? integer_digits - 1 : -leading_fraction_zeros - 1;
  // The exponent, saturated far beyond any double.
  int64_t exponent = 0;
  if (at != end) {
    ++at;
    bool negative = false;
    if (at != end && (*at == '+' || *at == '-')) negative = *at++ == '-';
    for (; at != end; ++at)
      if (exponent < 1000000) exponent = exponent * 10 + (*at - '0');
    if (negative) exponent = -exponent;
  }
  return first_digit_exponent + exponent >= 0;
}

}  // namespace

const char* scan_number(const char* begin, const char* end, double& value) {
  // from_chars takes no '+' of its own; one is allowed before a digit, a
  // point or a letter, not before another sign.
  const char* start = begin;
  if (start != end && *start == '+') {
    ++start;
    if (start == end || *start == '+' || *start == '-') return nullptr;
  }
  if (start == end) return nullptr;
  double parsed = 0;
  const std::from_chars_result result =
      std::from_chars(start, end, parsed, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Rounded as IEEE arithmetic rounds: beyond the largest double to
    // infinity, below the smallest to zero, each with its sign.  "%.10G"
    // of the largest double, "1.797693135E+308", is such a number.
    const double magnitude = magnitude_at_least_one(start, result.ptr)
                                 ? std::numeric_limits<double>::infinity()
                                 : 0.0;
    parsed = *start == '-' ? -magnitude : magnitude;
  } else if (result.ec != std::errc()) {
    return nullptr;
  }
  value = canonical_nan(parsed);
  return result.ptr;
}

bool parse_number(const char* begin, const char* end, double& value) {
  double parsed = 0;
  if (scan_number(begin, end, parsed) != end) return false;
  value = parsed;
  return true;
}

double canonical_nan(double value) {
  if (!std::isnan(value)) return value;
  return std::copysign(std::numeric_limits<double>::quiet_NaN(), value);
}

bool parse_whole_number(const char* begin, const char* end, bool hex_allowed,
                        int64_t& value) {
  if (begin == end) return false;
  int base = 10;
  if (hex_allowed && end - begin > 2 && begin[0] == '0' &&
      (begin[1] == 'x' || begin[1] == 'X')) {
    begin += 2;
    base = 16;
    // from_chars would take a sign after the prefix.
    if (*begin == '-') return false;
  }
  int64_t parsed = 0;
  const std::from_chars_result result = std::from_chars(begin, end, parsed, base);
  if (result.ec != std::errc() || result.ptr != end) return false;
  value = parsed;
  return true;
}

std::string integer_text(int64_t value) {
  char digits[24];
  const std::to_chars_result result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

std::string quoted_excerpt(const char* begin, const char* end) {
  constexpr std::ptrdiff_t MAX_EXCERPT = 40;
  static const char HEX[] = "0123456789ABCDEF";
  const bool cut = end - begin > MAX_EXCERPT;
  if (cut) end = begin + MAX_EXCERPT;
  std::string text = "\"";
  for (const char* c = begin; c != end; ++c) {
    // A control byte would break the message's one line.
    const unsigned char byte = static_cast<unsigned char>(*c);
    if (byte < 0x20 || byte == 0x7F) {
      text += "\\x";
      text += HEX[byte >> 4];
      text += HEX[byte & 0xF];
    } else {
      text += *c;
    }
  }
  if (cut) text += "...";
  text += '"';
  return text;
}

std::string located_message(const std::string& name, long line, const std::string& what) {
  return name + ":" + integer_text(line) + ": " + what;
}

namespace {

bool begins_with_word(const char* begin, const char* end, const char* word) {
  const std::size_t length = std::strlen(word);
  if (static_cast<std::size_t>(end - begin) < length ||
      std::memcmp(begin, word, length) != 0)
    return false;
  return begin + length == end || is_space_or_tab(begin[length]);
}

// A named setting: its record word, its name and where its value goes.
struct NamedNumber {
  const char* type;
  const char* name;
  double Measurement::*field;
};

constexpr NamedNumber NAMED_NUMBERS[] = {
    {"DBL", "Input Freq", &Measurement::carrier_hz},
    {"DBL", "L(f) Min Scale", &Measurement::min_scale_dbc_hz},
    {"DBL", "L(f) Max Scale", &Measurement::max_scale_dbc_hz},
    {"DBL", "PN Min Offset", &Measurement::min_offset_hz},
    {"DBL", "PN Max Offset", &Measurement::max_offset_hz},
};

}  // namespace

bool take_named_setting(const SettingRecord& record, Measurement& out, std::string& what) {
  const std::string& value = record.value;
  if (record.type == "STR") {
    if (record.name == "Trace") {
      out.title = value;
    } else if (record.name == "Time/Date") {
      out.date_text = value;
    } else if (record.name == "Duration") {
      double seconds = 0;
      if (value.empty() || value.back() != 's' ||
          !parse_number(value.data(), value.data() + value.size() - 1, seconds)) {
        what = "\"Duration\" value " + quoted_excerpt(value.data(), value.data() + value.size()) +
               " is not a number of seconds such as \"1800s\"";
        return false;
      }
      out.duration_s = seconds;
    }
    return true;
  }
  for (const NamedNumber& named : NAMED_NUMBERS) {
    if (record.type != named.type || record.name != named.name) continue;
    double number = 0;
    if (!parse_number(value.data(), value.data() + value.size(), number)) {
      what = "\"" + record.name + "\" value " +
             quoted_excerpt(value.data(), value.data() + value.size()) + " is not a number";
      return false;
    }
    out.*named.field = number;
  }
  return true;
}

namespace {

// The records pnxfer writes for a result file, with the record word and
// the code of each, and the carrier's code as the measurement system
// writes it.
struct KnownRecord {
  const char* type;
  const char* code;
  const char* name;
};

constexpr KnownRecord KNOWN_RECORDS[] = {
    {"STR", "0x05000001", "Trace"},
    {"STR", "0xE6000001", "Instrument"},
    {"STR", "0xFA000000", "Imported From"},
    {"STR", "0xC8000000", "Time/Date"},
    {"DBL", "0x14200081", "Input Freq"},
    {"STR", "0x3C001001", "Duration"},
    {"DBL", "0x00000000", "L(f) Max Scale"},
    {"DBL", "0x00000000", "L(f) Min Scale"},
    {"DBL", "0x00000000", "PN Max Offset"},
    {"DBL", "0x00000000", "PN Min Offset"},
    {"BLN", "0x00000002", "Scale Jitter to DUT"},
    {"BLN", "0x00000002", "Scale PN to DUT"},
    {"DBL", "0x6E100022", "Add'l PN Gain"},
    {"DBL", "0x60000082", "Spur Min Hz"},
    {"BLN", "0x00000002", "Autoscale Noise"},
};

}  // namespace

SettingRecord record_of_name(std::string name, std::string value) {
  for (const KnownRecord& known : KNOWN_RECORDS) {
    if (name == known.name) return {known.type, known.code, std::move(name), std::move(value)};
  }
  return {"STR", "0x00000000", std::move(name), std::move(value)};
}

bool is_settings_record(const char* begin, const char* end) {
  return begins_with_word(begin, end, "STR") || begins_with_word(begin, end, "DBL") ||
         begins_with_word(begin, end, "BLN");
}

bool take_settings_record(const char* begin, const char* end, Measurement& out,
                          std::string& what) {
  SettingRecord record;
  record.type.assign(begin, 3);
  // The record word, one space, "0x" and at least one digit, one space
  // and the opening quote take 10 characters at least.
  const char* code_begin = begin + 4;
  const char* code_end = code_begin;
  bool well_formed = end - begin >= 10 && begin[3] == ' ' && code_begin[0] == '0' &&
                     code_begin[1] == 'x';
  if (well_formed) {
    code_end = code_begin + 2;
    while (code_end != end && std::isxdigit(static_cast<unsigned char>(*code_end))) ++code_end;
    well_formed = code_end > code_begin + 2 && end - code_end >= 3 && code_end[0] == ' ' &&
                  code_end[1] == '"';
  }
  const char* name_end = nullptr;
  if (well_formed) {
    const char* name_begin = code_end + 2;
    name_end = static_cast<const char*>(
        std::memchr(name_begin, '"', static_cast<std::size_t>(end - name_begin)));
    // After the closing quote: the end of the line, or one space and the
    // value.
    well_formed = name_end != nullptr && (name_end + 1 == end || name_end[1] == ' ');
  }
  if (!well_formed) {
    what = record.type + " record is not of the form " + record.type +
           " 0xHHHHHHHH \"Name\" value";
    return false;
  }
  record.code.assign(code_begin, code_end);
  record.name.assign(code_end + 2, name_end);
  if (name_end + 1 != end) record.value.assign(name_end + 2, end);
  if (!take_named_setting(record, out, what)) return false;
  out.settings.push_back(std::move(record));
  return true;
}

}  // namespace pnkit
