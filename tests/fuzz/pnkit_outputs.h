// The second half of the text readers' fuzz target: pnkit's subcommands run
// in the process on the input, as a user runs them, in a folder of their
// own, and every output they write checked for being valid in its format.
#ifndef PNXFER_TESTS_FUZZ_PNKIT_OUTPUTS_H_
#define PNXFER_TESTS_FUZZ_PNKIT_OUTPUTS_H_

#include <cstddef>
#include <cstdint>

// Where the input holds a line "@@", the bytes before it are the file and
// the words after it options of the subcommands: NAME=VALUE for --x, --y,
// --band, --at, --carrier, --spurs and --title; as= (spot's --as), by=
// (math shift), to= and from= (math scale), min-margin= and normalize=
// (math of several curves), tau=, per-decade= and fh= (adev, a grid of at
// most 400 tau), the word mdev, and group=N; others are ignored.
//
// Writes the file into a fresh folder and runs `info --json` on it; then,
// when it reads, one group of subcommands (the one group=N names, else the
// one its number of points chooses), or, `every_group`, all of them:
//   0  jitter --json (twice, --spurs add) and spot --json;
//   1  csv, and csv --as Sphi, Snu and Sy to files;
//   2  plot and report;
//   3  math shift, scale, and subtract of the curve and a copy 10 dB below;
//   4  math three-corner and average of the curve and a shifted copy;
//   5  adev --json and -o OUT.csv, noise --json, spot --as --json;
// when it does not read, csv; and for a result file, convert.  Checks that
// each exits with 0, 1 or 2 and writes on standard error only "Error: " and
// "Warning: " lines, that the JSON parses, the SVG and the HTML are
// well-formed XML with no NaN or infinity in a coordinate, the CSV reads
// back through pnkit's CSV reader with the same numbers, every table of a
// view holds finite figures only, every curve of math reads back (no level
// that is not finite) with its provenance, a failed command leaves no file
// behind, and no temporary file is left.  A failed check aborts.
void check_pnkit_outputs(const uint8_t* data, std::size_t size, bool every_group);

#endif  // PNXFER_TESTS_FUZZ_PNKIT_OUTPUTS_H_
