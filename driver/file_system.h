// Every question pnxfer puts to the file system, with each platform's
// answer kept inside, so that the driver and the writer read as plain steps.
//
// The output file is replaced the way a careful editor saves: the text goes
// into a new temporary file in the output's own directory, which is renamed
// over the output once it has been written and closed completely.  A reader
// of the output never sees half a file, two runs writing the same output
// leave one complete text, and a run that fails leaves the output exactly as
// it was.  Outputs that cannot be replaced that way (a device, a pipe, the
// file standard output already writes to, or a directory where no file can
// be created) are written directly.
//
// Nothing here allocates: paths live in fixed buffers.
#ifndef PNXFER_DRIVER_FILE_SYSTEM_H_
#define PNXFER_DRIVER_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

// True when the open stream is a directory.  Windows refuses to open a
// directory as a file, while POSIX systems open it and fail only on the
// first read; asking the descriptor makes both behave alike.  A descriptor
// that cannot be asked is taken for a file.
bool stream_is_directory(std::FILE* stream);

// 1 when both paths name one existing file (links included), else 0.
int32_t is_same_file(const char* path_a, const char* path_b);

// What tells one existing file from every other on the machine.
struct FileIdentity {
  uint64_t device;
  uint64_t index;
};

// The identity of the existing file `path` names (links followed).
// Returns 1, or 0 when there is no file there or it cannot be asked.
int32_t get_file_identity(const char* path, FileIdentity& identity);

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
  direct_file,      // the regular file itself (no temporary file possible)
  direct_other,     // a device, a FIFO, a directory: opened as it is
  standard_output,  // the stream standard output already has open
};

struct OutputFile {
  std::FILE* stream;
  OutputMode mode;
  char target_path[FILE_PATH_CHARS];  // replace: where the rename goes
  char temp_path[FILE_PATH_CHARS];    // replace: the temporary file
};

// Opens `path` for writing the output.  Returns 1 with `output.stream`
// open; 0 when the output can be neither replaced nor opened (nothing on
// disk has changed then).  Prints nothing.
int32_t open_output_file(const char* path, OutputFile& output);

// Ends the output.  With `written` 1 (every write succeeded), closes the
// stream and puts the text in place; returns 1 when all of that succeeded.
// Otherwise, or when closing or the rename fails, undoes what it can and
// returns 0: a temporary file is removed and the target stays as it was; a
// regular file written directly is emptied and removed; a device or pipe
// is left as it is.  Prints nothing.
int32_t finish_output_file(OutputFile& output, int32_t written);

#endif  // PNXFER_DRIVER_FILE_SYSTEM_H_
