// The POSIX answers of the directory listing (file_system_listing.h).
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "driver/file_system_listing.h"
#include "driver/file_system_listing_platform.h"

namespace {

// The system's reason, in lower case as the messages around it.
std::string reason(int error_number) {
  switch (error_number) {
    case EACCES: return "permission denied";
    case ENOENT: return "no such file or directory";
    case ENOTDIR: return "not a directory";
    case ELOOP: return "too many levels of symbolic links";
    case ENAMETOOLONG: return "file name too long";
    default: return std::strerror(error_number);
  }
}

// Callers must settle links first: path_kind passes what stat followed, read_directory tests
// S_ISLNK beforehand. A link's own record would come out as `other`.
EntryKind kind_of(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return EntryKind::file;
  if (S_ISDIR(info.st_mode)) return EntryKind::directory;
  return EntryKind::other;
}

// ENOTDIR counts as missing, so for "a.txt/b" with a.txt a regular file, make_directories climbs
// to "a.txt" and reports that as the obstacle. ELOOP covers a link that leads round to itself.
bool is_missing(int error_number) {
  return error_number == ENOENT || error_number == ENOTDIR || error_number == ELOOP;
}

}  // namespace

EntryKind path_kind(const std::string& path, std::string& error) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return kind_of(info);
  if (is_missing(errno)) return EntryKind::missing;
  error = reason(errno);
  return EntryKind::unknown;
}

bool path_entry_exists(const std::string& path) {
  struct stat info;
  // lstat looks at the link itself, so a dangling link still counts as an entry.
  return lstat(path.c_str(), &info) == 0;
}

bool names_ignore_case() { return false; }
bool program_expands_wildcards() { return false; }

bool read_directory(const std::string& path, std::vector<DirectoryEntry>& entries,
                    std::string& error) {
  DIR* directory = opendir(path.c_str());
  if (directory == nullptr) {
    error = reason(errno);
    return false;
  }
  // The descriptor belongs to `directory`: closedir ends it, and it must not be closed separately.
  const int descriptor = dirfd(directory);
  bool ok = true;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. The
    // fstatat calls of the previous round may have left it set, so it is cleared each time.
    errno = 0;
    const struct dirent* entry = readdir(directory);
    if (entry == nullptr) {
      if (errno != 0) {
        error = reason(errno);
        ok = false;
      }
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // Starts as `unknown`, so the failing branches below need only add the reason.
    DirectoryEntry found{name, EntryKind::unknown, ""};
    struct stat info;
    if (fstatat(descriptor, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == EACCES) {
        // Read permission without search permission: the names are there,
        // but nothing can be learnt of any of them.
        error = "permission denied (it can be listed but not searched)";
        ok = false;
        break;
      }
      found.error = reason(errno);
    } else if (!S_ISLNK(info.st_mode)) {
      found.kind = kind_of(info);
    } else if (fstatat(descriptor, name, &info, 0) == 0) {
      // This second fstatat followed the link, so `info` now describes its target.
      found.kind = S_ISDIR(info.st_mode) ? EntryKind::directory_link : kind_of(info);
    } else if (is_missing(errno)) {
      found.kind = EntryKind::missing;
    } else {
      found.error = reason(errno);
    }
    entries.push_back(std::move(found));
  }
  closedir(directory);
  return ok;
}

bool make_one_directory(const std::string& path, std::string& error) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  // Kept because the stat below may overwrite errno.
  const int made_error = errno;
  struct stat info;
  // Another process may have made the directory since make_directories looked; that counts as
  // success.
  if (made_error == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return true;
  error = made_error == EEXIST ? "it exists and is not a directory" : reason(made_error);
  return false;
}
