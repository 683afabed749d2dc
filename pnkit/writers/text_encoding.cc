/*
 * Turns byte strings of unknown encoding into UTF-8 for display and markup, and into a reversible
 * escaped form for settings. convert scans the whole string once to pick UTF-8 or Windows-1252,
 * then decodes one code point at a time and hands each to a callback that appends the escaped
 * result. setting_text makes the same choice but copies or escapes the source bytes themselves,
 * which is what lets bytes_from_csv_setting_text restore them. The functions share no mutable
 * state.
 */
#include "pnkit/writers/text_encoding.h"

#include <cstddef>
#include <cstdint>

namespace pnkit {
namespace {

constexpr uint32_t REPLACEMENT = 0xFFFD;

// Windows-1252 from 0x80 to 0x9F; 0 for the five unassigned bytes.  From
// 0xA0 up it is Latin-1, byte and code point alike.
constexpr uint16_t WINDOWS_1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

uint32_t windows_1252(unsigned char byte) {
  // Byte 0x93 takes table entry 0x13 and gives U+201C. The result is never in 0x80 to 0x9F, so C1
  // controls reach the callbacks only from valid UTF-8 input.
  if (byte < 0x80 || byte >= 0xA0) return byte;
  const uint32_t code = WINDOWS_1252_HIGH[byte - 0x80];
  return code == 0 ? REPLACEMENT : code;
}

// The code point of the UTF-8 sequence at `i` and its length; length 0
// when no valid sequence starts there.
std::size_t decode_utf8(std::string_view bytes, std::size_t i, uint32_t& code) {
  const unsigned char lead = static_cast<unsigned char>(bytes[i]);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t length = 0;
  uint32_t smallest = 0;
  // Leads 0xC0 and 0xC1 could only start overlong forms, and 0xF5 up would exceed U+10FFFF; they
  // fall to the last branch with the stray continuation bytes 0x80 to 0xBF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1Fu, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u, smallest = 0x10000;
  } else {
    return 0;
  }
  // Callers keep i below the size, so the subtraction cannot wrap, and a sequence cut off by the
  // end is refused before its missing bytes are read.
  if (bytes.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
    if ((next & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (next & 0x3Fu);
  }
  // The lead byte alone doesn't settle validity: E0 80 80 decodes to 0, below 0x800; ED A0 80 to
  // the surrogate 0xD800; F4 90 80 80 to 0x110000.
  if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Does not check for surrogates or values above U+10FFFF; the decoders must exclude them. U+00B5
// takes the two-byte branch and becomes C2 B5.
void append_utf8(uint32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The Control Picture of a C0 control or DEL.
uint32_t control_picture(uint32_t code) { return code == 0x7F ? 0x2421 : 0x2400 + code; }

bool is_c1_control(uint32_t code) { return code >= 0x80 && code <= 0x9F; }

// Every code point of the bytes, by the rule, handed to `put`.
template <typename Put>
std::string convert(std::string_view bytes, Put put) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  const bool utf8 = is_valid_utf8(bytes);
  for (std::size_t i = 0; i < bytes.size();) {
    uint32_t code = 0;
    if (utf8) {
      // The scan above guarantees a non-zero length here; a zero would leave i in place and loop
      // forever.
      i += decode_utf8(bytes, i, code);
    } else {
      code = windows_1252(static_cast<unsigned char>(bytes[i]));
      ++i;
    }
    put(code, out);
  }
  return out;
}

// The console's and the CSV's mapping: the text on one line, inert.
void put_inert(uint32_t code, std::string& out) {
  if ((code < 0x20 && code != '\t') || code == 0x7F) {
    append_utf8(control_picture(code), out);
  } else if (is_c1_control(code)) {
    append_utf8(REPLACEMENT, out);
  } else {
    append_utf8(code, out);
  }
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    uint32_t code = 0;
    const std::size_t length = decode_utf8(bytes, i, code);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string text_from_bytes(std::string_view bytes) {
  // Valid input returns here, so the convert call below always takes its Windows-1252 path.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return convert(bytes, [](uint32_t code, std::string& out) { append_utf8(code, out); });
}

std::string xml_escape(std::string_view bytes) {
  return convert(bytes, [](uint32_t code, std::string& out) {
    switch (code) {
      // Input is treated as plain text, so an existing "&amp;" comes out as "&amp;amp;".
      case '&': out += "&amp;"; return;
      case '<': out += "&lt;"; return;
      case '>': out += "&gt;"; return;
      case '"': out += "&quot;"; return;
      case '\'': out += "&#39;"; return;
      default: break;
    }
    if ((code < 0x20 && code != '\t') || code == 0x7F) {
      append_utf8(control_picture(code), out);
    } else if (is_c1_control(code) || code == 0xFFFE || code == 0xFFFF) {
      append_utf8(REPLACEMENT, out);
    } else {
      append_utf8(code, out);
    }
  });
}

std::string console_text(std::string_view bytes) { return convert(bytes, put_inert); }

std::string csv_text(std::string_view bytes) { return convert(bytes, put_inert); }

namespace {

void append_escaped_byte(unsigned char byte, std::string& out) {
  constexpr char HEX[] = "0123456789ABCDEF";
  out += "\\x";
  out += HEX[byte >> 4];
  out += HEX[byte & 0x0F];
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Does not go through convert, because a replacement character or Control Picture could not be
// turned back into the original byte.
std::string setting_text(std::string_view bytes, bool name) {
  std::string out;
  out.reserve(bytes.size() + 8);
  const bool utf8 = is_valid_utf8(bytes);
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 1;
    bool escaped = false;
    if (byte >= 0x80) {
      uint32_t code = 0;
      // For a multi-byte character the whole sequence shares one decision: C2 9B becomes
      // "\xC2\x9B". Without UTF-8 the length stays 1.
      if (utf8) length = decode_utf8(bytes, i, code);
      escaped = !utf8 || is_c1_control(code);
    } else if (byte == ' ' || byte == '\t') {
      // Escaping just the outermost blank is enough: two leading spaces become "\x20" and a plain
      // space, which no longer begins the text.
      escaped = i == 0 || i + 1 == bytes.size();
    } else if (byte < 0x20 || byte == 0x7F) {
      escaped = true;
    } else if (byte == '\\') {
      // Escaping this backslash keeps literal text from reading back as an escape: "\x41" is
      // written "\x5Cx41". One before an escaped byte needs nothing, since the reader then sees a
      // second backslash, not 'x'.
      escaped = i + 1 < bytes.size() && bytes[i + 1] == 'x';
    } else if (byte == ':') {
      escaped = name;
    }
    for (std::size_t k = i; k < i + length; ++k) {
      if (escaped) {
        append_escaped_byte(static_cast<unsigned char>(bytes[k]), out);
      } else {
        out += bytes[k];
      }
    }
    i += length;
  }
  return out;
}

}  // namespace

std::string csv_setting_text(std::string_view bytes) { return setting_text(bytes, false); }

std::string csv_setting_name_text(std::string_view bytes) { return setting_text(bytes, true); }

std::string bytes_from_csv_setting_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // The length test comes before the look at the next character, so a backslash near the end
    // never reads past the text.
    if (text[i] == '\\' && text.size() - i >= 4 && text[i + 1] == 'x') {
      const int high = hex_digit_value(text[i + 2]);
      const int low = hex_digit_value(text[i + 3]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 4;
        continue;
      }
    }
    // A malformed escape loses nothing: for "\xG1" just the backslash is copied here, and the next
    // pass resumes at 'x'.
    out += text[i++];
  }
  return out;
}

}  // namespace pnkit
