// The Windows answers of the file-system module.
#include <atomic>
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

#include <cwchar>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/file_system.h"
#include "driver/file_system_platform.h"

// Paths arrive as UTF-8 and become UTF-16 here only, for the wide-character
// calls: the "A" calls would read them in the ANSI code page, which holds
// few of the names a folder can carry.

namespace {

// Below this many characters a path is passed in its short form, which
// the system reads as the user typed it ("NUL", "a/b", "..\\x"); from it
// on, in the long form, which the system takes as it is and allows up to
// 32767 characters (MAX_PATH is 260, minus 12 for a directory's files).
constexpr std::size_t LONG_FORM_FROM = 240;

bool starts_with(const wchar_t* text, const wchar_t* prefix) {
  for (; *prefix != L'\0'; ++text, ++prefix) {
    if (*text != *prefix) return false;
  }
  return true;
}

// A UTF-16 copy of `text` (including its terminator) behind the first `at`
// characters of `wide`; false when it does not fit.
bool put_wide(wchar_t* wide, std::size_t capacity, std::size_t at, const wchar_t* text) {
  const std::size_t length = std::wcslen(text);
  if (at + length >= capacity) return false;
  std::wmemmove(wide + at, text, length + 1);
  return true;
}

}  // namespace

bool widen_path(const char* path, wchar_t* wide, std::size_t capacity) {
  if (capacity > WIDE_PATH_CHARS) capacity = WIDE_PATH_CHARS;
  const int count = MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, static_cast<int>(capacity));
  if (count <= 0) return false;
  if (count == 1 || starts_with(wide, L"\\\\?\\") || starts_with(wide, L"\\\\.\\")) return true;
  // The length that counts is the whole path's: a short name in a long
  // current folder is long too.  The long form is always a whole path,
  // with no "." or ".." left and backslashes only: the system makes the
  // full path first.
  wchar_t full[WIDE_PATH_CHARS];
  const DWORD full_length = GetFullPathNameW(wide, WIDE_PATH_CHARS, full, nullptr);
  if (full_length == 0 || full_length >= WIDE_PATH_CHARS) return false;
  if (full_length < LONG_FORM_FROM || starts_with(full, L"\\\\.\\")) return true;
  if (starts_with(full, L"\\\\")) {
    // \\server\share\... becomes \\?\UNC\server\share\...
    return put_wide(wide, capacity, 0, L"\\\\?\\UNC") &&
           put_wide(wide, capacity, 7, full + 1);
  }
  return put_wide(wide, capacity, 0, L"\\\\?\\") && put_wide(wide, capacity, 4, full);
}

bool narrow_text(const wchar_t* wide, char* text, std::size_t capacity) {
  const int count = WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, static_cast<int>(capacity),
                                        nullptr, nullptr);
  return count > 0;
}

namespace {

// The C runtime's own parser of the wide command line, the one its narrow
// argv came from, so that the arguments split exactly as before.
struct StartupInfo {
  int new_mode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment,
                              int expand_wildcards, StartupInfo* info);

std::vector<std::string> utf8_arguments;
std::vector<char*> utf8_argument_pointers;

UINT console_code_page_before = 0;

void restore_console_code_page() {
  if (console_code_page_before != 0) SetConsoleOutputCP(console_code_page_before);
}

bool is_console(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

void arguments_as_utf8(int& argc, char**& argv) {
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  StartupInfo info = {0};
  if (__wgetmainargs(&count, &wide, &environment, 0, &info) != 0 || wide == nullptr ||
      count != argc)
    return;
  utf8_arguments.assign(static_cast<std::size_t>(count), std::string());
  for (int i = 0; i < count; ++i) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return;
    std::string& argument = utf8_arguments[static_cast<std::size_t>(i)];
    argument.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &argument[0], bytes, nullptr, nullptr);
    argument.resize(static_cast<std::size_t>(bytes) - 1);
  }
  utf8_argument_pointers.clear();
  for (std::string& argument : utf8_arguments) utf8_argument_pointers.push_back(&argument[0]);
  utf8_argument_pointers.push_back(nullptr);
  argv = utf8_argument_pointers.data();
}

void prepare_console_output() {
  if (!is_console(STD_OUTPUT_HANDLE) && !is_console(STD_ERROR_HANDLE)) return;
  const UINT before = GetConsoleOutputCP();
  if (before == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  console_code_page_before = before;
  std::atexit(restore_console_code_page);
}

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

std::size_t directory_length(const char* path) {
  std::size_t length = 0;
  for (std::size_t i = 0; path[i] != '\0'; ++i) {
    if (is_path_separator(path[i]) || (i == 1 && path[i] == ':')) length = i + 1;
  }
  return length;
}

std::FILE* open_file(const char* path, const char* mode) {
  wchar_t wide[WIDE_PATH_CHARS];
  wchar_t wide_mode[16];
  if (!widen_path(path, wide, WIDE_PATH_CHARS) ||
      MultiByteToWideChar(CP_UTF8, 0, mode, -1, wide_mode, 16) <= 0)
    return nullptr;
  return _wfopen(wide, wide_mode);
}

namespace {

// Volume and file index of an open handle.
bool handle_identity(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
         GetFileType(handle) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(handle, info) != 0;
}

// An existing file or directory opened for its attributes only (links
// followed); INVALID_HANDLE_VALUE when it cannot be.
HANDLE open_for_attributes(const char* path) {
  wchar_t wide[WIDE_PATH_CHARS];
  if (!widen_path(path, wide, WIDE_PATH_CHARS)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Volume and file index of an existing file or directory; false when it
// cannot be opened for its attributes.
bool file_identity(const char* path, BY_HANDLE_FILE_INFORMATION* info) {
  const HANDLE handle = open_for_attributes(path);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool ok = handle_identity(handle, info);
  CloseHandle(handle);
  return ok;
}

bool same_identity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// The console handler runs on a thread of its own and reads each slot's
// name in UTF-16, converting nothing.
void delete_slot_file(OutputSlot& slot) { DeleteFileW(slot.wide_path); }

// Ctrl+C, Ctrl+Break and closing the console window: the temporary files
// go (each is open with delete sharing), then the default handler ends the
// process as usual.
BOOL WINAPI remove_temp_on_console_event(DWORD) {
  remove_slot_files(delete_slot_file);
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

// What the output path names, links followed; for an existing regular
// file, `final_path` receives the path of the file itself (the target of
// a link), where the text must go for the link to stay one.
PathKind output_path_kind(const char* path, char (&final_path)[FILE_PATH_CHARS]) {
  const HANDLE handle = open_for_attributes(path);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? PathKind::missing : PathKind::unknown;
  }
  PathKind kind = PathKind::other;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info)) {
    const DWORD attributes = info.dwFileAttributes;
    if (!(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
      kind = (attributes & FILE_ATTRIBUTE_READONLY) ? PathKind::read_only : PathKind::regular;
  }
  if (kind == PathKind::regular) {
    wchar_t wide[WIDE_PATH_CHARS];
    const DWORD length = GetFinalPathNameByHandleW(handle, wide, WIDE_PATH_CHARS,
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= WIDE_PATH_CHARS ||
        !narrow_text(wide, final_path, FILE_PATH_CHARS))
      put_path(final_path, 0, path);
  }
  CloseHandle(handle);
  return kind;
}

// Letters and digits for the temporary file's name.
constexpr char NAME_CHARACTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";

// A suffix no other run is likely to pick at the same moment: the process,
// the time and a count mixed.
void unique_suffix(char (&suffix)[7]) {
  static std::atomic<uint64_t> count{0};
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  uint64_t mixed = (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^
                   static_cast<uint64_t>(now.QuadPart) ^
                   ((count.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull);
  mixed ^= mixed >> 29;
  mixed *= 0xBF58476D1CE4E5B9ull;
  mixed ^= mixed >> 32;
  for (int i = 0; i < 6; ++i) {
    suffix[i] = NAME_CHARACTERS[mixed % 36];
    mixed /= 36;
  }
  suffix[6] = '\0';
}

// A new, empty temporary file beside `target`, named ".pnxfer-" and six
// letters or digits, made with CREATE_NEW (so never one that exists) and
// open for writing with delete sharing; null when none can be made.
std::FILE* create_temp_file(const char* target, char (&temp)[FILE_PATH_CHARS],
                            int32_t slot) {
  const std::size_t at = directory_length(target);
  std::memcpy(temp, target, at);
  wchar_t wide[WIDE_PATH_CHARS];
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    char suffix[7];
    unique_suffix(suffix);
    if (!put_path(temp, at, ".pnxfer-") || !put_path(temp, at + 8, suffix) ||
        !widen_path(temp, wide, WIDE_PATH_CHARS))
      return nullptr;
    // The console handler waits while the file is made and noted.
    if (!begin_slot_change(slot)) return nullptr;
    handle = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      std::memcpy(output_slots[slot].path, temp, sizeof temp);
      std::wmemcpy(output_slots[slot].wide_path, wide, WIDE_PATH_CHARS);
    }
    end_slot_change(slot, handle != INVALID_HANDLE_VALUE);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return nullptr;
    }
  }
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  const int descriptor =
      _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  std::FILE* stream = descriptor < 0 ? nullptr : _fdopen(descriptor, "wb");
  if (stream == nullptr) {
    if (descriptor < 0) CloseHandle(handle); else _close(descriptor);
    DeleteFileW(wide);
    forget_slot_file(slot);
  }
  return stream;
}

}  // namespace

bool put_in_place(OutputFile& output) {
  wchar_t wide_from[WIDE_PATH_CHARS];
  wchar_t wide_to[WIDE_PATH_CHARS];
  return widen_path(output.temp_path, wide_from, WIDE_PATH_CHARS) &&
         widen_path(output.target_path, wide_to, WIDE_PATH_CHARS) &&
         MoveFileExW(wide_from, wide_to, MOVEFILE_REPLACE_EXISTING) != 0;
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

void remove_temp_file(const char* path) {
  wchar_t wide[WIDE_PATH_CHARS];
  if (widen_path(path, wide, WIDE_PATH_CHARS)) DeleteFileW(wide);
}

namespace {
std::atomic<int> watch_depth{0};
}  // namespace

void watch_interrupts() {
  if (watch_depth.fetch_add(1) == 0) SetConsoleCtrlHandler(remove_temp_on_console_event, TRUE);
}

void unwatch_interrupts() {
  int depth = watch_depth.load();
  do {
    if (depth == 0) return;
  } while (!watch_depth.compare_exchange_weak(depth, depth - 1));
  if (depth == 1) SetConsoleCtrlHandler(remove_temp_on_console_event, FALSE);
}

void empty_stream(std::FILE* stream) {
  std::fflush(stream);
  _chsize_s(_fileno(stream), 0);
}

void remove_plain_file(const char* path) {
  wchar_t wide[WIDE_PATH_CHARS];
  if (!widen_path(path, wide, WIDE_PATH_CHARS)) return;
  const DWORD attributes = GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY |
                    FILE_ATTRIBUTE_DEVICE))
    return;
  DeleteFileW(wide);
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
  // An existing file is replaced where it really is: a link to it stays
  // a link, as on POSIX systems.
  const PathKind kind = output_path_kind(path, output.target_path);
  if (kind == PathKind::read_only) return 0;
  if (kind == PathKind::missing) put_path(output.target_path, 0, path);
  if (kind == PathKind::regular || kind == PathKind::missing) {
    output.stream = create_temp_file(output.target_path, output.temp_path, output.slot);
    if (output.stream != nullptr) {
      output.mode = OutputMode::replace;
      output.replaces_existing = kind == PathKind::regular ? 1 : 0;
      return 1;
    }
    output.mode = OutputMode::direct_file;
    // Written in place where it is: the path as given.
    put_path(output.target_path, 0, path);
  }
  return 1;
}

bool stream_is_directory(std::FILE* stream) {
  struct _stat64 info;
  if (_fstat64(_fileno(stream), &info) != 0) return false;
  return (info.st_mode & _S_IFMT) == _S_IFDIR;
}

bool stream_file_size(std::FILE* stream, uint64_t& size) {
  struct _stat64 info;
  if (_fstat64(_fileno(stream), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG ||
      info.st_size < 0)
    return false;
  size = static_cast<uint64_t>(info.st_size);
  return true;
}

// Streams are read: a mapped file could not be cut or replaced by another
// program while it is held.
bool map_stream_bytes(std::FILE*, const char*&, std::size_t&) { return false; }

void unmap_stream_bytes(const char*, std::size_t) {}

// Committed memory is zero.
void* map_zero_memory(std::size_t size) {
  if (size == 0) return nullptr;
  return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void unmap_zero_memory(void* memory, std::size_t) {
  if (memory != nullptr) VirtualFree(memory, 0, MEM_RELEASE);
}

unsigned usable_processor_count() {
  // The mask covers one processor group; a machine of several leaves the
  // count to the system's own figure.
  if (GetActiveProcessorGroupCount() > 1) return 0;
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) return 0;
  unsigned count = 0;
  for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
  return count;
}

void keep_freed_memory() {}

bool start_detached_thread(void (*run)(void* context), void* context) {
  try {
    std::thread([run, context] { run(context); }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

int32_t get_file_identity(const char* path, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!file_identity(path, &info)) return 0;
  identity.device = info.dwVolumeSerialNumber;
  identity.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return 1;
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

void begin_output_thread() {}

bool standard_error_is_terminal() { return is_console(STD_ERROR_HANDLE); }
bool standard_output_is_terminal() { return is_console(STD_OUTPUT_HANDLE); }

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
