// A converted result file as a Measurement, equal to what pnxfer's
// phase-noise file of it reads back as.
//
// The points come straight from the segments: "%.16E" gives back every
// double, so reading the text would only return the same values (a NaN
// comes back as the quiet NaN of its sign).  The spur table is written with
// fewer digits ("%.2f" and "%G"), so those fields go through the writer's
// own formatting and back.  The settings records are the writer's own text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/conversion_store.h"
#include "phase_noise_file/number_format.h"
#include "phase_noise_file/phase_noise_file.h"
#include "phase_noise_file/phase_noise_file_internal.h"
#include "pnkit/model/readers.h"
#include "pnkit/model/text_lines.h"

namespace pnkit {

namespace {

// Keeps the first block of the text and stops the writer: the settings
// block lies well inside it (the preamble and the settings records take
// less than 3 KB, the block is 64 KiB unless the text is shorter).  The
// string has room reserved for a whole block, so this never allocates.
int32_t keep_first_block(void* context, const char* bytes, std::size_t length) {
  static_cast<std::string*>(context)->assign(bytes, length);
  return 0;
}

// The settings records as the writer writes them.  The writer goes on
// formatting every point after its sink has stopped taking the text, so it
// is handed a store cut down for the call: one segment of two points with
// the same smallest positive and largest offset (all that the settings read
// of the segments) and no spur table.  The store is put back before this
// returns.
void take_settings(const char* input_path, Measurement& out) {
  ConversionStore& store = conversion_store;
  const OffsetBounds bounds = find_offset_bounds();
  TraceSegment& first = store.segments[0];
  const int32_t saved_segment_count = store.segment_count;
  const int32_t saved_spur_count = store.spur_count;
  const int32_t saved_count = first.count;
  const double saved_offsets[2] = {first.offset_hz[0], first.offset_hz[1]};
  const double saved_levels[2] = {first.level_dbc_hz[0], first.level_dbc_hz[1]};
  store.segment_count = 1;
  store.spur_count = 0;
  first.count = 2;
  first.offset_hz[0] = bounds.min_hz;
  first.offset_hz[1] = bounds.max_hz;
  first.level_dbc_hz[0] = first.level_dbc_hz[1] = 0;

  std::string text;
  text.reserve(std::size_t{1} << 16);
  write_phase_noise_text_to(keep_first_block, &text, "", input_path);

  store.segment_count = saved_segment_count;
  store.spur_count = saved_spur_count;
  first.count = saved_count;
  first.offset_hz[0] = saved_offsets[0];
  first.offset_hz[1] = saved_offsets[1];
  first.level_dbc_hz[0] = saved_levels[0];
  first.level_dbc_hz[1] = saved_levels[1];

  LineCursor cursor = start_lines(text.data(), text.size());
  TextLine line;
  std::string ignored;
  while (next_line(cursor, line)) {
    if (line.end - line.begin >= 3 && std::string(line.begin, 3) == "FCS") break;
    if (is_settings_record(line.begin, line.end))
      take_settings_record(line.begin, line.end, out, ignored);
  }
}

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

}  // namespace

void measurement_from_conversion_store(const char* input_path, Measurement& out) {
  const std::string path = out.path;
  out = Measurement();
  out.path = path;
  out.kind = InputKind::result_file;

  take_settings(input_path, out);

  const ConversionStore& store = conversion_store;
  out.stages.resize(static_cast<std::size_t>(store.segment_count));
  for (int32_t i = 0; i < store.segment_count; ++i) {
    const TraceSegment& segment = store.segments[i];
    std::vector<CurvePoint>& points = out.stages[static_cast<std::size_t>(i)].points;
    points.resize(static_cast<std::size_t>(segment.count));
    for (int32_t j = 0; j < segment.count; ++j)
      points[static_cast<std::size_t>(j)] =
          CurvePoint{canonical_nan(segment.offset_hz[j]), canonical_nan(segment.level_dbc_hz[j])};
  }

  out.spurs.reserve(static_cast<std::size_t>(store.spur_count));
  char label[SPUR_LABEL_CHARS];
  for (int32_t i = 0; i < store.spur_count; ++i) {
    const SpurEntry& spur = store.spurs[i];
    format_spur_label(spur.offset_hz, label);
    out.spurs.push_back(SpurRecord{canonical_nan(spur.offset_hz),
                                   as_written(spur.dbc, fixed_2),
                                   as_written(spur.offset_hz - spur.lower_edge_hz, general_6),
                                   as_written(spur.upper_edge_hz - spur.offset_hz, general_6),
                                   as_written(spur.lower_noise_dbc_hz, fixed_2),
                                   as_written(spur.upper_noise_dbc_hz, fixed_2),
                                   std::string(label)});
  }
}

}  // namespace pnkit
