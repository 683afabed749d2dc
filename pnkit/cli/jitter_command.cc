// pnkit jitter: integrated phase noise, RMS phase and time jitter and
// residual FM over bands of the curve.
#include <memory>
#include <string>
#include <vector>

#include "pnkit/cli/commands.h"
#include "pnkit/cli/arguments.h"
#include "pnkit/cli/common.h"
#include "pnkit/cli/normalize.h"
#include "pnkit/writers/text_encoding.h"

namespace pnkit {
namespace {

struct JitterOptions {
  std::vector<std::string> files;
  std::vector<std::string> bands;
  std::string spurs = "omit";
  std::string carrier;
  bool json = false;
  std::string normalize;
};

std::string band_text(const Band& band) { return format_band(band.lo_hz, band.hi_hz); }

std::string figures_text(const BandFigures& f) {
  std::string text = "  band " + band_text(f.requested);
  if (f.clipped) text += " (measured part " + band_text(f.used) + ")";
  text += "\n";
  text += "    integrated phase noise: " + format_integrated_dbc(f.integrated_dbc) + "\n";
  text += "    RMS phase:              " + format_scientific(f.rms_phase_rad, 5) + " rad, " +
          format_g(f.rms_phase_deg, 5) + " deg\n";
  text += "    RMS jitter:             " +
          (f.rms_jitter_s == f.rms_jitter_s ? format_si(f.rms_jitter_s, "s", 5)
                                            : std::string("n/a (no carrier)")) +
          "\n";
  text += "    residual FM:            " + format_hz(f.residual_fm_hz, HzForm::figure) + "\n";
  return text;
}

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
    out.text += figures_text(figures);
    out.bands.push_back(figures_json(figures));
  }
  return out;
}

// Why a file read gives no figures at all (no point, a point refused),
// else empty.
std::string file_problem(const Measurement& m, const std::vector<CurvePoint>& curve,
                         const std::vector<Band>& bands) {
  if (bands.empty()) return "no measured point";
  return refused_point_error(m, curve);
}

int run_jitter(const JitterOptions& options) {
  std::vector<Band> bands;
  if (!parse_bands(options.bands, bands)) return EXIT_USAGE;
  double carrier_override = NOT_AVAILABLE;
  if (!options.carrier.empty() &&
      (!parse_option_number(options.carrier, carrier_override) || !(carrier_override > 0))) {
    print_error("--carrier " + options.carrier + ": not a frequency above 0 Hz");
    return EXIT_USAGE;
  }
  const SpurMode mode = options.spurs == "add" ? SpurMode::add : SpurMode::omit;
  double normalize_hz = 0;
  if (!options.normalize.empty() &&
      !parse_carrier_option("--normalize", options.normalize, normalize_hz)) {
    return EXIT_USAGE;
  }

  // File by file, in order: each file's text goes out before the next
  // file is read, its error lines before it.
  bool all_done = true;
  bool first = true;
  Json document = Json::array();
  for (const std::string& path : expand_wildcards(options.files)) {
    Measurement m;
    std::string read_error;
    if (!read_input(path, m, read_error)) {
      all_done = false;
      document.push_back(json_error_object(path, read_error));
      continue;
    }
    std::string normalize_error;
    if (!options.normalize.empty() && !normalize_measurement(m, normalize_hz, normalize_error)) {
      print_error(m.path, normalize_error);
      all_done = false;
      document.push_back(json_error_object(m.path, normalize_error));
      continue;
    }
    const double carrier_hz = options.carrier.empty() ? m.carrier_hz : carrier_override;
    const std::vector<CurvePoint> curve = join_stages(m);
    std::vector<Band> file_bands = bands;
    if (file_bands.empty() && !curve.empty()) {
      file_bands.push_back({curve.front().offset_hz, curve.back().offset_hz});
    }
    const std::string problem = file_problem(m, curve, file_bands);
    if (!problem.empty()) {
      print_error(m.path, problem);
      all_done = false;
      document.push_back(json_error_object(m.path, problem));
      continue;
    }
    const FileFigures figures = file_figures(m, curve, file_bands, mode, carrier_hz);
    all_done = all_done && figures.all_done;
    // A file none of whose bands could be integrated has only its errors.
    if (figures.bands.empty()) {
      document.push_back(json_error_object(m.path, figures.first_error));
      continue;
    }
    if (!options.json) put_standard_output((first ? "" : "\n") + figures.text);
    first = false;
    document.push_back({{"path", text_from_bytes(m.path)},
                        {"carrier_hz", json_number(carrier_hz)},
                        {"spurs", options.spurs},
                        {"bands", figures.bands}});
  }
  if (!write_standard_output(options.json ? json_text(document) : "")) {
    return EXIT_FILE_PROBLEM;
  }
  return all_done ? 0 : EXIT_FILE_PROBLEM;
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
  command
      ->add_option("--band", options->bands,
                   "LO:HI, the band to integrate (12k:20M, 100:1e6); may be repeated; "
                   "default: the whole measured range")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("LO:HI");
  command
      ->add_option("--spurs", options->spurs,
                   "omit: the curve as written (spurs filled from the noise around them); "
                   "add: the spurs of the table added (default omit)")
      ->check(CLI::IsMember({"omit", "add"}).description(""))
      ->type_name("omit|add");
  command
      ->add_option("--carrier", options->carrier,
                   "The carrier frequency in Hz (20M, 1.5G), for the time jitter; "
                   "replaces the file's")
      ->type_name("HZ");
  add_normalize_option(command, options->normalize);
  command->add_flag("--json", options->json, "Print the figures as JSON");
  command->callback([options, &exit_status] { exit_status = run_jitter(*options); });
}

}  // namespace pnkit
