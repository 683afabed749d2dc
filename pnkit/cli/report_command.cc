// pnkit report: one self-contained HTML page with the chart of the files
// and, for each, its settings, jitter figures, spot noise and spur table.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "pnkit/cli/commands.h"
#include "pnkit/cli/common.h"
#include "pnkit/writers/html_report.h"

namespace pnkit {
namespace {

struct ReportCommandOptions {
  std::vector<std::string> files;
  std::string output;
  std::string x;
  std::string y;
  std::string title;
  std::vector<std::string> bands;
  bool spurs = false;
};

int run_report(const ReportCommandOptions& options) {
  ReportOptions report;
  std::string error;
  if (!options.x.empty()) {
    if (!parse_offset_range(options.x, report.chart.x, error)) {
      print_error(error);
      return EXIT_USAGE;
    }
    report.chart.x_given = true;
  }
  if (!options.y.empty()) {
    if (!parse_level_range(options.y, report.chart.y, error)) {
      print_error(error);
      return EXIT_USAGE;
    }
    report.chart.y_given = true;
  }
  if (!parse_bands(options.bands, report.bands)) return EXIT_USAGE;
  report.chart.heading = options.title;
  report.chart.show_spurs = options.spurs;

  std::vector<Measurement> measurements;
  if (!read_measurements(options.files, measurements)) return EXIT_FILE_PROBLEM;
  for (const Measurement& m : measurements) {
    std::error_code same_error;
    if (std::filesystem::equivalent(options.output, m.path, same_error)) {
      print_error("output file " + options.output + " is the input file");
      return EXIT_FILE_PROBLEM;
    }
  }
  const std::string html = render_html_report(measurements, report);
  return write_file_replacing(options.output, html) ? 0 : EXIT_FILE_PROBLEM;
}

}  // namespace

void register_report_command(CLI::App& app, int& exit_status) {
  auto options = std::make_shared<ReportCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "report",
      "Write one self-contained HTML page: the chart of the files, then each file's settings, "
      "jitter figures, spot noise and spur table");
  command->add_option("files", options->files,
                      "Result files (.res), phase-noise files (.nrv) or CSV tables")
      ->required();
  command->add_option("-o,--output", options->output, "The HTML file to write (replaced whole)")
      ->required()
      ->type_name("OUT.html");
  command
      ->add_option("--x", options->x,
                   "LO:HI, the chart's offset axis in Hz (10:100M); default: the decades that "
                   "hold the data")
      ->type_name("LO:HI");
  command
      ->add_option("--y", options->y,
                   "LO:HI, the chart's level axis in dBc/Hz (-170:-60); default: the file's "
                   "scale, else the 10 dB steps that hold the data")
      ->type_name("LO:HI");
  command->add_option("--title", options->title,
                      "The page's heading; default: the title of a single file");
  command
      ->add_option("--band", options->bands,
                   "LO:HI, a band of the jitter tables (12k:20M); may be repeated; the chart "
                   "shows the first; default: the whole curve, 12k:20M and 1k:10M where the "
                   "curve covers them")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("LO:HI");
  command->add_flag("--spurs", options->spurs,
                    "Draw each spur of the table in the chart as a line from the noise up to its "
                    "level");
  command->callback([options, &exit_status] { exit_status = run_report(*options); });
}

}  // namespace pnkit
