// pnkit report: one self-contained HTML page with the chart of the files
// and, for each, its settings, jitter figures, spot noise and spur table.
#include <memory>
#include <string>
#include <vector>

#include "pnkit/cli/chart_options.h"
#include "pnkit/cli/commands.h"
#include "pnkit/cli/common.h"
#include "pnkit/writers/html_report.h"

namespace pnkit {
namespace {

int run_report(const ChartCommandOptions& options) {
  ReportOptions report;
  if (const int status = chart_from_options(options, report.chart, report.bands)) return status;
  std::vector<Measurement> measurements;
  if (const int status = read_chart_inputs(options, measurements)) return status;
  if (const int status = check_chart_bands(measurements, report.bands)) return status;
  warn_chart_figures(measurements, report.bands, ChartBands::report);
  const std::string html = render_html_report(measurements, report);
  return write_file_replacing(options.output, html) ? 0 : EXIT_FILE_PROBLEM;
}

}  // namespace

void register_report_command(CLI::App& app, int& exit_status) {
  auto options = std::make_shared<ChartCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "report",
      "Write one self-contained HTML page: the chart of the files, then each file's settings, "
      "jitter figures, spot noise and spur table");
  add_chart_options(
      command, *options,
      {"OUT.html", "The HTML file to write (replaced whole)",
       "LO:HI, the chart's offset axis in Hz (10:100M); default: the decades that "
       "hold the data",
       "LO:HI, the chart's level axis in dBc/Hz (-170:-60); default: the file's "
       "scale, else the 10 dB steps that hold the data",
       "The page's heading; default: the title of a single file",
       "LO:HI, a band of the jitter tables (12k:20M); may be repeated; the chart "
       "shows the first; default: the whole curve, 12k:20M and 1k:10M where the "
       "curve covers them",
       "Draw each spur of the table in the chart as a line from the noise up to its "
       "level"});
  command->callback([options, &exit_status] { exit_status = run_report(*options); });
}

}  // namespace pnkit
