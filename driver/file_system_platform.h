// What the shared output flow (file_system.cc) asks of each platform's
// file-system code (file_system_posix.cc, file_system_windows.cc).  Only
// the file-system module includes this.
#ifndef PNXFER_DRIVER_FILE_SYSTEM_PLATFORM_H_
#define PNXFER_DRIVER_FILE_SYSTEM_PLATFORM_H_

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "driver/file_system.h"

// Windows only: room for a path in UTF-16 (widen_path).
constexpr std::size_t WIDE_PATH_CHARS = 32768;

// The processors this process may run on (its affinity mask, which
// `taskset`, a container's cpuset or a job object narrow), 0 when the
// system does not say.
unsigned usable_processor_count();

// Copies `text` behind the first `at` characters of `path`; false when it
// does not fit.
bool put_path(char (&path)[FILE_PATH_CHARS], std::size_t at, const char* text);

// The outputs being written, one slot each, for the interrupt handlers:
// the file that goes when the process is interrupted (the temporary file,
// or a new file written directly) and whether it exists.  A slot is
// claimed by open_output_file and given back by finish_output_file, so
// that threads writing outputs at the same time each have their own.
enum : int {
  SLOT_FREE = 0,
  SLOT_CLAIMED,  // an output open, no file of it to take away
  SLOT_BUSY,     // a file made or rewritten now: a handler waits
  SLOT_EXISTS,   // `path` names the file to take away
};
struct OutputSlot {
  std::atomic<int> state;
  char path[FILE_PATH_CHARS];
#ifdef _WIN32
  wchar_t wide_path[WIDE_PATH_CHARS];  // `path` for the console handler
#endif
};
extern OutputSlot output_slots[MAX_OUTPUTS_AT_ONCE];

// Around a change on disk that an interrupt must not cut short or miss
// (making the temporary file and noting it, rewriting a file in place):
// false, with nothing to be done, once an interrupt is ending the process.
// end_slot_change says whether `path` names a file to take away now.
bool begin_slot_change(int32_t slot);
void end_slot_change(int32_t slot, bool file_exists);

// The file of the slot is gone, or is the output now.
void forget_slot_file(int32_t slot);

// For the interrupt handlers only: no slot starts a change any more, every
// change under way is waited for, and `remove` is called for each slot
// whose file exists.  Async-signal-safe.
void remove_slot_files(void (*remove)(OutputSlot& slot));

// The line an interrupt writes before the process ends (set_interrupt_report):
// the text and its length, empty when none is set.
const char* interrupt_report(std::size_t* length);

// Decides how a path that is not standard output is written.  With
// `output.mode` preset to direct_other and the stream closed, either opens
// the stream itself (replace, in_place, inherited, or a new direct_file),
// or leaves it closed with mode direct_file (the file at `target_path` is
// opened as it is) or direct_other (the path is opened as it is).
// Returns 0 when the output must be refused as it stands (a file the user
// may not write, no room for staging the text).
int32_t open_replacement(const char* path, OutputFile& output);

// Flushes the data written through `stream` to the disk; false on failure.
bool sync_to_disk(std::FILE* stream);

// Puts the finished, closed temporary file in the target's place; false
// on failure, the target as it was then (`backup_path` set when even
// that could not be kept).  The temporary file may remain.
bool put_in_place(OutputFile& output);

// Ends an output of mode in_place, as finish_output_file says.
int32_t finish_in_place(OutputFile& output, int32_t written);

void remove_temp_file(const char* path);

// The interrupt handlers, in place from the outermost watch to its
// unwatch (calls nest).
void watch_interrupts();
void unwatch_interrupts();

// Empties the file behind `stream`.
void empty_stream(std::FILE* stream);

// Removes a plain file at the path itself; a link, a directory or a device
// stays.
void remove_plain_file(const char* path);

// Around writing to standard output's own stream.
void begin_standard_output();
void end_standard_output();

// Windows only: the UTF-16 form of a UTF-8 path for the wide-character
// calls, in the long form ("\\?\C:\..." or "\\?\UNC\...") when it is
// too long for the short one.  False when it cannot be converted or does
// not fit in `capacity` characters.
bool widen_path(const char* path, wchar_t* wide, std::size_t capacity);

// Windows only: UTF-16 text as UTF-8 into `text`; false when it does not fit.
bool narrow_text(const wchar_t* wide, char* text, std::size_t capacity);

#endif  // PNXFER_DRIVER_FILE_SYSTEM_PLATFORM_H_
