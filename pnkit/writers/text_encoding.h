// Text from a file is bytes: a title, a setting, a spur label, a CSV
// comment, a path on Linux.  This is the one place that turns such bytes
// into Unicode, and that escapes the result for each output pnkit writes.
//
// The rule
// --------
// Bytes that are valid UTF-8 as a whole (no overlong form, no surrogate,
// nothing above U+10FFFF) are read as UTF-8.  Any other string is read
// byte by byte as Windows-1252: the code page of the Windows PCs these
// archives were kept on, and the superset of ISO 8859-1 (Latin-1), so an
// instrument's "25\xB0C" reads as "25°C" and "\xB5V" as "µV".  Its five
// unassigned bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) read as U+FFFD.  The
// choice is made for the whole string, never byte by byte: a valid UTF-8
// text stays exactly as it is, and a string that is not cannot come out
// half decoded.
//
// The outputs
// -----------
// Every output is UTF-8, escaped as its format needs:
//   JSON       text_from_bytes; the JSON writer escapes the controls
//              (\n, \t, \u0000 ...).
//   XML, SVG   xml_escape: & < > " ' as references; each C0 control
//   and HTML   (tab kept) and DEL as its Control Picture (U+2400 + byte,
//              U+2421 for DEL); C1 controls and U+FFFE, U+FFFF, which XML
//              does not allow or HTML warns about, as U+FFFD.
//   console    console_text: each C0 control but tab, and DEL, as its
//              Control Picture, C1 controls as U+FFFD, so that no terminal
//              escape sequence reaches the terminal and one item stays on
//              one line.
//   CSV        csv_text (the label field of the spur table): as the
//              console.
//   CSV '#'    csv_setting_text, csv_setting_name_text (the settings
//   lines      lines "# NAME: VALUE"): exact, so that pnkit's CSV reader
//              gives back every byte of a title or setting
//              (bytes_from_csv_setting_text).  A byte is written as "\xHH"
//              (two upper-case hexadecimal digits) where it could not stand
//              as it is: a C0 control but tab, and DEL; every byte from
//              0x80 up of a string that is not valid UTF-8 as a whole, and
//              the two bytes of a C1 control of one that is; a space or tab
//              that begins or ends the text (the reader takes off the
//              blanks around a value); a backslash followed by 'x'; and, in
//              a name, every ':'.  Every other byte stands as it is, so a
//              UTF-8 title without controls reads as it is, and the line
//              holds no byte that ends it or makes the table read as
//              another kind of file.  Read back, "\x" and two hexadecimal
//              digits (either case) are that byte; any other text, a
//              backslash too, is itself.
#ifndef PNKIT_WRITERS_TEXT_ENCODING_H_
#define PNKIT_WRITERS_TEXT_ENCODING_H_

#include <string>
#include <string_view>

namespace pnkit {

// True when the bytes are valid UTF-8 as a whole.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 by the rule above (unchanged when valid UTF-8).
std::string text_from_bytes(std::string_view bytes);

// Text for XML and HTML, in content and in attribute values.
std::string xml_escape(std::string_view bytes);

// Text for a line on the console (standard output or error).
std::string console_text(std::string_view bytes);

// Text for a CSV field (the spur table's label).
std::string csv_text(std::string_view bytes);

// The value, and the name, of a CSV settings line "# NAME: VALUE".
std::string csv_setting_text(std::string_view bytes);
std::string csv_setting_name_text(std::string_view bytes);

// The bytes that csv_setting_text or csv_setting_name_text wrote as `text`.
std::string bytes_from_csv_setting_text(std::string_view text);

}  // namespace pnkit

#endif  // PNKIT_WRITERS_TEXT_ENCODING_H_
