// `--as L|Sphi|Snu|Sy` and `--carrier HZ`, as csv, spot, plot and report
// take them: the spectral density the command writes, and the carrier that
// Sy needs (the file's, or the one given, which replaces it).
#ifndef PNKIT_CLI_DENSITY_OPTION_H_
#define PNKIT_CLI_DENSITY_OPTION_H_

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "pnkit/analysis/time_frequency.h"
#include "pnkit/model/measurement.h"

namespace pnkit {

struct DensityOptions {
  std::string as = "L";
  std::string carrier;
};

void add_density_options(CLI::App* command, DensityOptions& options);

// "L", "Sphi", "Snu" or "Sy"; false for any other text.
bool parse_density_name(const std::string& text, Density& density);

struct DensityRequest {
  Density density = Density::L;
  double carrier_override = 0;  // 0: each file's own
};

// False after an "Error: " line for a --carrier that is not a frequency
// above 0 Hz.
bool parse_density_options(const DensityOptions& options, DensityRequest& request);

// The carrier given replaces the file's.  False with `error` set (no
// "Error: " prefix) when the density needs a carrier and the file has none.
bool apply_density_carrier(const DensityRequest& request, Measurement& measurement,
                           std::string& error);

// Empty when every point of `curve` has a finite linear density; else the
// error (no "Error: " prefix) naming the first point whose density is
// beyond a double (a level of thousands of dBc/Hz) or not a number.
std::string unrepresentable_density_error(Density density, const std::vector<CurvePoint>& curve,
                                          double carrier_hz);

// The key of a density's dB figure in --json: "sphi_db_rad2_hz",
// "snu_db_hz2_hz", "sy_db_1_hz" ("level_dbc_hz" for L).
std::string density_json_key(Density density);

}  // namespace pnkit

#endif  // PNKIT_CLI_DENSITY_OPTION_H_
