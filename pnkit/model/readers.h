// The three readers of pnkit: a result file, a phase-noise file or a CSV
// table, each turned into one Measurement.  This header is also the
// reference of the two text formats as pnkit reads them.
//
// Which reader
// ------------
// The kind of a file is told from its content, never from its name.  Its
// first line that is not blank (blank: nothing but spaces and tabs; a
// leading UTF-8 byte order mark passed over) decides:
//   1. An empty file, and a file whose first such line holds a byte below
//      0x20 other than TAB (a NUL byte, for one), is a result file.  Every
//      result file with a stored year from 0 to 2047 is one: it begins
//      with the year's low byte and its high byte, 0 to 7 (when the low
//      byte is a line feed, the high byte begins the next line).
//   2. A text whose first such line begins, after any spaces and tabs,
//      with ';' or with one of the record words STR, DBL, BLN, FCS, FPN or
//      SPT followed by a space, a tab or the end of the line, is a
//      phase-noise file.
//   3. Any other file is a CSV table (one of blank lines only, too).
// Control bytes further on (a title may hold them) do not change the kind.
//
// Lines of both text formats end in LF or in CR LF (a CR right before the
// LF is no part of the line); the last line may lack its line end.  Lines
// are counted from 1; a message about the end of the file names the last
// line (line 1 for a file without any).
//
// The phase-noise file
// --------------------
// The format pnxfer writes.  Each line is one of:
//   - blank: nothing but spaces and tabs; skipped.
//   - comment: its first character other than a space or tab is ';';
//     skipped.
//   - record: it begins with a record word (any other character than a
//     space, a tab or ';' in the first column).  The fields of FCS, FPN
//     and SPT are separated by spaces or tabs; a settings record is:
//       STR|DBL|BLN 0xHHHHHHHH "Name" value
//           a settings record: the record word, the code ("0x" and one or
//           more hexadecimal digits), the name between double quotes (it
//           holds no double quote), then one space and the value, which
//           runs to the end of the line and may be empty (the space before
//           an empty value may be missing).  Every settings record is kept
//           in Measurement::settings, in file order, its value as written.
//           These names also fill the Measurement's named settings (the
//           last record of a name wins):
//             STR "Trace"           title
//             DBL "Input Freq"      carrier_hz
//             STR "Time/Date"       date_text
//             STR "Duration"        duration_s: a number directly followed
//                                   by "s" ("1800s")
//             DBL "L(f) Min Scale"  min_scale_dbc_hz
//             DBL "L(f) Max Scale"  max_scale_dbc_hz
//             DBL "PN Min Offset"   min_offset_hz
//             DBL "PN Max Offset"   max_offset_hz
//           The value of one of these must be a number (see Numbers).
//       FCS <channels> <stages> <flags>
//           exactly once, before the first FPN record.  channels and stages
//           are whole numbers of 0 or more; flags is a whole number, decimal
//           or "0x" and hexadecimal digits.  The file must hold exactly
//           `stages` FPN records.
//       FPN <count> <first> <last> <averages>
//           one noise stage: four whole numbers, count 0 or more; first,
//           last and averages are read but not used.  The next `count` data
//           lines are the stage's points, in order; blank and comment lines
//           may come between them, a record may not.
//       SPT <n>
//           the spur table, at most once: n (0 or more) data lines follow,
//           one spur each, blank and comment lines allowed between them.
//       any other record word
//           skipped, together with the data lines that follow it.
//   - data line: it begins with a space or a tab; its fields are separated
//     by one or more spaces or tabs.
//       a point of a stage:   <offset Hz> <level dBc/Hz>
//       a spur of the table:  <offset Hz> <dBc> <lower width Hz>
//                             <upper width Hz> <lower noise dBc/Hz>
//                             <upper noise dBc/Hz> ["label"]
//           the label, when present, runs from the first double quote of
//           the line to the double quote that ends it (spaces and tabs may
//           follow); the label may be empty, and is empty when absent.
//     A data line that belongs to no stage or spur table is an error.
// A point's offset and level are kept exactly as written, whatever their
// value (pnxfer writes the 0 Hz bin of a row, and whatever a damaged result
// file holds): join_stages leaves out what the analysis cannot use.
//
// The CSV table
// -------------
// One stage of points, with the settings and the spur table that pnkit csv
// and pnkit math write as '#' lines on top:
//   - blank lines are skipped, and so are comment lines (first character
//     other than a space or tab is '#'), but for settings and spur lines,
//     which may stand anywhere, before the points or after;
//   - a spur line: '#', optional blanks (spaces and tabs), "Spur" exactly,
//     optional blanks, ':', then OFFSET_HZ ',' DBC, each a number (any
//     value) with optional blanks around it ("# Spur: 50,-68").  Each is
//     one spur of Measurement::spurs, in file order, its widths and noise
//     levels unknown (NaN), its label empty.  A spur line not of that form
//     ("# Spur: 50", "# Spur: 50;-68") is only a comment; one message in
//     Measurement::warnings counts them and names the first by its line;
//   - a settings line: '#', optional blanks, NAME, ':' followed by a blank
//     or the end of the line, VALUE.  NAME runs to the first such ':' and
//     must hold something other than blanks; the blanks around NAME and
//     VALUE are no part of them; both are read back as pnkit writes them
//     (pnkit/writers/text_encoding.h: "\xHH" is that byte, any other text
//     is itself), so every byte of a title comes back.  Each is a settings
//     record of Measurement::settings, in file order, with the record word
//     and code of the record that pnxfer writes by that name (Trace STR
//     0x05000001, Input Freq DBL 0x14200081, ...), "STR 0x00000000" for
//     any other name.  The first line of a name counts; a later line of
//     the same name, and one whose name is "Spur" once read back
//     ("# Sp\x75r: 1"), is only a comment.  The named settings of the
//     phase-noise file fill the Measurement's named settings the same way
//     (Trace: title, Time/Date: date_text, Duration: duration_s from
//     "946s", Input Freq: carrier_hz, L(f) Min Scale ... PN Max Offset);
//     a line whose value is not what that setting holds (a number; for
//     Input Freq a positive finite one; for Duration a number and "s") is
//     only a comment, with a message in Measurement::warnings naming its
//     line ("line 3: \"Duration\" value \"half\" is not a number of
//     seconds such as \"1800s\": taken for a comment").  A table
//     without an Input Freq line has no carrier (NaN);
//   - any other comment line ("# measured 2026-12-22", "# offset, level",
//     "# see http://example.com") is only a comment: nothing in it is read;
//   - the separator is ';' when the first line that is neither blank nor a
//     comment holds a ';', otherwise ',';
//   - that first line is a header, and skipped, when it does not begin
//     (after spaces and tabs) as a number does, with a digit, a sign or a
//     point ("offset_hz,level_dbc_hz"); any later line must be a point;
//   - a point is exactly two fields, offset_hz and level_dbc_hz, each with
//     optional spaces and tabs around it.  The offset must be a positive
//     finite number, the level a finite number.  The decimal point is '.'.
//   - the table holds at least one point.
// The rows are kept in file order; join_stages sorts them by offset and
// keeps the first row of each offset.  A table whose rows do not ascend
// gets one message in Measurement::warnings, with the count of the rows
// sorted or left out and the line of the first of them.
//
// Both text readers keep the line of each point (NoiseStage::line_runs), for
// messages about a point that the analysis refuses.
//
// Numbers
// -------
// A number is what std::from_chars reads in its general format, over the
// whole field, correctly rounded and locale-free: an optional '-', digits
// with an optional '.', an optional exponent ("E+03", "e-5"); also "inf",
// "infinity" and "nan" in any case.  One leading '+' is allowed too.  A
// value beyond the range of a double is rounded as IEEE arithmetic rounds
// it: to infinity above the largest double ("1e999", and "1.797693135E+308",
// which is how "%.10G" writes the largest double), to zero below the
// smallest ("1e-999"), each with its sign.  Every NaN is read as the
// quiet NaN of its sign.  "%.16E" text, the form of every offset and level
// pnxfer writes, reads back as exactly the double that was formatted.
//
// Messages
// --------
// The buffer readers give back the message without the "Error: " prefix:
// "<name>:<line>: <what is wrong>"; a field quoted in it shows its control
// bytes as \xHH.  read_measurement gives it as "line <line>: <what is
// wrong>", for the caller to print after the file as every error line of
// pnkit is ("Error: <file>: line 4: ...").  A file that cannot be opened,
// and a damaged result file, get exactly pnxfer's messages.
#ifndef PNKIT_MODEL_READERS_H_
#define PNKIT_MODEL_READERS_H_

#include <cstddef>
#include <memory>
#include <string>

#include "driver/conversion_store.h"
#include "pnkit/model/measurement.h"
#include "pnkit/model/sha256.h"

namespace pnkit {

// The kind of a file of these bytes, by the rule above.
InputKind detect_input_kind(const char* data, std::size_t size);

// Reads the file at `path` into `out` (replacing everything in it; `path`
// and `kind` set too).  The file is opened as pnxfer opens its input: the
// path itself, and when that fails and the path holds no '.', the path with
// ".res" appended; pnxfer's messages name the file as opened.  A result file is
// converted in memory exactly as pnxfer converts it (in the conversion store
// ReadingStore tells, cleared first), so the Measurement equals
// what the phase-noise file pnxfer writes for it reads back as, bit for bit
// (apart from `kind`).  On failure returns false with `error` set to the
// message, which does not begin with the file: the caller puts `path` in
// front ("Error: <path>: <error>").  Prints nothing.
// The path "-" reads standard input instead: all of it, once (a second "-"
// reads the same bytes), its kind told by the same rule.
bool read_measurement(const std::string& path, Measurement& out, std::string& error);

// read_measurement, and the SHA-256 of the bytes it read where it had them
// whole at hand (a file of 64 KiB or more, which it maps; standard input):
// `hashed` tells whether `digest` holds it; where not, sha256_of_file reads
// the file for it.
bool read_measurement(const std::string& path, Measurement& out, std::string& error,
                      Sha256Digest& digest, bool& hashed);

// The bytes of standard input as read_measurement("-") read them; false
// before it has, or when reading failed.
bool standard_input_as_read(const char*& data, std::size_t& size);

// The kind of the file `path` names, opened as read_measurement opens it
// and told by the same rule; false when it cannot be opened or read.
bool detect_file_kind(const std::string& path, InputKind& kind);

// Reads a phase-noise text of `size` bytes into `out` (kind
// phase_noise_file; `path` left alone).  `name` names the file in
// messages.  False with `error` set ("<name>:<line>: ...") when the text
// is not a well-formed phase-noise file.
bool parse_phase_noise_text(const char* data, std::size_t size,
                            const std::string& name, Measurement& out,
                            std::string& error);

// The same for a CSV table (kind csv_table).
bool parse_csv_table(const char* data, std::size_t size, const std::string& name,
                     Measurement& out, std::string& error);

// Builds `out` (kind result_file; `path` left alone) from `store` after a
// successful convert_result_file of the file opened as `input_path`: the
// stages from the segments, the spurs from the spur table and the settings
// records that pnxfer writes, all as the phase-noise file would read back.
// Leaves the store as it found it.
void measurement_from_conversion_store(const char* input_path, Measurement& out,
                                       const ConversionStore& store = conversion_store);

// A zero conversion store of its own, for a thread that converts result
// files beside others (pnkit convert -j, summary -j, math).  Its 1.5 MB are
// mapped, not yet touched (map_zero_memory): a conversion
// faults in the pages it writes and no others, and the store holds only
// those, some 350 KB for files of 2000 points.  (Huge pages were measured
// here: one fault for the largest file, but a few milliseconds where the
// 2 MB have to be had from the host of a virtual machine; and 2 MB held
// for each worker.)  From the heap where no memory can be mapped.
class OwnConversionStore {
 public:
  OwnConversionStore();
  ~OwnConversionStore();
  OwnConversionStore(const OwnConversionStore&) = delete;
  OwnConversionStore& operator=(const OwnConversionStore&) = delete;

  ConversionStore& operator*() const { return *store_; }
  ConversionStore* get() const { return store_; }

 private:
  ConversionStore* store_;
  bool mapped_;
};

// While one lives on a thread, read_measurement converts the result files
// read on that thread in a store of its own (an OwnConversionStore, made
// for the first result file the thread reads, cleared between files), so
// that several threads can read at once (pnkit summary -j, pnkit math);
// elsewhere they are converted in the process's store, as pnxfer
// converts.
// One a thread at a time.
class ReadingStore {
 public:
  ReadingStore();
  ~ReadingStore();
  ReadingStore(const ReadingStore&) = delete;
  ReadingStore& operator=(const ReadingStore&) = delete;

  // The store of the calling thread's ReadingStore, cleared for a new
  // conversion; null on a thread that has none.
  static ConversionStore* fresh_store_of_this_thread();

 private:
  std::unique_ptr<OwnConversionStore> store_;
  bool written_ = false;
};

// A number by the rule above (whole text, optional leading '+'); false
// when the text is not one or lies beyond the range of a double.
bool parse_number(const char* begin, const char* end, double& value);

}  // namespace pnkit

#endif  // PNKIT_MODEL_READERS_H_
