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
#include "pnkit/model/sha256.h"
#include "pnkit/writers/csv_writer.h"
#include "pnkit/writers/text_encoding.h"

namespace pnkit {
namespace {

struct SummaryOptions {
  std::vector<std::string> inputs;
  bool recursive = false;
  bool follow_links = false;
  std::string output;
  std::vector<std::string> bands;
  std::vector<std::string> at;
  std::string group_by;  // "title", or empty
};

// One cell: text (bytes) or a number (NaN: no figure).
struct Cell {
  std::string name;
  bool is_text;
  std::string text;
  double number;
  bool is_count;
};
using Row = std::vector<Cell>;

void add_text(Row& row, const std::string& name, const std::string& text) {
  row.push_back({name, true, text, 0, false});
}
void add_number(Row& row, const std::string& name, double number) {
  row.push_back({name, false, std::string(), number, false});
}
void add_count(Row& row, const std::string& name, std::size_t count) {
  row.push_back({name, false, std::string(), static_cast<double>(count), true});
}

bool ends_with_any_case(const std::string& name, const std::string& suffix) {
  if (name.size() <= suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = name[name.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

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

// The figures of one measurement read, spot levels and bands included.
void add_figures(const Measurement& m, const std::vector<double>& at,
                 const std::vector<Band>& bands, Row& row) {
  const std::vector<CurvePoint> curve = join_stages(m);
  std::size_t points = 0;
  for (const NoiseStage& stage : m.stages) points += stage.points.size();
  add_text(row, "kind", input_kind_name(m.kind));
  add_text(row, "title", m.title);
  add_text(row, "date", m.date_text);
  add_text(row, "date_iso", iso_date(m.date_text));
  add_number(row, "carrier_hz", m.carrier_hz);
  add_number(row, "min_offset_hz", curve.empty() ? NOT_AVAILABLE : curve.front().offset_hz);
  add_number(row, "max_offset_hz", curve.empty() ? NOT_AVAILABLE : curve.back().offset_hz);
  add_count(row, "points", points);
  add_count(row, "stages", m.stages.size());
  add_count(row, "spurs", m.spurs.size());
  for (const double hz : at) add_number(row, "L_dbc_hz_at_" + hz_name(hz), level_at(curve, hz));
  for (const Band& band : bands) {
    // A band the curve does not cover whole has no figures here.
    BandFigures figures{};
    std::string error;
    const bool done = integrate_band(curve, m.spurs, band, SpurMode::omit, m.carrier_hz,
                                     figures, error) &&
                      !figures.clipped;
    const std::string name = hz_name(band.lo_hz) + "_to_" + hz_name(band.hi_hz);
    add_number(row, "integrated_dbc_" + name, done ? figures.integrated_dbc : NOT_AVAILABLE);
    add_number(row, "rms_jitter_s_" + name, done ? figures.rms_jitter_s : NOT_AVAILABLE);
  }
}

Row file_row(const std::string& path, const std::vector<double>& at,
             const std::vector<Band>& bands, bool& failed) {
  Row row;
  add_text(row, "path", path);
  Measurement m;
  std::string error;
  failed = !read_input(path, m, error);
  add_text(row, "error", failed ? error : std::string());
  if (!failed) add_figures(m, at, bands, row);
  Sha256Digest digest;
  add_text(row, "sha256", sha256_of_file(path, digest) ? sha256_hex(digest) : std::string());
  return row;
}

std::string change_name(double hz) { return "L_change_db_at_" + hz_name(hz); }

// The columns every row has, in order (a failed file's row leaves its
// figures empty).
std::vector<std::string> column_names(const std::vector<double>& at,
                                      const std::vector<Band>& bands, bool grouped) {
  Row names;
  add_text(names, "path", std::string());
  add_text(names, "error", std::string());
  add_figures(Measurement{}, at, bands, names);
  add_text(names, "sha256", std::string());
  if (grouped) {
    for (const double hz : at) add_text(names, change_name(hz), std::string());
  }
  std::vector<std::string> out;
  for (const Cell& cell : names) out.push_back(cell.name);
  return out;
}

const Cell* find_cell(const Row& row, const std::string& name) {
  for (const Cell& cell : row) {
    if (cell.name == name) return &cell;
  }
  return nullptr;
}

// The text of a row's cell, empty when it has none.
std::string cell_text(const Row& row, const std::string& name) {
  const Cell* cell = find_cell(row, name);
  return cell != nullptr && cell->is_text ? cell->text : std::string();
}

// Whether `a` comes before `b` grouped by title: the files read first,
// by title, then oldest first (a date that cannot be read last).
bool before_by_title(const Row& a, const Row& b) {
  const bool a_failed = !cell_text(a, "error").empty();
  const bool b_failed = !cell_text(b, "error").empty();
  if (a_failed != b_failed) return b_failed;
  if (a_failed) return false;
  const std::string a_title = cell_text(a, "title");
  const std::string b_title = cell_text(b, "title");
  if (a_title != b_title) return a_title < b_title;
  const std::string a_date = cell_text(a, "date_iso");
  const std::string b_date = cell_text(b, "date_iso");
  if (a_date.empty() != b_date.empty()) return b_date.empty();
  return a_date < b_date;
}

// --group-by title: each title's measurements together, oldest first,
// each spot level also as its change from the group's first.
void group_by_title(std::vector<Row>& rows, const std::vector<double>& at) {
  std::stable_sort(rows.begin(), rows.end(), before_by_title);
  std::size_t first = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!cell_text(rows[i], "error").empty()) continue;
    if (cell_text(rows[i], "title") != cell_text(rows[first], "title")) first = i;
    for (const double hz : at) {
      const std::string name = "L_dbc_hz_at_" + hz_name(hz);
      const double change = find_cell(rows[i], name)->number - find_cell(rows[first], name)->number;
      add_number(rows[i], change_name(hz), change);
    }
  }
}

// The table as CSV: numbers as `pnkit csv` writes them, an empty field
// for no figure.
std::string summary_csv(const std::vector<Row>& rows, const std::vector<std::string>& columns) {
  std::string text;
  for (std::size_t i = 0; i < columns.size(); ++i) text += (i ? "," : "") + columns[i];
  text += "\n";
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i) text += ",";
      const Cell* cell = find_cell(row, columns[i]);
      if (cell == nullptr) continue;
      if (cell->is_text) {
        text += csv_field(csv_text(cell->text));
      } else if (cell->number == cell->number) {
        text += format_csv_number(cell->number);
      }
    }
    text += "\n";
  }
  return text;
}

std::string summary_json(const std::vector<Row>& rows) {
  Json array = Json::array();
  for (const Row& row : rows) {
    Json object = Json::object();
    for (const Cell& cell : row) {
      if (cell.is_text) {
        object[cell.name] = text_from_bytes(cell.text);
      } else if (cell.is_count) {
        object[cell.name] = static_cast<std::size_t>(cell.number);
      } else {
        object[cell.name] = json_number(cell.number);
      }
    }
    array.push_back(object);
  }
  return json_text(array);
}

// One input of the table: a file to read, or what the walk could not take
// (its message).
struct Input {
  std::string path;
  std::string walk_error;
};

// The inputs the arguments name, in order: a directory's measurements
// (walked), any other argument as it is.
std::vector<Input> summary_inputs(const SummaryOptions& options) {
  std::vector<Input> paths;
  DirectoryWalk walk;
  walk.recursive = options.recursive;
  walk.follow_links = options.follow_links;
  walk.takes = is_measurement_name;
  walk.file = [&](const std::string& path, const std::string&) { paths.push_back({path, ""}); };
  // What the walk cannot take is named, and gets a row of its own.
  walk.failure = [&](const std::string& path, const std::string& message) {
    print_error(path, message);
    paths.push_back({path, message});
  };
  for (const std::string& argument : expand_wildcards(options.inputs)) {
    std::string error;
    if (path_kind(argument, error) == EntryKind::directory) {
      walk_directory(argument, walk);
    } else {
      paths.push_back({argument, ""});
    }
  }
  return paths;
}

int run_summary(const SummaryOptions& options) {
  const bool json = ends_with_any_case(options.output, ".json");
  if (!options.output.empty() && options.output != "-" && !json &&
      !ends_with_any_case(options.output, ".csv")) {
    print_error(options.output, "-o takes a name ending in .csv or .json, or -");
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

  std::vector<Row> rows;
  bool any_failed = false;
  for (const Input& input : summary_inputs(options)) {
    if (!input.walk_error.empty()) {
      Row row;
      add_text(row, "path", input.path);
      add_text(row, "error", input.walk_error);
      rows.push_back(row);
      any_failed = true;
      continue;
    }
    bool failed = false;
    rows.push_back(file_row(input.path, at, bands, failed));
    any_failed = any_failed || failed;
  }
  const bool grouped = options.group_by == "title";
  if (grouped) group_by_title(rows, at);
  const std::string text =
      json ? summary_json(rows) : summary_csv(rows, column_names(at, bands, grouped));
  const bool written = options.output.empty() ? write_standard_output(text)
                                              : write_file_replacing(options.output, text);
  return written && !any_failed ? 0 : EXIT_FILE_PROBLEM;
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
      ->required()
      ->type_name("FILE");
  command->add_flag("-r,--recursive", options->recursive,
                    "Descend into the subdirectories of a directory argument");
  command->add_flag("-L,--follow", options->follow_links,
                    "With -r, also descend into links to directories (a link that leads "
                    "back into a directory being walked is a failure, not followed)");
  command->add_option("-o,--output", options->output,
                      "Write the table to OUT.csv or OUT.json (- : standard output); "
                      "default CSV on standard output")
      ->type_name("OUT");
  command
      ->add_option("--band", options->bands,
                   "A band LO:HI to integrate (default 12k:20M and 1k:10M); may be repeated")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("LO:HI");
  command
      ->add_option("--at", options->at,
                   "Spot offsets, separated by commas (default every decade from 1 Hz to "
                   "10 MHz); may be repeated")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("HZ,...");
  command
      ->add_option("--group-by", options->group_by,
                   "title: each title's measurements together, oldest first, with the "
                   "change of each spot level from the first")
      ->check(CLI::IsMember({"title"}))
      ->type_name("title");
  command->callback([options, &exit_status] { exit_status = run_summary(*options); });
}

}  // namespace pnkit
