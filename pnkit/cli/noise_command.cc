// pnkit noise: the power-law noise types of each curve, the fit of Sy(f)
// to h_alpha f^alpha (alpha = -2 ... 2) and the dominant type a decade.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "pnkit/analysis/time_frequency.h"
#include "pnkit/cli/arguments.h"
#include "pnkit/cli/commands.h"
#include "pnkit/cli/common.h"
#include "pnkit/cli/normalize.h"
#include "pnkit/writers/figure_format.h"
#include "pnkit/writers/text_encoding.h"

namespace pnkit {
namespace {

// The carrier stays as typed text here, because an empty string is how the code tells that
// --carrier was not given; run_noise parses it once, before any file is handled.
struct NoiseOptions {
  std::vector<std::string> files;
  std::string carrier;
  bool json = false;
};

// The key of a noise type in JSON.
const char* type_key(NoiseType type) {
  switch (type) {
    case NoiseType::random_walk_fm: return "random_walk_fm";
    case NoiseType::flicker_fm: return "flicker_fm";
    case NoiseType::white_fm: return "white_fm";
    case NoiseType::flicker_pm: return "flicker_pm";
    case NoiseType::white_pm: return "white_pm";
    case NoiseType::other: return "other";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new NoiseType lacks a case.
  return "other";
}

// Left-aligned in a column of `width`, at least two spaces after it.
std::string padded(std::string text, std::size_t width) {
  // The target length is at least text.size() + 2, so resize only ever adds spaces and never cuts.
  // With width 6, "h-2" grows from 3 to 6 characters, while a text of 6 characters grows to 8 and
  // pushes its row past the column.
  text.resize(std::max(text.size() + 2, width), ' ');
  return text;
}

// One file's noise types: its text and JSON object, or false with `error`.
bool file_noise(const Measurement& m, const NoiseOptions& options, double carrier_override,
                std::string& text, Json& object, std::string& error) {
  // The override is used only when the option text is present; without it carrier_override still
  // holds NOT_AVAILABLE and each file's own carrier counts.
  const double carrier_hz = options.carrier.empty() ? m.carrier_hz : carrier_override;
  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  if (!(carrier_hz > 0)) {
    error = "the file names no carrier, which Sy needs: give --carrier";
    return false;
  }
  const std::vector<CurvePoint> curve = join_stages(m);
  if (curve.empty()) {
    error = "no measured point";
    return false;
  }
  // An empty string means that no point was refused, so the same variable carries both the verdict
  // and the message.
  error = refused_point_error(m, curve);
  if (!error.empty()) return false;
  PowerLawFit fit{};
  if (!fit_power_law(curve, carrier_hz, fit, error)) return false;
  const std::vector<DecadeNoise> decades = noise_types_per_decade(curve);

  // Every failure has returned by now, so text and object are written only for a file that
  // succeeds.
  text = console_text(m.path) + ": noise types, carrier " + format_hz(carrier_hz) + "\n";
  text += "  power-law fit of Sy(f) = sum of h_alpha f^alpha (RMS " + format_g(fit.rms_db, 3) +
          " dB over " + std::to_string(fit.samples) + " samples):\n";
  Json h = Json::array();
  for (int alpha = -2; alpha <= 2; ++alpha) {
    // The cast and the index into fit.h share one shift: alpha -2 gives 0 and alpha 2 gives 4.
    // NoiseType must therefore keep its enumerators in order of alpha, starting at 0 with
    // random_walk_fm; reordering them would put the wrong name beside a coefficient in both the
    // text and the JSON.
    const NoiseType type = static_cast<NoiseType>(alpha + 2);
    const double value = fit.h[alpha + 2];
    text += "    " + padded("h" + std::to_string(alpha), 6) +
            padded(std::string("(") + noise_type_text(type) + ")", 18) + format_scientific(value, 5) +
            "\n";
    h.push_back({{"alpha", alpha}, {"type", type_key(type)}, {"h", json_number(value)}});
  }
  Json rows = Json::array();
  text += "  per decade of L(f):\n";
  for (const DecadeNoise& d : decades) {
    const std::string slope = format_decimal(d.slope_db_per_decade, 1) + " dB/decade";
    text += "    " + padded(format_band(d.lo_hz, d.hi_hz), 26) + padded(slope, 18) +
            noise_type_text(d.type) + "\n";
    rows.push_back({{"lo_hz", json_number(d.lo_hz)},
                    {"hi_hz", json_number(d.hi_hz)},
                    {"slope_db_per_decade", json_number(d.slope_db_per_decade)},
                    {"type", type_key(d.type)}});
  }
  // An empty list is not an error: the fit is still reported, and the JSON carries an empty
  // "decades" array.
  if (decades.empty()) text += "    none (the curve spans less than a tenth of a decade)\n";
  object["path"] = text_from_bytes(m.path);
  object["carrier_hz"] = json_number(carrier_hz);
  object["h"] = h;
  object["fit_rms_db"] = json_number(fit.rms_db);
  object["fit_samples"] = fit.samples;
  object["decades"] = rows;
  return true;
}

int run_noise(const NoiseOptions& options) {
  double carrier_override = NOT_AVAILABLE;
  // A bad --carrier ends the run with a usage status before any file is reported, rather than
  // failing once for each file.
  if (!options.carrier.empty() &&
      !parse_carrier_option("--carrier", options.carrier, carrier_override)) {
    return EXIT_USAGE;
  }
  // The callback returns the error message for its file, and an empty string stands for success.
  return report_each_file(options.files, options.json, [&](Measurement& m, FileReport& report) {
    std::string error;
    if (!file_noise(m, options, carrier_override, report.text, report.object, error)) return error;
    return std::string();
  });
}

}  // namespace

void register_noise_command(CLI::App& app, int& exit_status) {
  // The callback below runs during parsing, after this function has returned. Its copy of the
  // shared pointer keeps the options alive, and CLI11 writes into their fields through references.
  // exit_status is captured by reference, so the caller's variable must outlive the parse.
  auto options = std::make_shared<NoiseOptions>();
  CLI::App* command = app.add_subcommand(
      "noise", "Power-law noise types: the fit of Sy(f) to h_alpha f^alpha and the type a decade");
  command->add_option("files", options->files,
                      "Result files (.res), phase-noise files (.nrv) or CSV tables")
      ->required()
      ->type_name("FILE");
  command
      ->add_option("--carrier", options->carrier,
                   "The carrier frequency in Hz (10M), which Sy needs; replaces the file's")
      ->type_name("HZ");
  command->add_flag("--json", options->json, "Print the figures as JSON");
  command->callback([options, &exit_status] { exit_status = run_noise(*options); });
}

}  // namespace pnkit
