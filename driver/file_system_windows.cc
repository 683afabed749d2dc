// The Windows answers of the file-system module.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "driver/file_system.h"
#include "driver/file_system_platform.h"

std::size_t directory_length(const char* path) {
  std::size_t length = 0;
  for (std::size_t i = 0; path[i] != '\0'; ++i) {
    if (path[i] == '/' || path[i] == '\\' || (i == 1 && path[i] == ':')) length = i + 1;
  }
  return length;
}

namespace {

// Volume and file index of an open handle.
bool handle_identity(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
         GetFileType(handle) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(handle, info) != 0;
}

// Volume and file index of an existing file or directory; false when it
// cannot be opened for its attributes.
bool file_identity(const char* path, BY_HANDLE_FILE_INFORMATION* info) {
  const HANDLE handle = CreateFileA(
      path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool ok = handle_identity(handle, info);
  CloseHandle(handle);
  return ok;
}

bool same_identity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// Ctrl+C, Ctrl+Break and closing the console window: the temporary file
// goes (it is open with delete sharing), then the default handler ends the
// process as usual.
BOOL WINAPI remove_temp_on_console_event(DWORD) {
  if (temp_file_exists) DeleteFileA(interrupted_temp_path);
  std::size_t length = 0;
  const char* report = interrupt_report(&length);
  if (length > 0) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), report, static_cast<DWORD>(length), &written,
              nullptr);
  }
  return FALSE;
}

enum class PathKind { missing, regular, read_only, other, unknown };

PathKind path_kind(const char* path) {
  const HANDLE handle = CreateFileA(
      path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? PathKind::missing : PathKind::unknown;
  }
  PathKind kind = PathKind::other;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info)) {
    const DWORD attributes = info.dwFileAttributes;
    // A link (reparse point) is written through as it is.
    if (!(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                        FILE_ATTRIBUTE_DEVICE)))
      kind = (attributes & FILE_ATTRIBUTE_READONLY) ? PathKind::read_only : PathKind::regular;
  }
  CloseHandle(handle);
  return kind;
}

// A new, empty temporary file in the directory of `path`, open for
// writing with delete sharing; null when none can be made.
std::FILE* create_temp_file(const char* path, char (&temp)[FILE_PATH_CHARS]) {
  char directory[FILE_PATH_CHARS];
  const std::size_t length = directory_length(path);
  if (length + 2 >= MAX_PATH) return nullptr;
  std::memcpy(directory, path, length);
  directory[length] = '\0';
  if (length == 0) put_path(directory, 0, ".");
  char name[MAX_PATH];
  if (GetTempFileNameA(directory, "pnx", 0, name) == 0) return nullptr;
  if (!put_path(temp, 0, name)) {
    DeleteFileA(name);
    return nullptr;
  }
  const HANDLE handle =
      CreateFileA(temp, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                  TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DeleteFileA(temp);
    return nullptr;
  }
  std::memcpy(interrupted_temp_path, temp, sizeof temp);
  temp_file_exists = 1;
  const int descriptor =
      _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  std::FILE* stream = descriptor < 0 ? nullptr : _fdopen(descriptor, "wb");
  if (stream == nullptr) {
    if (descriptor < 0) CloseHandle(handle); else _close(descriptor);
    temp_file_exists = 0;
    DeleteFileA(temp);
  }
  return stream;
}

}  // namespace

bool put_in_place(OutputFile& output) {
  return MoveFileExA(output.temp_path, output.target_path, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool sync_to_disk(std::FILE* stream) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  return FlushFileBuffers(handle) != 0;
}

// Never chosen on Windows.
int32_t finish_in_place(OutputFile& output, int32_t) {
  if (output.stream != nullptr) std::fclose(output.stream);
  output.stream = nullptr;
  return 0;
}

void remove_temp_file(const char* path) { DeleteFileA(path); }

namespace {
int watch_depth = 0;
}  // namespace

void watch_interrupts() {
  if (watch_depth++ == 0) SetConsoleCtrlHandler(remove_temp_on_console_event, TRUE);
}

void unwatch_interrupts() {
  if (watch_depth == 0 || --watch_depth > 0) return;
  SetConsoleCtrlHandler(remove_temp_on_console_event, FALSE);
}

void empty_stream(std::FILE* stream) {
  std::fflush(stream);
  _chsize_s(_fileno(stream), 0);
}

void remove_plain_file(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY |
                    FILE_ATTRIBUTE_DEVICE))
    return;
  DeleteFileA(path);
}

namespace {
int standard_output_mode = -1;
}  // namespace

void begin_standard_output() {
  std::fflush(stdout);
  standard_output_mode = _setmode(_fileno(stdout), _O_BINARY);
}

void end_standard_output() {
  if (standard_output_mode != -1) _setmode(_fileno(stdout), standard_output_mode);
  standard_output_mode = -1;
}

int32_t open_replacement(const char* path, OutputFile& output) {
  const PathKind kind = path_kind(path);
  if (kind == PathKind::read_only) return 0;
  if (kind == PathKind::regular || kind == PathKind::missing) {
    output.stream = create_temp_file(path, output.temp_path);
    if (output.stream != nullptr && put_path(output.target_path, 0, path)) {
      output.mode = OutputMode::replace;
      output.replaces_existing = kind == PathKind::regular ? 1 : 0;
      return 1;
    }
    if (output.stream != nullptr) {
      std::fclose(output.stream);
      output.stream = nullptr;
      temp_file_exists = 0;
      remove_temp_file(output.temp_path);
    }
    output.mode = OutputMode::direct_file;
  }
  return 1;
}

bool stream_is_directory(std::FILE* stream) {
  struct _stat64 info;
  if (_fstat64(_fileno(stream), &info) != 0) return false;
  return (info.st_mode & _S_IFMT) == _S_IFDIR;
}

int32_t get_file_identity(const char* path, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!file_identity(path, &info)) return 0;
  identity.device = info.dwVolumeSerialNumber;
  identity.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return 1;
}

int32_t is_same_file(const char* path_a, const char* path_b) {
  BY_HANDLE_FILE_INFORMATION a;
  BY_HANDLE_FILE_INFORMATION b;
  if (!file_identity(path_a, &a) || !file_identity(path_b, &b)) return 0;
  return same_identity(a, b) ? 1 : 0;
}

int32_t is_standard_output(const char* path) {
  BY_HANDLE_FILE_INFORMATION a;
  BY_HANDLE_FILE_INFORMATION b;
  if (!handle_identity(GetStdHandle(STD_OUTPUT_HANDLE), &a) || !file_identity(path, &b))
    return 0;
  return same_identity(a, b) ? 1 : 0;
}

void ignore_broken_pipe() {
  // Windows has no SIGPIPE: a write to a closed pipe already fails.
}

std::FILE* binary_standard_input() {
  _setmode(_fileno(stdin), _O_BINARY);
  return stdin;
}

std::FILE* open_bytes_for_reading(const char* data, std::size_t size) {
  // In the user's temporary folder ("D": removed once closed); tmpfile()
  // of the C library would want the root of the drive.
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"pnk", 0, name) == 0)
    return nullptr;
  std::FILE* stream = _wfopen(name, L"w+bD");
  if (stream == nullptr) {
    DeleteFileW(name);
    return nullptr;
  }
  if (std::fwrite(data, 1, size, stream) != size || std::fflush(stream) != 0 ||
      std::fseek(stream, 0, SEEK_SET) != 0) {
    std::fclose(stream);
    return nullptr;
  }
  return stream;
}
