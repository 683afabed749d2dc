/*
 * Checks how the kind of an input is told from its bytes and how read_measurement acts on that
 * kind. The first test calls detect_input_kind on bytes in memory. The others write small files,
 * read them back by name and look at the Measurement, the digest or the error text. Several inputs
 * are sized around 65,536 bytes, the length of the first block and the least size at which a file
 * is mapped, so that both ways of reading are taken.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pnkit/model/model_test_support.h"
#include "pnkit/model/readers.h"
#include "tests/res_fixture.h"

namespace pnkit {
namespace {

// Built from a pair of iterators, so the NUL bytes of a result file stay in the string and its
// size is that of the file.
std::string res_text(const ResFixture& f) {
  const std::vector<uint8_t> bytes = build_res(f);
  return std::string(bytes.begin(), bytes.end());
}

// The year lies in the first two bytes, low byte first: 59 gives ';' and then NUL, 1991 (0x07C7)
// gives C7 07. A low byte that looks like text is thus followed by a control byte, which settles
// the kind.
ResFixture with_year(int16_t year) {
  ResFixture f;
  f.start_time.year = year;
  return f;
}

struct DetectionCase {
  const char* what;
  std::string bytes;
  InputKind kind;
};

TEST(DetectInputKind, Rule) {
  using K = InputKind;
  // A row with a NUL inside its text needs the length given, as in the five bytes of "1,2\0\n"; a
  // bare literal would end at the NUL. The byte order mark before "1,2" is a literal of its own
  // because a hex escape would take the 1 as another digit.
  const DetectionCase cases[] = {
      {"empty file", "", K::result_file},
      {"result file, year 91", res_text(with_year(91)), K::result_file},
      {"result file, year 1991", res_text(with_year(1991)), K::result_file},
      {"result file, year 10: a line feed first", res_text(with_year(10)), K::result_file},
      {"result file, year 9: a tab first", res_text(with_year(9)), K::result_file},
      {"result file, year 59: a ';' first", res_text(with_year(59)), K::result_file},
      {"result file, year 32: a space first", res_text(with_year(32)), K::result_file},
      {"result file, cut after two bytes", res_text(with_year(91)).substr(0, 2), K::result_file},
      {"pnxfer's preamble", ";\r\n;Measurement log file x.nrv\r\n", K::phase_noise_file},
      {"indented comment after blank lines", "\n \t\n  ;x\n", K::phase_noise_file},
      {"settings record first", "STR 0x05000001 \"Trace\" T\n", K::phase_noise_file},
      {"FCS first", "FCS 0 0 0x09", K::phase_noise_file},
      {"FPN and a tab", "FPN\t1 0 0 1\n", K::phase_noise_file},
      {"record word alone", "SPT", K::phase_noise_file},
      {"byte order mark, then ';'", "\xEF\xBB\xBF;\n", K::phase_noise_file},
      {"blank CR LF line, then ';'", "\r\n;\r\n", K::phase_noise_file},
      {"control byte after the first line", ";\n\x01\x02\x00", K::phase_noise_file},
      {"record word run on", "STRING,1\n", K::csv_table},
      {"lower-case record word", "fcs 0 0 9\n", K::csv_table},
      {"points", "10,-100\n", K::csv_table},
      {"header", "offset_hz;level_dbc_hz\r\n", K::csv_table},
      {"'#' comment, then ';'", "# note\n;\n", K::csv_table},
      {"byte order mark, then a point", "\xEF\xBB\xBF" "1,2\n", K::csv_table},
      {"blank lines only", " \n\t\n", K::csv_table},
      {"control byte after the first line", "1,2\n\x01", K::csv_table},
      {"control byte in the first line", "1,2\x01\n", K::result_file},
      {"NUL in the first line", std::string("1,2\0\n", 5), K::result_file},
      {"a lone CR in the first line", "\r;\n", K::result_file},
  };
  for (const DetectionCase& c : cases)
    EXPECT_EQ(detect_input_kind(c.bytes.data(), c.bytes.size()), c.kind) << c.what;
}

class ReadMeasurement : public ScratchDirTest {};

TEST_F(ReadMeasurement, TextFilesByContent) {
  // Names say nothing: the CSV table is called .nrv, the phase-noise file
  // .csv.
  write_file_bytes("table.nrv", "offset_hz,level_dbc_hz\r\n10,-100\r\n100,-120\r\n");
  write_file_bytes("pn.csv", ";\r\nFCS 0 1 0x09\r\nFPN 1 0 0 1\r\n   1.0E+01 -1.0E+02\r\n");
  Measurement m;
  std::string error;
  // A title left by an earlier read must not survive: the table names none, so the reader has to
  // clear it.
  m.title = "from before";
  ASSERT_TRUE(read_measurement("table.nrv", m, error)) << error;
  EXPECT_EQ(m.kind, InputKind::csv_table);
  EXPECT_EQ(m.path, "table.nrv");
  EXPECT_TRUE(m.title.empty());
  ASSERT_EQ(m.stages.size(), 1u);
  EXPECT_EQ(m.stages[0].points.size(), 2u);

  ASSERT_TRUE(read_measurement("pn.csv", m, error)) << error;
  EXPECT_EQ(m.kind, InputKind::phase_noise_file);
  EXPECT_EQ(m.path, "pn.csv");
  ASSERT_EQ(m.stages.size(), 1u);
  EXPECT_EQ(m.stages[0].points[0].offset_hz, 10.0);

  // A name without a '.' falls back to ".res", whatever the content.
  write_file_bytes("points.res", "1,-100\n");
  ASSERT_TRUE(read_measurement("points", m, error)) << error;
  EXPECT_EQ(m.kind, InputKind::csv_table);
  // The path stays as the caller gave it, not the name with ".res" that was opened.
  EXPECT_EQ(m.path, "points");
}

// The kind is told from the first block read; a CR at its very end may be
// half of a line end and decides nothing yet.
TEST_F(ReadMeasurement, KindAcrossTheFirstBlock) {
  // Must equal BLOCK in read_and_detect and kind_of_whole_text, or the CR below no longer falls on
  // the edge.
  const std::size_t block = 1 << 16;
  // 65,529 blanks and the six characters of "1,-100" fill bytes 0 to 65,534, so the CR is the last
  // byte of the block and its LF the first of the next. Counted as a lone CR, it would make the
  // table a result file.
  std::string table(block - 1 - 6, ' ');
  table += "1,-100\r\n2,-110\r\n";
  ASSERT_EQ(table[block - 1], '\r');
  write_file_bytes("wide.csv", table);
  Measurement m;
  std::string error;
  ASSERT_TRUE(read_measurement("wide.csv", m, error)) << error;
  EXPECT_EQ(m.kind, InputKind::csv_table);
  ASSERT_EQ(m.stages.size(), 1u);
  EXPECT_EQ(m.stages[0].points.size(), 2u);

  // A result file longer than a block, trailing bytes and all, reads as
  // pnxfer reads it.
  ResFixture f;
  set_indices(f, 0, 0, -1, -1);
  f.fft_tags[0] = make_tag(0, 400, 0, 100);
  // Rows 0 to 400 fall from -100 to -140, giving the 401 points expected below.
  for (std::size_t i = 0; i < 401; ++i) f.fft_rows[0][i] = noise_word(-100.0 - 0.1 * i);
  const std::string plain = res_text(f);
  write_file_bytes("plain.res", plain);
  // The 196,608 added bytes take the file past the mapping threshold, which the plain one stays
  // under; the mapped route must still rewind the stream and convert from the start.
  write_file_bytes("long.res", plain + std::string(3 * block, '\0'));
  Measurement a;
  Measurement b;
  ASSERT_TRUE(read_measurement("plain.res", a, error)) << error;
  ASSERT_TRUE(read_measurement("long.res", b, error)) << error;
  EXPECT_EQ(b.kind, InputKind::result_file);
  ASSERT_EQ(b.stages.size(), 1u);
  EXPECT_EQ(b.stages[0].points.size(), 401u);
  // This setting holds the input path, so it differs between two files of otherwise equal content.
  EXPECT_EQ(a.settings[2].value, "plain.res");
  EXPECT_EQ(b.settings[2].value, "long.res");
}

// The SHA-256 given with what was read is that of the file's bytes, for a
// text and a result file alike.
TEST_F(ReadMeasurement, DigestOfTheBytesRead) {
  ResFixture f;
  set_indices(f, 0, 0, -1, -1);
  f.fft_tags[0] = make_tag(0, 400, 0, 100);
  for (std::size_t i = 0; i < 401; ++i) f.fft_rows[0][i] = noise_word(-100.0 - 0.1 * i);
  write_file_bytes("run.res", res_text(f));
  write_file_bytes("table.csv", "# Trace: T\n10,-100\n100,-120\n");
  // A table long enough to be mapped, where files are, and hashed then;
  // a short file is read and left to sha256_of_file.
  std::string long_table = "# Trace: T\n";
  // Stops at the first line that reaches 81,920 bytes, well above the 65,536 from which a file is
  // mapped. Offsets rise by one, and levels cycle between -100.25 and -149.25.
  for (int i = 1; long_table.size() < 80 * 1024; ++i)
    long_table += std::to_string(i) + ",-" + std::to_string(100 + i % 50) + ".25\n";
  write_file_bytes("long.csv", long_table);
  const struct {
    const char* name;
    bool short_file;
  } cases[] = {{"run.res", true}, {"table.csv", true}, {"long.csv", false}};
  for (const auto& c : cases) {
    Measurement m;
    std::string error;
    Sha256Digest digest{};
    // Starts as true so that a short file passes only if the reader itself sets it to false.
    bool hashed = true;
    ASSERT_TRUE(read_measurement(c.name, m, error, digest, hashed)) << c.name << ": " << error;
    if (c.short_file) {
      EXPECT_FALSE(hashed) << c.name;
    }
    Sha256Digest expected{};
    ASSERT_TRUE(sha256_of_file(c.name, expected)) << c.name;
    // A long file may also come back without a hash, where mapping fails and it is read instead;
    // the digest is compared only when one was given.
    if (hashed) {
      EXPECT_EQ(digest, expected) << c.name;
    }
  }
}

// The message, by the line of the file; nothing printed.
TEST_F(ReadMeasurement, ErrorMessageByLine) {
  // The name written and the name asked for are separate, so that "plain" can find plain.res and
  // missing.res can find nothing.
  struct Case {
    const char* file;
    const char* argument;
    std::string bytes;
    const char* message;
  };
  // The text rows expect "line N:" because parse_text replaces the leading file name. In cut.res
  // the byte 0x07 makes the input a result file, so its message comes from the converter and has
  // no line.
  const Case cases[] = {
      {"cut.nrv", "cut.nrv", ";\nFCS 0 1 0x09\nFPN 2 0 1 1\n 1 2\n",
       "line 4: file ends inside stage 0 after 1 of its 2 data lines"},
      {"bad.csv", "bad.csv", "10,-100\n20,-1x0\n",
       "line 2: bad number \"-1x0\" for the level"},
      {"plain.res", "plain", "# nothing here\n", "line 1: no data points"},
      {"cut.res", "cut.res", std::string("\x07\x00", 2), "unexpected EOF reading start time"},
      {"none.res", "missing.res", "", "unable to open input file missing.res"},
  };
  for (const Case& c : cases) {
    write_file_bytes(c.file, c.bytes);
    Measurement m;
    std::string error;
    // Started and ended once in each round, as only one capture of stderr can be open at a time.
    // The checks between are EXPECT, so a failure does not leave it open.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_measurement(c.argument, m, error)) << c.file;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.file;
    EXPECT_EQ(error, c.message) << c.file;
  }
}

}  // namespace
}  // namespace pnkit
