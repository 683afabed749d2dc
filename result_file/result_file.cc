#include "result_file/result_file.h"

#include <cstring>

#include "driver/conversion_store.h"
#include "driver/messages.h"
#include "result_file/little_endian.h"

namespace {

// Sizes of the file's sections, in bytes.
constexpr std::size_t TIME_BYTES = 7;                 // i16 year, 5 x u8
constexpr std::size_t CARRIER_BYTES = 8;
constexpr std::size_t TITLE_BYTES = TITLE_CHARS;      // 81
constexpr std::size_t HEAD_BYTES =
    2 * TIME_BYTES + CARRIER_BYTES + TITLE_BYTES;     // 103, before ff1
constexpr std::size_t FFT_ROW_BYTES = 2 * FFT_ROW_WORDS;  // 802
constexpr std::size_t RF_ROW_BYTES = 2 * RF_ROW_WORDS;    // 2002
constexpr std::size_t FFT_TAG_BYTES = 4 * 8;
constexpr std::size_t RF_TAG_BYTES = 5 * 8;
constexpr std::size_t FFT_TAGS_BYTES = MAX_FFT_SEGMENTS * FFT_TAG_BYTES;  // 480
constexpr std::size_t RF_TAGS_BYTES = MAX_RF_SEGMENTS * RF_TAG_BYTES;     // 400
constexpr std::size_t RFA_BYTES = 2;
constexpr std::size_t TAIL_MANDATORY_BYTES =
    FFT_TAGS_BYTES + RF_TAGS_BYTES + RFA_BYTES;       // 882
constexpr std::size_t EXTENSION_HEAD_BYTES = 6;
constexpr std::size_t EXTENSION_BYTES =
    EXTENSION_HEAD_BYTES + 8 * EXTENSION_VALUES;      // 406
constexpr std::size_t TAIL_BYTES = TAIL_MANDATORY_BYTES + EXTENSION_BYTES;  // 1288

// The layout of the format, as the header comment of result_file.h lists it.
static_assert(HEAD_BYTES + 4 * 2 == 111, "fixed part is 111 bytes");
static_assert(FFT_ROW_BYTES == 802 && RF_ROW_BYTES == 2002, "row sizes");
static_assert(TAIL_MANDATORY_BYTES == 882 && TAIL_BYTES == 1288, "tail sizes");
static_assert(111 + TAIL_MANDATORY_BYTES == 993, "shortest complete file");
static_assert(111 + MAX_FFT_SEGMENTS * FFT_ROW_BYTES +
                  MAX_RF_SEGMENTS * RF_ROW_BYTES + TAIL_BYTES == 33449,
              "longest file read");

// The extension value that carries the offset limit, and the limit's bound.
constexpr int OFFSET_LIMIT_VALUE = 14;
constexpr double OFFSET_LIMIT_CEILING = 1e30;

void report_eof(const char* name) {
  report_error("Error: unexpected EOF reading %s\n", name);
}

// Decodes a time stored as an i16 year and five u8 fields.
void decode_time(const unsigned char* bytes, ResultTime* time) {
  time->year = load_i16(bytes);
  time->month = load_u8(bytes + 2);
  time->day = load_u8(bytes + 3);
  time->hour = load_u8(bytes + 4);
  time->minute = load_u8(bytes + 5);
  time->second = load_u8(bytes + 6);
}

void decode_tag(const unsigned char* bytes, SegmentTag* tag) {
  tag->first_bin = load_f64(bytes);
  tag->last_bin = load_f64(bytes + 8);
  tag->start_hz = load_f64(bytes + 16);
  tag->stop_hz = load_f64(bytes + 24);
}

void decode_row(const unsigned char* bytes, int16_t* row, int32_t words) {
  for (int32_t j = 0; j < words; ++j) row[j] = load_i16(bytes + 2 * j);
}

// The fields before the segment indices, in one read.  A shortage is
// reported under the field in which the file ends; the fields before it
// are stored, as a field-by-field read would have left them.
int32_t read_head(std::FILE* stream, ConversionStore& store) {
  ResultHeader& header = store.header;
  unsigned char bytes[HEAD_BYTES];
  const std::size_t got = std::fread(bytes, 1, HEAD_BYTES, stream);
  std::size_t at = 0;

  if (got < at + TIME_BYTES) {
    report_eof("start time");
    return 0;
  }
  decode_time(bytes + at, &header.start_time);
  at += TIME_BYTES;

  if (got < at + TIME_BYTES) {
    report_eof("stop time");
    return 0;
  }
  decode_time(bytes + at, &header.stop_time);
  at += TIME_BYTES;

  if (got < at + CARRIER_BYTES) {
    report_eof("carrier");
    return 0;
  }
  header.carrier_hz = load_f64(bytes + at);
  at += CARRIER_BYTES;

  if (got < at + TITLE_BYTES) {
    report_eof("title");
    return 0;
  }
  // Stored byte for byte, NULs and trailing blanks included; the
  // terminator after the 81st byte is always set.
  std::memcpy(header.title, bytes + at, TITLE_BYTES);
  header.title[TITLE_CHARS] = '\0';
  return 1;
}

// Decodes the plot rows first..last of one kind from `bytes`, row r into
// row r of `rows` (never packed from row 0).  `*at` advances past each row
// taken; a row that `got` does not hold whole ends the section.
template <int32_t ROWS, int32_t WORDS>
int32_t decode_rows(const unsigned char* bytes, std::size_t got, std::size_t* at,
                    int32_t first, int32_t last, int16_t (&rows)[ROWS][WORDS],
                    const char* name) {
  constexpr std::size_t row_bytes = 2 * static_cast<std::size_t>(WORDS);
  for (int32_t r = first; r <= last; ++r) {
    if (got < *at + row_bytes) {
      report_eof(name);
      return 0;
    }
    decode_row(bytes + *at, rows[r], WORDS);
    *at += row_bytes;
  }
  return 1;
}

// Largest variable part that is ever read: every row, the tags, "RFA bins
// used" and the extension block.
constexpr std::size_t MAX_BODY_BYTES =
    MAX_FFT_SEGMENTS * FFT_ROW_BYTES + MAX_RF_SEGMENTS * RF_ROW_BYTES + TAIL_BYTES;

// Everything after the segment indices in one read, sized by the rows
// present: the plot rows, the tags, "RFA bins used" and the optional
// extension block.  A shortage is reported under the section in which the
// file ends.  Bytes beyond the extension block are never asked for.
int32_t read_body(std::FILE* stream, int32_t ff1, int32_t ff2, int32_t rf1,
                  int32_t rf2, ConversionStore& store) {
  const int32_t fft_present = (ff1 >= 0 && ff2 >= ff1) ? ff2 - ff1 + 1 : 0;
  const int32_t rf_present = (rf1 >= 0 && rf2 >= rf1) ? rf2 - rf1 + 1 : 0;
  const std::size_t want = static_cast<std::size_t>(fft_present) * FFT_ROW_BYTES +
                           static_cast<std::size_t>(rf_present) * RF_ROW_BYTES +
                           TAIL_BYTES;
  unsigned char bytes[MAX_BODY_BYTES];
  const std::size_t got = std::fread(bytes, 1, want, stream);
  std::size_t at = 0;

  if (fft_present > 0 &&
      !decode_rows(bytes, got, &at, ff1, ff2, store.fft_rows, "FFT plot data"))
    return 0;
  if (rf_present > 0 &&
      !decode_rows(bytes, got, &at, rf1, rf2, store.rf_rows, "RF plot data"))
    return 0;

  if (got < at + FFT_TAGS_BYTES) {
    report_eof("FFT tags");
    return 0;
  }
  for (int32_t i = 0; i < MAX_FFT_SEGMENTS; ++i)
    decode_tag(bytes + at + i * FFT_TAG_BYTES, &store.fft_tags[i]);
  at += FFT_TAGS_BYTES;

  if (got < at + RF_TAGS_BYTES) {
    report_eof("RF tags");
    return 0;
  }
  for (int32_t i = 0; i < MAX_RF_SEGMENTS; ++i) {
    const unsigned char* record = bytes + at + i * RF_TAG_BYTES;
    decode_tag(record, &store.rf_tags[i].tag);
    store.rf_tags[i].extra = load_f64(record + FFT_TAG_BYTES);
  }
  at += RF_TAGS_BYTES;

  if (got < at + RFA_BYTES) {
    report_eof("RFA bins used");
    return 0;
  }
  store.header.rfa_bins_used = load_i16(bytes + at);
  at += RFA_BYTES;

  // From here on nothing can fail: the extension block is optional as a
  // whole, and a block cut short is ignored without a message.
  if (got < at + EXTENSION_BYTES) return 1;
  at += EXTENSION_HEAD_BYTES;  // not interpreted
  for (int32_t k = 0; k < EXTENSION_VALUES; ++k)
    store.extension[k] = load_f64(bytes + at + 8 * k);
  store.extension_read = 1;

  // Both comparisons are strict and false for a NaN; 1e30 and infinity
  // fail the upper one.
  const double limit = store.extension[OFFSET_LIMIT_VALUE];
  if (limit > 0.0 && limit < OFFSET_LIMIT_CEILING) store.offset_limit_hz = limit;
  return 1;
}

}  // namespace

int32_t read_index_field(std::FILE* stream, int32_t* value, const char* name) {
  unsigned char bytes[2];
  if (std::fread(bytes, 1, sizeof bytes, stream) != sizeof bytes) {
    report_eof(name);
    return 0;
  }
  *value = load_i16(bytes);
  return 1;
}

int32_t read_result_file(std::FILE* stream, int32_t* ff1, int32_t* ff2,
                         int32_t* rf1, int32_t* rf2, ConversionStore& store) {
  if (!read_head(stream, store)) return 0;
  if (!read_index_field(stream, ff1, "ff1")) return 0;
  if (!read_index_field(stream, ff2, "ff2")) return 0;
  if (!read_index_field(stream, rf1, "rf1")) return 0;
  if (!read_index_field(stream, rf2, "rf2")) return 0;

  // Only the upper bounds are checked, each index against its own kind's
  // row count, before any further byte is read; a negative index just
  // leaves its rows absent.
  if (*ff1 >= MAX_FFT_SEGMENTS || *ff2 >= MAX_FFT_SEGMENTS ||
      *rf1 >= MAX_RF_SEGMENTS || *rf2 >= MAX_RF_SEGMENTS) {
    report_error("Error: segment indices out of range (ff=%d..%d, rf=%d..%d)\n",
                 static_cast<int>(*ff1), static_cast<int>(*ff2), static_cast<int>(*rf1),
                 static_cast<int>(*rf2));
    return 0;
  }

  return read_body(stream, *ff1, *ff2, *rf1, *rf2, store);
}
