// What `pnkit plot` and `pnkit report` share on the command line: the
// files, the output, the chart's axes, heading, bands and spurs.
#ifndef PNKIT_CLI_CHART_OPTIONS_H_
#define PNKIT_CLI_CHART_OPTIONS_H_

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "pnkit/analysis/analysis.h"
#include "pnkit/cli/density_option.h"
#include "pnkit/model/measurement.h"
#include "pnkit/writers/svg_chart.h"

namespace pnkit {

struct ChartCommandOptions {
  std::vector<std::string> files;
  std::string output;
  std::string x;
  std::string y;
  std::string title;
  std::vector<std::string> labels;  // --label, in file order
  std::vector<std::string> bands;
  bool spur_lines = false;          // --spur-lines
  std::string spur_mode = "omit";  // --spurs omit|add (spur_option.h)
  std::vector<std::string> limits;  // --limit (limit_option.h)
  std::string normalize;  // --normalize HZ (normalize.h)
  DensityOptions density;  // --as, --carrier
  std::vector<std::string> at;  // --at HZ,...: the markers' offsets
  std::string smooth;           // --smooth PCT
};

// The help texts that differ between the two subcommands.
struct ChartOptionHelp {
  const char* output_type;  // "OUT.svg"
  const char* output;
  const char* x;
  const char* y;
  const char* title;
  const char* band;
  const char* spurs;
};

void add_chart_options(CLI::App* command, ChartCommandOptions& options,
                       const ChartOptionHelp& help);

// The chart's axes, heading, spurs and density, and every band given.
// Returns 0, or EXIT_USAGE after printing the message for a wrong --x, --y,
// --band or --carrier.
int chart_from_options(const ChartCommandOptions& options, ChartOptions& chart,
                       std::vector<Band>& bands);

// Reads every file, with the --carrier given in place of each file's, then
// each moved to the carrier of --normalize when given; an output that is
// one of them is refused, and so is a file without a carrier where --as
// needs one (each such file named).  Returns 0, or the exit status after
// printing the messages.
int read_chart_inputs(const ChartCommandOptions& options,
                      std::vector<Measurement>& measurements);

// The bands the chart or the page integrates for every file (`bands`: the
// ones given; plot passes the first alone).  A band with no measured part
// on any file's curve is an error naming each file and the band, and the
// command then writes nothing; one that misses only some of the curves is
// a warning for each of those, which show no figures for it.  Returns 0,
// or EXIT_FILE_PROBLEM after printing the errors.
int check_chart_bands(const std::vector<Measurement>& measurements,
                      const std::vector<Band>& bands);

// Which bands a command's figures cover: the chart's (the first given,
// else each whole curve) or the report's (report_bands).
enum class ChartBands { chart, report };

// Warnings for each file whose curve a point keeps from being integrated
// (naming the point by its line), and for each figure of `which` bands
// that stops meaning what it says (warn_about_figures), integrated with
// the spurs as `mode` says.
void warn_chart_figures(const std::vector<Measurement>& measurements,
                        const std::vector<Band>& given, ChartBands which, SpurMode mode);

}  // namespace pnkit

#endif  // PNKIT_CLI_CHART_OPTIONS_H_
