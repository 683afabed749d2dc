// The kind of an input file and the reader for it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/conversion.h"
#include "driver/conversion_store.h"
#include "driver/file_system.h"
#include "pnkit/model/captured_errors.h"
#include "pnkit/model/each_on_a_thread.h"
#include "pnkit/model/readers.h"
#include "pnkit/model/text_lines.h"

namespace pnkit {

namespace {

bool begins_with_record_word(const char* begin, const char* end) {
  static const char* const WORDS[] = {"STR", "DBL", "BLN", "FCS", "FPN", "SPT"};
  if (end - begin < 3) return false;
  for (const char* word : WORDS) {
    if (begin[0] == word[0] && begin[1] == word[1] && begin[2] == word[2] &&
        (end - begin == 3 || is_space_or_tab(begin[3])))
      return true;
  }
  return false;
}

// Reads the stream from its start into `bytes` and tells its kind.  A
// result file shows itself in its first bytes, and is then read no
// further: pnxfer's reader reads it again from the start.  A regular file
// is read into room for its size, kept ahead (with one byte more, where a
// read finds the end); anything else grows by blocks.  False on a read
// error.
bool read_and_detect(std::FILE* stream, std::vector<char>& bytes, InputKind& kind) {
  constexpr std::size_t BLOCK = 1 << 16;
  bytes.clear();
  uint64_t size = 0;
  if (stream_file_size(stream, size) && size < SIZE_MAX / 2) {
    bytes.reserve(static_cast<std::size_t>(size) + 1);
  }
  bool first = true;
  for (;;) {
    const std::size_t before = bytes.size();
    // The first read takes one block at most, enough to tell a result
    // file; then what room is left, or another block.
    std::size_t want = bytes.capacity() - before;
    if (want == 0) want = BLOCK;
    if (first && want > BLOCK) want = BLOCK;
    bytes.resize(before + want);
    const std::size_t got = std::fread(bytes.data() + before, 1, want, stream);
    bytes.resize(before + got);
    // A control byte in the first line that is not blank stays there,
    // whatever follows; a CR at the end of the block may still turn out to
    // be a line end.
    const std::size_t settled = got > 0 && bytes.back() == '\r' ? got - 1 : got;
    if (first && settled > 0 &&
        detect_input_kind(bytes.data(), settled) == InputKind::result_file) {
      kind = InputKind::result_file;
      return true;
    }
    first = false;
    if (got < want) break;
  }
  if (std::ferror(stream) != 0) return false;
  kind = detect_input_kind(bytes.data(), bytes.size());
  return true;
}

// Converts the result file the stream holds, as pnxfer converts it; the
// stream is closed.
bool convert_into(std::FILE* input, const char* input_path, Measurement& out,
                  std::string& error) {
  // The thread's own store, or the process's: zero at process start, as
  // pnxfer's one conversion takes it, and cleared only once a conversion
  // has written it.
  ConversionStore* own = ReadingStore::fresh_store_of_this_thread();
  if (own == nullptr && conversion_store_written) reset_conversion_store();
  ConversionStore& store = own != nullptr ? *own : conversion_store;
  int32_t total_points = 0;
  CapturedErrors captured;
  if (!convert_result_file(input, input_path, &total_points, store)) {
    error = captured.message();
    return false;
  }
  measurement_from_conversion_store(input_path, out, store);
  return true;
}

// The ReadingStore of each thread that has one.
thread_local ReadingStore* this_thread_store = nullptr;

}  // namespace

OwnConversionStore::OwnConversionStore()
    : store_(static_cast<ConversionStore*>(
          map_zero_memory(sizeof(ConversionStore)))),
      mapped_(store_ != nullptr) {
  if (!mapped_) store_ = new ConversionStore();
}

OwnConversionStore::~OwnConversionStore() {
  if (mapped_) {
    unmap_zero_memory(store_, sizeof(ConversionStore));
  } else {
    delete store_;
  }
}

ReadingStore::ReadingStore() { this_thread_store = this; }

ReadingStore::~ReadingStore() { this_thread_store = nullptr; }

ConversionStore* ReadingStore::fresh_store_of_this_thread() {
  ReadingStore* own = this_thread_store;
  if (own == nullptr) return nullptr;
  // Made for the thread's first result file: a thread that reads only
  // text files never touches the 1.5 MB.  Only a conversion writes it,
  // and measurement_from_conversion_store leaves it as it was, so what
  // the last conversion wrote is all there is to clear.
  if (!own->store_) own->store_.reset(new OwnConversionStore());
  if (own->written_) clear_conversion_store(**own->store_);
  own->written_ = true;
  return own->store_->get();
}

namespace {

bool parse_text(InputKind kind, const char* data, std::size_t size, const char* input_path,
                Measurement& out, std::string& error) {
  const bool parsed = kind == InputKind::phase_noise_file
                          ? parse_phase_noise_text(data, size, input_path, out, error)
                          : parse_csv_table(data, size, input_path, out, error);
  if (!parsed) {
    // "<name>:<line>: what" as "line <line>: what": the file goes in front.
    const std::string name = std::string(input_path) + ":";
    if (error.compare(0, name.size(), name) == 0) error = "line " + error.substr(name.size());
  }
  return parsed;
}

// Standard input, read whole once and kept, so that "-" given twice reads
// the same bytes.
std::vector<char> standard_input_bytes;
bool standard_input_read = false;
bool standard_input_failed = false;

bool read_standard_input(Measurement& out, std::string& error) {
  std::vector<char>& bytes = standard_input_bytes;
  bool& read = standard_input_read;
  bool& failed = standard_input_failed;
  if (!read) {
    std::FILE* input = binary_standard_input();
    // Read where the bytes are kept, the room doubled as it fills.
    constexpr std::size_t BLOCK = 1 << 16;
    for (;;) {
      const std::size_t before = bytes.size();
      const std::size_t want = std::max(BLOCK, before);
      bytes.resize(before + want);
      const std::size_t got = std::fread(bytes.data() + before, 1, want, input);
      bytes.resize(before + got);
      if (got < want) break;
    }
    failed = std::ferror(input) != 0;
    read = true;
  }
  if (failed) {
    error = "unable to read standard input";
    return false;
  }
  out.path = "-";
  const InputKind kind = detect_input_kind(bytes.data(), bytes.size());
  if (kind != InputKind::result_file)
    return parse_text(kind, bytes.data(), bytes.size(), "-", out, error);
  std::FILE* input = open_bytes_for_reading(bytes.data(), bytes.size());
  if (input == nullptr) {
    error = "unable to read standard input";
    return false;
  }
  return convert_into(input, "-", out, error);
}

}  // namespace

bool standard_input_as_read(const char*& data, std::size_t& size) {
  if (!standard_input_read || standard_input_failed) return false;
  data = standard_input_bytes.data();
  size = standard_input_bytes.size();
  return true;
}

InputKind detect_input_kind(const char* data, std::size_t size) {
  if (size == 0) return InputKind::result_file;
  LineCursor cursor = start_lines(data, size);
  TextLine line;
  while (next_line(cursor, line)) {
    const char* first = skip_blanks(line.begin, line.end);
    if (first == line.end) continue;
    for (const char* c = line.begin; c != line.end; ++c) {
      const unsigned char byte = static_cast<unsigned char>(*c);
      if (byte < 0x20 && byte != '\t') return InputKind::result_file;
    }
    if (*first == ';' || begins_with_record_word(first, line.end))
      return InputKind::phase_noise_file;
    return InputKind::csv_table;
  }
  return InputKind::csv_table;
}

bool detect_file_kind(const std::string& path, InputKind& kind) {
  char input_path[INPUT_PATH_CHARS];
  std::FILE* input = open_result_file(path.c_str(), input_path);
  if (input == nullptr) return false;
  std::vector<char> bytes;
  const bool read = read_and_detect(input, bytes, kind);
  std::fclose(input);
  return read;
}

namespace {

// The kind read_and_detect tells of a file it reads whole: a result file
// by its first block alone (a CR at its end not counted, for it may still
// be the start of a line end), any other by all of its bytes.
InputKind kind_of_whole_text(const char* data, std::size_t size) {
  constexpr std::size_t BLOCK = 1 << 16;
  std::size_t first = std::min(size, BLOCK);
  if (first > 0 && data[first - 1] == '\r') --first;
  if (first > 0 && detect_input_kind(data, first) == InputKind::result_file)
    return InputKind::result_file;
  return detect_input_kind(data, size);
}

// Converts the result file, read once more from the start by pnxfer's own
// reader; the stream is closed.
bool convert_from_start(std::FILE* input, const char* input_path, Measurement& out,
                        std::string& error) {
  if (std::fseek(input, 0, SEEK_SET) != 0) {
    std::fclose(input);
    error = std::string("unable to read input file ") + input_path;
    return false;
  }
  std::clearerr(input);
  return convert_into(input, input_path, out, error);
}

}  // namespace

namespace {

// Below this size a file is read: its mapping would cost more than the
// read saves, and unmapping it in a process of many threads (summary -j
// reads thousands of files) stops every processor they run on to flush
// its page tables.  No result file is this long (at most 33,449 bytes).
constexpr uint64_t SMALLEST_FILE_MAPPED = 64 * 1024;

// read_measurement, hashing what it read where `digest` is given.
bool read_measurement_hashing(const std::string& path, Measurement& out, std::string& error,
                              Sha256Digest* digest, bool& hashed) {
  hashed = false;
  if (path == "-") {
    const bool read = read_standard_input(out, error);
    if (digest != nullptr && standard_input_read && !standard_input_failed) {
      *digest = sha256(standard_input_bytes.data(), standard_input_bytes.size());
      hashed = true;
    }
    return read;
  }
  char input_path[INPUT_PATH_CHARS];
  std::FILE* input = open_result_file(path.c_str(), input_path);
  if (input == nullptr) {
    error = "unable to open input file " + path;
    return false;
  }

  out.path = path;
  // A regular file is mapped and its kind told as read_and_detect tells
  // it; a text is then parsed where it lies.
  const char* mapped = nullptr;
  std::size_t mapped_size = 0;
  uint64_t file_size = 0;
  if (stream_file_size(input, file_size) && file_size >= SMALLEST_FILE_MAPPED &&
      map_stream_bytes(input, mapped, mapped_size)) {
    const InputKind kind = kind_of_whole_text(mapped, mapped_size);
    if (kind != InputKind::result_file) {
      std::fclose(input);
      // The hash, where asked, on a thread of its own while the text is
      // parsed, where there is a processor for it: each takes a good part
      // of the read.
      bool parsed = false;
      const bool alongside = digest != nullptr && processor_count() > 1;
      if (digest != nullptr && !alongside) *digest = sha256(mapped, mapped_size);
      each_on_a_thread(alongside ? 2 : 1, [&](std::size_t k, bool) {
        if (k == 0) parsed = parse_text(kind, mapped, mapped_size, input_path, out, error);
        else *digest = sha256(mapped, mapped_size);
      });
      hashed = digest != nullptr;
      unmap_stream_bytes(mapped, mapped_size);
      return parsed;
    }
    if (digest != nullptr) {
      *digest = sha256(mapped, mapped_size);
      hashed = true;
    }
    unmap_stream_bytes(mapped, mapped_size);
    return convert_from_start(input, input_path, out, error);
  }

  // A stream that cannot be read is left to pnxfer's reader, which reports
  // it as a file that ends early.
  std::vector<char> bytes;
  InputKind kind = InputKind::result_file;
  if (!read_and_detect(input, bytes, kind)) kind = InputKind::result_file;

  if (kind == InputKind::result_file) return convert_from_start(input, input_path, out, error);

  std::fclose(input);
  return parse_text(kind, bytes.data(), bytes.size(), input_path, out, error);
}

}  // namespace

bool read_measurement(const std::string& path, Measurement& out, std::string& error) {
  bool hashed = false;
  return read_measurement_hashing(path, out, error, nullptr, hashed);
}

bool read_measurement(const std::string& path, Measurement& out, std::string& error,
                      Sha256Digest& digest, bool& hashed) {
  return read_measurement_hashing(path, out, error, &digest, hashed);
}

}  // namespace pnkit
