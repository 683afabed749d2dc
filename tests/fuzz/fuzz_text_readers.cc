// Fuzz entry point: pnkit's readers of the two text formats, and the rule
// that tells the kinds apart, on arbitrary bytes.
//
// Both readers see every input.  Besides the sanitizers, each input is
// checked for what the readers promise:
//   - a failure gives one message "<name>:<line>: <what>", on one line, its
//     line number within the text;
//   - a success gives a measurement that, written out again in the
//     reader's own format with every number in "%.16E", reads back as the
//     same measurement, bit for bit (points, spurs, settings and the named
//     settings), and that text is detected as its own kind;
//   - a CSV table read holds one stage of at least one point, every offset
//     positive and finite, every level finite; settings of distinct names,
//     the carrier positive and finite where there is one; spurs whose
//     widths and noise levels are unknown (NaN) and labels empty;
//   - join_stages of either gives a strictly ascending curve of positive
//     finite offsets, no longer than all stages together;
//   - the trace math on what was read (shift, scale, subtract, the
//     three-cornered hat, average) writes no level that is not finite, and
//     a shift by 0, scaling to the same carrier and the average of a curve
//     with itself give back every point bit for bit;
//   - an input detected as a result file that converts gives, from the
//     conversion store, the same measurement as the phase-noise text the
//     writer makes of it read back, bit for bit, and leaves the store as it
//     was.  ctest replays the converter's seed corpus through this too.
// Then pnkit's subcommands run on the input, every output checked for being
// valid in its format (pnkit_outputs.h): the analysis, the views, the
// math, the chart, the report, the JSON output, the CSV writer and the
// file-system layer.  A failed check aborts, which libFuzzer reports like
// a crash.
//
// Built twice: with libFuzzer as fuzz_text_readers, and with the plain main
// of replay_main.cc as fuzz_text_readers_replay.  Under libFuzzer each input
// that reads runs one group of subcommands (a fraction of the time all of
// them take); the replay runs every group on every input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/conversion.h"
#include "driver/conversion_store.h"
#include "driver/file_system.h"
#include "phase_noise_file/number_format.h"
#include "phase_noise_file/phase_noise_file.h"
#include "pnkit/analysis/trace_math.h"
#include "pnkit/model/measurement.h"
#include "pnkit/model/readers.h"
#include "pnkit/writers/text_encoding.h"
#include "tests/fuzz/pnkit_outputs.h"

namespace {

using pnkit::CurvePoint;
using pnkit::InputKind;
using pnkit::Measurement;
using pnkit::SettingRecord;
using pnkit::SpurRecord;

[[noreturn]] void check_failed(const char* condition, int line) {
  std::fprintf(stderr, "fuzz_text_readers.cc:%d: check failed: %s\n", line, condition);
  std::fflush(stderr);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  do {                        \
    if (!(condition)) check_failed(#condition, __LINE__); \
  } while (0)

const std::string NAME = "in.txt";

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The number of lines of the text as the readers count them.
long line_count(const uint8_t* data, std::size_t size) {
  long lines = 0;
  for (std::size_t i = 0; i < size; ++i) lines += data[i] == '\n';
  if (size > 0 && data[size - 1] != '\n') ++lines;
  return lines > 0 ? lines : 1;
}

void check_message(const std::string& error, long lines) {
  FUZZ_CHECK(error.compare(0, NAME.size() + 1, NAME + ":") == 0);
  const char* at = error.c_str() + NAME.size() + 1;
  char* end = nullptr;
  const long line = std::strtol(at, &end, 10);
  FUZZ_CHECK(end != at && end[0] == ':' && end[1] == ' ' && end[2] != '\0');
  FUZZ_CHECK(line >= 1 && line <= lines);
  for (const char c : error) FUZZ_CHECK(c != '\n' && c != '\r');
}

void put_number(std::string& text, double value) {
  char digits[NUMBER_TEXT_CAPACITY];
  text.append(digits, static_cast<std::size_t>(format_exponent(digits, value, 16)));
}

// The measurement as a phase-noise file: every record and number as the
// reader must take it back.
std::string as_phase_noise_text(const Measurement& m) {
  std::string text = ";\r\n";
  for (const SettingRecord& s : m.settings)
    text += s.type + " " + s.code + " \"" + s.name + "\" " + s.value + "\r\n";
  text += "FCS 0 " + std::to_string(m.stages.size()) + " 0x09\r\n";
  for (const pnkit::NoiseStage& stage : m.stages) {
    text += "FPN " + std::to_string(stage.points.size()) + " 0 0 1\r\n";
    for (const CurvePoint& p : stage.points) {
      text += "   ";
      put_number(text, p.offset_hz);
      text += " ";
      put_number(text, p.level_dbc_hz);
      text += "\r\n";
    }
  }
  if (!m.spurs.empty()) {
    text += "SPT " + std::to_string(m.spurs.size()) + "\r\n";
    for (const SpurRecord& s : m.spurs) {
      for (double v : {s.offset_hz, s.dbc, s.lower_width_hz, s.upper_width_hz,
                       s.lower_noise_dbc_hz, s.upper_noise_dbc_hz}) {
        text += " ";
        put_number(text, v);
      }
      // A label that was read is written back; none stays none.
      if (!s.label.empty()) text += " \"" + s.label + "\"";
      text += "\r\n";
    }
  }
  return text;
}

std::string as_csv_table(const Measurement& m) {
  std::string text;
  for (const SettingRecord& s : m.settings) {
    text += "# " + pnkit::csv_setting_name_text(s.name) + ": " + pnkit::csv_setting_text(s.value) +
            "\n";
  }
  for (const SpurRecord& s : m.spurs) {
    text += "# Spur: ";
    put_number(text, s.offset_hz);
    text += ",";
    put_number(text, s.dbc);
    text += "\n";
  }
  text += "offset_hz,level_dbc_hz\n";
  for (const CurvePoint& p : m.stages[0].points) {
    put_number(text, p.offset_hz);
    text += ",";
    put_number(text, p.level_dbc_hz);
    text += "\n";
  }
  return text;
}

void check_same(const Measurement& a, const Measurement& b) {
  FUZZ_CHECK(a.kind == b.kind);
  FUZZ_CHECK(a.title == b.title && a.date_text == b.date_text);
  FUZZ_CHECK(same_bits(a.carrier_hz, b.carrier_hz));
  FUZZ_CHECK(same_bits(a.duration_s, b.duration_s));
  FUZZ_CHECK(same_bits(a.min_scale_dbc_hz, b.min_scale_dbc_hz));
  FUZZ_CHECK(same_bits(a.max_scale_dbc_hz, b.max_scale_dbc_hz));
  FUZZ_CHECK(same_bits(a.min_offset_hz, b.min_offset_hz));
  FUZZ_CHECK(same_bits(a.max_offset_hz, b.max_offset_hz));
  FUZZ_CHECK(a.settings.size() == b.settings.size());
  for (std::size_t i = 0; i < a.settings.size(); ++i) {
    FUZZ_CHECK(a.settings[i].type == b.settings[i].type);
    FUZZ_CHECK(a.settings[i].code == b.settings[i].code);
    FUZZ_CHECK(a.settings[i].name == b.settings[i].name);
    FUZZ_CHECK(a.settings[i].value == b.settings[i].value);
  }
  FUZZ_CHECK(a.stages.size() == b.stages.size());
  for (std::size_t i = 0; i < a.stages.size(); ++i) {
    const std::vector<CurvePoint>& pa = a.stages[i].points;
    const std::vector<CurvePoint>& pb = b.stages[i].points;
    FUZZ_CHECK(pa.size() == pb.size());
    for (std::size_t j = 0; j < pa.size(); ++j)
      FUZZ_CHECK(same_bits(pa[j].offset_hz, pb[j].offset_hz) &&
                 same_bits(pa[j].level_dbc_hz, pb[j].level_dbc_hz));
  }
  FUZZ_CHECK(a.spurs.size() == b.spurs.size());
  for (std::size_t i = 0; i < a.spurs.size(); ++i) {
    const SpurRecord& x = a.spurs[i];
    const SpurRecord& y = b.spurs[i];
    FUZZ_CHECK(same_bits(x.offset_hz, y.offset_hz) && same_bits(x.dbc, y.dbc));
    FUZZ_CHECK(same_bits(x.lower_width_hz, y.lower_width_hz) &&
               same_bits(x.upper_width_hz, y.upper_width_hz));
    FUZZ_CHECK(same_bits(x.lower_noise_dbc_hz, y.lower_noise_dbc_hz) &&
               same_bits(x.upper_noise_dbc_hz, y.upper_noise_dbc_hz));
    FUZZ_CHECK(x.label == y.label);
  }
}

void check_curve(const Measurement& m) {
  std::size_t total = 0;
  for (const pnkit::NoiseStage& stage : m.stages) total += stage.points.size();
  const std::vector<CurvePoint> curve = pnkit::join_stages(m);
  FUZZ_CHECK(curve.size() <= total);
  for (std::size_t i = 0; i < curve.size(); ++i) {
    FUZZ_CHECK(curve[i].offset_hz > 0 && std::isfinite(curve[i].offset_hz));
    FUZZ_CHECK(!std::isnan(curve[i].level_dbc_hz));
    if (i > 0) FUZZ_CHECK(curve[i].offset_hz > curve[i - 1].offset_hz);
  }
}

void check_finite_curve(const std::vector<CurvePoint>& curve) {
  for (const CurvePoint& p : curve) FUZZ_CHECK(std::isfinite(p.level_dbc_hz));
}

// The points a combination gave or left out add up to the first operand's
// curve.
void check_accounted(const pnkit::CurveResult& r, std::size_t first_points) {
  if (!r.outcome.grid.overlap) {
    FUZZ_CHECK(r.curve.empty());
    return;
  }
  FUZZ_CHECK(r.curve.size() + r.outcome.left_out + r.outcome.grid.outside +
                 r.outcome.grid.not_finite == first_points);
  std::size_t in_ranges = 0;
  for (const pnkit::OffsetRange& range : r.outcome.left_out_ranges) {
    FUZZ_CHECK(range.lo_hz <= range.hi_hz && range.points > 0);
    in_ranges += range.points;
  }
  FUZZ_CHECK(in_ranges == r.outcome.left_out);
  check_finite_curve(r.curve);
}

void check_math(const Measurement& m) {
  const std::vector<CurvePoint> curve = pnkit::join_stages(m);
  const Measurement same = pnkit::shift_levels(m, 0.0);
  check_same(m, same);
  // To its own carrier (a file without one: to one it is given, which
  // becomes its carrier).
  const bool has_carrier = std::isfinite(m.carrier_hz) && m.carrier_hz > 0;
  const double carrier_hz = has_carrier ? m.carrier_hz : 1e7;
  Measurement scaled;
  FUZZ_CHECK(pnkit::scale_to_carrier(m, carrier_hz, carrier_hz, scaled));
  FUZZ_CHECK(same_bits(scaled.carrier_hz, carrier_hz));
  scaled.carrier_hz = m.carrier_hz;
  check_same(m, scaled);

  // A reference 10 dB below, and one that is the curve itself.
  const std::vector<CurvePoint> lower = pnkit::join_stages(pnkit::shift_levels(m, -10.0));
  const pnkit::CurveResult difference = pnkit::subtract_curves(curve, lower);
  check_accounted(difference, curve.size());
  const pnkit::CurveResult nothing = pnkit::subtract_curves(curve, curve);
  FUZZ_CHECK(nothing.curve.empty());

  const pnkit::ThreeCornerResult hat = pnkit::three_corner_curves(curve, lower, curve);
  check_accounted(hat.x, curve.size());
  check_accounted(hat.y, curve.size());
  check_accounted(hat.z, curve.size());

  const pnkit::CurveResult mean = pnkit::average_curves({curve, curve});
  check_accounted(mean, curve.size());
  // The mean of a curve and itself is the curve wherever it is finite.
  std::size_t finite = 0;
  for (const CurvePoint& p : curve) {
    if (!std::isfinite(p.level_dbc_hz)) continue;
    FUZZ_CHECK(finite < mean.curve.size());
    FUZZ_CHECK(same_bits(mean.curve[finite].offset_hz, p.offset_hz) &&
               same_bits(mean.curve[finite].level_dbc_hz, p.level_dbc_hz));
    ++finite;
  }
  FUZZ_CHECK(finite == mean.curve.size());
}

void check_phase_noise_reader(const uint8_t* data, std::size_t size, long lines) {
  const char* text = reinterpret_cast<const char*>(data);
  Measurement m;
  std::string error;
  if (!pnkit::parse_phase_noise_text(text, size, NAME, m, error)) {
    check_message(error, lines);
    return;
  }
  FUZZ_CHECK(error.empty() && m.kind == InputKind::phase_noise_file);
  check_curve(m);
  check_math(m);
  const std::string again = as_phase_noise_text(m);
  FUZZ_CHECK(pnkit::detect_input_kind(again.data(), again.size()) ==
             InputKind::phase_noise_file);
  Measurement back;
  if (!pnkit::parse_phase_noise_text(again.data(), again.size(), NAME, back, error)) {
    std::fprintf(stderr, "written again, it does not read: %s\n", error.c_str());
    FUZZ_CHECK(false);
  }
  check_same(m, back);
}

void check_csv_reader(const uint8_t* data, std::size_t size, long lines) {
  const char* text = reinterpret_cast<const char*>(data);
  Measurement m;
  std::string error;
  if (!pnkit::parse_csv_table(text, size, NAME, m, error)) {
    check_message(error, lines);
    return;
  }
  FUZZ_CHECK(error.empty() && m.kind == InputKind::csv_table);
  // Spurs of an offset and a level alone.
  for (const SpurRecord& s : m.spurs) {
    FUZZ_CHECK(std::isnan(s.lower_width_hz) && std::isnan(s.upper_width_hz));
    FUZZ_CHECK(std::isnan(s.lower_noise_dbc_hz) && std::isnan(s.upper_noise_dbc_hz));
    FUZZ_CHECK(s.label.empty());
  }
  // Settings of distinct names; the title and the carrier from theirs.
  std::size_t carriers = 0;
  bool titled = false;
  for (std::size_t i = 0; i < m.settings.size(); ++i) {
    const SettingRecord& s = m.settings[i];
    FUZZ_CHECK(!s.name.empty() && s.name != "Spur");
    for (std::size_t j = 0; j < i; ++j) FUZZ_CHECK(m.settings[j].name != s.name);
    carriers += s.name == "Input Freq";
    if (s.name == "Trace") {
      FUZZ_CHECK(m.title == s.value);
      titled = true;
    }
  }
  if (!titled) FUZZ_CHECK(m.title.empty());
  if (std::isnan(m.carrier_hz)) {
    FUZZ_CHECK(carriers == 0);
  } else {
    FUZZ_CHECK(m.carrier_hz > 0 && std::isfinite(m.carrier_hz));
    FUZZ_CHECK(carriers == 1);
  }
  FUZZ_CHECK(m.stages.size() == 1 && !m.stages[0].points.empty());
  for (const CurvePoint& p : m.stages[0].points) {
    FUZZ_CHECK(p.offset_hz > 0 && std::isfinite(p.offset_hz));
    FUZZ_CHECK(std::isfinite(p.level_dbc_hz));
  }
  check_curve(m);
  check_math(m);
  const std::string again = as_csv_table(m);
  FUZZ_CHECK(pnkit::detect_input_kind(again.data(), again.size()) == InputKind::csv_table);
  Measurement back;
  FUZZ_CHECK(pnkit::parse_csv_table(again.data(), again.size(), NAME, back, error));
  check_same(m, back);
}

// glibc's stderr is an ordinary variable: pointed at a memory stream, it
// takes the converter's messages for damaged files, which say nothing here.
#if defined(__GLIBC__)
#define PNKIT_FUZZ_CAPTURES_MESSAGES 1
#else
#define PNKIT_FUZZ_CAPTURES_MESSAGES 0
#endif

char message_text[4096];

void check_result_path(const uint8_t* data, std::size_t size) {
  if (size == 0) return;
  reset_conversion_store();
  std::FILE* input = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  FUZZ_CHECK(input != nullptr);
#if PNKIT_FUZZ_CAPTURES_MESSAGES
  std::FILE* real_stderr = stderr;
  std::FILE* messages = fmemopen(message_text, sizeof message_text, "w");
  FUZZ_CHECK(messages != nullptr);
  stderr = messages;
#endif
  int32_t total_points = 0;
  const int32_t converted = convert_result_file(input, "in.res", &total_points);
#if PNKIT_FUZZ_CAPTURES_MESSAGES
  stderr = real_stderr;
  std::fclose(messages);
#endif
  if (!converted) return;

  const unsigned char* store_bytes = reinterpret_cast<const unsigned char*>(&conversion_store);
  const std::vector<unsigned char> before(store_bytes, store_bytes + sizeof conversion_store);
  Measurement from_store;
  pnkit::measurement_from_conversion_store("in.res", from_store);
  FUZZ_CHECK(std::memcmp(before.data(), store_bytes, before.size()) == 0);
  FUZZ_CHECK(from_store.kind == InputKind::result_file);

  std::string text;
  const TextSink append = [](void* context, const char* bytes, std::size_t length) -> int32_t {
    static_cast<std::string*>(context)->append(bytes, length);
    return 1;
  };
  FUZZ_CHECK(write_phase_noise_text_to(append, &text, "out.nrv", "in.res") == 1);
  FUZZ_CHECK(pnkit::detect_input_kind(text.data(), text.size()) == InputKind::phase_noise_file);
  Measurement back;
  std::string error;
  if (!pnkit::parse_phase_noise_text(text.data(), text.size(), "out.nrv", back, error)) {
    std::fprintf(stderr, "pnxfer's text does not read: %s\n", error.c_str());
    FUZZ_CHECK(false);
  }
  back.kind = InputKind::result_file;
  check_same(from_store, back);
  check_math(from_store);
}

// libFuzzer calls LLVMFuzzerInitialize before the first input; the replay's
// main does not.
bool every_group = true;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  every_group = false;
  // Many fuzzing processes share the machine: the subcommands that spread
  // their work over threads (adev, a long table) keep to one each.
  limit_processor_count(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The detection rule looks at the first line that is not blank only; it
  // must neither crash nor read past the end.
  const InputKind kind =
      pnkit::detect_input_kind(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(kind == InputKind::result_file || kind == InputKind::phase_noise_file ||
             kind == InputKind::csv_table);
  const long lines = line_count(data, size);
  check_phase_noise_reader(data, size, lines);
  check_csv_reader(data, size, lines);
  if (kind == InputKind::result_file) check_result_path(data, size);
  check_pnkit_outputs(data, size, every_group);
  return 0;
}
