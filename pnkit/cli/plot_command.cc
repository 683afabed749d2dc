// pnkit plot: the phase-noise curves of one or more files as one SVG chart.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "pnkit/cli/commands.h"
#include "pnkit/cli/common.h"
#include "pnkit/writers/svg_chart.h"

namespace pnkit {
namespace {

struct PlotOptions {
  std::vector<std::string> files;
  std::string output;
  std::string x;
  std::string y;
  std::string title;
  std::vector<std::string> bands;
  bool spurs = false;
};

int run_plot(const PlotOptions& options) {
  ChartOptions chart;
  std::string error;
  if (!options.x.empty()) {
    if (!parse_offset_range(options.x, chart.x, error)) {
      print_error(error);
      return EXIT_USAGE;
    }
    chart.x_given = true;
  }
  if (!options.y.empty()) {
    if (!parse_level_range(options.y, chart.y, error)) {
      print_error(error);
      return EXIT_USAGE;
    }
    chart.y_given = true;
  }
  std::vector<Band> bands;
  if (!parse_bands(options.bands, bands)) return EXIT_USAGE;
  if (!bands.empty()) {
    chart.band_given = true;
    chart.band = bands.front();
  }
  chart.heading = options.title;
  chart.show_spurs = options.spurs;

  std::vector<Measurement> measurements;
  if (!read_measurements(options.files, measurements)) return EXIT_FILE_PROBLEM;
  for (const Measurement& m : measurements) {
    std::error_code same_error;
    if (std::filesystem::equivalent(options.output, m.path, same_error)) {
      print_error("output file " + options.output + " is the input file");
      return EXIT_FILE_PROBLEM;
    }
  }
  const std::string svg = render_svg_chart(measurements, chart, true);
  return write_file_replacing(options.output, svg) ? 0 : EXIT_FILE_PROBLEM;
}

}  // namespace

void register_plot_command(CLI::App& app, int& exit_status) {
  auto options = std::make_shared<PlotOptions>();
  CLI::App* command = app.add_subcommand(
      "plot",
      "Draw L(f) in dBc/Hz over the offset of each file as one SVG chart, with a legend and "
      "each curve's integrated noise and jitter");
  command->add_option("files", options->files,
                      "Result files (.res), phase-noise files (.nrv) or CSV tables")
      ->required();
  command->add_option("-o,--output", options->output, "The SVG file to write (replaced whole)")
      ->required()
      ->type_name("OUT.svg");
  command
      ->add_option("--x", options->x,
                   "LO:HI, the offset axis in Hz (10:100M, 1k:10M); default: the decades that "
                   "hold the data")
      ->type_name("LO:HI");
  command
      ->add_option("--y", options->y,
                   "LO:HI, the level axis in dBc/Hz (-170:-60); default: the file's scale, else "
                   "the 10 dB steps that hold the data")
      ->type_name("LO:HI");
  command->add_option("--title", options->title,
                      "The chart's heading; default: the title of a single file");
  command
      ->add_option("--band", options->bands,
                   "LO:HI, the band of the jitter figures (12k:20M); the first one given "
                   "counts; default: each whole curve")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("LO:HI");
  command->add_flag("--spurs", options->spurs,
                    "Draw each spur of the table as a line from the noise up to its level");
  command->callback([options, &exit_status] { exit_status = run_plot(*options); });
}

}  // namespace pnkit
