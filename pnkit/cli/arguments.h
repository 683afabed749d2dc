// The command line's numbers: one number parser (a plain number, or with a
// k, M or G suffix) and one "LO:HI" splitter, behind every option that
// takes a frequency, a band, a list of offsets or an axis range.
#ifndef PNKIT_CLI_ARGUMENTS_H_
#define PNKIT_CLI_ARGUMENTS_H_

#include <string>
#include <vector>

#include "pnkit/analysis/analysis.h"
#include "pnkit/writers/chart_axes.h"

namespace pnkit {

// A number as the command line takes it: a plain number ("12000", "2e7",
// "-170", "+10") or with a k, M or G suffix for 1e3, 1e6, 1e9 ("12k",
// "20M", "1.5G").  The suffix goes into the decimal exponent, so "0.1k" is
// the double nearest 100.  False when the text is not one, or the value is
// not finite.
bool parse_option_number(const std::string& text, double& value);

// "LO:HI" into its two texts, split at its one ':'.  False when the text
// holds no ':' or more than one.
bool split_range(const std::string& text, std::string& lo, std::string& hi);

// `--band LO:HI`: two frequencies above zero, LO below HI.  False with
// `error` set (no "Error: " prefix) naming the text.
bool parse_band(const std::string& text, Band& band, std::string& error);

// Every `--band` text into bands; false after an "Error: " line.
bool parse_bands(const std::vector<std::string>& texts, std::vector<Band>& bands);

// `--at`: frequencies separated by commas ("10,1k,1M"), each above zero,
// appended in the order given; a frequency already in `frequencies` (given
// twice, as "1k,1000" or in a second --at) is taken once.  False after an
// "Error: " line.
bool parse_frequency_list(const std::string& text, std::vector<double>& frequencies);

// `--x LO:HI`: two offsets above zero, LO below HI, that the chart can
// draw (offset_range_problem).  False with `error` set.
bool parse_offset_range(const std::string& text, AxisRange& range, std::string& error);

// `--y LO:HI`: two levels in dBc/Hz, LO below HI, that the chart can draw
// (level_range_problem: not -1e308:1e308).  False with `error` set.
bool parse_level_range(const std::string& text, AxisRange& range, std::string& error);

}  // namespace pnkit

#endif  // PNKIT_CLI_ARGUMENTS_H_
