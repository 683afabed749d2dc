// `--limit L`, as check, plot and report take it: a limit line given inline
// ("1k:-120,10k:-130,1M:-150": OFFSET:LEVEL corners separated by commas,
// each number as the command line writes one, parse_option_number) or as a
// file that pnkit reads as it reads a curve (a CSV table offset_hz,
// level_dbc_hz, a phase-noise file or a result file), its points the
// corners.  A text whose first corner reads as OFFSET:LEVEL is inline;
// any other names a file ("C:\limits\mask.csv" among them).
#ifndef PNKIT_CLI_LIMIT_OPTION_H_
#define PNKIT_CLI_LIMIT_OPTION_H_

#include <string>
#include <vector>

#include "pnkit/analysis/limits.h"

namespace pnkit {

// Whether `text` is an inline limit rather than a file's name.
bool is_inline_limit(const std::string& text);

// The corners of an inline limit; false with `error` set (no "Error: "
// prefix) for a corner that is not OFFSET:LEVEL, an offset that is not a
// frequency above 0 Hz, or offsets that do not ascend.
bool parse_inline_limit(const std::string& text, std::vector<CurvePoint>& corners,
                        std::string& error);

// Every --limit text into limits, named by the text (a file by its path);
// false after the "Error: " line: "Error: --limit TEXT: ..." for an
// inline limit, "Error: FILE: ..." for a file that cannot be read or holds
// no limit.
bool read_limits(const std::vector<std::string>& texts, std::vector<LimitLine>& limits);

}  // namespace pnkit

#endif  // PNKIT_CLI_LIMIT_OPTION_H_
