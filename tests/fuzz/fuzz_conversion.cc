// Fuzz entry point: one whole conversion run on arbitrary bytes.
//
// The bytes are read by read_result_file from a memory stream; when it
// succeeds the stages run exactly as the driver runs them (segments for the
// FFT rows, then for the RF rows, spur gap filling, spur table extraction)
// and the phase-noise text is written into a memory buffer.  Besides the
// sanitizers, every input is checked against what the file layout alone
// predicts:
//   - the reader's result and its one message follow the file-length table
//     (worked out here from the bytes, independently of the reader), and on
//     success the indices, the rows, "RFA bins used", the extension flag and
//     the offset limit are those the bytes hold;
//   - every segment holds 1 to 401 (FFT) or 1 to min(1001, "RFA bins used"
//     + 1) points, the filling keeps the counts, every level stays within
//     the range the raw words can encode, the flat list holds every point
//     and the spur table at most one entry per run of spur points;
//   - the writer succeeds, prints nothing, writes one data line per point and
//     per spur, and its "Input Freq" record matches the C library's "%.10G".
// A failed check aborts, which libFuzzer reports like a crash.
//
// Built twice: with libFuzzer as fuzz_conversion, and with the plain main of
// replay_main.cc as fuzz_replay.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/conversion_store.h"
#include "phase_noise_file/phase_noise_file.h"
#include "result_file/result_file.h"
#include "trace/trace.h"

// glibc's stderr is an ordinary variable: pointing it at a memory stream
// catches the messages of the stages while the sanitizers, which write to
// file descriptor 2, still report on the real standard error.
#if defined(__GLIBC__)
#define PNXFER_FUZZ_CAPTURES_MESSAGES 1
#else
#define PNXFER_FUZZ_CAPTURES_MESSAGES 0
#endif

namespace {

// The largest output is below 2 MB (16025 point lines and 8013 spur lines of
// about 55 and 115 characters); a full buffer would make the writer fail.
constexpr std::size_t OUTPUT_CAPACITY = std::size_t{8} << 20;
char output_text[OUTPUT_CAPACITY];

constexpr std::size_t MESSAGE_CAPACITY = 4096;
char message_text[MESSAGE_CAPACITY];

std::FILE* real_stderr = nullptr;

[[noreturn]] void check_failed(const char* condition, int line) {
  std::fprintf(real_stderr != nullptr ? real_stderr : stderr,
               "fuzz_conversion.cc:%d: check failed: %s\n", line, condition);
  std::fflush(real_stderr != nullptr ? real_stderr : stderr);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  do {                        \
    if (!(condition)) check_failed(#condition, __LINE__); \
  } while (0)

int32_t i16_at(const uint8_t* data, std::size_t at) {
  const uint16_t u = static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
  return static_cast<int16_t>(u);
}

double f64_at(const uint8_t* data, std::size_t at) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(data[at + i]) << (8 * i);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// What the reader must do with a file of these bytes.
struct ReaderOutcome {
  int32_t result = 0;
  char message[128] = {};
  int32_t ff1 = 0, ff2 = 0, rf1 = 0, rf2 = 0;
  int32_t fft_rows = 0, rf_rows = 0;  // F and R
  std::size_t tags_offset = 0;        // T
  int32_t extension_read = 0;
  double offset_limit_hz = 0;
};

ReaderOutcome expected_outcome(const uint8_t* data, std::size_t size) {
  ReaderOutcome out;
  // Each field ends at the offset given; a file shorter than that ends
  // inside it.
  struct Field {
    std::size_t end;
    const char* name;
  };
  const Field fixed[] = {{7, "start time"}, {14, "stop time"}, {22, "carrier"},
                         {103, "title"},    {105, "ff1"},      {107, "ff2"},
                         {109, "rf1"},      {111, "rf2"}};
  for (const Field& field : fixed) {
    if (size < field.end) {
      std::snprintf(out.message, sizeof out.message,
                    "Error: unexpected EOF reading %s\n", field.name);
      return out;
    }
  }
  out.ff1 = i16_at(data, 103);
  out.ff2 = i16_at(data, 105);
  out.rf1 = i16_at(data, 107);
  out.rf2 = i16_at(data, 109);
  if (out.ff1 >= 15 || out.ff2 >= 15 || out.rf1 >= 10 || out.rf2 >= 10) {
    std::snprintf(out.message, sizeof out.message,
                  "Error: segment indices out of range (ff=%d..%d, rf=%d..%d)\n",
                  static_cast<int>(out.ff1), static_cast<int>(out.ff2),
                  static_cast<int>(out.rf1), static_cast<int>(out.rf2));
    return out;
  }
  out.fft_rows = (out.ff1 >= 0 && out.ff2 >= out.ff1) ? out.ff2 - out.ff1 + 1 : 0;
  out.rf_rows = (out.rf1 >= 0 && out.rf2 >= out.rf1) ? out.rf2 - out.rf1 + 1 : 0;
  const std::size_t t = 111 + 802 * static_cast<std::size_t>(out.fft_rows) +
                        2002 * static_cast<std::size_t>(out.rf_rows);
  out.tags_offset = t;
  const Field variable[] = {{111 + 802 * static_cast<std::size_t>(out.fft_rows), "FFT plot data"},
                            {t, "RF plot data"},
                            {t + 480, "FFT tags"},
                            {t + 880, "RF tags"},
                            {t + 882, "RFA bins used"}};
  for (const Field& field : variable) {
    if (size < field.end) {
      std::snprintf(out.message, sizeof out.message,
                    "Error: unexpected EOF reading %s\n", field.name);
      return out;
    }
  }
  out.result = 1;
  if (size >= t + 1288) {
    out.extension_read = 1;
    const double limit = f64_at(data, t + 1000);
    if (limit > 0.0 && limit < 1e30) out.offset_limit_hz = limit;
  }
  return out;
}

// On success the store holds exactly what the bytes say.
void check_store_after_read(const ReaderOutcome& expected, const uint8_t* data) {
  const ConversionStore& store = conversion_store;
  const ResultHeader& header = store.header;
  FUZZ_CHECK(header.start_time.year == i16_at(data, 0));
  FUZZ_CHECK(header.start_time.month == data[2] && header.start_time.second == data[6]);
  FUZZ_CHECK(header.stop_time.year == i16_at(data, 7));
  FUZZ_CHECK(header.stop_time.month == data[9] && header.stop_time.second == data[13]);
  const double carrier = f64_at(data, 14);
  FUZZ_CHECK(std::memcmp(&header.carrier_hz, &carrier, sizeof carrier) == 0);
  FUZZ_CHECK(std::memcmp(header.title, data + 22, TITLE_CHARS) == 0);
  FUZZ_CHECK(header.title[TITLE_CHARS] == '\0');

  // File row r at its own index; every other row stays zero.
  for (int32_t r = 0; r < MAX_FFT_SEGMENTS; ++r) {
    const bool present = expected.fft_rows > 0 && r >= expected.ff1 && r <= expected.ff2;
    const std::size_t at = 111 + 802 * static_cast<std::size_t>(r - expected.ff1);
    for (int32_t j = 0; j < FFT_ROW_WORDS; ++j)
      FUZZ_CHECK(store.fft_rows[r][j] ==
                 (present ? i16_at(data, at + 2 * static_cast<std::size_t>(j)) : 0));
  }
  for (int32_t r = 0; r < MAX_RF_SEGMENTS; ++r) {
    const bool present = expected.rf_rows > 0 && r >= expected.rf1 && r <= expected.rf2;
    const std::size_t at = 111 + 802 * static_cast<std::size_t>(expected.fft_rows) +
                           2002 * static_cast<std::size_t>(r - expected.rf1);
    for (int32_t j = 0; j < RF_ROW_WORDS; ++j)
      FUZZ_CHECK(store.rf_rows[r][j] ==
                 (present ? i16_at(data, at + 2 * static_cast<std::size_t>(j)) : 0));
  }

  const std::size_t t = expected.tags_offset;
  for (int32_t i = 0; i < MAX_FFT_SEGMENTS; ++i) {
    const double last_bin = f64_at(data, t + 32 * static_cast<std::size_t>(i) + 8);
    FUZZ_CHECK(std::memcmp(&store.fft_tags[i].last_bin, &last_bin, sizeof last_bin) == 0);
  }
  for (int32_t i = 0; i < MAX_RF_SEGMENTS; ++i) {
    const double stop_hz = f64_at(data, t + 480 + 40 * static_cast<std::size_t>(i) + 24);
    FUZZ_CHECK(std::memcmp(&store.rf_tags[i].tag.stop_hz, &stop_hz, sizeof stop_hz) == 0);
  }
  FUZZ_CHECK(header.rfa_bins_used == i16_at(data, t + 880));
  FUZZ_CHECK(store.extension_read == expected.extension_read);
  FUZZ_CHECK(store.offset_limit_hz == expected.offset_limit_hz);
}

// The number of lines of `text` that begin with three spaces: the data
// lines of the noise stages and of the spur table.
long count_data_lines(const char* text, std::size_t length) {
  long lines = 0;
  std::size_t at = 0;
  while (at < length) {
    if (length - at >= 3 && std::memcmp(text + at, "   ", 3) == 0) ++lines;
    const void* newline = std::memchr(text + at, '\n', length - at);
    if (newline == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(newline) - text) + 1;
  }
  return lines;
}

// The value of the "Input Freq" record is the carrier as the C library's
// "%.10G" writes it (the project's number formatting promises glibc's text).
void check_input_freq_record(const char* text, std::size_t length, double carrier_hz) {
  static const char key[] = "DBL 0x14200081 \"Input Freq\" ";
  const std::size_t key_length = sizeof key - 1;
  const char* found = nullptr;
  // The record begins a line; the same characters inside the title are no
  // record.
  for (std::size_t at = 0; at + key_length <= length; ++at) {
    if ((at == 0 || text[at - 1] == '\n') && std::memcmp(text + at, key, key_length) == 0) {
      found = text + at + key_length;
      break;
    }
  }
  FUZZ_CHECK(found != nullptr);
  // Every line ends in CR LF.
  const char* end = static_cast<const char*>(
      std::memchr(found, '\r', length - static_cast<std::size_t>(found - text)));
  FUZZ_CHECK(end != nullptr && end + 1 < text + length && end[1] == '\n');
  char reference[64];
  const int reference_length = std::snprintf(reference, sizeof reference, "%.10G", carrier_hz);
  FUZZ_CHECK(end - found == reference_length);
  FUZZ_CHECK(std::memcmp(found, reference, static_cast<std::size_t>(reference_length)) == 0);
}

// Opens the bytes as a read-only stream.  fmemopen never writes to a buffer
// opened for reading.
std::FILE* open_input(const uint8_t* data, std::size_t size) {
  void* buffer = const_cast<uint8_t*>(data);
  return fmemopen(size > 0 ? buffer : nullptr, size, "rb");
}

// The stages after a successful read, in the driver's order, with their
// checks.
void run_stages(const ReaderOutcome& expected) {
  ConversionStore& store = conversion_store;
  const int32_t ff1 = expected.ff1, ff2 = expected.ff2;
  const int32_t rf1 = expected.rf1, rf2 = expected.rf2;

  if (ff1 >= 0 && ff2 >= ff1)
    for (int32_t s = ff1; s <= ff2; ++s)
      build_segment(store.fft_tags[s], store.fft_rows[s], FFT_ROW_WORDS);
  const int32_t fft_segments = store.segment_count;
  FUZZ_CHECK(fft_segments >= 0 && fft_segments <= expected.fft_rows);

  const int32_t rfa_bins_used = store.header.rfa_bins_used;
  if (rf1 >= 0 && rf2 >= rf1 && rfa_bins_used > 0)
    for (int32_t s = rf1; s <= rf2; ++s)
      build_segment(store.rf_tags[s].tag, store.rf_rows[s], rfa_bins_used + 1);
  FUZZ_CHECK(store.segment_count >= fft_segments &&
             store.segment_count <= fft_segments + expected.rf_rows);

  const int32_t rf_points_max = rfa_bins_used + 1 < RF_ROW_WORDS ? rfa_bins_used + 1 : RF_ROW_WORDS;
  for (int32_t i = 0; i < store.segment_count; ++i) {
    const int32_t count = store.segments[i].count;
    FUZZ_CHECK(count >= 1 && count <= (i < fft_segments ? FFT_ROW_WORDS : rf_points_max));
  }

  // No segment: the driver reports it and writes nothing.
  if (store.segment_count == 0) return;

  int32_t total_points = 0;
  for (int32_t i = 0; i < store.segment_count; ++i) {
    const int32_t count = store.segments[i].count;
    fill_spur_gaps(store.segments[i]);
    FUZZ_CHECK(store.segments[i].count == count);
    total_points += store.segments[i].count;
  }

  extract_spurs();

  const FlatPointList& flat = store.flat_points;
  FUZZ_CHECK(flat.count == total_points);
  int32_t runs = 0;
  for (int32_t x = 0; x < flat.count; ++x) {
    FUZZ_CHECK(flat.is_spur[x] == 0 || flat.is_spur[x] == 1);
    if (flat.is_spur[x] != 0 && (x == 0 || flat.is_spur[x - 1] == 0)) ++runs;
    // Words decode to -355.34 .. 355.32; filled levels lie between two of
    // them, up to the rounding of the interpolation.
    FUZZ_CHECK(flat.level_dbc_hz[x] >= -355.35 && flat.level_dbc_hz[x] <= 355.33);
  }
  FUZZ_CHECK(store.spur_count >= 0 && store.spur_count <= MAX_SPURS);
  FUZZ_CHECK(store.spur_count <= runs);
  FUZZ_CHECK((store.spur_count > 0) == (runs > 0));

  std::FILE* output = fmemopen(output_text, OUTPUT_CAPACITY, "w");
  FUZZ_CHECK(output != nullptr);
  const int32_t written = write_phase_noise_text(output, "fuzz.nrv", "fuzz.res");
  const long length = std::ftell(output);
  std::fclose(output);
  FUZZ_CHECK(written == 1);
  FUZZ_CHECK(length > 0 && static_cast<std::size_t>(length) < OUTPUT_CAPACITY);
  const std::size_t text_length = static_cast<std::size_t>(length);
  FUZZ_CHECK(count_data_lines(output_text, text_length) ==
             static_cast<long>(total_points) + store.spur_count);
#if defined(__GLIBC__)
  check_input_freq_record(output_text, text_length, store.header.carrier_hz);
#else
  (void)check_input_freq_record;
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (real_stderr == nullptr) real_stderr = stderr;
  reset_conversion_store();
  const ReaderOutcome expected = expected_outcome(data, size);

#if PNXFER_FUZZ_CAPTURES_MESSAGES
  std::FILE* messages = fmemopen(message_text, MESSAGE_CAPACITY, "w");
  FUZZ_CHECK(messages != nullptr);
  stderr = messages;
#endif

  std::FILE* input = open_input(data, size);
  FUZZ_CHECK(input != nullptr);
  int32_t ff1 = -7, ff2 = -7, rf1 = -7, rf2 = -7;
  const int32_t read_ok = read_result_file(input, &ff1, &ff2, &rf1, &rf2);
  std::fclose(input);

  FUZZ_CHECK(read_ok == expected.result);
  if (read_ok) {
    FUZZ_CHECK(ff1 == expected.ff1 && ff2 == expected.ff2);
    FUZZ_CHECK(rf1 == expected.rf1 && rf2 == expected.rf2);
    check_store_after_read(expected, data);
    run_stages(expected);
  }

#if PNXFER_FUZZ_CAPTURES_MESSAGES
  stderr = real_stderr;
  std::fflush(messages);
  const long message_length = std::ftell(messages);
  std::fclose(messages);
  // The reader's one message on failure, and nothing at all from the
  // stages and the writer.
  const std::size_t expected_length = std::strlen(expected.message);
  FUZZ_CHECK(message_length >= 0 && static_cast<std::size_t>(message_length) == expected_length);
  FUZZ_CHECK(std::memcmp(message_text, expected.message, expected_length) == 0);
#else
  (void)message_text;
#endif
  return 0;
}
