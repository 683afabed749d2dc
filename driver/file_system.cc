// The part of the file-system module both platforms share: how an output
// is opened and finished.  Each platform's answers to the questions asked
// here live in file_system_posix.cc and file_system_windows.cc, of which
// the build compiles the one for its system.
#include "driver/file_system.h"

#include <csignal>
#include <cstring>

#include "driver/file_system_platform.h"

bool put_path(char (&path)[FILE_PATH_CHARS], std::size_t at, const char* text) {
  const std::size_t length = std::strlen(text);
  if (at + length >= FILE_PATH_CHARS) return false;
  std::memcpy(path + at, text, length + 1);
  return true;
}

char interrupted_temp_path[FILE_PATH_CHARS];
volatile std::sig_atomic_t temp_file_exists = 0;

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
  if (!open_replacement(path, output)) return 0;
  if (output.mode == OutputMode::replace) return 1;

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
