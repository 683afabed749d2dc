// --normalize HZ: every input read as if its oscillator ran at carrier HZ,
// by the same scaling as `pnkit math scale` (scale_to_carrier: every level
// + 20 log10(HZ / f0), the carrier and its settings record changed), so
// that oscillators measured at different carriers compare on one chart or
// table.  One option, one meaning, in every subcommand that has it.
#ifndef PNKIT_CLI_NORMALIZE_H_
#define PNKIT_CLI_NORMALIZE_H_

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "pnkit/model/measurement.h"

namespace pnkit {

// Adds --normalize HZ to `command`, its text kept in `text`.
void add_normalize_option(CLI::App* command, std::string& text);

// A carrier given on the command line (--to, --from, --normalize): a
// frequency above 0 Hz.  False after the "Error: OPTION TEXT: ..." line.
bool parse_carrier_option(const std::string& option, const std::string& text, double& hz);

// The settings records of the numbers that an operation moved (the carrier,
// the chart's level scale), written back where `after`'s value differs
// from `before`'s, as DBL records whatever word they had; a carrier with no
// record gets one.
void write_back_settings(const Measurement& before, Measurement& after);

// The message (for after the file's name) for a file that names no
// carrier to normalize from.
std::string no_carrier_to_normalize_error();

// `m` moved to carrier `hz` (positive, finite) from its own carrier, its
// settings records written back.  False, leaving `m` alone, when the file
// names no carrier; then `error` holds no_carrier_to_normalize_error().
bool normalize_measurement(Measurement& m, double hz, std::string& error);

// With --normalize given (`text` not empty), every measurement moved to
// its carrier.  0, or the exit status after the messages: EXIT_USAGE for
// a value that is not a frequency, EXIT_FILE_PROBLEM for files without a
// carrier (an "Error: <file>: " line for each).  `notes`, when given,
// receives one line a file saying what was done.
int normalize_measurements(const std::string& text, std::vector<Measurement>& measurements,
                           std::vector<std::string>* notes = nullptr);

}  // namespace pnkit

#endif  // PNKIT_CLI_NORMALIZE_H_
