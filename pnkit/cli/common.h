// What pnkit's subcommands share: exit statuses and messages, the file
// arguments (wildcards, reading them into measurements), JSON numbers and
// writing the output safely.
#ifndef PNKIT_CLI_COMMON_H_
#define PNKIT_CLI_COMMON_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/file_system.h"          // OutputFile
#include "driver/file_system_listing.h"  // expand_wildcards
#include "pnkit/analysis/analysis.h"
#include "pnkit/model/measurement.h"
#include "pnkit/writers/figure_format.h"

namespace pnkit {

// The JSON output keeps its keys in the order they are set.
using Json = nlohmann::ordered_json;

// Exit statuses: a file that cannot be read, converted or written; a
// mistake on the command line (an unknown option, a value that is not one).
constexpr int EXIT_FILE_PROBLEM = 1;
constexpr int EXIT_USAGE = 2;

// "Error: <file>: <message>" and "Warning: <file>: <message>" lines on
// standard error, for a message about one file; without a file, for the
// command line.  The file and the message are each shown as console text
// (text_encoding.h).  Standard output is flushed first, so that a log of
// both streams ("cmd > log 2>&1", a pipe) holds each line where it
// happened.
void print_error(const std::string& file, const std::string& message);
void print_error(const std::string& message);
void print_warning(const std::string& file, const std::string& message);
void print_warning(const std::string& message);

// The text print_error(file, message) writes, for a caller that prints it
// later (pnkit convert -j keeps each file's lines until its turn).
std::string error_line(const std::string& file, const std::string& message);

// A text kept for later as print_error writes it: standard output flushed
// first, one write, standard error flushed.
void print_error_text(const std::string& line);

// Text on standard output, buffered: write_standard_output at the end
// flushes it and reports a failed write.
void put_standard_output(const std::string& text);

// Text on standard output; false (with an "Error: " line) when a write or
// the flush fails.
bool write_standard_output(const std::string& text);

// Writes `text` to `path` as pnxfer writes its output (driver/file_system.h):
// through a temporary file beside it that is renamed over it once complete,
// so that `path` either holds the whole text or is left as it was.  Every
// write and the close are checked; false after an "Error: " line.  The
// path "-" is standard output.
bool write_file_replacing(const std::string& path, const std::string& text);

// Several outputs that belong together (the three curves of a
// three-cornered hat) in write_file_replacing's way, all or none as far as
// the file system allows: every text goes into its temporary file first,
// written and flushed, and only when all of them are complete are they
// renamed into place, one after the other.  On any failure before the
// renames no output is touched.  False after an "Error: " line.
bool write_files_replacing(const std::vector<std::string>& paths,
                           const std::vector<std::string>& texts);

// An output too long to hold whole, written piece by piece in
// write_file_replacing's way: nothing is in place at `path` until finish()
// has put the whole text there.  "-" is standard output.  Short pieces are
// gathered and written in blocks of 256 KiB: each write to a file costs as
// much as copying tens of kilobytes.
class PieceOutput {
 public:
  // False after an "Error: " line when the output cannot be made.
  bool open(const std::string& path);
  void write(const std::string& text) { write(text.data(), text.size()); }
  void write(const char* bytes, std::size_t size);
  // Puts the text in place; false after an "Error: " line, the output then
  // left as it was.
  bool finish();
  ~PieceOutput();

 private:
  void write_gathered();

  std::string path_;
  OutputFile output_{};
  bool opened_ = false;
  bool written_ = true;
  std::unique_ptr<char[]> gathered_;
  std::size_t gathered_size_ = 0;
};

// The files a command is given: its arguments, wildcards expanded, then
// the paths listed in `files_from` (--files-from LIST, when not empty).
// False after the "Error: LIST: " line when the list cannot be read.
bool gather_inputs(const std::vector<std::string>& arguments, const std::string& files_from,
                   std::vector<std::string>& inputs);

// The messages of one file read (or not): its "Error: <path>: " line when
// `read` is false, otherwise its warnings (Measurement::warnings); `read`.
bool report_read(const std::string& path, bool read, const Measurement& measurement,
                 const std::string& error);

// Reads one file (read_measurement); false after its "Error: <path>: "
// line, with `error` holding the message.  What the reader did to the
// file's points (Measurement::warnings) is printed as warnings about it.
bool read_input(const std::string& path, Measurement& measurement, std::string& error);

// Warnings for figures that stop meaning what they say, each naming the
// file (`path`) and the band: an integrated phase noise above
// SMALL_ANGLE_LIMIT_DBC, a carrier at or below the band's upper edge.
void warn_about_figures(const std::string& path, const BandFigures& figures, double carrier_hz);

// The message (for after the file's name) for a curve that one of its
// points keeps from being integrated, naming the point by its place in
// the file ("line 7: the point at 20 Hz has a level that is not finite
// ..."); empty when every point can be.
std::string refused_point_error(const Measurement& measurement,
                                const std::vector<CurvePoint>& curve);

// Reads every file (wildcards expanded) into `measurements`, in order.  A
// file that cannot be read has its error line printed and is left out.
// Returns false when any failed.
bool read_measurements(const std::vector<std::string>& arguments,
                       std::vector<Measurement>& measurements);

// The --json object of a file that failed: {"path": ..., "error": ...}.
Json json_error_object(const std::string& path, const std::string& error);

// What a subcommand that reports on each file in turn made of one file.
struct FileReport {
  std::string text;     // for the console; empty: nothing to print
  Json object;          // for --json; null: nothing to add
  bool complete = true; // false: some of its figures failed (their errors printed)
};

// The message that stops a file (printed as its error line), or empty
// when `report` holds what the file gave.
using DescribeFile = std::function<std::string(Measurement&, FileReport& report)>;

// Reads the files (wildcards expanded) one by one, in order, and hands
// each to `describe`.  Each file's text goes out before the next file is
// read, so that its error lines fall between them; texts are separated by
// an empty line.  With `json` the objects are printed at the end as one
// array, a file that failed as its json_error_object.  Returns the exit
// status: 0, or EXIT_FILE_PROBLEM when any file failed or standard output
// could not be written.
int report_each_file(const std::vector<std::string>& files, bool json,
                     const DescribeFile& describe);

// A number for the JSON output: rounded to JSON_DIGITS significant digits
// (then written in the fewest digits that read back as that double), null
// when it is not finite.
constexpr int JSON_DIGITS = 12;
Json json_number(double value);

// The JSON document as text: two-space indent, a final line feed.
std::string json_text(const Json& document);

}  // namespace pnkit

#endif  // PNKIT_CLI_COMMON_H_
