/*
 * Moves measurements to another carrier frequency and keeps their settings records in step with
 * the new numbers. normalize_measurements parses the option text once, then hands each measurement
 * to normalize_measurement, which scales into a separate copy, writes the settings back and only
 * then replaces the original. The settings step compares old with new values, so it has to run
 * while both still exist.
 */
#include "pnkit/cli/normalize.h"

#include <cmath>
#include <utility>

#include "pnkit/analysis/trace_math.h"
#include "pnkit/cli/arguments.h"
#include "pnkit/cli/common.h"
#include "pnkit/model/text_lines.h"
#include "pnkit/writers/csv_writer.h"

namespace pnkit {

void add_normalize_option(CLI::App* command, std::string& text) {
  command->add_option("--normalize", text,
                      "Read every input as if scaled to this carrier (as math scale does: "
                      "L + 20 log10(HZ / f0)), to compare oscillators measured at different "
                      "carriers")
      ->type_name("HZ");
}

bool parse_carrier_option(const std::string& option, const std::string& text, double& hz) {
  // The negated test also turns away NaN. The parser writes straight into hz, so callers should
  // not use it after false.
  if (!parse_option_number(text, hz) || !(hz > 0)) {
    print_error(option + " " + text + ": not a frequency above 0 Hz");
    return false;
  }
  return true;
}

void write_back_settings(const Measurement& before, Measurement& after) {
  struct Named {
    const char* name;
    double Measurement::*field;
  };
  static const Named NAMED[] = {{"Input Freq", &Measurement::carrier_hz},
                                {"L(f) Min Scale", &Measurement::min_scale_dbc_hz},
                                {"L(f) Max Scale", &Measurement::max_scale_dbc_hz}};
  for (const Named& named : NAMED) {
    const double old_value = before.*named.field;
    const double new_value = after.*named.field;
    // A NaN result has nothing to record, and an unchanged value keeps its record's original text.
    // A value that goes from NaN to a number compares unequal and is written.
    if (std::isnan(new_value) || old_value == new_value) continue;
    // The record of that name, whatever word a hand-made file gave it: a
    // second one would leave the old value in front, for the next reader.
    bool found = false;
    // There is no break, so duplicates of the name all receive the new value.
    for (SettingRecord& record : after.settings) {
      if (record.name == named.name) {
        record.type = "DBL";
        record.value = format_csv_number(new_value);
        found = true;
      }
    }
    // Only the carrier gains a record; a level scale that had none stays without one.
    if (!found && named.field == &Measurement::carrier_hz) {
      after.settings.push_back(record_of_name(named.name, format_csv_number(new_value)));
    }
  }
}

std::string no_carrier_to_normalize_error() {
  return "the file names no carrier to normalize from; pnkit math scale FILE --from HZ "
         "--to HZ gives it one";
}

bool normalize_measurement(Measurement& m, double hz, std::string& error) {
  Measurement scaled;
  // The finite test is needed beside the sign test, because infinity passes "> 0".
  if (!(m.carrier_hz > 0) || !std::isfinite(m.carrier_hz) ||
      !scale_to_carrier(m, m.carrier_hz, hz, scaled)) {
    error = no_carrier_to_normalize_error();
    return false;
  }
  write_back_settings(m, scaled);
  m = std::move(scaled);
  return true;
}

int normalize_measurements(const std::string& text, std::vector<Measurement>& measurements,
                           std::vector<std::string>* notes) {
  if (text.empty()) return 0;
  double hz = 0;
  if (!parse_carrier_option("--normalize", text, hz)) return EXIT_USAGE;
  int status = 0;
  for (Measurement& m : measurements) {
    // Kept before scaling, which overwrites m.carrier_hz; the note needs the old value. From 10
    // MHz to 1 GHz it reports 20 log10(100) = 40 dB.
    const double from_hz = m.carrier_hz;
    std::string error;
    if (!normalize_measurement(m, hz, error)) {
      print_error(m.path, error);
      status = EXIT_FILE_PROBLEM;
      // One failing file does not stop the rest: later ones are still scaled, and the status keeps
      // the failure.
      continue;
    }
    if (notes) {
      notes->push_back(m.path + " scaled from " + format_hz(from_hz) + " to " + format_hz(hz) +
                       " (" + format_g(carrier_scale_db(from_hz, hz), 6) + " dB)");
    }
  }
  return status;
}

}  // namespace pnkit
