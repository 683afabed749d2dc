// The second half of the text readers' fuzz target: pnkit's subcommands run
// in the process on the input, as a user runs them, in a folder of their
// own, and every output they write checked for being valid in its format.
#ifndef PNXFER_TESTS_FUZZ_PNKIT_OUTPUTS_H_
#define PNXFER_TESTS_FUZZ_PNKIT_OUTPUTS_H_

#include <cstddef>
#include <cstdint>

// Where the input holds a line "@@", the bytes before it are the file and
// the words after it options of the subcommands (NAME=VALUE for --x, --y,
// --band, --at, --carrier, --spurs and --title; others are ignored).
// Writes the file into a fresh folder and runs info, jitter and spot with
// --json, csv, plot, report and, for a result file, convert on it; checks
// that each exits with 0, 1 or 2, that the JSON parses, the SVG and the
// HTML are well-formed XML with no NaN or infinity in a coordinate, the CSV
// reads back through pnkit's CSV reader with the same numbers, a failed
// command leaves no file behind, and no temporary file is left.  A failed
// check aborts.
void check_pnkit_outputs(const uint8_t* data, std::size_t size);

#endif  // PNXFER_TESTS_FUZZ_PNKIT_OUTPUTS_H_
