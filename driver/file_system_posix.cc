// The POSIX answers of the file-system module.
#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include "driver/file_system.h"
#include "driver/file_system_platform.h"

// Names are the bytes the system holds; the console shows them as they are.
void arguments_as_utf8(int&, char**&) {}
void prepare_console_output() {}

bool is_path_separator(char c) { return c == '/'; }

std::size_t directory_length(const char* path) {
  std::size_t length = 0;
  for (std::size_t i = 0; path[i] != '\0'; ++i) {
    if (path[i] == '/') length = i + 1;
  }
  return length;
}

std::FILE* open_file(const char* path, const char* mode) { return std::fopen(path, mode); }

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

// ---------------------------------------------------------------------------
// Signals

// Every signal that ends the process by default and comes from outside
// (a user, a terminal, a timer, a resource limit, a reader that went
// away).  The signals of a fault in the program itself (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) are left to their default, or
// to a sanitizer's report.
constexpr int INTERRUPT_SIGNALS[] = {
    SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM,
    SIGXCPU, SIGVTALRM, SIGPROF, SIGPIPE,
#ifdef __linux__
    SIGIO,   SIGPWR,  SIGSTKFLT,
#endif
};
constexpr int INTERRUPT_SIGNAL_COUNT =
    static_cast<int>(sizeof INTERRUPT_SIGNALS / sizeof INTERRUPT_SIGNALS[0]);
struct sigaction previous_actions[INTERRUPT_SIGNAL_COUNT];
struct sigaction previous_file_size_action;
std::atomic<int> watch_depth{0};

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int i = 0; i < INTERRUPT_SIGNAL_COUNT; ++i) sigaddset(&set, INTERRUPT_SIGNALS[i]);
  return set;
}

// Holds the interrupt signals back until release_signals: one that
// arrives meanwhile is handled then.
void hold_signals(sigset_t* previous) {
  const sigset_t set = interrupt_set();
  pthread_sigmask(SIG_BLOCK, &set, previous);
}

void release_signals(const sigset_t* previous) { pthread_sigmask(SIG_SETMASK, previous, nullptr); }

void unlink_slot_file(OutputSlot& slot) { unlink(slot.path); }

// Takes the temporary files away, writes the run's report, and ends the
// process by the same signal, so its parent sees the usual status.  Only
// async-signal-safe calls.
extern "C" void remove_temp_and_end(int signal_number) {
  remove_slot_files(unlink_slot_file);
  std::size_t length = 0;
  const char* report = interrupt_report(&length);
  while (length > 0) {
    const ssize_t count = write(STDOUT_FILENO, report, length);
    if (count <= 0) break;
    report += count;
    length -= static_cast<std::size_t>(count);
  }
  struct sigaction default_action;
  std::memset(&default_action, 0, sizeof default_action);
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
}

// ---------------------------------------------------------------------------
// Reading and writing whole descriptors

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int descriptor;
  do {
    descriptor = open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

bool write_all(int descriptor, const char* bytes, std::size_t length, off_t at) {
  while (length > 0) {
    const ssize_t count = pwrite(descriptor, bytes, length, at);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes += count;
    length -= static_cast<std::size_t>(count);
    at += count;
  }
  return true;
}

// Copies the first `size` bytes of `from` to the start of `to`.
bool copy_bytes(int from, int to, off_t size) {
  char buffer[std::size_t{1} << 16];
  off_t at = 0;
  while (at < size) {
    std::size_t want = sizeof buffer;
    if (size - at < static_cast<off_t>(want)) want = static_cast<std::size_t>(size - at);
    const ssize_t count = pread(from, buffer, want, at);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    if (!write_all(to, buffer, static_cast<std::size_t>(count), at)) return false;
    at += count;
  }
  return true;
}

bool sync_descriptor(int descriptor) {
  while (fsync(descriptor) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// The directory for staged texts and backups: $TMPDIR, else /tmp.  Fits
// in `path` with room for a name, or false.
bool temporary_directory(char (&path)[FILE_PATH_CHARS], const char* name) {
  const char* directory = std::getenv("TMPDIR");
  if (directory == nullptr || directory[0] == '\0') directory = "/tmp";
  if (!put_path(path, 0, directory)) return false;
  std::size_t at = std::strlen(path);
  if (at == 0 || path[at - 1] != '/') {
    if (!put_path(path, at, "/")) return false;
    ++at;
  }
  return put_path(path, at, name);
}

// A file without a name in the temporary directory, to stage the new text
// of an output written in place: nothing is left behind whatever ends the
// run.  -1 when none can be made.
int make_staging_file(int32_t slot) {
  char path[FILE_PATH_CHARS];
#ifdef O_TMPFILE
  if (temporary_directory(path, "")) {
    const int descriptor = open_retrying(path, O_TMPFILE | O_RDWR, 0600);
    if (descriptor >= 0) return descriptor;
  }
#endif
  if (!temporary_directory(path, ".pnxfer-text-XXXXXX")) return -1;
  sigset_t previous;
  hold_signals(&previous);
  int descriptor = -1;
  if (begin_slot_change(slot)) {
    descriptor = mkostemp(path, O_CLOEXEC);
    if (descriptor >= 0) unlink(path);
    end_slot_change(slot, false);
  }
  release_signals(&previous);
  return descriptor;
}

// Room on the disk for `size` bytes of the file, its length unchanged, so
// that a full disk shows before the first old byte is overwritten.  True
// also where the file system cannot reserve.
bool reserve_room(int descriptor, off_t size) {
#ifdef __linux__
  int result;
  do {
    result = fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, size);
  } while (result != 0 && errno == EINTR);
  return result == 0 || errno == EOPNOTSUPP || errno == ENOSYS;
#else
  (void)descriptor;
  (void)size;
  return true;
#endif
}

// Writes the text of `source` over the content of `target` (both open,
// the target for reading and writing), as the module's header says: the
// old content copied into a backup file first, under an exclusive lock,
// and written back on any failure.  False on failure; `backup_path` then
// names the backup when even writing it back failed, else is empty.
bool rewrite_held(int target, int source, char (&backup_path)[FILE_PATH_CHARS]) {
  while (flock(target, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  struct stat old_info;
  struct stat new_info;
  if (fstat(target, &old_info) != 0 || fstat(source, &new_info) != 0) return false;
  const off_t old_size = old_info.st_size;
  const off_t new_size = new_info.st_size;

  if (!temporary_directory(backup_path, "pnxfer-backup-XXXXXX")) {
    backup_path[0] = '\0';
    return false;
  }
  const int backup = mkostemp(backup_path, O_CLOEXEC);
  if (backup < 0) {
    backup_path[0] = '\0';
    return false;
  }
  auto drop_backup = [&backup_path, backup] {
    close(backup);
    unlink(backup_path);
    backup_path[0] = '\0';
  };
  if (!copy_bytes(target, backup, old_size) || !sync_descriptor(backup)) {
    drop_backup();
    return false;
  }
  if (new_size > old_size && !reserve_room(target, new_size)) {
    (void)!ftruncate(target, old_size);
    drop_backup();
    return false;
  }
  if (copy_bytes(source, target, new_size) && ftruncate(target, new_size) == 0 &&
      sync_descriptor(target)) {
    drop_backup();
    return true;
  }
  const bool restored = copy_bytes(backup, target, old_size) &&
                        ftruncate(target, old_size) == 0 && sync_descriptor(target);
  if (restored) {
    drop_backup();
  } else {
    close(backup);
  }
  return false;
}

bool rewrite_in_place(int target, int source, char (&backup_path)[FILE_PATH_CHARS],
                      int32_t slot) {
  backup_path[0] = '\0';
  // A signal meanwhile would leave a file neither old nor new: it waits,
  // and so does a handler on another thread.
  sigset_t previous;
  hold_signals(&previous);
  bool ok = false;
  if (begin_slot_change(slot)) {
    ok = rewrite_held(target, source, backup_path);
    end_slot_change(slot, false);
  }
  release_signals(&previous);
  return ok;
}

// ---------------------------------------------------------------------------
// The replacement

#ifdef __linux__
// The extended attributes of the file at `from` (access lists among them)
// given to the file open as `to`, where the file systems have them; what
// cannot be copied is left.
void copy_extended_attributes(const char* from, int to) {
  char names[1 << 16];
  char value[1 << 16];
  const ssize_t length = listxattr(from, names, sizeof names);
  for (ssize_t at = 0; at < length;) {
    const char* name = names + at;
    at += static_cast<ssize_t>(std::strlen(name)) + 1;
    const ssize_t size = getxattr(from, name, value, sizeof value);
    if (size >= 0) (void)!fsetxattr(to, name, value, static_cast<std::size_t>(size), 0);
  }
}
#endif

// Creates the file `temp` names, its last six characters (XXXXXX) made
// into a name no file has, as mkstemp does, but with the bits a new file
// gets from the file mask (mode 0666), which the system applies as it
// creates the file: asking for the mask would change it for a moment for
// every thread of the process.  The descriptor, or -1.
int make_temp_file(char (&temp)[FILE_PATH_CHARS]) {
  static std::atomic<uint64_t> count{0};
  constexpr char NAME_CHARACTERS[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::size_t length = std::strlen(temp);
  if (length < 6) return -1;
  char* const suffix = temp + length - 6;
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t mixed = (static_cast<uint64_t>(getpid()) << 32) ^
                     static_cast<uint64_t>(now.tv_nsec) ^
                     (static_cast<uint64_t>(now.tv_sec) << 20) ^
                     ((count.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull);
    mixed ^= mixed >> 29;
    mixed *= 0xBF58476D1CE4E5B9ull;
    mixed ^= mixed >> 32;
    for (int i = 0; i < 6; ++i) {
      suffix[i] = NAME_CHARACTERS[mixed % 62];
      mixed /= 62;
    }
    const int descriptor = open_retrying(temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  return -1;
}

// A new, empty temporary file beside `target`, never following a link,
// with the permission bits, the group, the owner and the extended
// attributes the output should end with: those of the file it replaces,
// or the bits a new file would get.  Null when none can be made, or when
// it could not be given the replaced file's owner.
std::FILE* create_temp_file(const char* target, const struct stat* replaced,
                            char (&temp)[FILE_PATH_CHARS], int32_t slot) {
  const std::size_t at = directory_length(target);
  std::memcpy(temp, target, at);
  if (!put_path(temp, at, ".pnxfer-XXXXXX")) return nullptr;

  // No interrupt between creating the file and noting that it exists.
  sigset_t previous;
  hold_signals(&previous);
  int descriptor = -1;
  if (begin_slot_change(slot)) {
    descriptor = make_temp_file(temp);
    if (descriptor >= 0) std::memcpy(output_slots[slot].path, temp, sizeof temp);
    end_slot_change(slot, descriptor >= 0);
  }
  release_signals(&previous);
  if (descriptor < 0) return nullptr;
  auto give_up = [descriptor, &temp, slot]() -> std::FILE* {
    close(descriptor);
    unlink(temp);
    forget_slot_file(slot);
    return nullptr;
  };

  // A new output has the bits the file mask gives it already; a replaced
  // one gets the bits of the file it replaces.  A file system without
  // permission bits refuses, which is no reason to fail the conversion.
  if (replaced != nullptr) {
    if (replaced->st_uid != geteuid()) {
      // Replacing would take the file from its owner: it is written in
      // place instead.
      if (fchown(descriptor, replaced->st_uid, replaced->st_gid) != 0) return give_up();
    } else if (replaced->st_gid != getegid()) {
      // The group stays where the user may set it (a group of theirs).
      (void)!fchown(descriptor, static_cast<uid_t>(-1), replaced->st_gid);
    }
    (void)!fchmod(descriptor, replaced->st_mode & 07777);
  }
#ifdef __linux__
  if (replaced != nullptr) copy_extended_attributes(target, descriptor);
#endif

  std::FILE* stream = fdopen(descriptor, "wb");
  if (stream == nullptr) return give_up();
  return stream;
}

// The output written in place: the target open and the staging file as
// the stream.
int32_t open_in_place(OutputFile& output) {
  const int target = open_retrying(output.target_path, O_RDWR);
  if (target < 0) return 0;
  const int staging = make_staging_file(output.slot);
  std::FILE* stream = staging < 0 ? nullptr : fdopen(staging, "w+b");
  if (stream == nullptr) {
    if (staging >= 0) close(staging);
    close(target);
    return 0;
  }
  output.stream = stream;
  output.target_descriptor = target;
  output.mode = OutputMode::in_place;
  return 1;
}

// A new file at `target_path`, where no temporary file can be made beside
// it: created only when nothing is there yet, and noted for the interrupt
// handlers, which remove it.
int32_t open_new_file(OutputFile& output) {
  sigset_t previous;
  hold_signals(&previous);
  int descriptor = -1;
  if (begin_slot_change(output.slot)) {
    descriptor = open_retrying(output.target_path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (descriptor >= 0)
      std::memcpy(output_slots[output.slot].path, output.target_path, sizeof output.target_path);
    end_slot_change(output.slot, descriptor >= 0);
  }
  release_signals(&previous);
  if (descriptor < 0) return 0;
  output.stream = fdopen(descriptor, "wb");
  if (output.stream == nullptr) {
    close(descriptor);
    unlink(output.target_path);
    forget_slot_file(output.slot);
    return 0;
  }
  output.mode = OutputMode::direct_file;
  return 1;
}

// The descriptor that /dev/fd/N, /proc/self/fd/N, /dev/stdin or
// /dev/stderr names when it is open, else -1.
int inherited_descriptor(const char* path) {
  const char* number = nullptr;
  if (std::strncmp(path, "/dev/fd/", 8) == 0) {
    number = path + 8;
  } else if (std::strncmp(path, "/proc/self/fd/", 14) == 0) {
    number = path + 14;
  } else if (std::strcmp(path, "/dev/stdin") == 0) {
    number = "0";
  } else if (std::strcmp(path, "/dev/stderr") == 0) {
    number = "2";
  } else {
    return -1;
  }
  long descriptor = 0;
  if (*number == '\0') return -1;
  for (const char* c = number; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return -1;
    descriptor = descriptor * 10 + (*c - '0');
    if (descriptor > INT_MAX) return -1;
  }
  if (fcntl(static_cast<int>(descriptor), F_GETFL) == -1) return -1;
  return static_cast<int>(descriptor);
}

}  // namespace

void watch_interrupts() {
  if (watch_depth.fetch_add(1) > 0) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = remove_temp_and_end;
  action.sa_mask = interrupt_set();
  for (int i = 0; i < INTERRUPT_SIGNAL_COUNT; ++i) {
    sigaction(INTERRUPT_SIGNALS[i], nullptr, &previous_actions[i]);
    // Only a signal that would end the process is taken over: one that
    // was ignored (nohup) stays ignored, and one the program handles
    // itself (a test harness's timer, say) stays its own.
    const struct sigaction& previous = previous_actions[i];
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_DFL)
      sigaction(INTERRUPT_SIGNALS[i], &action, nullptr);
  }
  // A size limit (ulimit -f) makes a write fail rather than end the run,
  // so that the failure is undone and reported.
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &previous_file_size_action);
}

void unwatch_interrupts() {
  int depth = watch_depth.load();
  do {
    if (depth == 0) return;
  } while (!watch_depth.compare_exchange_weak(depth, depth - 1));
  if (depth > 1) return;
  for (int i = 0; i < INTERRUPT_SIGNAL_COUNT; ++i)
    sigaction(INTERRUPT_SIGNALS[i], &previous_actions[i], nullptr);
  sigaction(SIGXFSZ, &previous_file_size_action, nullptr);
}

bool sync_to_disk(std::FILE* stream) {
  // The data and the length, which is all a rename needs to find.
  while (fdatasync(fileno(stream)) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool put_in_place(OutputFile& output) {
  if (rename(output.temp_path, output.target_path) == 0) return true;
  // Refused, as a sticky directory refuses to rename over another user's
  // file: the finished text is written over the old one in place.
  if (errno != EPERM && errno != EACCES) return false;
  const int target = open_retrying(output.target_path, O_RDWR);
  if (target < 0) return false;
  const int source = open_retrying(output.temp_path, O_RDONLY);
  const bool ok =
      source >= 0 && rewrite_in_place(target, source, output.backup_path, output.slot);
  if (source >= 0) close(source);
  close(target);
  unlink(output.temp_path);
  return ok;
}

int32_t finish_in_place(OutputFile& output, int32_t written) {
  std::FILE* const staging = output.stream;
  output.stream = nullptr;
  const int target = output.target_descriptor;
  output.target_descriptor = -1;
  bool ok = written && std::fflush(staging) == 0;
  ok = ok && rewrite_in_place(target, fileno(staging), output.backup_path, output.slot);
  std::fclose(staging);
  close(target);
  return ok ? 1 : 0;
}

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
  // An inherited descriptor is written where it stands, as standard
  // output is: renaming over what it names would cut it off.
  const int inherited = inherited_descriptor(path);
  if (inherited >= 0) {
    const int copy = fcntl(inherited, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return 0;
    output.stream = fdopen(copy, "wb");
    if (output.stream == nullptr) {
      close(copy);
      return 0;
    }
    output.mode = OutputMode::inherited;
    return 1;
  }

  struct stat info;
  bool exists = false;
  if (!resolve_target(path, output.target_path, &info, &exists)) {
    // A chain of links that cannot be followed to its end: the path as it
    // stands, never truncated.
    if (!put_path(output.target_path, 0, path) || stat(path, &info) != 0) return 0;
    if (!S_ISREG(info.st_mode)) {
      output.target_path[0] = '\0';
      return 1;
    }
    if (access(output.target_path, W_OK) != 0) return 0;
    return open_in_place(output);
  }
  if (exists && !S_ISREG(info.st_mode)) {
    output.target_path[0] = '\0';
    return 1;
  }
  // A file the user may not write keeps its protection.
  if (exists && access(output.target_path, W_OK) != 0) return 0;
  output.stream = create_temp_file(output.target_path, exists ? &info : nullptr,
                                   output.temp_path, output.slot);
  if (output.stream != nullptr) {
    output.mode = OutputMode::replace;
    output.replaces_existing = exists ? 1 : 0;
    return 1;
  }
  return exists ? open_in_place(output) : open_new_file(output);
}

bool stream_is_directory(std::FILE* stream) {
  struct stat info;
  if (fstat(fileno(stream), &info) != 0) return false;
  return S_ISDIR(info.st_mode);
}

bool stream_file_size(std::FILE* stream, uint64_t& size) {
  struct stat info;
  if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return false;
  size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool map_stream_bytes(std::FILE* stream, const char*& data, std::size_t& size) {
  struct stat info;
  const int descriptor = fileno(stream);
  if (descriptor < 0 || fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size <= 0 || static_cast<uint64_t>(info.st_size) > SIZE_MAX / 2)
    return false;
  const std::size_t length = static_cast<std::size_t>(info.st_size);
  int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
  flags |= MAP_POPULATE;
#endif
  void* mapped = mmap(nullptr, length, PROT_READ, flags, descriptor, 0);
  if (mapped == MAP_FAILED) return false;
  data = static_cast<const char*>(mapped);
  size = length;
  return true;
}

void unmap_stream_bytes(const char* data, std::size_t size) {
  if (data != nullptr) munmap(const_cast<char*>(data), size);
}

void* map_zero_memory(std::size_t size) {
  if (size == 0) return nullptr;
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return mapped == MAP_FAILED ? nullptr : mapped;
}

void unmap_zero_memory(void* memory, std::size_t size) {
  if (memory != nullptr) munmap(memory, size);
}

unsigned usable_processor_count() {
#if defined(__linux__) && defined(CPU_COUNT)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  return 0;
}

void keep_freed_memory() {
#if defined(__GLIBC__)
  // The largest threshold the allocator takes on a 64-bit system; setting
  // it also stops the allocator from moving it.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}

namespace {

struct ThreadStart {
  void (*run)(void*);
  void* context;
#if defined(__linux__) && defined(CPU_COUNT)
  bool narrowed;
  cpu_set_t processors;  // those of the thread that started it
#endif
};

void* run_started_thread(void* argument) {
  const ThreadStart start = *static_cast<ThreadStart*>(argument);
  delete static_cast<ThreadStart*>(argument);
#if defined(__linux__) && defined(CPU_COUNT)
  if (start.narrowed) sched_setaffinity(0, sizeof start.processors, &start.processors);
#endif
  start.run(start.context);
  return nullptr;
}

}  // namespace

bool start_detached_thread(void (*run)(void* context), void* context) {
  ThreadStart* start = new (std::nothrow) ThreadStart();
  if (start == nullptr) return false;
  start->run = run;
  start->context = context;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    delete start;
    return false;
  }
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
#if defined(__linux__) && defined(CPU_COUNT)
  start->narrowed = false;
  if (sched_getaffinity(0, sizeof start->processors, &start->processors) == 0) {
    cpu_set_t elsewhere = start->processors;
    const int here = sched_getcpu();
    if (here >= 0 && here < CPU_SETSIZE) CPU_CLR(here, &elsewhere);
    start->narrowed = CPU_COUNT(&elsewhere) > 0 &&
                      pthread_attr_setaffinity_np(&attributes, sizeof elsewhere, &elsewhere) == 0;
  }
#endif
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, run_started_thread, start) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) delete start;
  return started;
}

int32_t get_file_identity(const char* path, FileIdentity& identity) {
  struct stat info;
  if (stat(path, &info) != 0) return 0;
  identity.device = static_cast<uint64_t>(info.st_dev);
  identity.index = static_cast<uint64_t>(info.st_ino);
  return 1;
}

int32_t is_standard_output(const char* path) {
  struct stat a;
  struct stat b;
  if (fstat(STDOUT_FILENO, &a) != 0 || stat(path, &b) != 0) return 0;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

void begin_output_thread() {
  const sigset_t set = interrupt_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }
bool standard_output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

std::FILE* binary_standard_input() { return stdin; }

std::FILE* open_bytes_for_reading(const char* data, std::size_t size) {
  std::FILE* stream = std::tmpfile();
  if (stream == nullptr) return nullptr;
  if (std::fwrite(data, 1, size, stream) != size || std::fflush(stream) != 0 ||
      std::fseek(stream, 0, SEEK_SET) != 0) {
    std::fclose(stream);
    return nullptr;
  }
  return stream;
}
