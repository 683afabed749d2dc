/*
 * Turns the texts of --as and --carrier into a density and a carrier, and checks that a
 * measurement can be written with them. parse_density_options makes one request from the options,
 * and apply_density_carrier then applies it to a measurement that has been read.
 * unrepresentable_density_error takes the carrier as an argument, so it belongs after that step.
 */
#include "pnkit/cli/density_option.h"

#include <cmath>

#include "pnkit/cli/arguments.h"
#include "pnkit/cli/common.h"
#include "pnkit/cli/normalize.h"
#include "pnkit/writers/figure_format.h"

namespace pnkit {

void add_density_options(CLI::App* command, DensityOptions& options) {
  // The escapes C2 B2 are the UTF-8 bytes of a superscript two. A hex escape runs on while hex
  // digits follow, so the character after it must not be one; here it is '/'.
  command
      ->add_option("--as", options.as,
                   "The density to write: L (dBc/Hz, the default), Sphi (rad\xC2\xB2/Hz), Snu "
                   "(Hz\xC2\xB2/Hz) or Sy (1/Hz, needs a carrier)")
      ->check(CLI::IsMember({"L", "Sphi", "Snu", "Sy"}))
      ->type_name("L|Sphi|Snu|Sy");
  command
      ->add_option("--carrier", options.carrier,
                   "The carrier frequency in Hz (10M), which Sy needs; replaces the file's")
      ->type_name("HZ");
}

// The match is exact, case included, and `density` keeps its value when nothing matches.
bool parse_density_name(const std::string& text, Density& density) {
  static const struct {
    const char* name;
    Density density;
  } names[] = {{"L", Density::L}, {"Sphi", Density::Sphi}, {"Snu", Density::Snu}, {"Sy", Density::Sy}};
  for (const auto& n : names) {
    if (text == n.name) {
      density = n.density;
      return true;
    }
  }
  return false;
}

namespace {

std::string density_name(Density density) {
  switch (density) {
    case Density::L: return "L";
    case Density::Sphi: return "Sphi";
    case Density::Snu: return "Snu";
    case Density::Sy: return "Sy";
  }
  return "";
}

}  // namespace

bool parse_density_options(const DensityOptions& options, DensityRequest& request) {
  if (!parse_density_name(options.as, request.density)) {
    print_error("--as " + options.as + ": not one of L, Sphi, Snu, Sy");
    return false;
  }
  // Zero stands for "not given" and is set afresh, so a request used before does not keep its old
  // carrier.
  request.carrier_override = 0;
  if (!options.carrier.empty() &&
      !parse_carrier_option("--carrier", options.carrier, request.carrier_override)) {
    return false;
  }
  return true;
}

bool apply_density_carrier(const DensityRequest& request, Measurement& measurement,
                           std::string& error) {
  if (request.carrier_override > 0) measurement.carrier_hz = request.carrier_override;
  // Written as a negated "greater than" so that a carrier of NaN, the mark of a file without one,
  // fails as well; a plain `<= 0` would let it pass.
  if (density_needs_carrier(request.density) &&
      !(measurement.carrier_hz > 0 && std::isfinite(measurement.carrier_hz))) {
    error = "the file names no carrier, which Sy needs: give --carrier";
    return false;
  }
  return true;
}

std::string unrepresentable_density_error(Density density, const std::vector<CurvePoint>& curve,
                                          double carrier_hz) {
  // L is written in dB and never made linear, so even 3100 dBc/Hz is no problem here.
  if (density == Density::L) return std::string();
  for (const CurvePoint& p : curve) {
    const double value = density_linear(density, p.offset_hz, p.level_dbc_hz, carrier_hz);
    // Catches overflow and NaN alike, and the message tells them apart. Sphi at 3080 dBc/Hz is 2 x
    // 10^308, above the largest double of about 1.80e308.
    if (!std::isfinite(value)) {
      return "the " + density_name(density) + " at " + format_hz(p.offset_hz) + " (" +
             format_g(p.level_dbc_hz) + " dBc/Hz) is " +
             (std::isnan(value) ? "not a number" : "beyond a double") +
             " as a linear density, which a CSV table cannot hold";
    }
  }
  return std::string();
}

std::string density_json_key(Density density) {
  switch (density) {
    case Density::L: return "level_dbc_hz";
    case Density::Sphi: return "sphi_db_rad2_hz";
    case Density::Snu: return "snu_db_hz2_hz";
    case Density::Sy: return "sy_db_1_hz";
  }
  return "";
}

}  // namespace pnkit
