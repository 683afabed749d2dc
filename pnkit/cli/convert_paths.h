// How pnkit convert names its files.
#ifndef PNKIT_CLI_CONVERT_PATHS_H_
#define PNKIT_CLI_CONVERT_PATHS_H_

#include <functional>
#include <string>
#include <vector>

namespace pnkit {

// Whether `name` ends in `suffix` (lower case, ".svg"), the ASCII letters
// in any case, and is more than that: the one test of a name's ending,
// behind the file kinds of a folder scan and the forms -o asks for.
bool ends_with_any_case(const std::string& name, const char* suffix);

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

// What a walk over a directory meets, as it meets it.
struct DirectoryWalk {
  bool recursive = false;     // descend into subdirectories
  bool follow_links = false;  // with `recursive`, links to directories too
  // Whether a file's name is one the walk takes.
  std::function<bool(const std::string& name)> takes;
  // A file taken: its path, and the subdirectories it lies in below the
  // walk's directory ("" in it, "sub/deeper" below).
  std::function<void(const std::string& path, const std::string& subdirectory)> file;
  // What the walk cannot take: a directory that cannot be read, an entry
  // that cannot be examined, a link that leads back into a directory being
  // walked; the path and the message for its error line.
  std::function<void(const std::string& path, const std::string& message)> failure;
};

// The one walk of pnkit's directory arguments (convert, summary): the
// entries of `directory` in the order of their names' bytes, each file the
// walk takes (a link to a file, or a link to nothing, included) handed to
// `walk.file`, subdirectories entered where they come.  A link to a
// directory is entered only with `follow_links`, and not when it leads
// back into a directory the walk is inside of (a loop).
void walk_directory(const std::string& directory, const DirectoryWalk& walk);

// The paths listed in `list` (a file, or "-" for standard input), one a
// line, appended to `paths`: a line's end (LF or CR LF) is not part of
// it, an empty line names nothing.  False with `error` set when the list
// cannot be read.
bool read_path_list(const std::string& list, std::vector<std::string>& paths,
                    std::string& error);

}  // namespace pnkit

#endif  // PNKIT_CLI_CONVERT_PATHS_H_
