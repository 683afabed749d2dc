// A converted result file as a Measurement, equal to what pnxfer's
// phase-noise file of it reads back as.
//
// The points come straight from the segments: "%.16E" gives back every
// double, so reading the text would only return the same values (a NaN
// comes back as the quiet NaN of its sign).  The spur table is written with
// fewer digits ("%.2f" and "%G"), so those fields go through the writer's
// own formatting and back.  The settings records are the writer's own text.
//
// Where the process has workers already, the spurs of a long file are
// worked out on one of them while this thread takes the settings and the
// points.  The worker only fills room had here (a worker's first
// allocation would map an allocator arena of its own while the other
// threads run, which costs more than the spurs take).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/conversion_store.h"
#include "driver/file_system.h"
#include "phase_noise_file/number_format.h"
#include "phase_noise_file/phase_noise_file.h"
#include "pnkit/model/each_on_a_thread.h"
#include "pnkit/model/readers.h"
#include "pnkit/model/text_lines.h"

namespace pnkit {

namespace {

int32_t append_block(void* context, const char* bytes, std::size_t length) {
  static_cast<std::string*>(context)->append(bytes, length);
  return 1;
}

// The settings records as the writer writes them, from the writer's start
// of the text alone: no point is formatted.
void take_settings(const char* input_path, Measurement& out, const ConversionStore& store) {
  std::string text;
  text.reserve(4096);  // the preamble and the settings take less than 3 KB
  write_phase_noise_settings_to(append_block, &text, "", input_path, store);

  LineCursor cursor = start_lines(text.data(), text.size());
  TextLine line;
  std::string ignored;
  out.settings.reserve(16);  // the writer writes 15 records
  while (next_line(cursor, line)) {
    if (is_settings_record(line.begin, line.end))
      take_settings_record(line.begin, line.end, out, ignored);
  }
}

// canonical_nan, with the check for a NaN in line: a point's two values.
inline double as_read(double value) { return value == value ? value : canonical_nan(value); }

using Formatter = int (*)(char* out, double value);

// The value as the file holds it: written by `format`, then read back.
double as_written(double value, Formatter format) {
  char text[NUMBER_TEXT_CAPACITY];
  const int length = format(text, value);
  double read = 0;
  parse_number(text, text + length, read);
  return read;
}

int fixed_2(char* out, double value) { return format_fixed(out, value, 2); }
int general_6(char* out, double value) { return format_general(out, value, 6, true); }

// The spur's fields; its label only where the text fits in the room the
// string has (no allocation), else left empty for the caller.
void fill_spur(const SpurEntry& spur, SpurRecord& record) {
  record.offset_hz = canonical_nan(spur.offset_hz);
  record.dbc = as_written(spur.dbc, fixed_2);
  record.lower_width_hz = as_written(spur.offset_hz - spur.lower_edge_hz, general_6);
  record.upper_width_hz = as_written(spur.upper_edge_hz - spur.offset_hz, general_6);
  record.lower_noise_dbc_hz = as_written(spur.lower_noise_dbc_hz, fixed_2);
  record.upper_noise_dbc_hz = as_written(spur.upper_noise_dbc_hz, fixed_2);
  char label[SPUR_LABEL_CHARS];
  format_spur_label(spur.offset_hz, label);
  const std::size_t length = std::strlen(label);
  if (length <= record.label.capacity()) record.label.assign(label, length);
}

void fill_spurs(const ConversionStore& store, std::vector<SpurRecord>& spurs) {
  for (int32_t i = 0; i < store.spur_count; ++i)
    fill_spur(store.spurs[i], spurs[static_cast<std::size_t>(i)]);
}

// Fewer points than this are taken in less time than it takes to share
// out the work (the bundled sample's 2000 among them).
constexpr int32_t POINTS_WORTH_SHARING = 8000;

void take_points(const ConversionStore& store, Measurement& out) {
  out.stages.resize(static_cast<std::size_t>(store.segment_count));
  for (int32_t i = 0; i < store.segment_count; ++i) {
    const TraceSegment& segment = store.segments[i];
    std::vector<CurvePoint>& points = out.stages[static_cast<std::size_t>(i)].points;
    points.resize(static_cast<std::size_t>(segment.count));
    for (int32_t j = 0; j < segment.count; ++j)
      points[static_cast<std::size_t>(j)] =
          CurvePoint{as_read(segment.offset_hz[j]), as_read(segment.level_dbc_hz[j])};
  }
}

}  // namespace

void measurement_from_conversion_store(const char* input_path, Measurement& out,
                                       const ConversionStore& store) {
  const std::string path = out.path;
  out = Measurement();
  out.path = path;
  out.kind = InputKind::result_file;

  int32_t total_points = 0;
  for (int32_t i = 0; i < store.segment_count; ++i) total_points += store.segments[i].count;
  out.spurs.resize(static_cast<std::size_t>(store.spur_count));
  if (total_points >= POINTS_WORTH_SHARING && store.spur_count > 0 &&
      work_pool::workers_started() > 0) {
    each_on_a_thread(2, [&](std::size_t k, bool) {
      if (k == 1) {
        fill_spurs(store, out.spurs);
        return;
      }
      take_settings(input_path, out, store);
      take_points(store, out);
    });
  } else {
    take_settings(input_path, out, store);
    take_points(store, out);
    fill_spurs(store, out.spurs);
  }
  // A label too long for a string's own room.
  for (int32_t i = 0; i < store.spur_count; ++i) {
    SpurRecord& record = out.spurs[static_cast<std::size_t>(i)];
    if (!record.label.empty()) continue;
    char label[SPUR_LABEL_CHARS];
    format_spur_label(store.spurs[i].offset_hz, label);
    record.label = label;
  }
}

}  // namespace pnkit
