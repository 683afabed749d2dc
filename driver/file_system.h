// Every question pnxfer puts to the file system, with each platform's
// answer kept inside, so that the driver and the writer read as plain steps.
//
// An existing output is never left half written, whatever fails or stops
// the run.  Three ways of writing guarantee it:
//
// - Replacing (the usual way): the text goes into a new temporary file in
//   the output's own directory, which is renamed over the output once it
//   has been written and closed completely (and, when it replaces a file,
//   flushed to disk first).  A reader never sees half a file, two runs
//   writing the same output leave one complete text, a run that fails or
//   is interrupted leaves the output exactly as it was.  The output's
//   other hard links keep the old text.
// - In place (POSIX), where no temporary file can be made beside the
//   output, where the rename is refused, or where the new file could not
//   keep the old one's owner: the whole new text is first written into a
//   file of the temporary directory; then, under an exclusive lock on the
//   output and with the terminating signals held back, the old content is
//   copied aside into a backup file there, the room for the new text
//   reserved, the new text written over the old, cut to its length and
//   flushed.  Any failure writes the old content back; only when even that
//   fails is the backup left, and its path told.  The file keeps its
//   owner, group, permission bits and links, which all see the new text.
// - As it stands: a device, a pipe, the file standard output already
//   writes to and an inherited descriptor named as /dev/fd/N are written
//   where they are, with nothing to undo.  A new file in a directory where
//   no temporary file can be made is created directly and removed when the
//   text cannot be completed.
//
// Nothing here allocates: paths live in fixed buffers (only
// arguments_as_utf8 does, once, on Windows, before any conversion).
//
// Outputs may be written from several threads at once (pnkit convert -j),
// up to MAX_OUTPUTS_AT_ONCE at a time: each open output has its own slot
// for the interrupt handlers, which take every temporary file away.  A
// thread other than the main one that writes outputs calls
// begin_output_thread first, and the main thread keeps an interrupt
// report set (set_interrupt_report) while they run.
#ifndef PNXFER_DRIVER_FILE_SYSTEM_H_
#define PNXFER_DRIVER_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Paths are byte strings: on Windows they are UTF-8, turned into UTF-16
// for the system's wide-character calls only inside this module (and into
// the long "\\?\" form where a path is long), so that every name Windows
// can hold reaches the rest of the program whole.

// The command line as the rest of the program reads it.  On Windows the
// arguments are read again from the wide command line (the C runtime's
// narrow ones are in the ANSI code page, which cannot hold most names) and
// replaced by their UTF-8 form; elsewhere they are left as they are.
void arguments_as_utf8(int& argc, char**& argv);

// Makes the console show the UTF-8 the programs print.  On Windows, when
// standard output or error is a console, its output code page becomes
// UTF-8 until the process ends; a file or a pipe gets the bytes as they
// are.  Nothing elsewhere.
void prepare_console_output();

// True for a character that ends a directory name: '/', and on Windows
// also '\'.
bool is_path_separator(char c);

// Length of the directory part of `path`, its last separator included (on
// Windows also the ':' of a drive, as in "C:run.res"); 0 for a name in the
// current directory.  The one rule for where a path's last part begins.
std::size_t directory_length(const char* path);

// std::fopen of a path in the program's own form (UTF-8 on Windows).
std::FILE* open_file(const char* path, const char* mode);

// True when the open stream is a directory.  Windows refuses to open a
// directory as a file, while POSIX systems open it and fail only on the
// first read; asking the descriptor makes both behave alike.  A descriptor
// that cannot be asked is taken for a file.
bool stream_is_directory(std::FILE* stream);

// The size in bytes of the regular file the open stream reads, for room
// kept ahead of reading it whole; false for a pipe, a device or anything
// else that has no size of its own, or when the descriptor cannot be asked.
// The file may still grow or shrink before it is read.
bool stream_file_size(std::FILE* stream, uint64_t& size);

// The bytes of the regular file the open stream reads, mapped read-only
// from its start with every page read in at once, so that a reader takes
// a text whole without copying it into fresh memory of its own: true with
// `data` and `size` set, to be given back by unmap_stream_bytes (the
// stream may be closed before).  False for a pipe, a device, an empty
// file, where the file cannot be mapped and on Windows, where the stream
// is to be read instead; its position is left as it was.  The bytes are
// those the file held when mapped, as long as it is not cut shorter in
// the meantime.
bool map_stream_bytes(std::FILE* stream, const char*& data, std::size_t& size);
void unmap_stream_bytes(const char* data, std::size_t size);

// `size` bytes of zeroed memory of the process's own, writable, not yet
// touched: each page is faulted in, and only then given memory, as it is
// first touched, so a buffer of which a run touches a part holds only that
// part.  (Transparent huge pages were measured for this and left: a virtual
// machine may have handed its free 2 MB blocks back to its host, and the
// first touch of one then waits some 6 ms.)  On POSIX an anonymous
// mapping, on Windows committed virtual memory.  Null for a size of 0 or
// when the memory cannot be had: the caller then takes it from the heap.
// Given back, with the same size, by unmap_zero_memory (null is ignored).
void* map_zero_memory(std::size_t size);
void unmap_zero_memory(void* memory, std::size_t size);

// What tells one existing file from every other on the machine: device
// and inode, on Windows volume serial number and file index.
struct FileIdentity {
  uint64_t device;
  uint64_t index;
};

inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.index == b.index;
}
inline bool operator<(const FileIdentity& a, const FileIdentity& b) {
  return a.device != b.device ? a.device < b.device : a.index < b.index;
}

// The identity of the existing file or directory `path` names (links
// followed).  Returns 1, or 0 when there is no file there or it cannot be
// asked.  The one way the programs tell whether two names are one file.
int32_t get_file_identity(const char* path, FileIdentity& identity);

// 1 when both paths name one existing file (links included), else 0.
int32_t is_same_file(const char* path_a, const char* path_b);

// 1 when `path` names the file, device or pipe that standard output
// already writes to, else 0.
int32_t is_standard_output(const char* path);

// Writing to a pipe or FIFO whose reader went away becomes a failed write
// instead of ending the process.
void ignore_broken_pipe();

// Room for any path the system can open, and the temporary name's suffix.
constexpr std::size_t FILE_PATH_CHARS = 4096 + 64;

enum class OutputMode {
  replace,          // a temporary file, renamed over the target when complete
  in_place,         // the text staged elsewhere, then written over the target
  direct_file,      // a new file created directly (no temporary file possible)
  direct_other,     // a device, a FIFO, a directory: opened as it is
  standard_output,  // the stream standard output already has open
  inherited,        // an inherited descriptor named as /dev/fd/N, as it stands
};

// Outputs open at the same time, in all threads together.
constexpr int32_t MAX_OUTPUTS_AT_ONCE = 64;

struct OutputFile {
  std::FILE* stream;
  OutputMode mode;
  int32_t slot;                       // its place among the open outputs
  int32_t replaces_existing;          // replace: a file is there already
  int target_descriptor;              // in_place: the target, open; else -1
  char target_path[FILE_PATH_CHARS];  // replace, in_place: the file written
  char temp_path[FILE_PATH_CHARS];    // replace: the temporary file
  // When finishing failed and even the old content could not be written
  // back, the file that keeps it; else empty.
  char backup_path[FILE_PATH_CHARS];
};

// Opens `path` for writing the output.  Returns 1 with `output.stream`
// open; 0 when the output can be neither replaced nor opened (nothing on
// disk has changed then), an empty path included, or when
// MAX_OUTPUTS_AT_ONCE are open already.  Prints nothing.
int32_t open_output_file(const char* path, OutputFile& output);

// Ends the output.  With `written` 1 (every write succeeded), closes the
// stream and puts the text in place; returns 1 when all of that succeeded.
// Otherwise, or when closing, the rename or the rewrite fails, undoes what
// it can and returns 0: a temporary file is removed and an existing target
// holds its old content (`backup_path` names where it is kept when even
// writing it back failed); a new file written directly is emptied and
// removed; a device or pipe is left as it is.  Prints nothing.
int32_t finish_output_file(OutputFile& output, int32_t written);

// A run that writes several outputs (pnkit convert) says what it has done
// so far: an interrupt that ends the process writes `text` on standard
// output first.  While a text is set, the interrupt handlers stay in place
// between outputs too.  Null or an empty text clears it; a longer text
// than the room kept for it is cut.  Copies the text.
void set_interrupt_report(const char* text);

// Called first by a thread, other than the main one, that writes outputs:
// the interrupt signals are then taken by the main thread alone, whose
// handler waits for a change on disk under way in any thread and takes
// every thread's temporary file away.  (Windows runs its console handler
// on a thread of its own anyway: nothing to do there.)
void begin_output_thread();

// True when standard error (output) is a terminal (a console on Windows),
// where a line redrawn in place is seen as such: not a file, a pipe or a
// device.
bool standard_error_is_terminal();
bool standard_output_is_terminal();

// The number of threads that work may be spread over: the processors the
// process may run on (its affinity, so that `taskset -c 0` means one; all
// the system reports where it does not say; 1 where nothing tells), at
// most the cap of
// limit_processor_count.  Every "how many threads" of the programs starts
// here.
unsigned processor_count();

// Caps processor_count for the rest of the process, 0 lifting the cap: a
// fuzzing process, one of many on the machine, runs each input on its own
// thread.
void limit_processor_count(unsigned most);

// Asks the C library's allocator to keep what the process frees for its
// next allocations, rather than hand blocks of a megabyte or so back to the
// system at once and ask for them again.  Handing memory back is not free
// in a process with several threads: each processor that ran one of them
// is interrupted to forget the mapping (tens of microseconds a time on a
// virtual machine).  For a program that runs for a moment, or reuses what
// it frees (pnkit); blocks of 32 MB or more are still mapped on their own.
// Where the C library has no such settings, nothing is done.
void keep_freed_memory();

// Starts `run(context)` on a thread of its own that nobody waits for: it
// ends when `run` returns or with the process.  False when no thread can
// be started.  Where the system lets a program say so, the thread starts
// on another processor than the calling thread's and may then run on any
// the process may: a new thread is otherwise often put on its parent's
// processor, and one of the two waits there, a millisecond or more, before
// the system moves the other.
bool start_detached_thread(void (*run)(void* context), void* context);

// Standard input, set to hand over its bytes as they are (Windows would
// otherwise turn CR LF into LF and stop at a Ctrl-Z).
std::FILE* binary_standard_input();

// A stream opened for binary reading that holds a copy of the `size` bytes
// at `data` (in memory, or in a temporary file that goes when it is
// closed), at its start: for a reader that takes a stream when the bytes
// came from a pipe.  Null when none can be made.
std::FILE* open_bytes_for_reading(const char* data, std::size_t size);

#endif  // PNXFER_DRIVER_FILE_SYSTEM_H_
