// The file-system questions of pnkit that pnxfer never asks: what a path
// is, what a directory holds, which names a wildcard matches, making
// directories.  Part of the file-system module (file_system.h), with each
// platform's answer kept inside; unlike file_system.h these allocate.
//
// Paths are byte strings, UTF-8 on Windows (see file_system.h).
#ifndef PNXFER_DRIVER_FILE_SYSTEM_LISTING_H_
#define PNXFER_DRIVER_FILE_SYSTEM_LISTING_H_

#include <string>
#include <vector>

// What a path or a directory entry names.
enum class EntryKind {
  missing,         // nothing there (or a link to nothing)
  file,            // a regular file, also through a link
  directory,       // a directory (a path: also through a link)
  directory_link,  // an entry that is a link (or junction) to a directory
  other,           // a device, a pipe, a socket
  unknown,         // there, but it cannot be examined
};

// What `path` names, links followed.  `error` receives the system's reason
// for `unknown`.
EntryKind path_kind(const std::string& path, std::string& error);

// True when something is at `path` itself, a link to nothing included.
bool path_entry_exists(const std::string& path);

struct DirectoryEntry {
  std::string name;
  EntryKind kind;
  std::string error;  // for `unknown`: why it cannot be examined
};

// The entries of a directory ("." and ".." left out), sorted by their
// names' bytes.  An entry that is a link to a file is a `file`, one to a
// directory a `directory_link`, a link to nothing `missing`; an entry
// whose kind cannot be asked is `unknown`, with the reason.  False, with
// the reason in `error`, when the directory cannot be read, or when it can
// be read but not searched (so that no entry could be examined).
bool list_directory(const std::string& path, std::vector<DirectoryEntry>& entries,
                    std::string& error);

// Makes `path` a directory, and every missing directory above it; true
// when it is one afterwards.  `error` names the reason otherwise.
bool make_directories(const std::string& path, std::string& error);

// True when `pattern`, with '*' for any run of characters and '?' for one
// character, matches the whole of `name`; characters are UTF-8 sequences.
// With `fold_case`, letters match either case.
bool wildcard_match(const std::string& pattern, const std::string& name, bool fold_case);

// True when two names in one directory name the same entry: the same
// bytes, or on Windows the same but for the case of their letters.
bool names_equal(const std::string& a, const std::string& b);

// True when a name matches a wildcard in either case on this system's file
// names (Windows), false where case tells names apart.
bool names_ignore_case();

// True where the program, not the shell, expands wildcards (Windows).
bool program_expands_wildcards();

// The file arguments as the program sees them.  On Windows, where the
// shell leaves wildcards alone, an argument with '*' or '?' in its last
// part is replaced by the names of its directory that match it
// (wildcard_match, in either case), sorted; an argument that matches
// nothing stays as it is, and then fails as a file that does not exist.
// Elsewhere the shell has expanded them already and they are returned
// unchanged.
std::vector<std::string> expand_wildcards(const std::vector<std::string>& arguments);

#endif  // PNXFER_DRIVER_FILE_SYSTEM_LISTING_H_
