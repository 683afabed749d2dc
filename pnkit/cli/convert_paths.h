// How pnkit convert names its files.
#ifndef PNKIT_CLI_CONVERT_PATHS_H_
#define PNKIT_CLI_CONVERT_PATHS_H_

#include <string>

namespace pnkit {

// A file of a directory scan counts as a result file when its name ends in
// ".res" in any case (and is more than that).
bool is_result_file_name(const std::string& name);

// `directory` and `name` with one separator between them ('/' unless the
// directory ends in one already).
std::string join_path(const std::string& directory, const std::string& name);

// The phase-noise file for an input: its last part with the extension (from
// the last '.') replaced by ".nrv", or ".nrv" appended when it has none;
// beside the input, or in `output_directory` when that is not empty.
std::string output_path_for(const std::string& input, const std::string& output_directory);

}  // namespace pnkit

#endif  // PNKIT_CLI_CONVERT_PATHS_H_
