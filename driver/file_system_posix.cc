// The POSIX answers of the file-system module.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "driver/file_system.h"
#include "driver/file_system_platform.h"

std::size_t directory_length(const char* path) {
  std::size_t length = 0;
  for (std::size_t i = 0; path[i] != '\0'; ++i) {
    if (path[i] == '/') length = i + 1;
  }
  return length;
}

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

}  // namespace

void unwatch_interrupts() {
  if (!interrupts_watched) return;
  for (int i = 0; i < INTERRUPT_SIGNAL_COUNT; ++i)
    sigaction(INTERRUPT_SIGNALS[i], &previous_actions[i], nullptr);
  interrupts_watched = false;
}

namespace {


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

}  // namespace

bool rename_over(const char* from, const char* to) { return std::rename(from, to) == 0; }

void remove_temp_file(const char* path) { unlink(path); }

void empty_stream(std::FILE* stream) {
  std::fflush(stream);
  (void)!ftruncate(fileno(stream), 0);
}

void remove_plain_file(const char* path) {
  struct stat info;
  if (lstat(path, &info) != 0 || !S_ISREG(info.st_mode)) return;
  unlink(path);
}

void begin_standard_output() { std::fflush(stdout); }
void end_standard_output() {}

int32_t open_replacement(const char* path, OutputFile& output) {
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
  return 1;
}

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
