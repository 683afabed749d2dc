// pnkit spot: L(f) at the decade offsets or at given offsets.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "pnkit/analysis/spot_noise.h"
#include "pnkit/cli/commands.h"
#include "pnkit/cli/arguments.h"
#include "pnkit/cli/common.h"
#include "pnkit/cli/density_option.h"
#include "pnkit/cli/normalize.h"
#include "pnkit/cli/spur_option.h"
#include "pnkit/writers/figure_format.h"
#include "pnkit/writers/text_encoding.h"

namespace pnkit {
namespace {

// The options as typed; run_spot turns the texts into numbers before it reads a file. `spurs`
// starts as "omit" because add_spur_mode_option sets no default itself.
struct SpotOptions {
  std::vector<std::string> files;
  std::vector<std::string> at;
  bool json = false;
  std::string normalize;
  DensityOptions density;
  std::string spurs = "omit";
};

// L(f), or the density asked for, at each offset of `at` into the file's
// text and JSON object; an offset the curve has no level at gets its error
// line and leaves the report incomplete.
void spot_levels(const Measurement& m, const std::vector<CurvePoint>& curve,
                 const std::vector<double>& at, const DensityRequest& density,
                 FileReport& report) {
  const std::string unit = density_db_unit(density.density);
  report.text = console_text(m.path) + "\n";
  Json points = Json::array();
  for (const double offset_hz : at) {
    const SpotLevel spot = spot_level(curve, offset_hz, density.density, m.carrier_hz);
    if (spot.result != SpotResult::level) {
      print_error(m.path, format_hz(offset_hz) + " lies " + spot_problem(spot));
      report.complete = false;
      continue;
    }
    // Pads to 12 characters so that the levels line up, but leaves at least one space after a
    // longer text: 7 characters become 12, while 12 become 13.
    std::string offset_text = format_hz(offset_hz) + ":";
    offset_text.resize(std::max<std::size_t>(offset_text.size() + 1, 12), ' ');
    report.text += "  " + offset_text + format_spot_level(spot.db) + " " + unit + "\n";
    Json point = {{"offset_hz", json_number(offset_hz)},
                  {"level_dbc_hz", json_number(spot.level_dbc_hz)}};
    // The density in dB of its unit, worked out from L at the offset (on
    // the curve's interpolation).
    if (density.density != Density::L) point[density_json_key(density.density)] = json_number(spot.db);
    points.push_back(point);
  }
  // Replaces the whole object, so whatever adds keys to it, as add_spurs does, has to run after
  // this.
  report.object = {{"path", text_from_bytes(m.path)}, {"points", points}};
}

// --spurs add: each spur of the table after the levels, in dBc whatever
// the density.
void add_spurs(const Measurement& m, FileReport& report) {
  Json spurs = Json::array();
  for (const SpurRecord& spur : m.spurs) {
    // True only for NaN: a spur without a dBc level is left out of both the text and the JSON.
    if (spur.dbc != spur.dbc) continue;
    std::string offset_text = "spur " + format_hz(spur.offset_hz) + ":";
    // Five more than the 12 of spot_levels, for the "spur " in front.
    offset_text.resize(std::max<std::size_t>(offset_text.size() + 1, 17), ' ');
    report.text += "  " + offset_text + format_decimal(spur.dbc, 2) + " dBc\n";
    spurs.push_back({{"offset_hz", json_number(spur.offset_hz)}, {"dbc", json_number(spur.dbc)}});
  }
  // Set even when no spur had a level, so that with add the key is there with an empty array, and
  // with omit it is absent.
  report.object["spurs"] = spurs;
}

// Parses every option first, so a bad one ends the run before any file is read. Each file then
// goes through the lambda, which returns the file's error, or an empty string when its report is
// made. An offset without a level is no such error: spot_levels marks the report incomplete and
// goes on to the next offset.
int run_spot(const SpotOptions& options) {
  std::vector<double> offsets;
  for (const std::string& list : options.at) {
    if (!parse_frequency_list(list, offsets)) return EXIT_USAGE;
  }
  DensityRequest density;
  if (!parse_density_options(options.density, density)) return EXIT_USAGE;
  // Stays 0 without --normalize; the lambda therefore tests the option's text, not this number.
  double normalize_hz = 0;
  if (!options.normalize.empty() &&
      !parse_carrier_option("--normalize", options.normalize, normalize_hz)) {
    return EXIT_USAGE;
  }
  return report_each_file(options.files, options.json, [&](Measurement& m, FileReport& report) {
    // The carrier given, then the one normalized to.
    std::string error;
    if (!apply_density_carrier(density, m, error)) return error;
    if (!options.normalize.empty() && !normalize_measurement(m, normalize_hz, error)) {
      return error;
    }
    // Joined after the carrier steps, so that the levels and the decade offsets come from the
    // measurement as they left it.
    const std::vector<CurvePoint> curve = join_stages(m);
    if (curve.empty()) return std::string("no measured point");
    // Without --at the offsets are worked out anew from each file's curve, so files of different
    // ranges can list different decades; those of --at are the same for all files.
    spot_levels(m, curve, offsets.empty() ? decade_offsets(curve) : offsets, density, report);
    if (spur_mode_of(options.spurs) == SpurMode::add) add_spurs(m, report);
    return std::string();
  });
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
  // One word for each --at, so in `--at 100,1k a.res` the file is not taken as a second list;
  // TakeAll keeps the lists of a repeated --at.
  command
      ->add_option("--at", options->at,
                   "Offsets, separated by commas (100,1k,10k,1M); may be repeated")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("HZ,...");
  add_normalize_option(command, options->normalize);
  command->add_flag("--json", options->json, "Print the figures as JSON");
  add_density_options(command, options->density);
  add_spur_mode_option(command, options->spurs,
                       "omit: the levels of the curve alone; add: each spur of the table after "
                       "them, its offset and level in dBc");
  command->callback([options, &exit_status] { exit_status = run_spot(*options); });
}

}  // namespace pnkit
