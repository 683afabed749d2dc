// pnkit report: one self-contained HTML page with the chart of the files
// and, for each, its settings, jitter figures, spot noise and spur table;
// at its foot the version, the time it was made and each input's SHA-256.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "pnkit/cli/chart_options.h"
#include "pnkit/cli/commands.h"
#include "pnkit/cli/common.h"
#include "pnkit/model/sha256.h"
#include "pnkit/writers/figure_format.h"
#include "pnkit/writers/html_report.h"
#include "pnkit/writers/text_encoding.h"

#ifndef PNKIT_VERSION
#error "PNKIT_VERSION names the version (the build sets it from the CMake project)"
#endif

namespace pnkit {
namespace {

// The time the page says it was made: SOURCE_DATE_EPOCH where set (the
// convention of reproducible builds: whole seconds since 1970-01-01 UTC),
// so that a test or a rebuilt record gets the same bytes; else the clock.
// False after the error for a value that is not such a number.
bool report_time(std::int64_t& seconds) {
  const char* fixed = std::getenv("SOURCE_DATE_EPOCH");
  if (fixed == nullptr) {
    seconds = static_cast<std::int64_t>(std::time(nullptr));
    return true;
  }
  constexpr std::int64_t LAST_SECOND = 253402300799;  // 9999-12-31 23:59:59 UTC
  std::int64_t value = 0;
  const char* c = fixed;
  for (; *c >= '0' && *c <= '9' && value <= LAST_SECOND; ++c) value = value * 10 + (*c - '0');
  if (c == fixed || *c != '\0' || value > LAST_SECOND) {
    print_error("SOURCE_DATE_EPOCH is \"" + console_text(fixed) +
                "\", not a whole number of seconds since 1970-01-01 00:00:00 UTC up to "
                "253402300799 (the end of 9999)");
    return false;
  }
  seconds = value;
  return true;
}

int run_report(const ChartCommandOptions& options) {
  ReportOptions report;
  if (const int status = chart_from_options(options, report.chart, report.bands)) return status;
  report.spur_mode = report.chart.spur_mode;
  std::int64_t made = 0;
  if (!report_time(made)) return EXIT_USAGE;
  std::vector<Measurement> measurements;
  if (const int status = read_chart_inputs(options, measurements)) return status;
  if (const int status = check_chart_bands(measurements, report.bands)) return status;
  warn_chart_figures(measurements, report.bands, ChartBands::report, report.spur_mode);
  report.pnkit_version = PNKIT_VERSION;
  report.made_at = format_utc_time(made);
  for (const Measurement& m : measurements) {
    Sha256Digest digest{};
    if (sha256_of_file(m.path, digest)) {
      report.sha256.push_back(sha256_hex(digest));
    } else {
      print_warning(m.path, "cannot be read again for its SHA-256; the page names none");
      report.sha256.emplace_back();
    }
  }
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
       "LO:HI, the chart's level axis in dBc/Hz (-170:-60); default: the 10 dB "
       "steps that hold the data, or the files' scale where it holds all of it",
       "The page's heading; default: the title of a single file",
       "LO:HI, a band of the jitter tables (12k:20M); may be repeated; the chart "
       "shows the first; default: the whole curve, 12k:20M and 1k:10M where the "
       "curve covers them",
       "Draw each spur of the table in the chart as a line from the noise up to its "
       "level, read on a dBc scale right of the plot"});
  command->callback([options, &exit_status] { exit_status = run_report(*options); });
}

}  // namespace pnkit
