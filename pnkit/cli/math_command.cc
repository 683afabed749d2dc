// pnkit math: a new curve from one or more measurements (shift, scale to
// another carrier, subtract a reference, three-cornered hat, average),
// written as a CSV table whose '#' lines carry the first input's settings
// and the provenance (the operation, each input with its SHA-256, and the
// version of pnkit), then the result's spur table as "# Spur:" lines; or as
// a phase-noise file.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver/file_system.h"
#include "driver/file_system_listing.h"
#include "pnkit/analysis/trace_math.h"
#include "pnkit/cli/arguments.h"
#include "pnkit/cli/commands.h"
#include "pnkit/cli/convert_paths.h"
#include "pnkit/cli/common.h"
#include "pnkit/cli/normalize.h"
#include "pnkit/model/each_on_a_thread.h"
#include "pnkit/model/readers.h"
#include "pnkit/model/sha256.h"
#include "pnkit/model/text_lines.h"
#include "pnkit/writers/csv_writer.h"
#include "pnkit/writers/nrv_writer.h"

#ifndef PNKIT_VERSION
#error "PNKIT_VERSION names the version (the build sets it from the CMake project)"
#endif

namespace pnkit {
namespace {

// At most this many runs of left-out points are named in a warning.
constexpr std::size_t RANGES_NAMED = 5;

// Settings records of the provenance.  The code is that of no record the
// measurement system writes.
constexpr const char* PROVENANCE_CODE = "0x00000000";

struct MathOptions {
  std::vector<std::string> files;
  std::string output;
  std::string by;
  std::string to;
  std::string from;
  std::string min_margin;
  std::string normalize;
};

// ---------------------------------------------------------------------------
// Options.

bool parse_db(const std::string& option, const std::string& text, double& db) {
  if (!parse_option_number(text, db)) {
    print_error(option + " " + text + ": not a finite number of dB");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Inputs.

struct Input {
  Measurement measurement;
  std::string sha256;
};

// One input file read and hashed, with what went wrong.
struct ReadFile {
  Measurement measurement;
  std::string error;
  bool read = false;
  bool hashed = false;
  Sha256Digest digest{};
};

void read_and_hash(const std::string& path, ReadFile& file) {
  bool hashed = false;
  file.read = read_measurement(path, file.measurement, file.error, file.digest, hashed);
  if (file.read) file.hashed = hashed || sha256_of_file(path, file.digest);
}

// Reads and hashes the files at once, one a processor: the first on the
// calling thread in the process's store, as pnxfer converts, each of the
// others with a conversion store of its own, should it be a result file.
// Standard input, read once and kept, is read by the calling thread alone;
// so are the files beyond one a processor, and all of them where one
// processor is all there is.
void read_files_at_once(const std::vector<std::string>& paths, std::vector<ReadFile>& files) {
  files.resize(paths.size());
  const bool together = std::find(paths.begin(), paths.end(), std::string("-")) == paths.end();
  const std::size_t at_once = together ? std::min<std::size_t>(paths.size(), processor_count()) : 1;
  each_on_a_thread(at_once, [&paths, &files](std::size_t k, bool) {
    if (k == 0) {
      read_and_hash(paths[k], files[k]);
      return;
    }
    const ReadingStore store;
    read_and_hash(paths[k], files[k]);
  });
  for (std::size_t i = at_once; i < paths.size(); ++i) read_and_hash(paths[i], files[i]);
}

// Reads the files (wildcards expanded) and hashes each; 0, or the exit
// status after the messages: each file's error or warnings in the order
// of the files, then the first that cannot be hashed.  `wanted` is the
// number of files the operation takes, 0 for one or more.
int read_inputs(const std::string& operation, const std::vector<std::string>& arguments,
                 std::size_t wanted, std::vector<Input>& inputs) {
  const std::vector<std::string> files = expand_wildcards(arguments);
  if (wanted != 0 && files.size() != wanted) {
    print_error("math " + operation + " takes " + std::to_string(wanted) +
                (wanted == 1 ? " file, " : " files, ") + std::to_string(files.size()) +
                (files.size() == 1 ? " was given" : " were given"));
    return EXIT_USAGE;
  }
  std::vector<ReadFile> read;
  read_files_at_once(files, read);
  bool all_read = true;
  for (std::size_t i = 0; i < files.size(); ++i)
    all_read = report_read(files[i], read[i].read, read[i].measurement, read[i].error) && all_read;
  if (!all_read) return EXIT_FILE_PROBLEM;
  for (ReadFile& file : read) {
    if (!file.hashed) {
      print_error(file.measurement.path, "cannot be read again for its SHA-256");
      return EXIT_FILE_PROBLEM;
    }
    inputs.push_back({std::move(file.measurement), sha256_hex(file.digest)});
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Settings of the result.

void set_record(Measurement& m, SettingRecord wanted) {
  for (SettingRecord& record : m.settings) {
    if (record.type == wanted.type && record.name == wanted.name) {
      record.value = std::move(wanted.value);
      return;
    }
  }
  m.settings.push_back(std::move(wanted));
}

// With --normalize, every input moved to that carrier; otherwise the
// carriers must agree.  0, or the exit status after the "Error: " lines.
int bring_to_one_carrier(const MathOptions& options, std::vector<Input>& inputs,
                         std::vector<std::string>& notes) {
  if (!options.normalize.empty()) {
    std::vector<Measurement> measurements;
    for (Input& input : inputs) measurements.push_back(std::move(input.measurement));
    const int status = normalize_measurements(options.normalize, measurements, &notes);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      inputs[i].measurement = std::move(measurements[i]);
    }
    return status;
  }
  for (std::size_t i = 1; i < inputs.size(); ++i) {
    const Measurement& a = inputs.front().measurement;
    const Measurement& b = inputs[i].measurement;
    if (carriers_differ(a, b)) {
      print_error(a.path + " (carrier " + format_hz(a.carrier_hz) + ") and " + b.path +
                  " (carrier " + format_hz(b.carrier_hz) +
                  ") were measured at different carriers; --normalize HZ reads both at one");
      return EXIT_FILE_PROBLEM;
    }
  }
  return 0;
}

// The provenance records' names after "pnkit ": "Operation", "Version",
// "Input N", "Note N"; those of an earlier step, "Step K " and one of them.
constexpr const char* PROVENANCE_PREFIX = "pnkit ";
constexpr const char* STEP_WORD = "Step ";

bool digits_then(const std::string& text, std::size_t at, std::size_t& end) {
  end = at;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return end > at;
}

bool is_step_provenance(const std::string& rest) {
  for (const char* word : {"Operation", "Version"})
    if (rest == word) return true;
  for (const std::string word : {"Input ", "Note "}) {
    std::size_t end = 0;
    if (rest.compare(0, word.size(), word) == 0 && digits_then(rest, word.size(), end) &&
        end == rest.size())
      return true;
  }
  return false;
}

// A result made from a result of pnkit math holds its input's provenance:
// those records are kept as an earlier step's, "pnkit Step K Operation"
// and so on (K counted from the oldest step), so that the new step's
// records name only its own inputs and notes and no earlier record is
// taken for one of them.
void keep_earlier_steps(Measurement& result) {
  const std::string prefix = PROVENANCE_PREFIX;
  const std::string step = prefix + STEP_WORD;
  long earlier = 0;
  for (const SettingRecord& record : result.settings) {
    std::size_t end = 0;
    if (record.name.compare(0, step.size(), step) == 0 &&
        digits_then(record.name, step.size(), end) && end - step.size() < 9) {
      earlier = std::max(earlier, std::stol(record.name.substr(step.size(), end - step.size())));
    }
  }
  const std::string renamed = step + std::to_string(earlier + 1) + " ";
  for (SettingRecord& record : result.settings) {
    if (record.name.compare(0, prefix.size(), prefix) == 0 &&
        is_step_provenance(record.name.substr(prefix.size()))) {
      record.name = renamed + record.name.substr(prefix.size());
    }
  }
}

void add_provenance(Measurement& result, const std::string& operation,
                    const std::vector<Input>& inputs, const std::vector<std::string>& notes) {
  keep_earlier_steps(result);
  set_record(result, {"STR", PROVENANCE_CODE, "pnkit Operation", operation});
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    set_record(result, {"STR", PROVENANCE_CODE, "pnkit Input " + std::to_string(i + 1),
                        inputs[i].sha256 + "  " + inputs[i].measurement.path});
  }
  for (std::size_t i = 0; i < notes.size(); ++i) {
    set_record(result, {"STR", PROVENANCE_CODE, "pnkit Note " + std::to_string(i + 1), notes[i]});
  }
  set_record(result, {"STR", PROVENANCE_CODE, "pnkit Version", PNKIT_VERSION});
}

// ---------------------------------------------------------------------------
// Messages about what a result left out.

std::string points_text(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " point" : " points");
}

std::string ranges_text(const std::vector<OffsetRange>& ranges) {
  std::string text;
  for (std::size_t i = 0; i < ranges.size() && i < RANGES_NAMED; ++i) {
    const OffsetRange& r = ranges[i];
    if (!text.empty()) text += ", ";
    text += r.lo_hz == r.hi_hz ? format_hz(r.lo_hz)
                               : format_hz(r.lo_hz) + " to " + format_hz(r.hi_hz);
    text += " (" + points_text(r.points) + ")";
  }
  if (ranges.size() > RANGES_NAMED) {
    text += " and " + std::to_string(ranges.size() - RANGES_NAMED) + " more ranges";
  }
  return text;
}

// The offsets a measurement covers: "10 Hz to 1 MHz".
std::string range_text(const Measurement& m) {
  const std::vector<CurvePoint> curve = join_stages(m);
  if (curve.empty()) return "no point";
  return format_hz(curve.front().offset_hz) + " to " +
         format_hz(curve.back().offset_hz);
}

// The error when the operands share no offset, or the warnings about the
// points the grid left out.  False after the error.
bool report_grid(const std::vector<Input>& inputs, const GridSummary& grid) {
  if (!grid.overlap) {
    const Measurement& a = inputs[grid.apart[0]].measurement;
    const Measurement& b = inputs[grid.apart[1]].measurement;
    if (grid.apart[0] == grid.apart[1]) {
      print_error(a.path, "no measured point");
    } else {
      print_error(a.path + " (" + range_text(a) + ") and " + b.path + " (" + range_text(b) +
                  ") share no offsets");
    }
    return false;
  }
  const Measurement& first = inputs.front().measurement;
  if (grid.outside > 0) {
    print_warning(first.path, points_text(grid.outside) + " outside " +
                  format_hz(grid.lo_hz) + " to " + format_hz(grid.hi_hz) +
                  ", the offsets every input covers, left out");
  }
  if (grid.not_finite > 0) {
    print_warning(first.path, points_text(grid.not_finite) +
                  " where an input's level is not a finite number left out");
  }
  return true;
}

void warn_spurs_dropped(const Measurement& first, std::size_t spurs, const std::string& operation) {
  if (spurs == 0) return;
  print_warning(first.path, "its spur table (" + std::to_string(spurs) +
                (spurs == 1 ? " spur" : " spurs") + ") is left out; " + operation +
                " has no meaning for spurs");
}

// ---------------------------------------------------------------------------
// Output.

bool output_is_input(const std::string& output, const std::vector<Input>& inputs) {
  for (const Input& input : inputs) {
    if (is_same_file(output.c_str(), input.measurement.path.c_str()) == 1) {
      print_error(output, "the output file is the input file " + input.measurement.path);
      return true;
    }
  }
  return false;
}

// Whether -o asks for a phase-noise file: a name ending in ".nrv", in any
// case.
bool names_phase_noise_file(const std::string& output) {
  return ends_with_any_case(output, ".nrv");
}

int write_result(const std::string& output, const Measurement& result,
                 const std::vector<Input>& inputs) {
  std::vector<CurvePoint> storage;
  const std::vector<CurvePoint>& curve = joined_curve(result, storage);
  if (curve.empty()) {
    print_error(inputs.front().measurement.path, "the result has no point; nothing written");
    return EXIT_FILE_PROBLEM;
  }
  // A level beyond a double (a file's -inf, or a shift past the largest
  // double) is one a CSV table cannot hold, and no level to compare with.
  for (const CurvePoint& point : curve) {
    if (!std::isfinite(point.level_dbc_hz)) {
      print_error(inputs.front().measurement.path,
                  "the level at " + format_hz(point.offset_hz) + " would be " +
                      format_csv_number(point.level_dbc_hz) + "; nothing written");
      return EXIT_FILE_PROBLEM;
    }
  }
  std::string nrv_text;
  const bool phase_noise_file = names_phase_noise_file(output);
  if (phase_noise_file) {
    std::string error;
    if (!format_phase_noise_file(result, output, nrv_text, error)) {
      print_error(output, error);
      return EXIT_FILE_PROBLEM;
    }
  }
  if (!output.empty() && output_is_input(output, inputs)) return EXIT_FILE_PROBLEM;
  // Written as it is formatted; put in place only once complete.
  PieceOutput out;
  if (!out.open(output.empty() ? "-" : output)) return EXIT_FILE_PROBLEM;
  if (phase_noise_file) {
    out.write(nrv_text);
  } else {
    put_csv_table(result, SpurMode::add,
                  [&out](const char* bytes, std::size_t size) { out.write(bytes, size); });
  }
  return out.finish() ? 0 : EXIT_FILE_PROBLEM;
}

// ---------------------------------------------------------------------------
// The operations.

int run_shift(const MathOptions& options) {
  double db = 0;
  if (!parse_db("--by", options.by, db)) return EXIT_USAGE;
  std::vector<Input> inputs;
  if (const int status = read_inputs("shift", options.files, 1, inputs)) return status;
  const Measurement& m = inputs.front().measurement;
  Measurement result = shift_levels(m, db);
  write_back_settings(m, result);
  add_provenance(result, "shift: every level + DB, --by " + options.by, inputs, {});
  return write_result(options.output, result, inputs);
}

int run_scale(const MathOptions& options) {
  double to_hz = 0;
  double from_hz = NOT_AVAILABLE;
  if (!parse_carrier_option("--to", options.to, to_hz)) return EXIT_USAGE;
  if (!options.from.empty() && !parse_carrier_option("--from", options.from, from_hz)) return EXIT_USAGE;
  std::vector<Input> inputs;
  if (const int status = read_inputs("scale", options.files, 1, inputs)) return status;
  const Measurement& m = inputs.front().measurement;
  if (options.from.empty()) {
    from_hz = m.carrier_hz;
    if (!(from_hz > 0) || !std::isfinite(from_hz)) {
      print_error(m.path, "the file names no carrier; --from HZ gives it");
      return EXIT_FILE_PROBLEM;
    }
  }
  Measurement result;
  scale_to_carrier(m, from_hz, to_hz, result);
  write_back_settings(m, result);
  add_provenance(result,
                 "scale from " + format_hz(from_hz) + " to " + format_hz(to_hz) +
                     ": every level + 20 log10(to / from) = " +
                     format_g(carrier_scale_db(from_hz, to_hz), 6) + " dB, --to " + options.to +
                     (options.from.empty() ? "" : " --from " + options.from),
                 inputs, {});
  return write_result(options.output, result, inputs);
}

int run_subtract(const MathOptions& options) {
  double margin = DEFAULT_MIN_MARGIN_DB;
  if (!options.min_margin.empty()) {
    if (!parse_db("--min-margin", options.min_margin, margin)) return EXIT_USAGE;
    if (margin < 0) {
      print_error("--min-margin " + options.min_margin + ": must be 0 dB or more");
      return EXIT_USAGE;
    }
  }
  std::vector<Input> inputs;
  if (const int status = read_inputs("subtract", options.files, 2, inputs)) return status;
  std::vector<std::string> notes;
  if (const int status = bring_to_one_carrier(options, inputs, notes)) return status;
  const Measurement& measured = inputs[0].measurement;
  const Measurement& reference = inputs[1].measurement;
  MeasurementResult r = subtract(measured, reference, margin);
  if (!report_grid(inputs, r.outcome.grid)) return EXIT_FILE_PROBLEM;
  warn_spurs_dropped(measured, r.outcome.spurs_dropped, "subtract");
  if (r.outcome.left_out > 0) {
    const std::string what = points_text(r.outcome.left_out) + " less than " +
                             format_g(margin, 6) + " dB above the reference left out: " +
                             ranges_text(r.outcome.left_out_ranges);
    print_warning(measured.path, what);
    notes.push_back(what);
  }
  add_provenance(r.measurement,
                 "subtract: input 1 less input 2 in power, 10 log10(10^(L1/10) - 10^(L2/10)), "
                 "points less than " + format_g(margin, 6) + " dB above input 2 left out",
                 inputs, notes);
  return write_result(options.output, r.measurement, inputs);
}

int run_three_corner(const MathOptions& options) {
  std::vector<Input> inputs;
  if (options.output.empty()) {
    print_error("-o DIR: an empty folder name");
    return EXIT_USAGE;
  }
  if (const int status = read_inputs("three-corner", options.files, 3, inputs)) return status;
  std::vector<std::string> notes;
  if (const int status = bring_to_one_carrier(options, inputs, notes)) return status;
  ThreeCornerMeasurements hat =
      three_corner(inputs[0].measurement, inputs[1].measurement, inputs[2].measurement);
  if (!report_grid(inputs, hat.x.outcome.grid)) return EXIT_FILE_PROBLEM;
  warn_spurs_dropped(inputs[0].measurement, hat.x.outcome.spurs_dropped, "three-corner");

  struct Corner {
    const char* name;
    const char* file;
    const char* formula;
    MeasurementResult* result;
  };
  const Corner corners[] = {
      {"X", "x.csv", "X = (XY + XZ - YZ) / 2", &hat.x},
      {"Y", "y.csv", "Y = (XY + YZ - XZ) / 2", &hat.y},
      {"Z", "z.csv", "Z = (XZ + YZ - XY) / 2", &hat.z},
  };
  const std::string pairs = display_title(inputs[0].measurement) + "; " +
                            display_title(inputs[1].measurement) + "; " +
                            display_title(inputs[2].measurement);
  std::string folder = options.output;
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  std::vector<std::string> texts;
  std::vector<std::string> paths;
  for (const Corner& corner : corners) {
    Measurement& m = corner.result->measurement;
    const std::string path = folder + corner.file;
    std::vector<std::string> corner_notes = notes;
    if (corner.result->outcome.left_out > 0) {
      const std::string what = points_text(corner.result->outcome.left_out) +
                               " whose power is not above zero left out: " +
                               ranges_text(corner.result->outcome.left_out_ranges);
      print_warning(path, what);
      corner_notes.push_back(what);
    }
    m.title = std::string(corner.name) + ", three-cornered hat of " + pairs;
    set_record(m, record_of_name("Trace", m.title));
    add_provenance(m,
                   std::string("three-corner: ") + corner.formula +
                       " in power, inputs 1, 2, 3 the pairs XY, XZ, YZ",
                   inputs, corner_notes);
    std::vector<CurvePoint> storage;
    if (joined_curve(m, storage).empty()) {
      print_error(path, std::string("no point of ") + corner.name +
                  " has a power above zero; nothing written");
      return EXIT_FILE_PROBLEM;
    }
    texts.push_back(format_csv(m, CsvContent::curve, Density::L, SpurMode::add));
    paths.push_back(path);
  }
  for (const std::string& path : paths) {
    if (output_is_input(path, inputs)) return EXIT_FILE_PROBLEM;
  }
  // The folder, made when missing, once every curve is ready.
  std::string error;
  if (!make_directories(options.output, error)) {
    print_error(options.output, error);
    return EXIT_FILE_PROBLEM;
  }
  return write_files_replacing(paths, texts) ? 0 : EXIT_FILE_PROBLEM;
}

int run_average(const MathOptions& options) {
  std::vector<Input> inputs;
  if (const int status = read_inputs("average", options.files, 0, inputs)) return status;
  std::vector<std::string> notes;
  if (const int status = bring_to_one_carrier(options, inputs, notes)) return status;
  std::vector<Measurement> measurements;
  for (const Input& input : inputs) measurements.push_back(input.measurement);
  MeasurementResult r = average(measurements);
  if (!report_grid(inputs, r.outcome.grid)) return EXIT_FILE_PROBLEM;
  warn_spurs_dropped(inputs.front().measurement, r.outcome.spurs_dropped, "average");
  add_provenance(r.measurement,
                 "average: 10 log10 of the mean of 10^(L/10) of the " +
                     std::to_string(inputs.size()) + " inputs, on the offsets of input 1",
                 inputs, notes);
  return write_result(options.output, r.measurement, inputs);
}

// ---------------------------------------------------------------------------
// The command line.

// An operation's options are added once the command line reaches its
// name: all five built on every run cost more than a run of one.  Help
// for math itself lists the operations by name and description alone.
using AddOptions = void (*)(CLI::App* command, MathOptions& options);

void add_operation(CLI::App& math, const char* name, const char* description,
                   int (*run)(const MathOptions&), AddOptions add_options, int& exit_status) {
  auto options = std::make_shared<MathOptions>();
  CLI::App* command = math.add_subcommand(name, description);
  command->callback([options, run, &exit_status] { exit_status = run(*options); });
  command->preparse_callback([command, options, add_options, added = false](std::size_t) mutable {
    if (added) return;
    add_options(command, *options);
    added = true;
  });
}

void add_output(CLI::App* command, MathOptions& options) {
  command->add_option("-o,--output", options.output,
                      "Write the CSV table to this file (replaced only when complete) rather "
                      "than to standard output; a name ending in .nrv: a phase-noise file")
      ->type_name("OUT");
}


const char* const FILE_KINDS = "a result file (.res), phase-noise file (.nrv) or CSV table";
const char* const FILE_HELP = "A result file (.res), phase-noise file (.nrv) or CSV table";

void add_shift_options(CLI::App* c, MathOptions& shift) {
  c->add_option("file", shift.files, FILE_HELP)->required()->type_name("FILE");
  c->add_option("--by", shift.by,
                "The dB to add, may be negative (-3.01 for two alike sources: 10 log10 2)")
      ->required()
      ->type_name("DB");
  add_output(c, shift);
}

void add_scale_options(CLI::App* c, MathOptions& scale) {
  c->add_option("file", scale.files, FILE_HELP)->required()->type_name("FILE");
  c->add_option("--to", scale.to, "The new carrier (1G, 2.4e9)")->required()->type_name("HZ");
  c->add_option("--from", scale.from, "The file's carrier, for a file that names none")
      ->type_name("HZ");
  add_output(c, scale);
}

void add_subtract_options(CLI::App* c, MathOptions& subtract_options) {
  c->add_option("files", subtract_options.files, "MEASURED then REFERENCE, each " + std::string(FILE_KINDS))
      ->required()
      ->type_name("FILE");
  c->add_option("--min-margin", subtract_options.min_margin,
                "Points less than this above the reference are left out (default 1)")
      ->type_name("DB");
  add_normalize_option(c, subtract_options.normalize);
  add_output(c, subtract_options);
}

void add_three_corner_options(CLI::App* c, MathOptions& hat) {
  c->add_option("files", hat.files, "The pairs XY, XZ and YZ, each " + std::string(FILE_KINDS))
      ->required()
      ->type_name("FILE");
  c->add_option("-o,--output", hat.output,
                "The folder for x.csv, y.csv and z.csv (made when missing); the three are "
                "put in place together, once all are written")
      ->required()
      ->type_name("DIR");
  add_normalize_option(c, hat.normalize);
}

void add_average_options(CLI::App* c, MathOptions& mean) {
  c->add_option("files", mean.files, "Repeated measurements of one device, each " + std::string(FILE_KINDS))->required()->type_name("FILE");
  add_normalize_option(c, mean.normalize);
  add_output(c, mean);
}

}  // namespace

void register_math_command(CLI::App& app, int& exit_status) {
  CLI::App* math = app.add_subcommand(
      "math",
      "A new curve from measurements: shift, scale to another carrier, subtract a reference, "
      "three-cornered hat, average; CSV with its provenance as '#' lines");
  math->require_subcommand(1);

  add_operation(*math, "shift", "Add DB to every level (and spur): L + DB", run_shift,
                add_shift_options, exit_status);
  add_operation(*math, "scale",
                "Move the curve (and spurs) of carrier f0 to carrier HZ: L + 20 log10(HZ / f0)",
                run_scale, add_scale_options, exit_status);
  add_operation(*math, "subtract",
                "The device alone from a measurement against a known reference, in power: "
                "10 log10(10^(Lm/10) - 10^(Lr/10)), on the measured offsets",
                run_subtract, add_subtract_options, exit_status);
  add_operation(*math, "three-corner",
                "Three oscillators X, Y, Z from the pair measurements XY, XZ, YZ, in power: "
                "X = (XY + XZ - YZ) / 2 and likewise; writes DIR/x.csv, y.csv, z.csv",
                run_three_corner, add_three_corner_options, exit_status);
  add_operation(*math, "average",
                "The mean of the powers of repeated measurements, on the first file's offsets",
                run_average, add_average_options, exit_status);
}

}  // namespace pnkit
