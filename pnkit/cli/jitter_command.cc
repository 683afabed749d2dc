// pnkit jitter: integrated phase noise, RMS phase and time jitter and
// residual FM over bands of the curve.
#include <memory>
#include <string>
#include <vector>

#include "driver/file_system.h"
#include "pnkit/analysis/time_frequency.h"
#include "pnkit/cli/arguments.h"
#include "pnkit/cli/commands.h"
#include "pnkit/cli/convert_paths.h"
#include "pnkit/cli/common.h"
#include "pnkit/cli/normalize.h"
#include "pnkit/cli/spur_option.h"
#include "pnkit/writers/csv_writer.h"
#include "pnkit/writers/svg_chart.h"
#include "pnkit/writers/text_encoding.h"

namespace pnkit {
namespace {

// Bands, carrier and normalize stay text until run_jitter parses them. An empty carrier or
// normalize means that the option was not given, and later code tests the text for that rather
// than the parsed number.
struct JitterOptions {
  std::vector<std::string> files;
  std::vector<std::string> bands;
  std::string spurs = "omit";
  std::string carrier;
  bool json = false;
  std::string normalize;
  bool cumulative = false;
  std::string output;
};

std::string band_text(const Band& band) { return format_band(band.lo_hz, band.hi_hz); }

std::string figures_text(const BandFigures& f) {
  std::string text = "  band " + band_text(f.requested);
  if (f.clipped) text += " (measured part " + band_text(f.used) + ")";
  text += "\n";
  text += "    integrated phase noise: " + format_integrated_dbc(f.integrated_dbc) + "\n";
  text += "    RMS phase:              " + format_scientific(f.rms_phase_rad, 5) + " rad, " +
          format_g(f.rms_phase_deg, 5) + " deg\n";
  // The time jitter needs a carrier to turn phase into time, so without one it is NaN and prints
  // as "n/a", while the phase figures above still hold.
  text += "    RMS jitter:             " +
          (f.rms_jitter_s == f.rms_jitter_s ? format_si(f.rms_jitter_s, "s", 5)
                                            : std::string("n/a (no carrier)")) +
          "\n";
  text += "    residual FM:            " + format_hz(f.residual_fm_hz, HzForm::figure) + "\n";
  return text;
}

// One of random, periodic and total jitter: "1.0268 ps, 6.4514e-05 rad".
std::string jitter_pair_text(double seconds, double rad) {
  // The time is the phase divided by 2 pi times the carrier. The pair in the example above fits a
  // carrier of 10 MHz: 6.4514e-05 rad / 6.2832e7 rad/s = 1.0268e-12 s.
  return (seconds == seconds ? format_si(seconds, "s", 5) : std::string("n/a (no carrier)")) +
         ", " + format_scientific(rad, 5) + " rad";
}

// RSS is the root of the sum of squares, as the two parts are taken to be independent: 3 ps random
// and 4 ps periodic make 5 ps in total, not 7.
std::string random_periodic_text(const RandomPeriodicJitter& j) {
  const std::size_t n = j.spurs.size();
  return "    random jitter:          " + jitter_pair_text(j.random_s, j.random_rad) + "\n" +
         "    periodic jitter:        " + jitter_pair_text(j.periodic_s, j.periodic_rad) + " (" +
         std::to_string(n) + (n == 1 ? " spur" : " spurs") + ")\n" +
         "    total jitter (RSS):     " + jitter_pair_text(j.total_s, j.total_rad) + "\n";
}

void add_random_periodic_json(const RandomPeriodicJitter& j, const std::vector<SpurRecord>& spurs,
                              Json& object) {
  object["random_jitter_s"] = json_number(j.random_s);
  object["random_phase_rad"] = json_number(j.random_rad);
  object["periodic_jitter_s"] = json_number(j.periodic_s);
  object["periodic_phase_rad"] = json_number(j.periodic_rad);
  object["total_jitter_s"] = json_number(j.total_s);
  object["total_phase_rad"] = json_number(j.total_rad);
  Json list = Json::array();
  // A share names its spur by index, so `spurs` must be the same list, in the same order, that
  // random_periodic_jitter was given.
  for (const SpurShare& share : j.spurs) {
    list.push_back({{"offset_hz", json_number(spurs[share.index].offset_hz)},
                    {"dbc", json_number(spurs[share.index].dbc)},
                    {"phase_rad2", json_number(share.phase_rad2)}});
  }
  object["periodic_spurs"] = list;
}

// Gives the band as asked for and the part used, so a reader of the JSON can see what was cut off
// when "clipped" is true.
Json figures_json(const BandFigures& f) {
  Json object;
  object["requested_lo_hz"] = json_number(f.requested.lo_hz);
  object["requested_hi_hz"] = json_number(f.requested.hi_hz);
  object["lo_hz"] = json_number(f.used.lo_hz);
  object["hi_hz"] = json_number(f.used.hi_hz);
  object["clipped"] = f.clipped;
  object["integrated_dbc"] = json_number(f.integrated_dbc);
  object["rms_phase_rad"] = json_number(f.rms_phase_rad);
  object["rms_phase_deg"] = json_number(f.rms_phase_deg);
  object["rms_jitter_s"] = json_number(f.rms_jitter_s);
  object["residual_fm_hz"] = json_number(f.residual_fm_hz);
  object["spurs_added"] = f.spurs_added;
  return object;
}

// One file's figures over its bands: the text, the JSON objects, and the
// first band's error where a band could not be integrated.
struct FileFigures {
  std::string text;
  Json bands = Json::array();
  std::string first_error;
  bool all_done = true;
};

// Takes the bands one by one, and a band that fails does not stop the rest. Its error is printed
// here at once, so a caller must not report it again. The result is the text and JSON of the bands
// that worked, with `all_done` false if one did not.
FileFigures file_figures(const Measurement& m, const std::vector<CurvePoint>& curve,
                         const std::vector<Band>& bands, SpurMode mode, double carrier_hz) {
  FileFigures out;
  out.text = console_text(m.path) + ": carrier " + format_hz(carrier_hz) + ", spurs " +
             (mode == SpurMode::add ? "added" : "omitted") + "\n";
  for (const Band& band : bands) {
    BandFigures figures{};
    std::string error;
    if (!integrate_band(curve, m.spurs, band, mode, carrier_hz, figures, error)) {
      print_error(m.path, error);
      // Keeps the first error only; it stands for the file when no band at all could be
      // integrated.
      if (out.first_error.empty()) out.first_error = error;
      out.all_done = false;
      continue;
    }
    if (figures.clipped) {
      print_warning(m.path, "band " + band_text(band) +
                                " reaches outside the measured range; the part used is " +
                                band_text(figures.used));
    }
    warn_about_figures(m.path, figures, carrier_hz);
    // The same band again with the spurs apart: it integrates wherever
    // the band above did.
    RandomPeriodicJitter split{};
    // No spur mode is passed, so random and periodic jitter are split in the same way whether
    // --spurs says omit or add.
    random_periodic_jitter(curve, m.spurs, band, carrier_hz, split, error);
    out.text += figures_text(figures) + random_periodic_text(split);
    Json object = figures_json(figures);
    add_random_periodic_json(split, m.spurs, object);
    out.bands.push_back(object);
  }
  return out;
}

// Why a file read gives no figures at all (no point, a point refused),
// else empty.
std::string file_problem(const Measurement& m, const std::vector<CurvePoint>& curve,
                         const std::vector<Band>& bands) {
  // The callers fill an empty list of bands from the ends of the curve, so it is still empty only
  // when no --band was given and the curve has no point. With a --band, an empty curve passes this
  // test and goes on to integrate_band.
  if (bands.empty()) return "no measured point";
  return refused_point_error(m, curve);
}

// The cumulative jitter as CSV: one row a measured offset of the band.
std::string cumulative_csv(const std::vector<CumulativePoint>& points) {
  std::string text = "offset_hz,rms_jitter_s,rms_phase_rad\n";
  // Each figure is integrated from its offset up to the band's upper edge, so the values do not
  // grow as the offset rises.
  for (const CumulativePoint& p : points) {
    text += format_csv_number(p.offset_hz) + "," + format_csv_number(p.jitter_s) + "," +
            format_csv_number(p.phase_rad) + "\n";
  }
  return text;
}

// -o OUT.svg: a name ending in ".svg", in any case, asks for the chart.
bool names_chart(const std::string& output) { return ends_with_any_case(output, ".svg"); }

// jitter --cumulative: one file, one band, the CSV (or, OUT.svg, the
// chart) to -o.
int run_cumulative(const JitterOptions& options, const std::vector<Band>& bands, SpurMode mode,
                   double carrier_override, double normalize_hz) {
  // Standard output has to be asked for with "-"; leaving out -o is an error. This and the next
  // two checks come before any file is read.
  if (options.output.empty()) {
    print_error("--cumulative writes a CSV table or a chart: give -o OUT.csv (- for standard "
                "output) or -o OUT.svg");
    return EXIT_USAGE;
  }
  // No band at all is allowed and means the whole measured range, hence the test for more than one
  // rather than for exactly one.
  if (bands.size() > 1) {
    print_error("--cumulative takes one --band, not " + std::to_string(bands.size()));
    return EXIT_USAGE;
  }
  const std::vector<std::string> files = expand_wildcards(options.files);
  if (files.size() != 1) {
    print_error("--cumulative takes one file, not " + std::to_string(files.size()));
    return EXIT_USAGE;
  }
  Measurement m;
  std::string error;
  if (!read_input(files.front(), m, error)) return EXIT_FILE_PROBLEM;
  // Has to come before the carrier and the curve are taken from the measurement, because
  // normalizing changes it in place.
  if (!options.normalize.empty() && !normalize_measurement(m, normalize_hz, error)) {
    print_error(m.path, error);
    return EXIT_FILE_PROBLEM;
  }
  // Decided by the option's text, since carrier_override is NOT_AVAILABLE when no carrier was
  // given. A given carrier also wins over the one that normalizing leaves in the measurement.
  const double carrier_hz = options.carrier.empty() ? m.carrier_hz : carrier_override;
  const std::vector<CurvePoint> curve = join_stages(m);
  std::vector<Band> file_bands = bands;
  // Taking front and back as the band's ends relies on the joined curve running from the lowest
  // offset to the highest. The test for an empty curve protects both calls.
  if (file_bands.empty() && !curve.empty()) {
    file_bands.push_back({curve.front().offset_hz, curve.back().offset_hz});
  }
  const std::string problem = file_problem(m, curve, file_bands);
  if (!problem.empty()) {
    print_error(m.path, problem);
    return EXIT_FILE_PROBLEM;
  }
  // There is a band to take here: file_problem has already turned an empty list into an error.
  const Band band = file_bands.front();
  BandFigures figures{};
  // The figures themselves are not written. They are needed for the warnings, and `figures.used`
  // gives the chart the part of the band that was measured.
  if (!integrate_band(curve, m.spurs, band, mode, carrier_hz, figures, error)) {
    print_error(m.path, error);
    return EXIT_FILE_PROBLEM;
  }
  if (figures.clipped) {
    print_warning(m.path, "band " + band_text(band) +
                              " reaches outside the measured range; the part used is " +
                              band_text(figures.used));
  }
  warn_about_figures(m.path, figures, carrier_hz);
  std::vector<CumulativePoint> points;
  if (!cumulative_jitter(curve, m.spurs, band, mode, carrier_hz, points, error)) {
    print_error(m.path, error);
    return EXIT_FILE_PROBLEM;
  }
  // "-" means standard output, not a file of that name, so it is not compared with the input. Only
  // a result of exactly 1 stops the command.
  if (options.output != "-" && is_same_file(options.output.c_str(), m.path.c_str()) == 1) {
    print_error(options.output, "the output file is the input file");
    return EXIT_FILE_PROBLEM;
  }
  // The name alone picks the form: "J.SVG" gives a chart, while "-" and any other ending give the
  // table.
  const std::string text =
      names_chart(options.output)
          ? render_svg_cumulative_jitter_chart(m, points, figures.used, mode, true)
          : cumulative_csv(points);
  return write_file_replacing(options.output, text) ? 0 : EXIT_FILE_PROBLEM;
}

// Parses every option once, before a file is opened, so a mistyped band or frequency ends the
// command with EXIT_USAGE instead of failing again for each file. After that, --cumulative goes
// its own way with one file, and otherwise each file is reported in turn.
int run_jitter(const JitterOptions& options) {
  std::vector<Band> bands;
  if (!parse_bands(options.bands, bands)) return EXIT_USAGE;
  double carrier_override = NOT_AVAILABLE;
  if (!options.carrier.empty() &&
      !parse_carrier_option("--carrier", options.carrier, carrier_override)) {
    return EXIT_USAGE;
  }
  const SpurMode mode = spur_mode_of(options.spurs);
  double normalize_hz = 0;
  if (!options.normalize.empty() &&
      !parse_carrier_option("--normalize", options.normalize, normalize_hz)) {
    return EXIT_USAGE;
  }
  if (options.cumulative) {
    return run_cumulative(options, bands, mode, carrier_override, normalize_hz);
  }
  // Refused rather than ignored, so that nobody waits for a file that is not going to be written.
  if (!options.output.empty()) {
    print_error("-o is for the table of --cumulative");
    return EXIT_USAGE;
  }

  return report_each_file(options.files, options.json, [&](Measurement& m, FileReport& report) {
    std::string error;
    // Returns the error without printing it, unlike run_cumulative, which has to print its own;
    // report_each_file receives the text.
    if (!options.normalize.empty() && !normalize_measurement(m, normalize_hz, error)) {
      return error;
    }
    const double carrier_hz = options.carrier.empty() ? m.carrier_hz : carrier_override;
    const std::vector<CurvePoint> curve = join_stages(m);
    // A fresh copy for each file: the default range added below comes from this file's curve and
    // must not carry over to the next.
    std::vector<Band> file_bands = bands;
    if (file_bands.empty() && !curve.empty()) {
      file_bands.push_back({curve.front().offset_hz, curve.back().offset_hz});
    }
    error = file_problem(m, curve, file_bands);
    if (!error.empty()) return error;
    const FileFigures figures = file_figures(m, curve, file_bands, mode, carrier_hz);
    // False as soon as one band failed, even though the figures of the other bands are still
    // reported.
    report.complete = figures.all_done;
    // A file none of whose bands could be integrated has only its errors.
    if (figures.bands.empty()) {
      // The object carries the first band's error, but the string returned is empty because
      // file_figures has already printed each error.
      report.object = json_error_object(m.path, figures.first_error);
      return std::string();
    }
    report.text = figures.text;
    // The carrier reported is the one the figures were computed with, which may come from
    // --carrier and not from the file.
    report.object = {{"path", text_from_bytes(m.path)},
                     {"carrier_hz", json_number(carrier_hz)},
                     {"spurs", options.spurs},
                     {"bands", figures.bands}};
    return std::string();
  });
}

}  // namespace

void register_jitter_command(CLI::App& app, int& exit_status) {
  auto options = std::make_shared<JitterOptions>();
  CLI::App* command = app.add_subcommand(
      "jitter",
      "Integrated phase noise, RMS phase, RMS time jitter and residual FM over bands");
  command->add_option("files", options->files,
                      "Result files (.res), phase-noise files (.nrv) or CSV tables")
      ->required()
      ->type_name("FILE");
  // An option bound to a vector would otherwise go on taking values, so "--band 12k:20M a.res"
  // would swallow the file name as a second band. One value for each use stops that, and TakeAll
  // collects the bands when the option is repeated.
  command
      ->add_option("--band", options->bands,
                   "LO:HI, the band to integrate (12k:20M, 100:1e6); may be repeated; "
                   "default: the whole measured range")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("LO:HI");
  add_spur_mode_option(command, options->spurs,
                       "omit: the curve as written (spurs filled from the noise around them); "
                       "add: the spurs of the table added");
  command
      ->add_option("--carrier", options->carrier,
                   "The carrier frequency in Hz (20M, 1.5G), for the time jitter; "
                   "replaces the file's")
      ->type_name("HZ");
  add_normalize_option(command, options->normalize);
  command->add_flag("--json", options->json, "Print the figures as JSON");
  command->add_flag("--cumulative", options->cumulative,
                    "Write, for each measured offset f of the band (one --band, one file), the "
                    "RMS jitter integrated from f to the band's upper edge, as CSV to -o, or "
                    "drawn against the offset, log-log, to -o OUT.svg");
  // The parser accepts -o without --cumulative; it is run_jitter that turns the combination down.
  command->add_option("-o,--output", options->output,
                      "The CSV file of --cumulative (- for standard output), or its chart when "
                      "the name ends in .svg")
      ->type_name("OUT.csv|OUT.svg");
  command->callback([options, &exit_status] { exit_status = run_jitter(*options); });
}

}  // namespace pnkit
