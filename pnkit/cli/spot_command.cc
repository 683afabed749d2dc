// pnkit spot: L(f) at the decade offsets or at given offsets.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "pnkit/cli/commands.h"
#include "pnkit/cli/arguments.h"
#include "pnkit/cli/common.h"
#include "pnkit/cli/density_option.h"
#include "pnkit/cli/normalize.h"
#include "pnkit/writers/figure_format.h"
#include "pnkit/writers/text_encoding.h"

namespace pnkit {
namespace {

struct SpotOptions {
  std::vector<std::string> files;
  std::vector<std::string> at;
  bool json = false;
  std::string normalize;
  DensityOptions density;
};

int run_spot(const SpotOptions& options) {
  std::vector<double> offsets;
  for (const std::string& list : options.at) {
    if (!parse_frequency_list(list, offsets)) return EXIT_USAGE;
  }
  DensityRequest density;
  if (!parse_density_options(options.density, density)) return EXIT_USAGE;
  const std::string unit = density_db_unit(density.density);

  // File by file, in order: each file's text goes out before the next
  // file is read, its error lines before it.
  double normalize_hz = 0;
  if (!options.normalize.empty() &&
      !parse_carrier_option("--normalize", options.normalize, normalize_hz)) {
    return EXIT_USAGE;
  }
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
    // The carrier given, then the one normalized to.
    if (!apply_density_carrier(density, m, read_error)) {
      print_error(m.path, read_error);
      all_done = false;
      document.push_back(json_error_object(m.path, read_error));
      continue;
    }
    std::string normalize_error;
    if (!options.normalize.empty() && !normalize_measurement(m, normalize_hz, normalize_error)) {
      print_error(m.path, normalize_error);
      all_done = false;
      document.push_back(json_error_object(m.path, normalize_error));
      continue;
    }
    const std::vector<CurvePoint> curve = join_stages(m);
    if (curve.empty()) {
      print_error(m.path, "no measured point");
      all_done = false;
      document.push_back(json_error_object(m.path, "no measured point"));
      continue;
    }
    const std::vector<double> at = offsets.empty() ? decade_offsets(curve) : offsets;
    std::string text = first ? "" : "\n";
    first = false;
    text += console_text(m.path) + "\n";
    Json points = Json::array();
    for (const double offset_hz : at) {
      const double level = level_at(curve, offset_hz);
      if (level != level) {
        // Inside the curve only between a level of +inf and one of -inf.
        const bool inside = !curve.empty() && offset_hz >= curve.front().offset_hz &&
                            offset_hz <= curve.back().offset_hz;
        print_error(m.path, format_hz(offset_hz) +
                                (inside ? " lies between levels of inf and -inf: the curve has "
                                          "no level there"
                                        : " lies outside the measured range"));
        all_done = false;
        continue;
      }
      std::string offset_text = format_hz(offset_hz) + ":";
      offset_text.resize(std::max<std::size_t>(offset_text.size() + 1, 12), ' ');
      if (density.density == Density::L) {
        text += "  " + offset_text + format_decimal(level, 2) + " dBc/Hz\n";
        points.push_back({{"offset_hz", json_number(offset_hz)},
                          {"level_dbc_hz", json_number(level)}});
        continue;
      }
      // The density in dB of its unit, worked out from L at the offset (on
      // the curve's interpolation).
      const double db = density_db(density.density, offset_hz, level, m.carrier_hz);
      text += "  " + offset_text + format_decimal(db, 2) + " " + unit + "\n";
      points.push_back({{"offset_hz", json_number(offset_hz)},
                        {"level_dbc_hz", json_number(level)},
                        {density_json_key(density.density), json_number(db)}});
    }
    if (!options.json) put_standard_output(text);
    document.push_back({{"path", text_from_bytes(m.path)}, {"points", points}});
  }
  if (!write_standard_output(options.json ? json_text(document) : "")) {
    return EXIT_FILE_PROBLEM;
  }
  return all_done ? 0 : EXIT_FILE_PROBLEM;
}

}  // namespace

void register_spot_command(CLI::App& app, int& exit_status) {
  auto options = std::make_shared<SpotOptions>();
  CLI::App* command = app.add_subcommand(
      "spot", "Spot noise: L(f) at every decade offset of the measured range, or at --at");
  command->add_option("files", options->files,
                      "Result files (.res), phase-noise files (.nrv) or CSV tables")
      ->required()
      ->type_name("FILE");
  command
      ->add_option("--at", options->at,
                   "Offsets, separated by commas (100,1k,10k,1M); may be repeated")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("HZ,...");
  add_normalize_option(command, options->normalize);
  command->add_flag("--json", options->json, "Print the figures as JSON");
  add_density_options(command, options->density);
  command->callback([options, &exit_status] { exit_status = run_spot(*options); });
}

}  // namespace pnkit
