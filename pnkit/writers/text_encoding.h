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
//   CSV        csv_text (the '#' lines and the label field): as the
//              console, so that the table reads back through pnkit as a
//              CSV table whatever the title held.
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

// Text for a CSV '#' line or field.
std::string csv_text(std::string_view bytes);

}  // namespace pnkit

#endif  // PNKIT_WRITERS_TEXT_ENCODING_H_
