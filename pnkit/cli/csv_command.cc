// pnkit csv: a measurement's curve or spur table as a CSV table.
#include <cmath>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "driver/file_system.h"
#include "pnkit/cli/commands.h"
#include "pnkit/cli/common.h"
#include "pnkit/cli/density_option.h"
#include "pnkit/cli/spur_option.h"
#include "pnkit/model/readers.h"
#include "pnkit/writers/csv_writer.h"
#include "pnkit/writers/figure_format.h"

namespace pnkit {
namespace {

// Filled by the command-line parser through references to these fields. The spur mode and the
// density stay text until run_csv converts them.
struct CsvOptions {
  std::string file;
  std::string output;
  bool stages = false;
  bool spur_table = false;
  std::string spurs = "omit";
  DensityOptions density;
};

// Mistakes in the options return EXIT_USAGE before the file is read; what is wrong with the file
// or the output returns EXIT_FILE_PROBLEM. The whole text is built before anything is written, so
// a refused measurement leaves an existing output as it was.
int run_csv(const CsvOptions& options) {
  const std::vector<std::string> files = expand_wildcards({options.file});
  if (files.size() != 1) {
    print_error(options.file, "names " + std::to_string(files.size()) + " files; csv takes one");
    return EXIT_USAGE;
  }
  DensityRequest density;
  if (!parse_density_options(options.density, density)) return EXIT_USAGE;
  Measurement measurement;
  std::string read_error;
  if (!read_input(files.front(), measurement, read_error)) return EXIT_FILE_PROBLEM;
  // Has to precede the density check and format_csv, since both work from the carrier stored in
  // the measurement.
  if (!apply_density_carrier(density, measurement, read_error)) {
    print_error(measurement.path, read_error);
    return EXIT_FILE_PROBLEM;
  }
  // A table without a point is one that pnkit would refuse to read back, and
  // so is one with a level that is not finite (a phase-noise file may hold
  // -inf; a CSV table holds finite levels only).
  if (!options.spur_table) {
    const std::vector<CurvePoint> curve = join_stages(measurement);
    if (curve.empty()) {
      print_error(measurement.path, "no measured point to write");
      return EXIT_FILE_PROBLEM;
    }
    // The density check further down cannot stand in for this loop: it passes every curve when the
    // density is L, the default, whatever the levels are.
    for (const CurvePoint& point : curve) {
      if (!std::isfinite(point.level_dbc_hz)) {
        print_error(measurement.path, "the level at " + format_hz(point.offset_hz) + " is " +
                                          format_csv_number(point.level_dbc_hz) +
                                          ", which a CSV table cannot hold");
        return EXIT_FILE_PROBLEM;
      }
    }
    const std::string beyond =
        unrepresentable_density_error(density.density, curve, measurement.carrier_hz);
    if (!beyond.empty()) {
      print_error(measurement.path, beyond);
      return EXIT_FILE_PROBLEM;
    }
  }

  // The spur table would win over the stages if both were set, but the parser refuses the two
  // flags together.
  const CsvContent content = options.spur_table ? CsvContent::spurs
                             : options.stages   ? CsvContent::curve_with_stages
                                                : CsvContent::curve;
  const std::string text =
      format_csv(measurement, content, density.density, spur_mode_of(options.spurs));
  if (options.output.empty()) {
    return write_standard_output(text) ? 0 : EXIT_FILE_PROBLEM;
  }
  // Comes before the write, because the output file is replaced whole and the input would be lost
  // with it.
  if (is_same_file(options.output.c_str(), measurement.path.c_str())) {
    print_error(options.output, "the output file is the input file");
    return EXIT_FILE_PROBLEM;
  }
  return write_file_replacing(options.output, text) ? 0 : EXIT_FILE_PROBLEM;
}

}  // namespace

void register_csv_command(CLI::App& app, int& exit_status) {
  // The callback runs during parsing, after this function has returned. Its copy of the pointer
  // keeps the options alive until then, while `exit_status` is held by reference and must outlive
  // the parsing.
  auto options = std::make_shared<CsvOptions>();
  CLI::App* command = app.add_subcommand(
      "csv",
      "Write the curve (stages joined) as CSV, offset_hz,level_dbc_hz, the settings as "
      "'#' lines on top");
  command->add_option("file", options->file,
                      "A result file (.res), phase-noise file (.nrv) or CSV table")
      ->required()
      ->type_name("FILE");
  command->add_option("-o,--output", options->output,
                      "Write to this file (replaced whole) rather than to standard output")
      ->type_name("OUT");
  CLI::Option* stages =
      command->add_flag("--stages", options->stages, "Add a column with each point's stage");
  CLI::Option* spur_table = command->add_flag("--spur-table", options->spur_table,
                                              "Write the spur table rather than the curve");
  // In CLI11 an exclusion works in both directions, so one call covers either order of the flags.
  stages->excludes(spur_table);
  add_density_options(command, options->density);
  // Names the option by its text, which CLI11 looks up at once; add_density_options must already
  // have added "--as" to the command.
  spur_table->excludes("--as");
  add_spur_mode_option(command, options->spurs,
                       "omit: the curve alone; add: each spur of the table as a line "
                       "'# Spur: offset_hz,dbc' after the settings");
  command->callback([options, &exit_status] { exit_status = run_csv(*options); });
}

}  // namespace pnkit
