// pnkit summary: one table row a measurement, for a whole archive at once.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "driver/file_system.h"
#include "driver/file_system_listing.h"
#include "pnkit/cli/arguments.h"
#include "pnkit/cli/commands.h"
#include "pnkit/cli/common.h"
#include "pnkit/cli/convert_paths.h"
#include "pnkit/cli/ordered_work.h"
#include "pnkit/model/readers.h"
#include "pnkit/model/sha256.h"
#include "pnkit/writers/csv_writer.h"
#include "pnkit/writers/summary_html.h"
#include "pnkit/writers/text_encoding.h"

namespace pnkit {
namespace {

struct SummaryOptions {
  std::vector<std::string> inputs;
  std::string files_from;  // --files-from: a list of more inputs, one a line
  bool recursive = false;
  bool follow_links = false;
  std::string output;
  std::vector<std::string> bands;
  std::vector<std::string> at;
  std::string group_by;  // "title", or empty
  int jobs = 0;          // -j: workers reading files at once; 0: one a processor
};

enum class Format { csv, json, html };

// What every row is made of: the spot offsets, the bands and the columns.
struct Layout {
  std::vector<double> at;
  std::vector<Band> bands;
  bool grouped = false;
  Format format = Format::csv;
  std::vector<SummaryColumn> columns;
  // Where the columns of each kind begin.
  std::size_t first_spot = 0;
  std::size_t first_band = 0;  // two a band: integrated, jitter
  std::size_t sha256 = 0;
  std::size_t first_change = 0;
};

bool is_measurement_name(const std::string& name) {
  return is_result_file_name(name) || ends_with_any_case(name, ".nrv") ||
         ends_with_any_case(name, ".csv");
}

// "5/14/1996 10:42:17 AM" as "1996-05-14T10:42:17"; empty for any other form.
std::string iso_date(const std::string& text) {
  int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  char half[3] = {0, 0, 0};
  int used = 0;
  if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d %2[AP]M%n", &month, &day, &year, &hour,
                  &minute, &second, half, &used) != 7 ||
      used != static_cast<int>(text.size()) || month < 1 || month > 12 || day < 1 ||
      day > 31 || hour < 1 || hour > 12 || minute > 59 || second > 59 || minute < 0 ||
      second < 0 || year < 1000 || year > 9999) {
    return std::string();
  }
  hour = hour % 12 + (half[0] == 'P' ? 12 : 0);
  char iso[32];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour,
                minute, second);
  return iso;
}

std::string hz_name(double hz) { return format_csv_number(hz) + "_hz"; }

// Column indices of the columns every table has.
enum : std::size_t {
  PATH,
  ERROR,
  KIND,
  TITLE,
  DATE,
  DATE_ISO,
  CARRIER,
  MIN_OFFSET,
  MAX_OFFSET,
  POINTS,
  STAGES,
  SPURS,
  FIRST_SPOT,
};

Layout make_layout(const std::vector<double>& at, const std::vector<Band>& bands, bool grouped,
                   Format format) {
  Layout layout;
  layout.at = at;
  layout.bands = bands;
  layout.grouped = grouped;
  layout.format = format;
  layout.columns = {
      {"path", "File", SummaryForm::text},
      {"error", "Error", SummaryForm::text},
      {"kind", "Kind", SummaryForm::label},
      {"title", "Title", SummaryForm::text},
      {"date", "Date", SummaryForm::label},
      {"date_iso", "Date (ISO 8601)", SummaryForm::label},
      {"carrier_hz", "Carrier", SummaryForm::hz},
      {"min_offset_hz", "Lowest offset", SummaryForm::hz},
      {"max_offset_hz", "Highest offset", SummaryForm::hz},
      {"points", "Points", SummaryForm::count},
      {"stages", "Stages", SummaryForm::count},
      {"spurs", "Spurs", SummaryForm::count},
  };
  layout.first_spot = layout.columns.size();
  for (const double hz : at) {
    layout.columns.push_back({"L_dbc_hz_at_" + hz_name(hz),
                              "L(" + format_hz(hz) + ") dBc/Hz", SummaryForm::level_dbc_hz});
  }
  layout.first_band = layout.columns.size();
  for (const Band& band : bands) {
    const std::string name = hz_name(band.lo_hz) + "_to_" + hz_name(band.hi_hz);
    const std::string text = format_band(band.lo_hz, band.hi_hz);
    layout.columns.push_back({"integrated_dbc_" + name, "Integrated " + text,
                              SummaryForm::integrated_dbc});
    layout.columns.push_back({"rms_jitter_s_" + name, "RMS jitter " + text,
                              SummaryForm::jitter_s});
  }
  layout.sha256 = layout.columns.size();
  layout.columns.push_back({"sha256", "SHA-256", SummaryForm::code});
  layout.first_change = layout.columns.size();
  if (grouped) {
    for (const double hz : at) {
      layout.columns.push_back({"L_change_db_at_" + hz_name(hz),
                                "Change of L(" + format_hz(hz) + ") dB", SummaryForm::change_db});
    }
  }
  return layout;
}

// Whether a column holds text (else a number).
bool is_text(SummaryForm form) {
  return form == SummaryForm::text || form == SummaryForm::label || form == SummaryForm::code;
}

SummaryValue text_value(const std::string& text) {
  SummaryValue value;
  value.present = true;
  value.text = text;
  return value;
}

SummaryValue number_value(double number) {
  SummaryValue value;
  value.present = true;
  value.number = number;
  return value;
}

// One input of the table: a file to read, or what the walk could not take
// (its message).
struct Input {
  std::string path;
  std::string walk_error;
};

// A line for standard error, about the row's file.
struct Message {
  bool error;
  std::string text;
};

// What one input gives: its row, its error and warning lines, and which
// bands its curve does not cover whole.
struct FileResult {
  std::string path;
  SummaryRow row;
  std::vector<Message> messages;
  std::vector<bool> band_missed;
  std::string piece;  // the row's text, when it can be written as it comes
};

// The figures of one measurement read, spot levels and bands included.
void add_figures(const Measurement& m, const Layout& layout, FileResult& result) {
  std::vector<SummaryValue>& values = result.row.values;
  const std::vector<CurvePoint> curve = join_stages(m);
  std::size_t points = 0;
  for (const NoiseStage& stage : m.stages) points += stage.points.size();
  values[KIND] = text_value(input_kind_name(m.kind));
  values[TITLE] = text_value(m.title);
  values[DATE] = text_value(m.date_text);
  values[DATE_ISO] = text_value(iso_date(m.date_text));
  values[CARRIER] = number_value(m.carrier_hz);
  values[MIN_OFFSET] = number_value(curve.empty() ? NOT_AVAILABLE : curve.front().offset_hz);
  values[MAX_OFFSET] = number_value(curve.empty() ? NOT_AVAILABLE : curve.back().offset_hz);
  values[POINTS] = number_value(static_cast<double>(points));
  values[STAGES] = number_value(static_cast<double>(m.stages.size()));
  values[SPURS] = number_value(static_cast<double>(m.spurs.size()));
  for (std::size_t i = 0; i < layout.at.size(); ++i) {
    values[layout.first_spot + i] = number_value(level_at(curve, layout.at[i]));
  }
  for (std::size_t i = 0; i < layout.bands.size(); ++i) {
    // A band the curve does not cover whole has no figures here.
    BandFigures figures{};
    std::string error;
    const bool done = integrate_band(curve, m.spurs, layout.bands[i], SpurMode::omit,
                                     m.carrier_hz, figures, error) &&
                      !figures.clipped;
    result.band_missed[i] = !done;
    values[layout.first_band + 2 * i] = number_value(done ? figures.integrated_dbc : NOT_AVAILABLE);
    values[layout.first_band + 2 * i + 1] =
        number_value(done ? figures.rms_jitter_s : NOT_AVAILABLE);
  }
  if (layout.format == Format::html) result.row.sparkline = sparkline_points(curve);
}

// The row of one input, and its lines for standard error (none printed
// here).
FileResult summarize(const Input& input, const Layout& layout) {
  FileResult result;
  result.path = input.path;
  result.row.values.resize(layout.columns.size());
  result.band_missed.assign(layout.bands.size(), false);
  std::vector<SummaryValue>& values = result.row.values;
  values[PATH] = text_value(input.path);
  if (!input.walk_error.empty()) {
    values[ERROR] = text_value(input.walk_error);
    result.row.failed = true;
    result.messages.push_back({true, input.walk_error});
    return result;
  }
  Measurement m;
  std::string error;
  result.row.failed = !read_measurement(input.path, m, error);
  values[ERROR] = text_value(result.row.failed ? error : std::string());
  if (result.row.failed) {
    result.messages.push_back({true, error});
  } else {
    for (const std::string& warning : m.warnings) result.messages.push_back({false, warning});
    add_figures(m, layout, result);
  }
  Sha256Digest digest;
  values[layout.sha256] =
      text_value(sha256_of_file(input.path, digest) ? sha256_hex(digest) : std::string());
  return result;
}

// One row as CSV: numbers as `pnkit csv` writes them, an empty field for
// no figure.
std::string csv_row(const SummaryRow& row, const Layout& layout) {
  std::string text;
  for (std::size_t i = 0; i < layout.columns.size(); ++i) {
    if (i) text += ",";
    const SummaryValue& value = row.values[i];
    if (!value.present) continue;
    const SummaryForm form = layout.columns[i].form;
    if (is_text(form)) {
      text += csv_field(csv_text(value.text));
    } else if (value.number == value.number) {
      text += format_csv_number(value.number);
    }
  }
  return text + "\n";
}

std::string csv_heading(const Layout& layout) {
  std::string text;
  for (std::size_t i = 0; i < layout.columns.size(); ++i) {
    text += (i ? "," : "") + layout.columns[i].name;
  }
  return text + "\n";
}

// One row as an element of the JSON array, indented as json_text indents
// the whole array; a failed file's object holds only what it has.
std::string json_row(const SummaryRow& row, const Layout& layout) {
  Json object = Json::object();
  for (std::size_t i = 0; i < layout.columns.size(); ++i) {
    const SummaryValue& value = row.values[i];
    if (!value.present) continue;
    const SummaryColumn& column = layout.columns[i];
    if (is_text(column.form)) {
      object[column.name] = text_from_bytes(value.text);
    } else if (column.form == SummaryForm::count) {
      object[column.name] = static_cast<std::size_t>(value.number);
    } else {
      object[column.name] = json_number(value.number);
    }
  }
  const std::string text = json_text(object);
  std::string indented = "  ";
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    indented += text[i];
    if (text[i] == '\n') indented += "  ";
  }
  return indented;
}

// The table written row by row, in its format.
class TableWriter {
 public:
  TableWriter(const Layout& layout, PieceOutput& output) : layout_(layout), output_(output) {}

  void start(std::size_t rows) {
    if (layout_.format == Format::csv) output_.write(csv_heading(layout_));
    if (layout_.format == Format::json) output_.write(rows == 0 ? "[]\n" : "[\n");
    if (layout_.format == Format::html) output_.write(summary_html_start(layout_.columns, rows));
  }

  // The text of one row (safe on any thread).
  std::string piece(const SummaryRow& row) const {
    switch (layout_.format) {
      case Format::csv:
        return csv_row(row, layout_);
      case Format::json:
        return json_row(row, layout_);
      case Format::html:
        return summary_html_row(layout_.columns, row);
    }
    return std::string();
  }

  // Writes the next row, as `piece` made it.
  void row(const std::string& piece, bool failed) {
    if (failed) ++failed_;
    if (layout_.format == Format::json && written_ > 0) output_.write(",\n");
    output_.write(piece);
    ++written_;
  }

  void end() {
    if (layout_.format == Format::json && written_ > 0) output_.write("\n]\n");
    if (layout_.format == Format::html) output_.write(summary_html_end(failed_));
  }

 private:
  const Layout& layout_;
  PieceOutput& output_;
  std::size_t written_ = 0;
  std::size_t failed_ = 0;
};

const std::string& row_text(const SummaryRow& row, std::size_t column) {
  return row.values[column].text;
}

// Whether `a` comes before `b` grouped by title: the files read first,
// by title, then oldest first (a date that cannot be read last).
bool before_by_title(const FileResult& a, const FileResult& b) {
  if (a.row.failed != b.row.failed) return b.row.failed;
  if (a.row.failed) return false;
  const std::string& a_title = row_text(a.row, TITLE);
  const std::string& b_title = row_text(b.row, TITLE);
  if (a_title != b_title) return a_title < b_title;
  const std::string& a_date = row_text(a.row, DATE_ISO);
  const std::string& b_date = row_text(b.row, DATE_ISO);
  if (a_date.empty() != b_date.empty()) return b_date.empty();
  return a_date < b_date;
}

// --group-by title: each title's measurements together, oldest first,
// each spot level also as its change from the group's first.
void group_by_title(std::vector<FileResult>& results, const Layout& layout) {
  std::stable_sort(results.begin(), results.end(), before_by_title);
  std::size_t first = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    SummaryRow& row = results[i].row;
    if (row.failed) continue;
    if (row_text(row, TITLE) != row_text(results[first].row, TITLE)) first = i;
    for (std::size_t k = 0; k < layout.at.size(); ++k) {
      row.values[layout.first_change + k] =
          number_value(row.values[layout.first_spot + k].number -
                       results[first].row.values[layout.first_spot + k].number);
    }
  }
}

// The inputs the arguments name, in order: a directory's measurements
// (walked), any other argument as it is.
std::vector<Input> summary_inputs(const SummaryOptions& options,
                                  const std::vector<std::string>& arguments) {
  std::vector<Input> paths;
  DirectoryWalk walk;
  walk.recursive = options.recursive;
  walk.follow_links = options.follow_links;
  walk.takes = is_measurement_name;
  walk.file = [&](const std::string& path, const std::string&) { paths.push_back({path, ""}); };
  // What the walk cannot take gets a row of its own, with the error.
  walk.failure = [&](const std::string& path, const std::string& message) {
    paths.push_back({path, message});
  };
  for (const std::string& argument : arguments) {
    std::string error;
    if (path_kind(argument, error) == EntryKind::directory) {
      walk_directory(argument, walk);
    } else {
      paths.push_back({argument, ""});
    }
  }
  return paths;
}

// Which files' curves do not cover a band whole: counted, the first few
// named, for one warning a band once the table is done.
struct BandMisses {
  std::size_t count = 0;
  std::vector<std::string> first_paths;
};
constexpr std::size_t NAMED_MISSES = 3;

void warn_about_bands(const Layout& layout, const std::vector<BandMisses>& misses) {
  for (std::size_t i = 0; i < layout.bands.size(); ++i) {
    const BandMisses& m = misses[i];
    if (m.count == 0) continue;
    const std::string band = "band " + format_band(layout.bands[i].lo_hz, layout.bands[i].hi_hz);
    if (m.count == 1) {
      print_warning(m.first_paths.front(),
                    band + " is not covered whole by the measured range: no figures for it");
      continue;
    }
    std::string names;
    for (const std::string& path : m.first_paths) {
      names += (names.empty() ? "" : ", ") + console_text(path);
    }
    if (m.count > m.first_paths.size()) {
      names += " and " + std::to_string(m.count - m.first_paths.size()) + " more";
    }
    print_warning(band + " is not covered whole by the measured range of " +
                  std::to_string(m.count) + " files (" + names + "): no figures for it there");
  }
}

// What the run has met so far: failures, and the bands' misses.
struct Tally {
  bool any_failed = false;
  std::vector<BandMisses> misses;
};

// A row's lines on standard error, and its part of the tally.
void report(const FileResult& result, Tally& tally) {
  for (const Message& message : result.messages) {
    if (message.error) {
      print_error(result.path, message.text);
    } else {
      print_warning(result.path, message.text);
    }
  }
  if (result.row.failed) tally.any_failed = true;
  for (std::size_t i = 0; i < result.band_missed.size(); ++i) {
    if (!result.band_missed[i]) continue;
    BandMisses& m = tally.misses[i];
    ++m.count;
    if (m.first_paths.size() < NAMED_MISSES) m.first_paths.push_back(result.path);
  }
}

int run_summary(const SummaryOptions& options) {
  Format format = Format::csv;
  if (ends_with_any_case(options.output, ".json")) format = Format::json;
  if (ends_with_any_case(options.output, ".html") || ends_with_any_case(options.output, ".htm"))
    format = Format::html;
  if (!options.output.empty() && options.output != "-" && format == Format::csv &&
      !ends_with_any_case(options.output, ".csv")) {
    print_error(options.output, "-o takes a name ending in .csv, .json or .html, or -");
    return EXIT_USAGE;
  }
  std::vector<Band> bands;
  if (!parse_bands(options.bands, bands)) return EXIT_USAGE;
  if (options.bands.empty()) bands = {{12e3, 20e6}, {1e3, 10e6}};
  std::vector<double> at;
  for (const std::string& list : options.at) {
    if (!parse_frequency_list(list, at)) return EXIT_USAGE;
  }
  if (options.at.empty()) at = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7};
  const bool grouped = options.group_by == "title";
  const Layout layout = make_layout(at, bands, grouped, format);

  std::vector<std::string> arguments;
  if (!gather_inputs(options.inputs, options.files_from, arguments)) return EXIT_FILE_PROBLEM;
  std::vector<Input> inputs = summary_inputs(options, arguments);
  // The table of a run before, in the folder it lists, is no measurement.
  if (!options.output.empty() && options.output != "-") {
    inputs.erase(std::remove_if(inputs.begin(), inputs.end(),
                                [&](const Input& input) {
                                  return input.walk_error.empty() &&
                                         is_same_file(input.path.c_str(),
                                                      options.output.c_str()) == 1;
                                }),
                 inputs.end());
  }
  // The page reads in the order of its paths without the script.
  if (format == Format::html && !grouped) {
    std::stable_sort(inputs.begin(), inputs.end(),
                     [](const Input& a, const Input& b) { return a.path < b.path; });
  }
  PieceOutput output;
  if (!output.open(options.output.empty() ? "-" : options.output)) return EXIT_FILE_PROBLEM;
  TableWriter table(layout, output);
  table.start(inputs.size());
  Tally tally;
  tally.misses.resize(bands.size());
  // Every row is needed before the first can be placed when grouped.
  std::vector<FileResult> results;
  // Standard input is read once, by one reader.
  bool reads_standard_input = false;
  for (const Input& input : inputs) reads_standard_input = reads_standard_input || input.path == "-";
  const int jobs = reads_standard_input ? 1 : options.jobs > 0 ? options.jobs : default_jobs();
  run_in_order<FileResult, std::shared_ptr<ReadingStore>>(
      inputs.size(), jobs, 4 * static_cast<std::size_t>(jobs),
      [] {
        // Interrupts are the main thread's, which owns the output.
        begin_output_thread();
        return std::make_shared<ReadingStore>();
      },
      [&](std::size_t i) {
        FileResult result = summarize(inputs[i], layout);
        // The row's text made by the worker; the row itself then goes.
        if (!grouped) {
          result.piece = table.piece(result.row);
          result.row.values = std::vector<SummaryValue>();
          result.row.sparkline = std::vector<SparkPoint>();
        }
        return result;
      },
      [&](FileResult& result) {
        report(result, tally);
        if (grouped) {
          results.push_back(std::move(result));
        } else {
          table.row(result.piece, result.row.failed);
        }
      });
  if (grouped) {
    group_by_title(results, layout);
    for (const FileResult& result : results) table.row(table.piece(result.row), result.row.failed);
  }
  table.end();
  const bool written = output.finish();
  warn_about_bands(layout, tally.misses);
  return written && !tally.any_failed ? 0 : EXIT_FILE_PROBLEM;
}

}  // namespace

void register_summary_command(CLI::App& app, int& exit_status) {
  auto options = std::make_shared<SummaryOptions>();
  CLI::App* command = app.add_subcommand(
      "summary",
      "One table of files and folders: a row for each measurement, its settings, spot "
      "noise, jitter and SHA-256");
  command->add_option("files", options->inputs,
                      "Result files (.res), phase-noise files (.nrv), CSV tables, and "
                      "directories whose files of those kinds are listed")
      ->type_name("FILE");
  command->add_option("--files-from", options->files_from,
                      "Also list the files (and directories) named in LIST, one path a line, "
                      "as by find; - reads the list from standard input")
      ->type_name("LIST");
  command->add_flag("-r,--recursive", options->recursive,
                    "Descend into the subdirectories of a directory argument");
  command->add_flag("-L,--follow", options->follow_links,
                    "With -r, also descend into links to directories (a link that leads "
                    "back into a directory being walked is a failure, not followed)");
  command->add_option("-o,--output", options->output,
                      "Write the table to OUT.csv, OUT.json or OUT.html (a page with a sparkline "
                      "of each curve, sorted by a click on a column); - : standard output; "
                      "default CSV on standard output")
      ->type_name("OUT");
  command
      ->add_option("--band", options->bands,
                   "A band LO:HI to integrate (default 12k:20M and 1k:10M); may be repeated")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("LO:HI");
  command
      ->add_option("--at", options->at,
                   "Spot offsets, separated by commas (default every decade from 1 Hz to "
                   "10 MHz); may be repeated")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("HZ,...");
  command
      ->add_option("--group-by", options->group_by,
                   "title: each title's measurements together, oldest first, with the "
                   "change of each spot level from the first")
      ->check(CLI::IsMember({"title"}))
      ->type_name("title");
  command->add_option("-j,--jobs", options->jobs,
                      "Read N files at once (default: one a processor); the table is the "
                      "same whatever N")
      ->check(CLI::PositiveNumber)
      ->type_name("N");
  command->callback([options, &exit_status] {
    // Files are needed, on the command line or in the list.
    if (options->inputs.empty() && options->files_from.empty()) throw CLI::RequiredError("files");
    exit_status = run_summary(*options);
  });
}

}  // namespace pnkit
