#include "driver/conversion.h"

#include <cstring>

#include "driver/conversion_store.h"
#include "driver/file_system.h"
#include "driver/messages.h"
#include "result_file/result_file.h"
#include "trace/trace.h"

namespace {

// The suffixes tried, in order, after a name without any '.': the
// lower-case one first, then the name such archives carry off DOS media,
// for a file system that tells the two apart.
constexpr char RES_SUFFIX[] = ".res";
constexpr char DOS_RES_SUFFIX[] = ".RES";
static_assert(INPUT_ARG_CHARS + sizeof RES_SUFFIX == INPUT_PATH_CHARS,
              "1019 characters, \".res\" and the terminator fill input_path");
static_assert(sizeof DOS_RES_SUFFIX == sizeof RES_SUFFIX, "both suffixes fit alike");

std::FILE* open_for_reading(const char* path) {
  std::FILE* stream = open_file(path, "rb");
  if (stream != nullptr && stream_is_directory(stream)) {
    std::fclose(stream);
    return nullptr;
  }
  return stream;
}

}  // namespace

std::FILE* open_result_file(const char* argument, char (&input_path)[INPUT_PATH_CHARS]) {
  // A longer argument cannot be held whole, and a cut one may name another
  // file: it is not opened at all.
  std::size_t length = 0;
  while (length < INPUT_ARG_CHARS && argument[length] != '\0') {
    input_path[length] = argument[length];
    ++length;
  }
  input_path[length] = '\0';
  if (argument[length] != '\0') return nullptr;

  std::FILE* input = open_for_reading(input_path);
  // A path with a '.' anywhere, directory names included, gets no second
  // attempt; one without gets ".res" appended, then ".RES".
  if (input == nullptr && std::strchr(input_path, '.') == nullptr) {
    std::memcpy(input_path + length, RES_SUFFIX, sizeof RES_SUFFIX);
    input = open_for_reading(input_path);
    if (input == nullptr) {
      std::memcpy(input_path + length, DOS_RES_SUFFIX, sizeof DOS_RES_SUFFIX);
      input = open_for_reading(input_path);
    }
  }
  return input;
}

int32_t convert_result_file(std::FILE* input, const char* input_path,
                            int32_t* total_points, ConversionStore& store) {
  // Only the process's store has the flag; a store of a caller's own is
  // the caller's to clear.
  if (&store == &conversion_store) conversion_store_written = true;
  int32_t ff1 = 0, ff2 = 0, rf1 = 0, rf2 = 0;
  const int32_t read_ok = read_result_file(input, &ff1, &ff2, &rf1, &rf2, store);
  std::fclose(input);
  if (!read_ok) return 0;

  // FFT rows before RF rows, each kind in ascending order: the order of the
  // segments in the store and in the output file.  The reader has refused
  // indices beyond the store's rows; the lower bounds and the order are
  // checked here.
  if (ff1 >= 0 && ff2 >= ff1)
    for (int32_t s = ff1; s <= ff2; ++s)
      build_segment(store.fft_tags[s], store.fft_rows[s], FFT_ROW_WORDS, store);

  // An RF row holds bins 0 to "RFA bins used"; the count is passed on
  // unchecked, the builder keeps within the row.
  const int32_t rfa_bins_used = store.header.rfa_bins_used;
  if (rf1 >= 0 && rf2 >= rf1 && rfa_bins_used > 0)
    for (int32_t s = rf1; s <= rf2; ++s)
      build_segment(store.rf_tags[s].tag, store.rf_rows[s], rfa_bins_used + 1, store);

  if (store.segment_count == 0) {
    report_error("Error: no valid trace segments found in %s\n", input_path);
    return 0;
  }

  int32_t total = 0;
  for (int32_t i = 0; i < store.segment_count; ++i) {
    fill_spur_gaps(store.segments[i]);
    total += store.segments[i].count;
  }

  extract_spurs(store);
  *total_points = total;
  return 1;
}
