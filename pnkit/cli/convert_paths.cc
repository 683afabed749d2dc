/*
 * Works out file names, walks directory trees and reads lists of paths. walk_directory hands an
 * empty list of open directories to enter_directory, which calls scan_directory for the entries;
 * scan_directory calls enter_directory again for a subdirectory, so the two recurse together. What
 * the walk finds leaves through the callbacks of DirectoryWalk, and a failure ends only the
 * directory or entry it concerns. The naming functions use directory_length to tell where a path's
 * last part begins.
 */
#include "pnkit/cli/convert_paths.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "driver/file_system.h"
#include "driver/file_system_listing.h"

namespace pnkit {

bool ends_with_any_case(const std::string& name, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  // Must come before the subtraction below, which would wrap around for a name shorter than the
  // suffix. The equal case refuses a name that is nothing but the suffix: ".res" is 4 characters,
  // as is its suffix.
  if (name.size() <= n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = name[name.size() - n + i];
    // Only the name's letters are lowered, so a suffix with a capital in it can match no name. The
    // ASCII test keeps the result independent of the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

bool is_result_file_name(const std::string& name) { return ends_with_any_case(name, ".res"); }

std::string join_path(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  // A directory that ends in a separator (or a drive, "C:") takes the name
  // as it is.
  if (directory_length(directory.c_str()) == directory.size()) return directory + name;
  return directory + "/" + name;
}

std::string output_path_for(const std::string& input, const std::string& output_directory) {
  const std::size_t start = directory_length(input.c_str());
  std::string name = input.substr(start);
  // The dot is sought in the last part alone, so "dir.d/run" becomes "dir.d/run.nrv" and the
  // directory's dot stays. With "x.y.res" only ".res" goes, which leaves "x.y.nrv".
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  name += ".nrv";
  if (output_directory.empty()) return input.substr(0, start) + name;
  return join_path(output_directory, name);
}

namespace {

// The directories a walk is inside of, by identity, to see a link that
// leads back into one of them.
using OpenDirectories = std::vector<std::pair<FileIdentity, std::string>>;

void scan_directory(const std::string& directory, const std::string& subdirectory,
                    const DirectoryWalk& walk, OpenDirectories& open_directories);

// Enters a directory unless it is one the walk is already inside of: a
// link back up would repeat the tree without end.
void enter_directory(const std::string& directory, const std::string& subdirectory,
                     const DirectoryWalk& walk, OpenDirectories& open_directories) {
  FileIdentity identity;
  // A directory without an identity cannot be compared with the open ones; it is scanned all the
  // same but gets no place in the list.
  const bool known = get_file_identity(directory.c_str(), identity) != 0;
  if (known) {
    for (const auto& open : open_directories) {
      if (open.first == identity) {
        walk.failure(directory, "leads back into " + open.second + " (a loop), not entered");
        return;
      }
    }
    // The list holds just the chain from the walk's start down to here. A directory reached by two
    // separate links is therefore walked twice, and only one that is still open counts as a loop.
    open_directories.push_back({identity, directory});
  }
  scan_directory(directory, subdirectory, walk, open_directories);
  // Has to mirror the push above, or the parent's entries would be checked against a directory
  // that has been left.
  if (known) open_directories.pop_back();
}

void scan_directory(const std::string& directory, const std::string& subdirectory,
                    const DirectoryWalk& walk, OpenDirectories& open_directories) {
  std::vector<DirectoryEntry> entries;
  std::string error;
  if (!list_directory(directory, entries, error)) {
    walk.failure(directory, "cannot read directory: " + error);
    return;
  }
  for (const DirectoryEntry& entry : entries) {
    const std::string path = join_path(directory, entry.name);
    switch (entry.kind) {
      case EntryKind::directory_link:
        // Leaves the switch, so the link is passed over without a failure. With follow_links it is
        // treated like a directory, which still needs `recursive`.
        if (!walk.follow_links) break;
        // fall through
      case EntryKind::directory:
        if (walk.recursive) {
          enter_directory(path, subdirectory.empty() ? entry.name : subdirectory + "/" + entry.name,
                          walk, open_directories);
        }
        break;
      case EntryKind::file:
      case EntryKind::missing:
        // A link to nothing with a name the walk takes fails later, as an
        // input that cannot be opened.
        if (walk.takes(entry.name)) walk.file(path, subdirectory);
        break;
      case EntryKind::other:
        break;
      case EntryKind::unknown:
        // Reported whatever the entry is called: `takes` is not asked first.
        walk.failure(path, "cannot examine: " + entry.error);
        break;
    }
  }
}

}  // namespace

void walk_directory(const std::string& directory, const DirectoryWalk& walk) {
  OpenDirectories open_directories;
  enter_directory(directory, std::string(), walk, open_directories);
}

bool read_path_list(const std::string& list, std::vector<std::string>& paths,
                    std::string& error) {
  const bool standard_input = list == "-";
  std::FILE* stream = standard_input ? binary_standard_input() : open_file(list.c_str(), "rb");
  if (stream == nullptr) {
    error = "cannot open the list of files";
    return false;
  }
  // Lives outside the read loop so that a path cut by the end of one block goes on in the next.
  std::string line;
  char buffer[1 << 16];
  bool failed = false;
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, stream);
    for (std::size_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n') {
        line += buffer[i];
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) paths.push_back(line);
      line.clear();
    }
    // A short read means the end or an error, and ferror tells which. A list of exactly 65536
    // bytes takes a second read, which gets 0 bytes.
    if (got < sizeof buffer) {
      failed = std::ferror(stream) != 0;
      break;
    }
  }
  // Takes a last line that has no newline; after a final newline `line` is empty and adds nothing.
  // Paths gathered before a read error stay in `paths`, so only the return value says whether the
  // list is whole.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!line.empty()) paths.push_back(line);
  if (!standard_input) std::fclose(stream);
  if (failed) error = "cannot read the list of files";
  return !failed;
}

}  // namespace pnkit
