// pnkit plot: the phase-noise curves of one or more files as one SVG chart.
#include <memory>
#include <string>
#include <vector>

#include "pnkit/cli/chart_options.h"
#include "pnkit/cli/commands.h"
#include "pnkit/cli/common.h"
#include "pnkit/writers/svg_chart.h"

namespace pnkit {
namespace {

// Returns the exit status: a step that fails ends the run with its own nonzero status, so the SVG
// is written only once options, inputs and band have passed.
int run_plot(const ChartCommandOptions& options) {
  ChartOptions chart;
  std::vector<Band> bands;
  if (const int status = chart_from_options(options, chart, bands)) return status;
  // With --band 12k:20M --band 1k:10M the first one becomes the chart's band; the whole list still
  // goes to warn_chart_figures below.
  if (!bands.empty()) {
    chart.band_given = true;
    chart.band = bands.front();
  }
  std::vector<Measurement> measurements;
  if (const int status = read_chart_inputs(options, measurements)) return status;
  // Needs the curves, so it follows the reading; with no band given there is none to hold against
  // them.
  if (chart.band_given) {
    if (const int status = check_chart_bands(measurements, {chart.band})) return status;
  }
  warn_chart_figures(measurements, bands, ChartBands::chart, chart.spur_mode);
  const std::string svg = render_svg_chart(measurements, chart, true);
  return write_file_replacing(options.output, svg) ? 0 : EXIT_FILE_PROBLEM;
}

}  // namespace

void register_plot_command(CLI::App& app, int& exit_status) {
  auto options = std::make_shared<ChartCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "plot",
      "Draw L(f) in dBc/Hz over the offset of each file as one SVG chart, with a legend and "
      "each curve's integrated noise and jitter");
  add_chart_options(
      command, *options,
      {"OUT.svg", "The SVG file to write (replaced whole)",
       "LO:HI, the offset axis in Hz (10:100M, 1k:10M); default: the decades that "
       "hold the data",
       "LO:HI, the level axis in dBc/Hz (-170:-60); default: the 10 dB steps that "
       "hold the data, or the files' scale where it holds all of it",
       "The chart's heading; default: the title of a single file",
       "LO:HI, the band of the jitter figures (12k:20M), shaded on the chart; the "
       "first one given counts; default: each whole curve",
       "Draw each spur of the table as a line from the noise up to its level, read "
       "on a dBc scale right of the plot"});
  // Runs while CLI11 parses, after this function has returned: the copied shared_ptr keeps the
  // options alive until then, while exit_status is a reference and must outlive the app's parsing.
  command->callback([options, &exit_status] { exit_status = run_plot(*options); });
}

}  // namespace pnkit
