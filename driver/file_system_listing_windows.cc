// The Windows answers of the directory listing (file_system_listing.h):
// the wide-character calls, names in UTF-8 on the program's side.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "driver/file_system.h"
#include "driver/file_system_listing.h"
#include "driver/file_system_listing_platform.h"
#include "driver/file_system_platform.h"

namespace {

// The system's reason, in the words the POSIX build uses for the same one.
std::string reason(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED: return "permission denied";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "no such file or directory";
    case ERROR_DIRECTORY: return "not a directory";
    case ERROR_FILENAME_EXCED_RANGE: return "file name too long";
    default: return "Windows error " + std::to_string(error);
  }
}

bool is_missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH ||
         error == ERROR_DIRECTORY;
}

bool widen(const std::string& path, wchar_t (&wide)[WIDE_PATH_CHARS], std::string& error) {
  if (widen_path(path.c_str(), wide, WIDE_PATH_CHARS)) return true;
  error = reason(ERROR_FILENAME_EXCED_RANGE);
  return false;
}

// What a directory entry is, from what the search gives of it: a link
// (symbolic link or junction) to a directory is one of its own; a link to
// a file counts as the file, which opening it reaches.
EntryKind kind_of(const WIN32_FIND_DATAW& found) {
  const DWORD attributes = found.dwFileAttributes;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                      (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
                       found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
    return link ? EntryKind::directory_link : EntryKind::directory;
  }
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::other;
  return EntryKind::file;
}

}  // namespace

EntryKind path_kind(const std::string& path, std::string& error) {
  wchar_t wide[WIDE_PATH_CHARS];
  if (!widen(path, wide, error)) return EntryKind::unknown;
  const HANDLE handle =
      CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD failure = GetLastError();
    if (is_missing(failure)) return EntryKind::missing;
    // A file another program holds without sharing is still a file.
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES)
      return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::directory : EntryKind::file;
    error = reason(failure);
    return EntryKind::unknown;
  }
  EntryKind kind = EntryKind::other;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info)) {
    kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::directory
                                                               : EntryKind::file;
  }
  CloseHandle(handle);
  return kind;
}

bool path_entry_exists(const std::string& path) {
  wchar_t wide[WIDE_PATH_CHARS];
  std::string error;
  return widen(path, wide, error) && GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES;
}

bool names_ignore_case() { return true; }
bool program_expands_wildcards() { return true; }

bool read_directory(const std::string& path, std::vector<DirectoryEntry>& entries,
                    std::string& error) {
  // Every entry ("\\*"), matched by nothing but the system's listing.
  std::string search = path;
  if (!search.empty() && !is_path_separator(search.back()) &&
      !(search.size() == 2 && search[1] == ':'))
    search += '\\';
  search += '*';
  wchar_t wide[WIDE_PATH_CHARS];
  if (!widen(search, wide, error)) return false;
  WIN32_FIND_DATAW found;
  const HANDLE handle = FindFirstFileExW(wide, FindExInfoBasic, &found, FindExSearchNameMatch,
                                         nullptr, 0);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD failure = GetLastError();
    // An empty root directory has not even "." and "..".
    if (failure == ERROR_FILE_NOT_FOUND) return true;
    error = reason(failure);
    return false;
  }
  bool ok = true;
  do {
    if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0)
      continue;
    char name[MAX_PATH * 4];
    if (!narrow_text(found.cFileName, name, sizeof name)) {
      entries.push_back({"?", EntryKind::unknown, "the name cannot be read"});
      continue;
    }
    entries.push_back({name, kind_of(found), ""});
  } while (FindNextFileW(handle, &found));
  const DWORD failure = GetLastError();
  if (failure != ERROR_NO_MORE_FILES) {
    error = reason(failure);
    ok = false;
  }
  FindClose(handle);
  return ok;
}

bool make_one_directory(const std::string& path, std::string& error) {
  wchar_t wide[WIDE_PATH_CHARS];
  if (!widen(path, wide, error)) return false;
  if (CreateDirectoryW(wide, nullptr)) return true;
  const DWORD failure = GetLastError();
  const DWORD attributes = GetFileAttributesW(wide);
  if (failure == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return true;
  error = failure == ERROR_ALREADY_EXISTS ? "it exists and is not a directory" : reason(failure);
  return false;
}
