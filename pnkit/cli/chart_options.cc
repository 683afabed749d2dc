/*
 * Carries the options of a chart command from the command line to settings, measurements and
 * warnings. add_chart_options binds them, chart_from_options checks the texts and fills
 * ChartOptions and the bands, and read_chart_inputs loads the measurements and readies them for
 * the density and carrier asked for. check_chart_bands and warn_chart_figures then go over the
 * joined curves and report what the figures cannot cover. Functions that return an int give 0 to
 * go on, or an exit status after printing the reason. chart_from_options has to run before
 * read_chart_inputs, which counts on its checks.
 */
#include "pnkit/cli/chart_options.h"

#include <cstddef>
#include <system_error>
#include <utility>

#include "driver/file_system.h"
#include "pnkit/cli/arguments.h"
#include "pnkit/cli/common.h"
#include "pnkit/cli/limit_option.h"
#include "pnkit/cli/normalize.h"
#include "pnkit/cli/spur_option.h"
#include "pnkit/writers/html_report.h"

namespace pnkit {

// The fields are bound by reference and filled when the command line is parsed, so `options` has
// to outlive that parse.
void add_chart_options(CLI::App* command, ChartCommandOptions& options,
                       const ChartOptionHelp& help) {
  command->add_option("files", options.files,
                      "Result files (.res), phase-noise files (.nrv) or CSV tables")
      ->required()
      ->type_name("FILE");
  command->add_option("-o,--output", options.output, help.output)
      ->required()
      ->type_name(help.output_type);
  command->add_option("--x,--xlim", options.x, help.x)->type_name("LO:HI");
  command->add_option("--y,--ylim", options.y, help.y)->type_name("LO:HI");
  command->add_option("--title", options.title, help.title);
  // One value for each --label: without expected(1) a vector option would also swallow the file
  // names that follow it. TakeAll then gathers the repeats. The other options that may be repeated
  // are set up alike.
  command->add_option("--label", options.labels,
                      "The legend's text of the next file, in file order; may be repeated "
                      "(default: the title and date, with the file name where two titles "
                      "are the same)")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("TEXT");
  command->add_option("--band", options.bands, help.band)
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("LO:HI");
  command->add_flag("--spur-lines", options.spur_lines, help.spurs);
  add_spur_mode_option(command, options.spur_mode,
                       "How spurs enter the figures: omit, the curve as written; add, the "
                       "spurs of the table added to the integrated noise and jitter");
  command
      ->add_option("--limit", options.limits,
                   "A limit line to draw, corners OFFSET:LEVEL in dBc/Hz "
                   "(1k:-120,10k:-130,1M:-150) or a CSV table offset_hz,level_dbc_hz, as check "
                   "reads it; the parts of the curves over it are marked; may be repeated")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("L");
  command
      ->add_option("--at", options.at,
                   "Offsets, separated by commas (1k,10k,1M); may be repeated; each curve "
                   "gets a marker with its level there, read as spot reads it")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("HZ,...");
  command->add_option("--smooth", options.smooth,
                      "Draw each curve as its running median over PCT percent (1 to 20) of "
                      "its points, taken in log f; the figures, markers and checks keep the "
                      "measured points")
      ->type_name("PCT");
  add_normalize_option(command, options.normalize);
  add_density_options(command, options.density);
}

// `chart` and `bands` are filled step by step, so after a non-zero return they may be half filled
// and must not be used.
int chart_from_options(const ChartCommandOptions& options, ChartOptions& chart,
                       std::vector<Band>& bands) {
  std::string error;
  if (!options.x.empty()) {
    if (!parse_offset_range(options.x, chart.x, error)) {
      print_error(error);
      return EXIT_USAGE;
    }
    // Set only after a good parse; it tells a range that was asked for from the one `chart`
    // started with.
    chart.x_given = true;
  }
  if (!options.y.empty()) {
    if (!parse_level_range(options.y, chart.y, error)) {
      print_error(error);
      return EXIT_USAGE;
    }
    chart.y_given = true;
  }
  if (!parse_bands(options.bands, bands)) return EXIT_USAGE;
  // Every list goes into the same markers, so an offset repeated in a later --at is dropped as
  // well.
  for (const std::string& list : options.at) {
    if (!parse_frequency_list(list, chart.markers)) return EXIT_USAGE;
  }
  if (!options.smooth.empty()) {
    // Both limits are included. The parser lets no NaN through, so plain comparisons will do, and
    // it takes suffixes here too: "0.01k" is 10 percent.
    if (!parse_option_number(options.smooth, chart.smooth_percent) || chart.smooth_percent < 1 ||
        chart.smooth_percent > 20) {
      print_error("--smooth: \"" + options.smooth + "\" is not a percentage from 1 to 20");
      return EXIT_USAGE;
    }
  }
  // Parsed only to refuse a bad text before any measurement is read; the value is dropped, and
  // normalize_measurements gets the text itself.
  double normalize_hz = 0;
  if (!options.normalize.empty() &&
      !parse_carrier_option("--normalize", options.normalize, normalize_hz)) {
    return EXIT_USAGE;
  }
  DensityRequest density;
  if (!parse_density_options(options.density, density)) return EXIT_USAGE;
  chart.density = density.density;
  // Comes before read_limits, so that a limit which cannot be drawn is refused without reading it.
  if (!options.limits.empty() && chart.density != Density::L) {
    print_error("--limit is a level of L(f) in dBc/Hz: it is drawn on a chart of L, not of " +
                options.density.as);
    return EXIT_USAGE;
  }
  if (!read_limits(options.limits, chart.limits)) return EXIT_USAGE;
  // Fewer labels than files are accepted, and the files after the last label keep the default
  // legend text.
  if (options.labels.size() > options.files.size()) {
    print_error("--label is given " + std::to_string(options.labels.size()) +
                " times for " + std::to_string(options.files.size()) +
                (options.files.size() == 1 ? " file" : " files"));
    return EXIT_USAGE;
  }
  chart.labels = options.labels;
  chart.heading = options.title;
  chart.show_spurs = options.spur_lines;
  chart.spur_mode = spur_mode_of(options.spur_mode);
  return 0;
}

int read_chart_inputs(const ChartCommandOptions& options,
                      std::vector<Measurement>& measurements) {
  if (!read_measurements(options.files, measurements)) return EXIT_FILE_PROBLEM;
  // Compared here, before a chart exists, so that the output cannot replace a file it is drawn
  // from.
  for (const Measurement& m : measurements) {
    if (is_same_file(options.output.c_str(), m.path.c_str())) {
      print_error(options.output, "the output file is an input file");
      return EXIT_FILE_PROBLEM;
    }
  }
  // Checked already by chart_from_options.
  DensityRequest density;
  if (!parse_density_options(options.density, density)) return EXIT_USAGE;
  int status = 0;
  // Goes on after a failure so that one run names every file at fault; the status then stops the
  // command before anything is normalized.
  for (Measurement& m : measurements) {
    std::string error;
    if (!apply_density_carrier(density, m, error)) {
      print_error(m.path, error);
      status = EXIT_FILE_PROBLEM;
    }
  }
  if (status) return status;
  return normalize_measurements(options.normalize, measurements);
}

int check_chart_bands(const std::vector<Measurement>& measurements,
                      const std::vector<Band>& bands) {
  // Joined once, ahead of the loop over the bands, as every band is tried on every curve.
  std::vector<std::vector<CurvePoint>> curves;
  for (const Measurement& m : measurements) curves.push_back(join_stages(m));
  int status = 0;
  for (const Band& band : bands) {
    // Each file whose curve could be integrated but for this band, with
    // why not; a curve that cannot be integrated at all has its reason in
    // the chart's legend and the page's table.
    std::vector<std::pair<std::string, std::string>> missed;  // file, why
    // Becomes true once a curve of two or more points holds the band, and decides below between a
    // warning and an error.
    bool held = false;
    for (std::size_t i = 0; i < measurements.size(); ++i) {
      const std::vector<CurvePoint>& curve = curves[i];
      BandFigures figures{};
      std::string error;
      // A curve of fewer than two points is passed over without counting as one that holds the
      // band.
      if (curve.size() < 2 || !band_outside_curve(curve, band)) {
        held = held || curve.size() >= 2;
        continue;
      }
      // Called for its error text, which says why the band fails; the figures are thrown away, so
      // spurs and residual FM are left out.
      if (!integrate_band(curve, measurements[i].spurs, band, SpurMode::omit,
                          measurements[i].carrier_hz, figures, error, ResidualFm::skipped)) {
        missed.push_back({measurements[i].path, error});
      }
    }
    if (missed.empty()) continue;
    // A band that no curve holds is a mistake of the command line; one that
    // misses some of the curves leaves those without figures.
    for (const auto& [file, message] : missed) {
      // Take the band 12k:20M, with one curve that ends at 1 MHz and one that ends at 100 MHz. The
      // second holds it, so the first gets a warning and the status stays 0. With the first curve
      // alone it is an error and EXIT_FILE_PROBLEM.
      if (held) {
        print_warning(file, message + "; it has no figures for this band");
      } else {
        print_error(file, message);
        status = EXIT_FILE_PROBLEM;
      }
    }
  }
  return status;
}

// Returns nothing, so what it finds cannot change the exit status.
void warn_chart_figures(const std::vector<Measurement>& measurements,
                        const std::vector<Band>& given, ChartBands which, SpurMode mode) {
  for (const Measurement& m : measurements) {
    const std::vector<CurvePoint> curve = join_stages(m);
    const std::string refused = refused_point_error(m, curve);
    // A refused point costs the file all its figures, so a single warning stands for all its
    // bands.
    if (!refused.empty()) {
      print_warning(m.path, refused + "; it has no figures");
      continue;
    }
    // Besides skipping curves too short to integrate, this makes front() and back() below valid.
    if (curve.size() < 2) continue;
    std::vector<Band> bands;
    // A report has the bands report_bands picks; otherwise only the first band given counts, or
    // the whole curve when there is none, such as 10 Hz to 10 MHz for a curve with those ends.
    if (which == ChartBands::report) {
      bands = report_bands(curve, given);
    } else {
      bands.push_back(given.empty() ? Band{curve.front().offset_hz, curve.back().offset_hz}
                                    : given.front());
    }
    for (const Band& band : bands) {
      BandFigures figures{};
      std::string error;
      // A band that fails is passed over without a message here; check_chart_bands is the one that
      // reports bands outside a curve.
      if (integrate_band(curve, m.spurs, band, mode, m.carrier_hz, figures, error,
                         ResidualFm::skipped)) {
        warn_about_figures(m.path, figures, m.carrier_hz);
      }
    }
  }
}

}  // namespace pnkit
