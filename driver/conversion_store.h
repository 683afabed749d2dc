// The one conversion store that every stage of a run works on, its record
// types and its capacities.
//
// A run fills it in a fixed order: the result-file reader sets the header,
// the plot rows named by the segment indices, all tags and the offset limit;
// the segment builder appends segments; spur gap filling rewrites the levels
// of spur points inside them; spur extraction fills the flat point list and
// the spur table; the writer only reads.  Every member is zero at process
// start and every capacity is fixed, so a run allocates nothing.
#ifndef PNXFER_DRIVER_CONVERSION_STORE_H_
#define PNXFER_DRIVER_CONVERSION_STORE_H_

#include <cstdint>

constexpr int32_t MAX_FFT_SEGMENTS = 15;
constexpr int32_t FFT_ROW_WORDS = 401;
constexpr int32_t MAX_RF_SEGMENTS = 10;
constexpr int32_t RF_ROW_WORDS = 1001;
constexpr int32_t MAX_SEGMENTS = MAX_FFT_SEGMENTS + MAX_RF_SEGMENTS;  // 25
constexpr int32_t MAX_SEGMENT_POINTS = RF_ROW_WORDS;                  // 1001
constexpr int32_t MAX_POINTS =
    MAX_FFT_SEGMENTS * FFT_ROW_WORDS + MAX_RF_SEGMENTS * RF_ROW_WORDS;  // 16025
constexpr int32_t MAX_SPURS = (MAX_POINTS + 1) / 2;                    // 8013
constexpr int32_t TITLE_CHARS = 81;
constexpr int32_t EXTENSION_VALUES = 50;

// A date and time as the result file stores it.  `year` is the file's
// signed 16-bit value, not yet turned into a full year; the other fields are
// one unsigned byte each, unchecked.
struct ResultTime {
  int32_t year;
  int32_t month;   // 1 = January
  int32_t day;
  int32_t hour;    // 24-hour clock
  int32_t minute;
  int32_t second;
};

struct ResultHeader {
  ResultTime start_time;
  ResultTime stop_time;
  double carrier_hz;
  int16_t rfa_bins_used;          // number of the last RF bin in use
  char title[TITLE_CHARS + 1];    // as stored, NUL-terminated, trailing blanks kept
};

// Places the bins of one plot row on the offset-frequency axis.
struct SegmentTag {
  double first_bin;  // 1e300 or more: the tag and its row are not in use
  double last_bin;
  double start_hz;   // offset of bin 0
  double stop_hz;    // offset of the row's last bin
};

struct RfSegmentTag {
  SegmentTag tag;
  double extra;  // fifth value of an RF tag record; used by nothing
};

struct TraceSegment {
  int32_t count;
  double offset_hz[MAX_SEGMENT_POINTS];
  double level_dbc_hz[MAX_SEGMENT_POINTS];
  int32_t is_spur[MAX_SEGMENT_POINTS];
  double spur_dbc[MAX_SEGMENT_POINTS];
};

struct FlatPointList {
  double offset_hz[MAX_POINTS];
  double level_dbc_hz[MAX_POINTS];
  double spur_dbc[MAX_POINTS];
  int32_t is_spur[MAX_POINTS];
  int32_t count;
};

struct SpurEntry {
  double offset_hz;
  double dbc;
  double lower_edge_hz;
  double upper_edge_hz;
  double lower_noise_dbc_hz;
  double upper_noise_dbc_hz;
};

struct ConversionStore {
  ResultHeader header;
  int16_t fft_rows[MAX_FFT_SEGMENTS][FFT_ROW_WORDS];
  int16_t rf_rows[MAX_RF_SEGMENTS][RF_ROW_WORDS];
  SegmentTag fft_tags[MAX_FFT_SEGMENTS];
  RfSegmentTag rf_tags[MAX_RF_SEGMENTS];
  double extension[EXTENSION_VALUES];
  int32_t extension_read;
  double offset_limit_hz;  // 0: no limit
  TraceSegment segments[MAX_SEGMENTS];
  int32_t segment_count;
  SpurEntry spurs[MAX_SPURS];
  int32_t spur_count;
  FlatPointList flat_points;
};

// The store of this process, in static storage and zero at start: pnxfer's,
// and the one every stage works on unless given another.  A program that
// runs conversions on several threads at once (pnkit convert -j) gives each
// thread a zero store of its own (1.5 MB) and passes it to every stage.
extern ConversionStore conversion_store;

// Sets every member of the store back to zero, as at process start.  A
// process runs one conversion; tests, the fuzz target and the benchmarks run
// many and call this between them.
void reset_conversion_store();

// Sets back to zero all that a conversion (convert_result_file, whether it
// succeeded or not) can have written into `store`, which was zero before
// it: the store is then as reset_conversion_store leaves one.  Touches the
// reader's part, the segments in use and the one after, the flat points
// and the spurs in use: for a typical file a tenth of the 1.5 MB, which
// counts for a program converting thousands of files in a row.
void clear_conversion_store(ConversionStore& store);

// Whether a conversion (convert_result_file) has written the store since the
// process started or reset_conversion_store last ran.  A caller that needs a
// zero store for its own conversion clears it only then, sparing a first
// conversion the 1.5 MB, most of them pages the conversion never touches.
// A store filled by hand is not counted: whoever does so clears it.
extern bool conversion_store_written;

#endif  // PNXFER_DRIVER_CONVERSION_STORE_H_
