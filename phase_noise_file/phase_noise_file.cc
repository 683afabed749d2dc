// Writer of the phase-noise text file (".NRV").
//
// The whole text is formatted into one static buffer and handed to the
// stream in large blocks: no per-line stdio call, no heap and no locale.
// Every number goes through number_format, so the bytes are the same on
// every C runtime, and every line ends in CR LF on every platform (the file
// is opened in binary mode).  Write, flush and close errors are all checked;
// the output is replaced only once its new text is complete (file_system.h).
#include "phase_noise_file/phase_noise_file.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <system_error>

#include "driver/conversion_store.h"
#include "driver/file_system.h"
#include "driver/messages.h"
#include "phase_noise_file/number_format.h"
#include "phase_noise_file/phase_noise_file_internal.h"


static_assert(sizeof(std::time_t) >= 8,
              "time values up to the year 3000 need a 64-bit time_t");

namespace {

// ---------------------------------------------------------------------------
// Output buffer

// The text is formatted into a buffer of the writing call's own and handed
// to the stream whenever it would overflow: 64 KiB at a time, a dozen
// writes for the largest file.  A buffer this size stays in the cache and
// touches few fresh pages, which a buffer for the whole text (about 830 KB
// at the most) would not; on the stack, it lets conversions on several
// threads write at once.
constexpr std::size_t OUTPUT_BUFFER_BYTES = std::size_t{1} << 16;

// The store the text is made from, where it goes and how far it has come.
// After the first failed write nothing more is handed to the stream.
struct OutputText {
  const ConversionStore& store;
  char* output_buffer;
  TextSink sink;
  void* context;
  std::size_t length;
  bool failed;
};

void flush_output(OutputText& out) {
  if (out.length > 0 && !out.failed &&
      out.sink(out.context, out.output_buffer, out.length) != 1)
    out.failed = true;
  out.length = 0;
}

// Makes sure `bytes` (at most OUTPUT_BUFFER_BYTES) more fit in the buffer
// and returns where they go.
char* reserve(OutputText& out, std::size_t bytes) {
  if (OUTPUT_BUFFER_BYTES - out.length < bytes) flush_output(out);
  return out.output_buffer + out.length;
}

void put_bytes(OutputText& out, const char* text, std::size_t length) {
  while (length > 0) {
    if (out.length == OUTPUT_BUFFER_BYTES) flush_output(out);
    std::size_t chunk = OUTPUT_BUFFER_BYTES - out.length;
    if (chunk > length) chunk = length;
    std::memcpy(out.output_buffer + out.length, text, chunk);
    out.length += chunk;
    text += chunk;
    length -= chunk;
  }
}

template <std::size_t N>
void put_literal(OutputText& out, const char (&text)[N]) {
  put_bytes(out, text, N - 1);
}

// A text value on a record line (title, paths, date): written byte for
// byte, except that a CR or LF would break the line and is written as a
// space.
void put_value(OutputText& out, const char* text) {
  for (; *text != '\0'; ++text) {
    if (out.length == OUTPUT_BUFFER_BYTES) flush_output(out);
    const char c = *text;
    out.output_buffer[out.length++] = (c == '\r' || c == '\n') ? ' ' : c;
  }
}

// The number functions write at most NUMBER_TEXT_CAPACITY characters
// straight into the buffer.
void put_general(OutputText& out, double value, int precision, bool upper_case) {
  char* at = reserve(out, NUMBER_TEXT_CAPACITY);
  out.length +=
      static_cast<std::size_t>(format_general(at, value, precision, upper_case));
}

void put_fixed(OutputText& out, double value, int precision) {
  char* at = reserve(out, NUMBER_TEXT_CAPACITY);
  out.length += static_cast<std::size_t>(format_fixed(at, value, precision));
}

// "%d": every 32-bit integer is exact as a double, and "%.0f" of a whole
// number is its decimal digits.
void put_integer(OutputText& out, int32_t value) {
  put_fixed(out, static_cast<double>(value), 0);
}

// ---------------------------------------------------------------------------
// Sections of the file

void put_preamble(OutputText& out, const char* output_path) {
  put_literal(out, ";\r\n;Measurement log file ");
  put_value(out, output_path);
  put_literal(out,
              "\r\n"
              ";Converted from HP 3048A result file by PNXFER\r\n"
              ";\r\n"
              "\r\n");
}

void put_settings(OutputText& out, const char* input_path) {
  const ResultHeader& header = out.store.header;

  char trimmed_title[TITLE_CHARS + 1];
  make_trimmed_title(header.title, trimmed_title);
  const OffsetBounds bounds = find_offset_bounds(out.store);

  put_literal(out, "STR 0x05000001 \"Trace\" ");
  put_value(out, trimmed_title);
  put_literal(out,
              "\r\n"
              "STR 0xE6000001 \"Instrument\" HP 3048A\r\n"
              "STR 0xFA000000 \"Imported From\" ");
  put_value(out, input_path);

  char date_text[DATE_TEXT_CHARS];
  make_date_text(header.start_time, date_text);
  put_literal(out, "\r\nSTR 0xC8000000 \"Time/Date\" ");
  put_value(out, date_text);

  put_literal(out, "\r\nDBL 0x14200081 \"Input Freq\" ");
  put_general(out, header.carrier_hz, 10, true);
  put_literal(out, "\r\n");

  const double duration_s =
      measurement_duration_s(header.start_time, header.stop_time);
  if (duration_s >= 0) {
    put_literal(out, "STR 0x3C001001 \"Duration\" ");
    put_fixed(out, duration_s, 0);
    put_literal(out, "s\r\n");
  }

  put_literal(out,
              "DBL 0x00000000 \"L(f) Max Scale\" -20\r\n"
              "DBL 0x00000000 \"L(f) Min Scale\" -180\r\n"
              "DBL 0x00000000 \"PN Max Offset\" ");
  put_general(out, power_of_ten(std::ceil(std::log10(bounds.max_hz))), 6, true);
  put_literal(out, "\r\nDBL 0x00000000 \"PN Min Offset\" ");
  put_general(out, power_of_ten(std::floor(std::log10(bounds.min_hz))), 6, true);
  put_literal(out,
              "\r\n"
              "BLN 0x00000002 \"Scale Jitter to DUT\" True\r\n"
              "BLN 0x00000002 \"Scale PN to DUT\" True\r\n"
              "DBL 0x6E100022 \"Add'l PN Gain\" 0.0\r\n"
              "DBL 0x60000082 \"Spur Min Hz\" 0.0\r\n"
              "BLN 0x00000002 \"Autoscale Noise\" True\r\n"
              "\r\n");
}

// Longest point line: three spaces, two numbers, a space and CR LF.
constexpr std::size_t POINT_LINE_BYTES = 3 + 2 * NUMBER_TEXT_CAPACITY + 1 + 2;

void put_noise_stages(OutputText& out) {
  const ConversionStore& store = out.store;
  put_literal(out,
              ";\r\n"
              ";FCS <# of raw ADC channels for diagnostics> <# of FFT "
              "segments/stages> <Flags>\r\n"
              ";\r\n"
              ";   0x01: Real-only data\r\n"
              ";   0x08: Data is phase noise in dBc/Hz\r\n"
              ";\r\n"
              "\r\n"
              "FCS 0 ");
  put_integer(out, store.segment_count);
  put_literal(out, " 0x09\r\n");

  for (int32_t i = 0; i < store.segment_count; ++i) {
    const TraceSegment& segment = store.segments[i];
    put_literal(out, "\r\n;\r\n;FPN <Total bins for stage ");
    put_integer(out, i);
    put_literal(out,
                "> <First visible bin> <Last visible bin> <# averages>\r\n"
                ";  <Offset in Hz> <Phase noise in dBc/Hz>\r\n"
                ";\r\n"
                "\r\n"
                "FPN ");
    put_integer(out, segment.count);
    put_literal(out, " 0 ");
    put_integer(out, segment.count - 1);
    put_literal(out, " 1\r\n");

    for (int32_t j = 0; j < segment.count; ++j) {
      char* const start = reserve(out, POINT_LINE_BYTES);
      char* c = start;
      *c++ = ' ';
      *c++ = ' ';
      *c++ = ' ';
      c += format_exponent(c, segment.offset_hz[j], 16);
      *c++ = ' ';
      c += format_exponent(c, segment.level_dbc_hz[j], 16);
      *c++ = '\r';
      *c++ = '\n';
      out.length += static_cast<std::size_t>(c - start);
    }
  }
}

// Longest spur line: three spaces, six numbers and the label, six spaces,
// the label's quotes and CR LF.
constexpr std::size_t SPUR_LINE_BYTES =
    3 + 6 * NUMBER_TEXT_CAPACITY + SPUR_LABEL_CHARS + 6 + 2 + 2;

void put_spur_table(OutputText& out) {
  const ConversionStore& store = out.store;
  put_literal(out,
              "\r\n"
              ";\r\n"
              ";Spur table\r\n"
              ";\r\n"
              ";SPT <# of PM spurs>\r\n"
              ";  <Offset> <dBc> <lower width Hz> <upper width Hz> <lower "
              "noise level dBc/Hz> <upper noise level dBc/Hz> [\"optional "
              "rounded offset label for spur chart\"]\r\n"
              ";\r\n"
              "\r\n"
              "SPT ");
  put_integer(out, store.spur_count);
  put_literal(out, "\r\n");

  char label[SPUR_LABEL_CHARS];
  for (int32_t i = 0; i < store.spur_count; ++i) {
    const SpurEntry& spur = store.spurs[i];
    format_spur_label(spur.offset_hz, label);
    const std::size_t label_length = std::strlen(label);

    char* const start = reserve(out, SPUR_LINE_BYTES);
    char* c = start;
    *c++ = ' ';
    *c++ = ' ';
    *c++ = ' ';
    c += format_exponent(c, spur.offset_hz, 16);
    *c++ = ' ';
    c += format_fixed(c, spur.dbc, 2);
    *c++ = ' ';
    c += format_general(c, spur.offset_hz - spur.lower_edge_hz, 6, true);
    *c++ = ' ';
    c += format_general(c, spur.upper_edge_hz - spur.offset_hz, 6, true);
    *c++ = ' ';
    c += format_fixed(c, spur.lower_noise_dbc_hz, 2);
    *c++ = ' ';
    c += format_fixed(c, spur.upper_noise_dbc_hz, 2);
    *c++ = ' ';
    *c++ = '"';
    std::memcpy(c, label, label_length);
    c += label_length;
    *c++ = '"';
    *c++ = '\r';
    *c++ = '\n';
    out.length += static_cast<std::size_t>(c - start);
  }
}

// ---------------------------------------------------------------------------
// Files

// Civil dates are counted in days from 1970-01-01 in the proleptic
// Gregorian calendar (H. Hinnant's days_from_civil and civil_from_days),
// in 64 bits, so that any stored field, however far out of its range, is
// carried over exactly.
int64_t floor_divide(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {  // month 1..12
  year -= month <= 2;
  const int64_t era = floor_divide(year, 400);
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

struct CivilDate {
  int64_t year;
  int32_t month;  // 1..12
  int32_t day;    // 1..31
};

CivilDate civil_from_days(int64_t days) {
  days += 719468;
  const int64_t era = floor_divide(days, 146097);
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t mp = (5 * day_of_year + 2) / 153;
  const int32_t day = static_cast<int32_t>(day_of_year - (153 * mp + 2) / 5 + 1);
  const int32_t month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  return CivilDate{year_of_era + era * 400 + (month <= 2), month, day};
}

constexpr int64_t SECONDS_PER_DAY = 86400;

// The days on which the calendar conversion is asked: 1970-01-02 to
// 3000-12-30, a day inside the range at each end, so that no runtime's own
// limits (Windows refuses fields beyond the year 3000 before carrying them
// over, and wine any local time before 1970) come into play.
constexpr int64_t FIRST_ASKED_DAY = 1;
constexpr int64_t LAST_ASKED_DAY = LAST_TIME_VALUE / SECONDS_PER_DAY - 1;

// The calendar conversion of one stored time, read as local time with
// daylight saving left to the system; false when it fails or lands outside
// 0 .. LAST_TIME_VALUE.  The fields are carried over here (a second of 75
// into the next minute, day 0 into the month before, month 0 into the year
// before), so the C runtime only converts a valid date; a time within two
// days of either end of the range is converted on the nearest day inside
// it and moved back by whole days, its zone's offset taken from that day
// (no zone changes its offset at the turn of the year).  The range is
// decided here, on the time value, the same way on every platform.
bool to_time_value(const ResultTime& time, std::time_t* value) {
  const int64_t month0 = static_cast<int64_t>(time.month) - 1;
  const int64_t year = static_cast<int64_t>(normalize_year(time.year)) + floor_divide(month0, 12);
  const int64_t month = month0 - floor_divide(month0, 12) * 12 + 1;
  const int64_t local_seconds =
      (days_from_civil(year, month, 1) + time.day - 1) * SECONDS_PER_DAY +
      static_cast<int64_t>(time.hour) * 3600 + static_cast<int64_t>(time.minute) * 60 + time.second;
  // No zone is two days away from UTC.
  if (local_seconds < -2 * SECONDS_PER_DAY || local_seconds > LAST_TIME_VALUE + 2 * SECONDS_PER_DAY)
    return false;
  const int64_t local_day = floor_divide(local_seconds, SECONDS_PER_DAY);
  const int64_t second_of_day = local_seconds - local_day * SECONDS_PER_DAY;
  int64_t asked_day = local_day;
  if (asked_day < FIRST_ASKED_DAY) asked_day = FIRST_ASKED_DAY;
  if (asked_day > LAST_ASKED_DAY) asked_day = LAST_ASKED_DAY;
  const CivilDate date = civil_from_days(asked_day);

  std::tm broken_down{};
  broken_down.tm_year = static_cast<int>(date.year - 1900);
  broken_down.tm_mon = date.month - 1;
  broken_down.tm_mday = date.day;
  broken_down.tm_hour = static_cast<int>(second_of_day / 3600);
  broken_down.tm_min = static_cast<int>(second_of_day / 60 % 60);
  broken_down.tm_sec = static_cast<int>(second_of_day % 60);
  broken_down.tm_wday = 0;
  broken_down.tm_yday = 0;
  broken_down.tm_isdst = -1;
  const std::time_t asked = std::mktime(&broken_down);
  if (asked == static_cast<std::time_t>(-1)) return false;
  const int64_t converted =
      static_cast<int64_t>(asked) + (local_day - asked_day) * SECONDS_PER_DAY;
  if (converted < 0 || converted > LAST_TIME_VALUE) return false;
  *value = static_cast<std::time_t>(converted);
  return true;
}

// Appends to a bounded text, cutting what does not fit; the text stays
// terminated.
struct BoundedText {
  char* text;
  std::size_t capacity;  // terminator included
  std::size_t length;
};

void append(BoundedText& out, const char* text, std::size_t length) {
  const std::size_t room = out.capacity - 1 - out.length;
  if (length > room) length = room;
  std::memcpy(out.text + out.length, text, length);
  out.length += length;
  out.text[out.length] = '\0';
}

// "%d", or "%02d" with `min_digits` 2.
void append_integer(BoundedText& out, int32_t value, int min_digits) {
  char digits[NUMBER_TEXT_CAPACITY];
  const int length = format_fixed(digits, static_cast<double>(value), 0);
  for (int i = length; i < min_digits; ++i) append(out, "0", 1);
  append(out, digits, static_cast<std::size_t>(length));
}

}  // namespace

// ---------------------------------------------------------------------------
// Working values

int32_t normalize_year(int32_t year) {
  if (year < 0) return year;
  if (year < 80) return year + 2000;
  if (year < 200) return year + 1900;
  return year;
}

void make_trimmed_title(const char* title, char (&trimmed)[TITLE_CHARS + 1]) {
  std::size_t length = 0;
  while (length < static_cast<std::size_t>(TITLE_CHARS) && title[length] != '\0') {
    trimmed[length] = title[length];
    ++length;
  }
  while (length > 0 && trimmed[length - 1] == ' ') --length;
  trimmed[length] = '\0';
}

void make_date_text(const ResultTime& start, char (&text)[DATE_TEXT_CHARS]) {
  BoundedText out{text, DATE_TEXT_CHARS, 0};
  text[0] = '\0';
  int32_t hour12 = start.hour % 12;
  if (hour12 == 0) hour12 = 12;
  append_integer(out, start.month, 1);
  append(out, "/", 1);
  append_integer(out, start.day, 1);
  append(out, "/", 1);
  append_integer(out, normalize_year(start.year), 1);
  append(out, " ", 1);
  append_integer(out, hour12, 1);
  append(out, ":", 1);
  append_integer(out, start.minute, 2);
  append(out, ":", 1);
  append_integer(out, start.second, 2);
  append(out, start.hour >= 12 ? " PM" : " AM", 3);
}

double measurement_duration_s(const ResultTime& start, const ResultTime& stop) {
  std::time_t start_value = 0;
  std::time_t stop_value = 0;
  const bool start_ok = to_time_value(start, &start_value);
  const bool stop_ok = to_time_value(stop, &stop_value);
  if (!start_ok || !stop_ok) return -1;
  return std::difftime(stop_value, start_value);
}

OffsetBounds find_offset_bounds(const ConversionStore& store) {
  double min_hz = 0;
  double max_hz = 0;
  for (int32_t i = 0; i < store.segment_count; ++i) {
    const TraceSegment& segment = store.segments[i];
    for (int32_t j = 0; j < segment.count; ++j) {
      const double offset_hz = segment.offset_hz[j];
      if (offset_hz > 0 && (min_hz == 0 || offset_hz < min_hz)) min_hz = offset_hz;
      if (offset_hz > max_hz) max_hz = offset_hz;
    }
  }
  if (!(min_hz > 0)) min_hz = 1;
  if (!(max_hz > 0)) max_hz = 1;
  return OffsetBounds{min_hz, max_hz};
}

double power_of_ten(double exponent) {
  if (std::isnan(exponent)) return exponent;
  if (exponent > 308) return std::numeric_limits<double>::infinity();
  if (exponent < -323) return 0.0;
  // Within -323 .. 308 now, so the conversion is defined; the callers pass
  // whole numbers (floor or ceil).
  int e = static_cast<int>(exponent);
  // "1e<e>" read back: the correctly rounded power.
  char text[8] = {'1', 'e'};
  std::size_t length = 2;
  if (e < 0) {
    text[length++] = '-';
    e = -e;
  }
  char digits[3];
  int digit_count = 0;
  do {
    digits[digit_count++] = static_cast<char>('0' + e % 10);
    e /= 10;
  } while (e > 0);
  while (digit_count > 0) text[length++] = digits[--digit_count];
  double value = 0;
  const std::from_chars_result result = std::from_chars(text, text + length, value);
  if (result.ec != std::errc()) return 0.0;
  return value;
}

void format_spur_label(double offset_hz, char (&label)[SPUR_LABEL_CHARS]) {
  if (!(offset_hz > 0)) {
    label[0] = '0';
    label[1] = '\0';
    return;
  }
  // v: place value of the third significant digit; w: the offset rounded
  // to three significant digits, a half up.
  const double place = power_of_ten(std::floor(std::log10(offset_hz)) - 2);
  const double rounded = std::floor(offset_hz / place + 0.5) * place;
  char scratch[NUMBER_TEXT_CAPACITY];
  int length = rounded >= 1000 ? format_fixed(scratch, rounded, 0)
                               : format_general(scratch, rounded, 6, false);
  if (length > SPUR_LABEL_CHARS - 1) length = SPUR_LABEL_CHARS - 1;
  std::memcpy(label, scratch, static_cast<std::size_t>(length));
  label[length] = '\0';
}

// ---------------------------------------------------------------------------
// The file

namespace {

// The preamble and the settings, then, for the whole text, the stages and
// the spur table.
int32_t write_sections(TextSink sink, void* context, const char* output_path,
                       const char* input_path, bool whole_text,
                       const ConversionStore& store) {
  char output_buffer[OUTPUT_BUFFER_BYTES];
  OutputText out{store, output_buffer, sink, context, 0, false};
  put_preamble(out, output_path);
  put_settings(out, input_path);
  if (whole_text) {
    put_noise_stages(out);
    if (store.spur_count > 0) put_spur_table(out);
  }
  flush_output(out);
  return out.failed ? 0 : 1;
}

}  // namespace

int32_t write_phase_noise_text_to(TextSink sink, void* context,
                                  const char* output_path, const char* input_path,
                                  const ConversionStore& store) {
  return write_sections(sink, context, output_path, input_path, true, store);
}

int32_t write_phase_noise_settings_to(TextSink sink, void* context,
                                      const char* output_path, const char* input_path,
                                      const ConversionStore& store) {
  return write_sections(sink, context, output_path, input_path, false, store);
}

int32_t write_phase_noise_text(std::FILE* stream, const char* output_path,
                               const char* input_path, const ConversionStore& store) {
  const TextSink to_stream = [](void* context, const char* bytes,
                                std::size_t length) -> int32_t {
    return std::fwrite(bytes, 1, length, static_cast<std::FILE*>(context)) == length;
  };
  if (!write_phase_noise_text_to(to_stream, stream, output_path, input_path, store)) return 0;
  return std::fflush(stream) == 0 ? 1 : 0;
}

int32_t write_phase_noise_file(const char* output_path, const char* input_path,
                               const ConversionStore& store) {
  // Checked before the output is opened, which would truncate the input.
  if (is_same_file(output_path, input_path)) {
    report_error("Error: output file %s would overwrite the input file\n", output_path);
    return 0;
  }

  OutputFile output;
  if (!open_output_file(output_path, output)) {
    report_error("Error: unable to open output file %s\n", output_path);
    return 0;
  }
  const int32_t written =
      write_phase_noise_text(output.stream, output_path, input_path, store);
  if (!finish_output_file(output, written)) {
    report_error("Error: unable to write output file %s\n", output_path);
    if (output.backup_path[0] != '\0')
      report_error("Error: the previous content of %s is kept in %s\n", output_path,
                   output.backup_path);
    return 0;
  }
  return 1;
}
