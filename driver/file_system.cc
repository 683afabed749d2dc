#include "driver/file_system.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Copies `text` behind the first `at` characters of `path`; false when it
// does not fit.
bool put_path(char (&path)[FILE_PATH_CHARS], std::size_t at, const char* text) {
  const std::size_t length = std::strlen(text);
  if (at + length >= FILE_PATH_CHARS) return false;
  std::memcpy(path + at, text, length + 1);
  return true;
}

// Length of the directory part of `path`, its last separator included; 0
// for a name in the current directory.
std::size_t directory_length(const char* path) {
  std::size_t length = 0;
  for (std::size_t i = 0; path[i] != '\0'; ++i) {
#ifdef _WIN32
    if (path[i] == '/' || path[i] == '\\' || (i == 1 && path[i] == ':')) length = i + 1;
#else
    if (path[i] == '/') length = i + 1;
#endif
  }
  return length;
}

// The temporary file of the run in progress, for the interrupt handlers.
// The flag is set only while the file exists under that name.
char interrupted_temp_path[FILE_PATH_CHARS];
volatile std::sig_atomic_t temp_file_exists = 0;

}  // namespace

#ifdef _WIN32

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

bool rename_over(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

void remove_temp_file(const char* path) { DeleteFileA(path); }

void watch_interrupts() { SetConsoleCtrlHandler(remove_temp_on_console_event, TRUE); }
void unwatch_interrupts() { SetConsoleCtrlHandler(remove_temp_on_console_event, FALSE); }

void empty_stream(std::FILE* stream) {
  std::fflush(stream);
  _chsize_s(_fileno(stream), 0);
}

// A plain file at the path itself; a link, a directory or a device stays.
void remove_plain_file(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY |
                    FILE_ATTRIBUTE_DEVICE))
    return;
  DeleteFileA(path);
}

int standard_output_mode = -1;

void begin_standard_output() {
  std::fflush(stdout);
  standard_output_mode = _setmode(_fileno(stdout), _O_BINARY);
}

void end_standard_output() {
  if (standard_output_mode != -1) _setmode(_fileno(stdout), standard_output_mode);
  standard_output_mode = -1;
}

}  // namespace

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

#else  // POSIX

namespace {

// Follows `path` through its symbolic links to the file the text ends up
// in.  `exists` tells whether that file exists, `info` is its status then.
// False when the chain cannot be followed (a loop, a path too long, a
// directory that cannot be searched).
bool resolve_target(const char* path, char (&target)[FILE_PATH_CHARS],
                    struct stat* info, bool* exists) {
  if (!put_path(target, 0, path)) return false;
  for (int hops = 0; hops < 40; ++hops) {
    if (lstat(target, info) != 0) {
      if (errno != ENOENT) return false;
      *exists = false;
      return true;
    }
    if (!S_ISLNK(info->st_mode)) {
      *exists = true;
      return true;
    }
    char link[FILE_PATH_CHARS];
    const ssize_t length = readlink(target, link, sizeof link - 1);
    if (length <= 0) return false;
    link[length] = '\0';
    const std::size_t at = link[0] == '/' ? 0 : directory_length(target);
    if (!put_path(target, at, link)) return false;
  }
  return false;
}

// The signals that end a run from outside, and what they did before.
constexpr int INTERRUPT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int INTERRUPT_SIGNAL_COUNT = 3;
struct sigaction previous_actions[INTERRUPT_SIGNAL_COUNT];
bool interrupts_watched = false;

// Takes the temporary file away and ends the process by the same signal,
// so its parent sees the usual status.  Only async-signal-safe calls.
extern "C" void remove_temp_and_end(int signal_number) {
  if (temp_file_exists) unlink(interrupted_temp_path);
  struct sigaction default_action;
  std::memset(&default_action, 0, sizeof default_action);
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
}

void watch_interrupts() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = remove_temp_and_end;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < INTERRUPT_SIGNAL_COUNT; ++i) sigaddset(&action.sa_mask, INTERRUPT_SIGNALS[i]);
  for (int i = 0; i < INTERRUPT_SIGNAL_COUNT; ++i) {
    sigaction(INTERRUPT_SIGNALS[i], nullptr, &previous_actions[i]);
    // A signal that was ignored (nohup) stays ignored.
    if (previous_actions[i].sa_handler != SIG_IGN)
      sigaction(INTERRUPT_SIGNALS[i], &action, nullptr);
  }
  interrupts_watched = true;
}

void unwatch_interrupts() {
  if (!interrupts_watched) return;
  for (int i = 0; i < INTERRUPT_SIGNAL_COUNT; ++i)
    sigaction(INTERRUPT_SIGNALS[i], &previous_actions[i], nullptr);
  interrupts_watched = false;
}

// A new, empty temporary file beside `target`, never following a link,
// with the permission bits the output should end with: those of the file
// it replaces, or those a new file would get.  Null when none can be made.
std::FILE* create_temp_file(const char* target, const struct stat* replaced,
                            char (&temp)[FILE_PATH_CHARS]) {
  const std::size_t at = directory_length(target);
  std::memcpy(temp, target, at);
  if (!put_path(temp, at, ".pnxfer-XXXXXX")) return nullptr;

  // No interrupt between creating the file and noting that it exists.
  sigset_t interrupts;
  sigset_t previous;
  sigemptyset(&interrupts);
  for (int i = 0; i < INTERRUPT_SIGNAL_COUNT; ++i) sigaddset(&interrupts, INTERRUPT_SIGNALS[i]);
  sigprocmask(SIG_BLOCK, &interrupts, &previous);
  const int descriptor = mkstemp(temp);
  if (descriptor >= 0) {
    std::memcpy(interrupted_temp_path, temp, sizeof temp);
    temp_file_exists = 1;
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (descriptor < 0) return nullptr;

  // mkstemp makes the file private; the output gets the bits it would
  // have had.  A file system without permission bits refuses, which is no
  // reason to fail the conversion.
  mode_t mode;
  if (replaced != nullptr) {
    mode = replaced->st_mode & 07777;
    if (replaced->st_uid != geteuid() || replaced->st_gid != getegid())
      (void)!fchown(descriptor, replaced->st_uid, replaced->st_gid);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  (void)!fchmod(descriptor, mode);

  std::FILE* stream = fdopen(descriptor, "wb");
  if (stream == nullptr) {
    close(descriptor);
    temp_file_exists = 0;
    unlink(temp);
  }
  return stream;
}

bool rename_over(const char* from, const char* to) { return std::rename(from, to) == 0; }

void remove_temp_file(const char* path) { unlink(path); }

void empty_stream(std::FILE* stream) {
  std::fflush(stream);
  (void)!ftruncate(fileno(stream), 0);
}

// A plain file at the path itself; a link, a directory or a device stays.
void remove_plain_file(const char* path) {
  struct stat info;
  if (lstat(path, &info) != 0 || !S_ISREG(info.st_mode)) return;
  unlink(path);
}

void begin_standard_output() { std::fflush(stdout); }
void end_standard_output() {}

}  // namespace

bool stream_is_directory(std::FILE* stream) {
  struct stat info;
  if (fstat(fileno(stream), &info) != 0) return false;
  return S_ISDIR(info.st_mode);
}

int32_t get_file_identity(const char* path, FileIdentity& identity) {
  struct stat info;
  if (stat(path, &info) != 0) return 0;
  identity.device = static_cast<uint64_t>(info.st_dev);
  identity.index = static_cast<uint64_t>(info.st_ino);
  return 1;
}

int32_t is_same_file(const char* path_a, const char* path_b) {
  struct stat a;
  struct stat b;
  if (stat(path_a, &a) != 0 || stat(path_b, &b) != 0) return 0;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int32_t is_standard_output(const char* path) {
  struct stat a;
  struct stat b;
  if (fstat(STDOUT_FILENO, &a) != 0 || stat(path, &b) != 0) return 0;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

#endif  // POSIX

int32_t open_output_file(const char* path, OutputFile& output) {
  output.stream = nullptr;
  output.target_path[0] = '\0';
  output.temp_path[0] = '\0';

  // The file standard output writes to is written through that stream,
  // where it stands: reopening it would start over at its beginning.
  if (is_standard_output(path)) {
    begin_standard_output();
    output.mode = OutputMode::standard_output;
    output.stream = stdout;
    return 1;
  }

  output.mode = OutputMode::direct_other;
#ifdef _WIN32
  const PathKind kind = path_kind(path);
  if (kind == PathKind::read_only) return 0;
  if (kind == PathKind::regular || kind == PathKind::missing) {
    watch_interrupts();
    output.stream = create_temp_file(path, output.temp_path);
    if (output.stream != nullptr && put_path(output.target_path, 0, path)) {
      output.mode = OutputMode::replace;
      return 1;
    }
    if (output.stream != nullptr) {
      std::fclose(output.stream);
      temp_file_exists = 0;
      remove_temp_file(output.temp_path);
    }
    unwatch_interrupts();
    output.mode = OutputMode::direct_file;
  }
#else
  struct stat info;
  bool exists = false;
  if (resolve_target(path, output.target_path, &info, &exists) &&
      (!exists || S_ISREG(info.st_mode))) {
    // A file the user may not write keeps its protection.
    if (exists && access(output.target_path, W_OK) != 0) return 0;
    watch_interrupts();
    output.stream = create_temp_file(output.target_path, exists ? &info : nullptr,
                                     output.temp_path);
    if (output.stream != nullptr) {
      output.mode = OutputMode::replace;
      return 1;
    }
    unwatch_interrupts();
    output.mode = OutputMode::direct_file;
  } else if (stat(path, &info) != 0 || S_ISREG(info.st_mode)) {
    output.mode = OutputMode::direct_file;
  }
#endif

  if (output.mode == OutputMode::direct_file && !put_path(output.target_path, 0, path))
    return 0;
  output.stream = std::fopen(path, "wb");
  if (output.stream == nullptr) return 0;
  // The text arrives in blocks of up to 64 KiB; a stream buffer would only
  // copy it once more.
  std::setvbuf(output.stream, nullptr, _IONBF, 0);
  return 1;
}

int32_t finish_output_file(OutputFile& output, int32_t written) {
  std::FILE* const stream = output.stream;
  output.stream = nullptr;
  switch (output.mode) {
    case OutputMode::standard_output: {
      const bool flushed = std::fflush(stream) == 0;
      end_standard_output();
      return written && flushed ? 1 : 0;
    }
    case OutputMode::replace: {
      bool ok = std::fclose(stream) == 0 && written;
      ok = ok && rename_over(output.temp_path, output.target_path);
      temp_file_exists = 0;
      if (!ok) remove_temp_file(output.temp_path);
      unwatch_interrupts();
      return ok ? 1 : 0;
    }
    case OutputMode::direct_file: {
      // No cut text may survive under any name: the file is emptied
      // through the stream before it is removed, so that a link to it, or
      // a directory that refuses the removal, still shows no half file.
      if (!written) empty_stream(stream);
      const bool closed = std::fclose(stream) == 0;
      if (written && closed) return 1;
      if (written) {
        // Closing failed after every write had been taken: what reached
        // the disk is unknown, so the file is emptied by name.
        std::FILE* again = std::fopen(output.target_path, "wb");
        if (again != nullptr) std::fclose(again);
      }
      remove_plain_file(output.target_path);
      return 0;
    }
    case OutputMode::direct_other:
      break;
  }
  const bool closed = std::fclose(stream) == 0;
  return written && closed ? 1 : 0;
}
