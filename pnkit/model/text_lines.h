// What the readers of the text formats share: lines, fields, whole numbers,
// messages and the settings records.  Internal to pnkit/model.
#ifndef PNKIT_MODEL_TEXT_LINES_H_
#define PNKIT_MODEL_TEXT_LINES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pnkit/model/measurement.h"

namespace pnkit {

// One line of a text, its line end not included.
struct TextLine {
  const char* begin;
  const char* end;
  long number;  // counted from 1
};

// Walks the lines of a text: LF ends a line, a CR right before it is no
// part of it, and the last line may lack its LF.
struct LineCursor {
  const char* at;
  const char* end;
  long number;  // of the line last handed out; 0 before the first
};

// A cursor at the start of the text, past a UTF-8 byte order mark.
LineCursor start_lines(const char* data, std::size_t size);

// The next line; false at the end of the text.
bool next_line(LineCursor& cursor, TextLine& line);

// The number of the line that a message about the end of the text names:
// the last line, or 1 for a text without any.
long end_line_number(const LineCursor& cursor);

// The LFs between the pointers: the lines of a text, one less where its
// last line lacks its LF.
std::size_t count_line_ends(const char* begin, const char* end);

inline bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

// The first character that is not a space or a tab (or `end`).
const char* skip_blanks(const char* begin, const char* end);

// The fields of a text separated by runs of spaces and tabs.
struct Field {
  const char* begin;
  const char* end;
};
void split_fields(const char* begin, const char* end, std::vector<Field>& fields);

// The number (by parse_number's rule) that begins at `begin`: where it
// ends, with `value` set; null when none begins there.  Whatever follows
// it is left to the caller.
const char* scan_number(const char* begin, const char* end, double& value);

// A whole number in decimal, with an optional '-'; with `hex_allowed` also
// "0x" and hexadecimal digits.  False when the text is not one or does not
// fit.
bool parse_whole_number(const char* begin, const char* end, bool hex_allowed,
                        int64_t& value);

// An integer as decimal text.
std::string integer_text(int64_t value);

// The text between the pointers in double quotes, for messages: cut to 40
// characters, control bytes written as \xHH.
std::string quoted_excerpt(const char* begin, const char* end);

// "<name>:<line>: <what>".
std::string located_message(const std::string& name, long line, const std::string& what);

// True when the line begins with STR, DBL or BLN and a space, a tab or its
// end: a settings record.
bool is_settings_record(const char* begin, const char* end);

// Reads one settings record line (`TYPE 0xHHHHHHHH "Name" value`) into
// `record` and takes it into `out`: appended to `settings` and, for the
// names the readers' header lists, into the named setting.  False with
// `what` set when the line is not a well-formed record or a named
// setting's value is not a number.
bool take_settings_record(const char* begin, const char* end, Measurement& out,
                          std::string& what);

// Takes the value of a record of one of the named settings (by its record
// word and name, as the readers' header lists them) into `out`'s named
// setting; any other record is left alone.  False with `what` set when a
// named setting's value is not what it must be.
bool take_named_setting(const SettingRecord& record, Measurement& out, std::string& what);

// The settings record of a name given without its record word and code (a
// CSV settings line, a record pnkit sets): those of the record pnxfer
// writes by that name, "STR 0x00000000" for any other name.
SettingRecord record_of_name(std::string name, std::string value);

// A NaN as the quiet NaN of its sign, any other value unchanged: a NaN
// that has been written and read back.
double canonical_nan(double value);

}  // namespace pnkit

#endif  // PNKIT_MODEL_TEXT_LINES_H_
