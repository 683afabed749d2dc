// What the shared output flow (file_system.cc) asks of each platform's
// file-system code (file_system_posix.cc, file_system_windows.cc).  Only
// the file-system module includes this.
#ifndef PNXFER_DRIVER_FILE_SYSTEM_PLATFORM_H_
#define PNXFER_DRIVER_FILE_SYSTEM_PLATFORM_H_

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "driver/file_system.h"

// Copies `text` behind the first `at` characters of `path`; false when it
// does not fit.
bool put_path(char (&path)[FILE_PATH_CHARS], std::size_t at, const char* text);

// The temporary file of the run in progress, for the interrupt handlers.
// The flag is set only while the file exists under that name.
extern char interrupted_temp_path[FILE_PATH_CHARS];
extern volatile std::sig_atomic_t temp_file_exists;

// Length of the directory part of `path`, its last separator included; 0
// for a name in the current directory.
std::size_t directory_length(const char* path);

// Decides how a path that is not standard output is written.  With
// `output.mode` preset to direct_other, either opens a temporary file
// (mode replace, `output.stream` open, `target_path` and `temp_path` set)
// or leaves the stream closed with mode direct_file (a regular file
// written in place) or direct_other.  Returns 0 when the output must be
// refused as it stands (a file the user may not write).
int32_t open_replacement(const char* path, OutputFile& output);

// Renames the finished temporary file over the target; false on failure.
bool rename_over(const char* from, const char* to);
void remove_temp_file(const char* path);
void unwatch_interrupts();

// Empties the file behind `stream`.
void empty_stream(std::FILE* stream);

// Removes a plain file at the path itself; a link, a directory or a device
// stays.
void remove_plain_file(const char* path);

// Around writing to standard output's own stream.
void begin_standard_output();
void end_standard_output();

#endif  // PNXFER_DRIVER_FILE_SYSTEM_PLATFORM_H_
