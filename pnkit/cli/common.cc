/*
 * Carries the input, output and messages of the subcommands. Messages go to standard error as
 * whole lines; results go to standard output or to a file opened by open_output_file and settled
 * by finish_output_file, whose last argument says whether to keep the new content (1) or drop it
 * (0). Inputs pass through expand_wildcards and read_input, and report_each_file hands each
 * measurement to the command's own function and prints what it returns. Writes to standard output
 * share that stream's error state, so a command has to end with write_standard_output to learn of
 * an earlier failure.
 */
#include "pnkit/cli/common.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "driver/file_system.h"
#include "driver/file_system_listing.h"
#include "phase_noise_file/number_format.h"
#include "pnkit/cli/convert_paths.h"
#include "pnkit/model/readers.h"
#include "pnkit/writers/text_encoding.h"

namespace pnkit {

namespace {

// A null `file` leaves the path out. Path and message both go through console_text, so callers
// pass them raw.
std::string line_text(const char* kind, const std::string* file, const std::string& message) {
  std::string line = kind;
  if (file != nullptr) line += console_text(*file) + ": ";
  return line + console_text(message) + "\n";
}

void print_line(const char* kind, const std::string* file, const std::string& message) {
  print_error_text(line_text(kind, file, message));
}

}  // namespace

std::string error_line(const std::string& file, const std::string& message) {
  return line_text("Error: ", &file, message);
}

void print_error_text(const std::string& line) {
  // Results still buffered go out first, so that a message appears after them when both streams
  // lead to the same place.
  std::fflush(stdout);
  // One write, so that the line is not split among other writers; flushed,
  // as the Windows C library buffers standard error written to a file.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void print_error(const std::string& file, const std::string& message) {
  print_line("Error: ", &file, message);
}

void print_error(const std::string& message) { print_line("Error: ", nullptr, message); }

void print_warning(const std::string& file, const std::string& message) {
  print_line("Warning: ", &file, message);
}

void print_warning(const std::string& message) { print_line("Warning: ", nullptr, message); }

// The result is not checked here: a failure stays in the stream's error flag, where
// write_standard_output finds it.
void put_standard_output(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

bool write_standard_output(const std::string& text) {
  // An empty text counts as written (0 of 0 bytes), so callers pass one just to flush and check
  // what went before.
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // An earlier write that failed (a summary line of a conversion) counts too.
  if (std::fflush(stdout) != 0 || !written || std::ferror(stdout)) {
    print_error("cannot write to standard output");
    return false;
  }
  return true;
}

bool write_file_replacing(const std::string& path, const std::string& text) {
  if (path == "-") return write_standard_output(text);
  OutputFile output;
  if (!open_output_file(path.c_str(), output)) {
    print_error(path, "cannot create output file");
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), output.stream) == text.size();
  // Called after a failed write too, since an opened output has to be settled either way; the 0
  // then makes it return to the previous content.
  if (!finish_output_file(output, written ? 1 : 0)) {
    print_error(path, "cannot write output file");
    if (output.backup_path[0] != '\0')
      print_error(path, std::string("the previous content is kept in ") + output.backup_path);
    return false;
  }
  return true;
}

bool PieceOutput::open(const std::string& path) {
  path_ = path;
  if (path == "-") return true;
  if (!open_output_file(path.c_str(), output_)) {
    print_error(path, "cannot create output file");
    return false;
  }
  opened_ = true;
  return true;
}

constexpr std::size_t GATHERED_BYTES = std::size_t{1} << 16;

// The size goes back to 0 even when nothing was written, so that the buffer has room for the piece
// that follows.
void PieceOutput::write_gathered() {
  if (gathered_size_ > 0 && written_)
    written_ = std::fwrite(gathered_.get(), 1, gathered_size_, output_.stream) == gathered_size_;
  gathered_size_ = 0;
}

void PieceOutput::write(const char* bytes, std::size_t size) {
  if (path_ == "-") {
    put_standard_output(std::string(bytes, size));
    return;
  }
  if (!opened_ || !written_) return;
  // Makes room first: with 60000 bytes gathered, a piece of 10000 would reach 70000, above 65536,
  // so the 60000 are written and the piece starts the buffer anew.
  if (gathered_size_ + size > GATHERED_BYTES) write_gathered();
  // A piece this large skips the buffer. The order of the bytes holds, because anything gathered
  // before it was flushed by the line above.
  if (size >= GATHERED_BYTES) {
    written_ = std::fwrite(bytes, 1, size, output_.stream) == size;
    return;
  }
  if (!gathered_) gathered_.reset(new char[GATHERED_BYTES]);
  std::memcpy(gathered_.get() + gathered_size_, bytes, size);
  gathered_size_ += size;
}

bool PieceOutput::finish() {
  if (path_ == "-") return write_standard_output(std::string());
  if (!opened_) return false;
  write_gathered();
  // Cleared before the output is settled, so that the destructor does not settle it a second time.
  opened_ = false;
  if (!finish_output_file(output_, written_ ? 1 : 0)) {
    print_error(path_, "cannot write output file");
    if (output_.backup_path[0] != '\0')
      print_error(path_, std::string("the previous content is kept in ") + output_.backup_path);
    return false;
  }
  return true;
}

PieceOutput::~PieceOutput() {
  // Never finished: the output is left as it was.
  if (opened_) finish_output_file(output_, 0);
}

// Works in two passes, so that a failure while opening or writing leaves every path as it was:
// first each text is written to its opened output, then the outputs are settled in order. `texts`
// needs an entry for each path.
bool write_files_replacing(const std::vector<std::string>& paths,
                           const std::vector<std::string>& texts) {
  std::vector<OutputFile> outputs(paths.size());
  std::size_t opened = 0;
  bool written = true;
  for (; opened < paths.size(); ++opened) {
    OutputFile& output = outputs[opened];
    if (!open_output_file(paths[opened].c_str(), output)) {
      print_error(paths[opened], "cannot create output file");
      written = false;
      break;
    }
    const std::string& text = texts[opened];
    // Flushing here brings a full disk to light in the first pass, while the outputs can still be
    // dropped together.
    if (std::fwrite(text.data(), 1, text.size(), output.stream) != text.size() ||
        std::fflush(output.stream) != 0) {
      print_error(paths[opened], "cannot write output file");
      // Counts the output that failed, as it was opened and must be dropped too. If the write at
      // index 1 fails, `opened` becomes 2 and outputs 0 and 1 are dropped; if the open at index 1
      // fails, it stays 1 and output 0 alone is.
      ++opened;
      written = false;
      break;
    }
  }
  if (!written) {
    for (std::size_t i = 0; i < opened; ++i) finish_output_file(outputs[i], 0);
    return false;
  }
  bool all = true;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    // After the first failure the remaining outputs are dropped, but those settled before it keep
    // their new content.
    if (!finish_output_file(outputs[i], all ? 1 : 0)) {
      if (all) print_error(paths[i], "cannot write output file");
      if (outputs[i].backup_path[0] != '\0') {
        print_error(paths[i], std::string("the previous content is kept in ") + outputs[i].backup_path);
      }
      all = false;
    }
  }
  return all;
}

bool gather_inputs(const std::vector<std::string>& arguments, const std::string& files_from,
                   std::vector<std::string>& inputs) {
  inputs = expand_wildcards(arguments);
  if (files_from.empty()) return true;
  std::string error;
  if (read_path_list(files_from, inputs, error)) return true;
  print_error(files_from, error);
  return false;
}

bool report_read(const std::string& path, bool read, const Measurement& measurement,
                 const std::string& error) {
  if (!read) {
    print_error(path, error);
    return false;
  }
  for (const std::string& warning : measurement.warnings) print_warning(path, warning);
  return true;
}

bool read_input(const std::string& path, Measurement& measurement, std::string& error) {
  // The read is itself an argument, so it has finished before report_read starts; `measurement`
  // and `error` are passed by reference and show what it filled in.
  return report_read(path, read_measurement(path, measurement, error), measurement, error);
}

void warn_about_figures(const std::string& path, const BandFigures& figures, double carrier_hz) {
  const std::string band = "band " + format_band(figures.used.lo_hz, figures.used.hi_hz);
  if (figures.beyond_small_angle) {
    print_warning(path, band + ": integrated phase noise of " +
                            format_integrated_dbc(figures.integrated_dbc) + " is above " +
                            format_integrated_dbc(SMALL_ANGLE_LIMIT_DBC) +
                            ", where the small-angle reading of L(f) fails: the RMS phase, "
                            "jitter and residual FM do not mean what they say");
  }
  if (figures.carrier_in_band) {
    print_warning(path, band + " reaches the carrier frequency " + format_hz(carrier_hz) +
                            ": offsets at and above it are no sidebands of the carrier, and the "
                            "figures do not mean what they say");
  }
}

// Names the first refused point alone; an empty string means that the curve has none.
std::string refused_point_error(const Measurement& measurement,
                                const std::vector<CurvePoint>& curve) {
  std::string why;
  const std::size_t refused = first_refused_point(curve, why);
  if (refused >= curve.size()) return std::string();
  const CurvePoint& point = curve[refused];
  return point_place(measurement, point) + ": the point at " + format_hz(point.offset_hz) + " " +
         why + " (" + format_g(point.level_dbc_hz) + " dBc/Hz): the curve cannot be integrated";
}

// Goes on after a file that cannot be read, so one run names each bad file; the readable ones are
// in `measurements` even when this returns false.
bool read_measurements(const std::vector<std::string>& arguments,
                       std::vector<Measurement>& measurements) {
  bool all_read = true;
  for (const std::string& path : expand_wildcards(arguments)) {
    Measurement measurement;
    std::string error;
    if (read_input(path, measurement, error)) {
      measurements.push_back(std::move(measurement));
    } else {
      all_read = false;
    }
  }
  return all_read;
}

Json json_error_object(const std::string& path, const std::string& error) {
  Json object;
  object["path"] = text_from_bytes(path);
  object["error"] = text_from_bytes(error);
  return object;
}

// A file that fails does not stop the others: it gets an error object in the JSON and makes the
// exit status nonzero. Text is printed file by file, while JSON waits for the end, as it is one
// array.
int report_each_file(const std::vector<std::string>& files, bool json,
                     const DescribeFile& describe) {
  bool all_done = true;
  bool first = true;
  Json document = Json::array();
  for (const std::string& path : expand_wildcards(files)) {
    Measurement m;
    std::string error;
    if (!read_input(path, m, error)) {
      all_done = false;
      document.push_back(json_error_object(path, error));
      continue;
    }
    FileReport report;
    error = describe(m, report);
    if (!error.empty()) {
      print_error(m.path, error);
      all_done = false;
      document.push_back(json_error_object(m.path, error));
      continue;
    }
    // An incomplete report is still printed; it just makes the exit status nonzero.
    all_done = all_done && report.complete;
    if (!report.object.is_null()) document.push_back(std::move(report.object));
    if (report.text.empty()) continue;
    // The blank line goes before each report but the first one printed, so files that failed leave
    // no gap.
    if (!json) put_standard_output((first ? "" : "\n") + report.text);
    first = false;
  }
  if (!write_standard_output(json ? json_text(document) : "")) return EXIT_FILE_PROBLEM;
  return all_done ? 0 : EXIT_FILE_PROBLEM;
}

Json json_number(double value) {
  // JSON has no form for infinity or NaN, so they become null.
  if (!std::isfinite(value)) return nullptr;
  // The C libraries' exp, log and pow differ in the last bits between
  // Linux and Windows; twelve digits are the same on both.
  char text[NUMBER_TEXT_CAPACITY];
  // The exponent form has one digit before the point, hence the minus one. With twelve digits,
  // 0.1234567890123456 becomes 1.23456789012e-01 and is read back as 0.123456789012.
  const int length = format_exponent(text, value, JSON_DIGITS - 1);
  double rounded = value;
  std::from_chars(text, text + length, rounded);
  return rounded;
}

// Every string is given decoded (text_from_bytes); the handler only keeps a
// string that was not from aborting the run.
std::string json_text(const Json& document) {
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace pnkit
