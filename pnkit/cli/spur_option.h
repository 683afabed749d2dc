// `--spurs omit|add`: how the spurs of a file's table enter the figures, one
// meaning in every subcommand that has it (jitter, spot, csv, plot, report):
// omit (the default) takes the curve as written, the spurs filled from the
// noise around them; add counts them too, in the integrated figures of
// jitter, plot and report (analysis.h, SpurMode), beside the levels in spot
// and beside the settings in csv.
//
// Drawing the spur lines of plot and report is --spur-lines, writing the
// spur table of csv --spur-table.  Those were spelled --spurs with no value
// before; such a --spurs, not followed by omit or add, is still read so,
// with a warning (former_spur_flags).
#ifndef PNKIT_CLI_SPUR_OPTION_H_
#define PNKIT_CLI_SPUR_OPTION_H_

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "pnkit/analysis/analysis.h"

namespace pnkit {

// Adds --spurs omit|add to `command`, its text kept in `text` (which holds
// the default, "omit"); `help` is the subcommand's own account of it.
void add_spur_mode_option(CLI::App* command, std::string& text, const std::string& help);

// The mode of a --spurs text that the option accepted.
SpurMode spur_mode_of(const std::string& text);

// "omit" or "add", as the option and the JSON output write it.
const char* spur_mode_name(SpurMode mode);

// The words of a command line (the program, the subcommand, its words),
// with every --spurs of plot and report (--spur-lines) or csv
// (--spur-table) that is not followed by omit or add given its new name,
// after a warning saying so.  Other subcommands' words are left alone.
void former_spur_flags(std::vector<std::string>& words);

}  // namespace pnkit

#endif  // PNKIT_CLI_SPUR_OPTION_H_
