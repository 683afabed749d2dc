#include "driver/driver.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>

#include "driver/conversion_store.h"
#include "phase_noise_file/phase_noise_file.h"
#include "result_file/result_file.h"
#include "trace/trace.h"

namespace {

// `input_path` holds at most this many characters of the argument, so that
// the ".res" suffix and the terminator always fit.
constexpr std::size_t INPUT_PATH_CHARS = 1024;
constexpr std::size_t INPUT_ARG_CHARS = 1019;
constexpr char RES_SUFFIX[] = ".res";
static_assert(INPUT_ARG_CHARS + sizeof RES_SUFFIX == INPUT_PATH_CHARS,
              "1019 characters, \".res\" and the terminator fill input_path");

constexpr char USAGE_TEXT[] =
    "Usage: pnxfer <input.res> <output.nrv>\n"
    "\n"
    "Converts an HP 3048A Option 301 result (.RES) file to a\n"
    "Norvane .NRV phase-noise file.\n";

// True when the open stream is a directory.  Windows refuses to open a
// directory as a file, while POSIX systems open it and fail only on the
// first read; asking the descriptor makes both behave alike.  A descriptor
// that cannot be asked is taken for a file and left to the reader.
bool stream_is_directory(std::FILE* stream) {
#ifdef _WIN32
  struct _stat64 info;
  if (_fstat64(_fileno(stream), &info) != 0) return false;
  return (info.st_mode & _S_IFMT) == _S_IFDIR;
#else
  struct stat info;
  if (fstat(fileno(stream), &info) != 0) return false;
  return S_ISDIR(info.st_mode);
#endif
}

// Opens `path` for binary reading; a directory counts as a file that cannot
// be opened.
std::FILE* open_input(const char* path) {
  std::FILE* stream = std::fopen(path, "rb");
  if (stream != nullptr && stream_is_directory(stream)) {
    std::fclose(stream);
    return nullptr;
  }
  return stream;
}

}  // namespace

int run_pnxfer(int argc, char** argv) {
  if (argc < 3) {
    std::fputs(USAGE_TEXT, stderr);
    return 1;
  }

  // The input path as opened: the argument cut to its first 1019
  // characters, always terminated.
  char input_path[INPUT_PATH_CHARS];
  std::size_t length = 0;
  while (length < INPUT_ARG_CHARS && argv[1][length] != '\0') {
    input_path[length] = argv[1][length];
    ++length;
  }
  input_path[length] = '\0';
  input_path[INPUT_ARG_CHARS] = '\0';

  std::FILE* input = open_input(input_path);
  // A path with a '.' anywhere, directory names included, gets no second
  // attempt; one without gets exactly one, with ".res" appended.
  if (input == nullptr && std::strchr(input_path, '.') == nullptr) {
    std::memcpy(input_path + length, RES_SUFFIX, sizeof RES_SUFFIX);
    input = open_input(input_path);
  }
  if (input == nullptr) {
    std::fprintf(stderr, "Error: unable to open input file %s\n", argv[1]);
    return 1;
  }

  int32_t ff1 = 0, ff2 = 0, rf1 = 0, rf2 = 0;
  const int32_t read_ok = read_result_file(input, &ff1, &ff2, &rf1, &rf2);
  std::fclose(input);
  if (!read_ok) return 1;

  ConversionStore& store = conversion_store;
  // FFT rows before RF rows, each kind in ascending order: the order of the
  // segments in the store and in the output file.  The reader has refused
  // indices beyond the store's rows; the lower bounds and the order are
  // checked here.
  if (ff1 >= 0 && ff2 >= ff1)
    for (int32_t s = ff1; s <= ff2; ++s)
      build_segment(store.fft_tags[s], store.fft_rows[s], FFT_ROW_WORDS);

  // An RF row holds bins 0 to "RFA bins used"; the count is passed on
  // unchecked, the builder keeps within the row.
  const int32_t rfa_bins_used = store.header.rfa_bins_used;
  if (rf1 >= 0 && rf2 >= rf1 && rfa_bins_used > 0)
    for (int32_t s = rf1; s <= rf2; ++s)
      build_segment(store.rf_tags[s].tag, store.rf_rows[s], rfa_bins_used + 1);

  if (store.segment_count == 0) {
    std::fprintf(stderr, "Error: no valid trace segments found in %s\n",
                 input_path);
    return 1;
  }

  int32_t total_points = 0;
  for (int32_t i = 0; i < store.segment_count; ++i) {
    fill_spur_gaps(store.segments[i]);
    total_points += store.segments[i].count;
  }

  extract_spurs();

  if (!write_phase_noise_file(argv[2], input_path)) return 1;

  std::printf("%s: %d point%s in %d segment%s written to %s\n", input_path,
              static_cast<int>(total_points), total_points == 1 ? "" : "s",
              static_cast<int>(store.segment_count),
              store.segment_count == 1 ? "" : "s", argv[2]);
  return 0;
}
