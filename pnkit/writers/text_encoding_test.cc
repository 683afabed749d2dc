#include "pnkit/writers/text_encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace pnkit {
namespace {

struct Case {
  const char* name;
  std::string bytes;
  std::string expected;
};

// The Control Picture of a C0 control or DEL, as UTF-8.
std::string picture(unsigned char byte) {
  const uint32_t code = byte == 0x7F ? 0x2421 : 0x2400 + byte;
  return {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
          static_cast<char>(0x80 | (code & 0x3F))};
}

const std::string REPLACEMENT = "\xEF\xBF\xBD";

TEST(TextFromBytes, Utf8StaysAndAnythingElseReadsAsWindows1252) {
  const Case cases[] = {
      {"ascii", "plain text 123", "plain text 123"},
      {"empty", "", ""},
      {"utf8 kept as is", "10 \xC2\xB5s, 5 \xE2\x82\xAC, \xF0\x9F\x93\x88, \xD0\xB8\xD0\xB7",
       "10 \xC2\xB5s, 5 \xE2\x82\xAC, \xF0\x9F\x93\x88, \xD0\xB8\xD0\xB7"},
      {"latin-1 degree", "OCXO 25\xB0" "C", "OCXO 25\xC2\xB0" "C"},
      {"latin-1 micro", "\xB5V", "\xC2\xB5V"},
      {"windows-1252 euro and quotes", "\x80 \x93q\x94", "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"},
      {"the five unassigned bytes", "\x81\x8D\x8F\x90\x9D",
       REPLACEMENT + REPLACEMENT + REPLACEMENT + REPLACEMENT + REPLACEMENT},
      {"0xFF", "\xFF", "\xC3\xBF"},
      // One byte that is not UTF-8 makes the whole string Windows-1252,
      // its valid UTF-8 part included.
      {"mixed: the whole string", "\xC2\xB5 \xB5", "\xC3\x82\xC2\xB5 \xC2\xB5"},
      {"overlong", "\xC0\x80", "\xC3\x80\xE2\x82\xAC"},
      {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4" + REPLACEMENT + "\xE2\x82\xAC\xE2\x82\xAC"},
      {"cut sequence", "cut \xE2\x82", "cut \xC3\xA2\xE2\x80\x9A"},
      {"controls pass", std::string("a\0b\x1B", 4), std::string("a\0b\x1B", 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_from_bytes(c.bytes), c.expected) << c.name;
    EXPECT_TRUE(is_valid_utf8(text_from_bytes(c.bytes))) << c.name;
  }
  EXPECT_FALSE(is_valid_utf8("\xB0"));
  EXPECT_TRUE(is_valid_utf8("\xEF\xBF\xBE"));  // U+FFFE is a code point
}

TEST(XmlEscape, MarkupAsReferencesControlsAsPictures) {
  const Case cases[] = {
      {"markup", "a&b<c>\"d\"'e'", "a&amp;b&lt;c&gt;&quot;d&quot;&#39;e&#39;"},
      {"a reference is text", "&amp;", "&amp;amp;"},
      {"utf8 kept", "10 \xC2\xB5s \xE2\x82\xAC", "10 \xC2\xB5s \xE2\x82\xAC"},
      {"latin-1 degree", "25\xB0" "C <", "25\xC2\xB0" "C &lt;"},
      {"tab kept, line feed and CR pictured", "tab\tline\n\r", "tab\tline" + picture('\n') + picture('\r')},
      {"bell and DEL", "bell\x07 del\x7F", "bell" + picture(0x07) + " del" + picture(0x7F)},
      {"C1 control", "\xC2\x9B" "x", REPLACEMENT + "x"},
      {"noncharacters", "\xEF\xBF\xBE\xEF\xBF\xBF", REPLACEMENT + REPLACEMENT},
      {"NUL", std::string("a\0", 2), "a" + picture(0)},
  };
  for (const Case& c : cases) EXPECT_EQ(xml_escape(c.bytes), c.expected) << c.name;
}

TEST(ConsoleAndCsvText, EveryControlByteButTabAsItsPicture) {
  for (int byte = 0; byte < 0x20; ++byte) {
    const std::string bytes = {'[', static_cast<char>(byte), ']'};
    const std::string expected = byte == '\t' ? bytes : "[" + picture(static_cast<unsigned char>(byte)) + "]";
    EXPECT_EQ(console_text(bytes), expected) << "byte " << byte;
    EXPECT_EQ(csv_text(bytes), expected) << "byte " << byte;
    EXPECT_EQ(xml_escape(bytes), expected) << "byte " << byte;
  }
  EXPECT_EQ(console_text("\x7F"), picture(0x7F));
  EXPECT_EQ(csv_text("\x7F"), picture(0x7F));
  // The escape of a terminal sequence cannot reach the terminal, nor its
  // 8-bit form (CSI as a C1 control).
  EXPECT_EQ(console_text("\x1B[2J"), picture(0x1B) + "[2J");
  EXPECT_EQ(console_text("\xC2\x9B" "2J"), REPLACEMENT + "2J");
  EXPECT_EQ(console_text("caf\xE9.res"), "caf\xC3\xA9.res");
  EXPECT_EQ(console_text("caf\xC3\xA9.res"), "caf\xC3\xA9.res");
}

// The settings lines of a CSV table: what needs it as "\xHH", the rest as
// it is, and every string read back as its bytes.
TEST(CsvSettingText, EscapesWhatCannotStandAndNothingElse) {
  const Case cases[] = {
      {"plain", "10 MHZ OCXO S/N 0417, 0.1 HZ - 40 MHZ", "10 MHZ OCXO S/N 0417, 0.1 HZ - 40 MHZ"},
      {"empty", "", ""},
      {"utf8 kept", "25 \xC2\xB0" "C, 5 \xE2\x82\xAC", "25 \xC2\xB0" "C, 5 \xE2\x82\xAC"},
      {"latin-1 byte by byte", "25\xB0" "C \xE9", "25\\xB0C \\xE9"},
      {"controls", "a\nb\rc\x01\x1B\x7F", "a\\x0Ab\\x0Dc\\x01\\x1B\\x7F"},
      {"NUL", std::string("a\0b", 3), "a\\x00b"},
      {"tab inside kept", "a\tb", "a\tb"},
      {"blanks at the ends", " a b\t", "\\x20a b\\x09"},
      {"one space", " ", "\\x20"},
      {"C1 control of utf8", "\xC2\x9B" "2J", "\\xC2\\x9B2J"},
      {"windows path kept", "C:\\data\\run 1.res", "C:\\data\\run 1.res"},
      {"backslash before x", "C:\\x\\X.res\\", "C:\\x5Cx\\X.res\\"},
      {"text that looks escaped", "\\x41", "\\x5Cx41"},
      {"colon in a value", "a: b", "a: b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(csv_setting_text(c.bytes), c.expected) << c.name;
    EXPECT_EQ(bytes_from_csv_setting_text(c.expected), c.bytes) << c.name;
  }
  EXPECT_EQ(csv_setting_name_text("L(f) Min Scale"), "L(f) Min Scale");
  EXPECT_EQ(csv_setting_name_text("a: b:"), "a\\x3A b\\x3A");
  EXPECT_EQ(bytes_from_csv_setting_text("a\\x3A b"), "a: b");
  // Read back, only "\x" and two hexadecimal digits is an escape.
  EXPECT_EQ(bytes_from_csv_setting_text("\\x4a\\x4A\\xG1\\x4\\X41\\"), "JJ\\xG1\\x4\\X41\\");
}

// Every byte at the start, inside and at the end, in UTF-8 strings and in
// others: back as it was, on a line that holds no control but tab and is
// valid UTF-8.
TEST(CsvSettingText, EveryByteComesBack) {
  for (int byte = 0; byte < 0x100; ++byte) {
    const char b = static_cast<char>(byte);
    for (const std::string& bytes :
         {std::string(1, b), std::string("x") + b + "y", std::string("\xC3\xA9") + b,
          std::string("\\") + b + "\\", std::string("x") + b}) {
      for (const std::string& text : {csv_setting_text(bytes), csv_setting_name_text(bytes)}) {
        EXPECT_EQ(bytes_from_csv_setting_text(text), bytes) << "byte " << byte;
        EXPECT_TRUE(is_valid_utf8(text)) << "byte " << byte;
        for (const char c : text) {
          const unsigned char u = static_cast<unsigned char>(c);
          EXPECT_FALSE((u < 0x20 && u != '\t') || u == 0x7F) << "byte " << byte;
        }
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.front(), ' ') << "byte " << byte;
        EXPECT_NE(text.back(), '\t') << "byte " << byte;
      }
      EXPECT_EQ(csv_setting_name_text(bytes).find(':'), std::string::npos) << "byte " << byte;
    }
  }
}

// Random bytes, as a damaged file's title: every output is valid UTF-8 and
// holds no control but tab.
TEST(TextEncoding, RandomBytesGiveValidUtf8WithoutControls) {
  uint32_t state = 2026;
  for (int round = 0; round < 500; ++round) {
    std::string bytes;
    for (int i = 0; i < 81; ++i) {
      state = state * 1664525u + 1013904223u;
      bytes += static_cast<char>(state >> 24);
    }
    for (const std::string& text : {xml_escape(bytes), console_text(bytes), csv_text(bytes)}) {
      ASSERT_TRUE(is_valid_utf8(text)) << round;
      for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        ASSERT_FALSE((byte < 0x20 && byte != '\t') || byte == 0x7F) << round;
      }
    }
    ASSERT_TRUE(is_valid_utf8(text_from_bytes(bytes))) << round;
  }
}

}  // namespace
}  // namespace pnkit
