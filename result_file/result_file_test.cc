/*
 * Feeds byte images of result files to read_result_file and checks its return value, its message
 * on standard error, the stream position and what it leaves in conversion_store. Most tests
 * describe a file as a ResFixture, let build_res turn it into bytes, cut or lengthen those if
 * needed, and pass them through read_bytes, which writes them to a temporary file and reads that
 * back. The store is a global shared by every test, so read_bytes resets it before each read, and
 * assertions on it concern the latest read only. Expected lengths are literal numbers, which makes
 * the tests a second statement of the file layout.
 */
#include "result_file/result_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "driver/conversion_store.h"
#include "result_file/little_endian.h"
#include "tests/res_fixture.h"

namespace {

namespace fs = std::filesystem;

// Comparing bit patterns tells -0 from +0 and lets a NaN equal itself, neither of which == on
// doubles can do.
uint64_t bits_of(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// The inverse of bits_of. It makes values that have no convenient literal, such as a NaN with a
// chosen payload.
double double_from_bits(uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// What one call of read_result_file left behind.
struct ReadOutcome {
  // The reader returns 0 or 1, so -1 survives only if the file could not be opened, and then it
  // fails a test that expects either result.
  int32_t result = -1;
  std::string error;  // everything printed on standard error
  int32_t ff1 = 0, ff2 = 0, rf1 = 0, rf2 = 0;
  long position = -1;  // stream position after the call
};

class ResultFileTest : public testing::Test {
 protected:
  // Runs before each test, so every test gets a reset store and a directory of its own.
  void SetUp() override {
    reset_conversion_store();
    std::random_device random;
    const std::string test_name =
        testing::UnitTest::GetInstance()->current_test_info()->name();
    for (;;) {
      dir_ = fs::path(testing::TempDir()) /
             ("pnxfer_reader_" + std::to_string(random()) + "_" +
              std::to_string(random()));
      // create_directory returns false when the directory already exists, so a name clash draws
      // new random numbers. Other errors throw and end the loop that way.
      if (fs::create_directory(dir_)) break;
    }
  }

  void TearDown() override {
    // With an error_code argument remove_all reports failure instead of throwing, so a failed
    // clean-up does not turn a passing test into a failing one.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Writes `bytes` to a file, opens it "rb" and reads it, from a zeroed
  // store.
  ReadOutcome read_bytes(const std::vector<uint8_t>& bytes) {
    // Many tests read several files in a loop. Without this reset, rows or an offset limit from
    // the previous file could satisfy or spoil the checks on the next.
    reset_conversion_store();
    const std::string path = (dir_ / "input.res").string();
    // EXPECT is used here because ASSERT returns without a value, which does not compile in a
    // function that returns ReadOutcome. The null stream is therefore handled by hand below.
    EXPECT_TRUE(write_bytes(path, bytes));
    ReadOutcome out;
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr) return out;
    // The capture surrounds the reader call alone and must be ended by GetCapturedStderr before
    // another one starts, as googletest allows one capture of a stream at a time.
    testing::internal::CaptureStderr();
    out.result = read_result_file(stream, &out.ff1, &out.ff2, &out.rf1, &out.rf2);
    out.error = testing::internal::GetCapturedStderr();
    out.position = std::ftell(stream);
    std::fclose(stream);
    return out;
  }

  ReadOutcome read_fixture(const ResFixture& f) { return read_bytes(build_res(f)); }

  // Gives the file exactly `length` bytes, whichever way that is from the built size. With indices
  // 0, 2, 0, 1 the fixture builds 7809 bytes: length 7529 drops the last 280, while 9000 appends
  // 1191 bytes of 0xA5.
  ReadOutcome read_cut(const ResFixture& f, std::size_t length) {
    std::vector<uint8_t> bytes = build_res(f);
    bytes.resize(length, 0xA5);  // a longer length adds trailing bytes
    return read_bytes(bytes);
  }

  fs::path dir_;
};

// Holds the entire expected output with its newline, so an equality check also proves that nothing
// else was printed.
std::string eof_message(const std::string& name) {
  return "Error: unexpected EOF reading " + name + "\n";
}

// A fixture with the given indices and the whole extension block, whose
// element 14 is an offset limit in range.
ResFixture with_indices(int16_t ff1, int16_t ff2, int16_t rf1, int16_t rf2) {
  ResFixture f;
  set_indices(f, ff1, ff2, rf1, rf2);
  f.has_extension = true;
  f.extension_values[14] = 5e6;
  return f;
}

// ---------------------------------------------------------------------------
// File length and outcome.

struct LengthCase {
  int16_t ff1, ff2, rf1, rf2;
  // Size in bytes to which the built file is cut or padded.
  std::size_t length;
  const char* eof_name;  // nullptr: success
  bool limit;            // success with the offset limit taken
};

// NO_LIMIT also fills the last column of failing cases, where the test does not look at it.
constexpr bool NO_LIMIT = false;
constexpr bool LIMIT = true;

// Every boundary of the file: the last length that ends inside a field or
// section and the first that holds it whole.
const LengthCase LENGTH_CASES[] = {
    // Worked example: F = 3, R = 2, T = 6521.
    {0, 2, 0, 1, 0, "start time", NO_LIMIT},
    {0, 2, 0, 1, 1, "start time", NO_LIMIT},
    {0, 2, 0, 1, 2, "start time", NO_LIMIT},
    {0, 2, 0, 1, 6, "start time", NO_LIMIT},
    {0, 2, 0, 1, 7, "stop time", NO_LIMIT},
    {0, 2, 0, 1, 9, "stop time", NO_LIMIT},
    {0, 2, 0, 1, 13, "stop time", NO_LIMIT},
    {0, 2, 0, 1, 14, "carrier", NO_LIMIT},
    {0, 2, 0, 1, 21, "carrier", NO_LIMIT},
    {0, 2, 0, 1, 22, "title", NO_LIMIT},
    {0, 2, 0, 1, 102, "title", NO_LIMIT},
    {0, 2, 0, 1, 103, "ff1", NO_LIMIT},
    {0, 2, 0, 1, 104, "ff1", NO_LIMIT},
    {0, 2, 0, 1, 105, "ff2", NO_LIMIT},
    {0, 2, 0, 1, 106, "ff2", NO_LIMIT},
    {0, 2, 0, 1, 107, "rf1", NO_LIMIT},
    {0, 2, 0, 1, 108, "rf1", NO_LIMIT},
    {0, 2, 0, 1, 109, "rf2", NO_LIMIT},
    {0, 2, 0, 1, 110, "rf2", NO_LIMIT},
    {0, 2, 0, 1, 111, "FFT plot data", NO_LIMIT},
    {0, 2, 0, 1, 112, "FFT plot data", NO_LIMIT},
    {0, 2, 0, 1, 912, "FFT plot data", NO_LIMIT},
    {0, 2, 0, 1, 913, "FFT plot data", NO_LIMIT},
    {0, 2, 0, 1, 914, "FFT plot data", NO_LIMIT},
    {0, 2, 0, 1, 1715, "FFT plot data", NO_LIMIT},
    {0, 2, 0, 1, 2516, "FFT plot data", NO_LIMIT},
    {0, 2, 0, 1, 2517, "RF plot data", NO_LIMIT},
    {0, 2, 0, 1, 2518, "RF plot data", NO_LIMIT},
    {0, 2, 0, 1, 4518, "RF plot data", NO_LIMIT},
    {0, 2, 0, 1, 4519, "RF plot data", NO_LIMIT},
    {0, 2, 0, 1, 6520, "RF plot data", NO_LIMIT},
    {0, 2, 0, 1, 6521, "FFT tags", NO_LIMIT},
    {0, 2, 0, 1, 6553, "FFT tags", NO_LIMIT},
    {0, 2, 0, 1, 7000, "FFT tags", NO_LIMIT},
    {0, 2, 0, 1, 7001, "RF tags", NO_LIMIT},
    {0, 2, 0, 1, 7400, "RF tags", NO_LIMIT},
    {0, 2, 0, 1, 7401, "RFA bins used", NO_LIMIT},
    {0, 2, 0, 1, 7402, "RFA bins used", NO_LIMIT},
    {0, 2, 0, 1, 7403, nullptr, NO_LIMIT},
    {0, 2, 0, 1, 7404, nullptr, NO_LIMIT},
    {0, 2, 0, 1, 7408, nullptr, NO_LIMIT},
    {0, 2, 0, 1, 7409, nullptr, NO_LIMIT},
    {0, 2, 0, 1, 7529, nullptr, NO_LIMIT},  // value 14 whole, block cut
    {0, 2, 0, 1, 7808, nullptr, NO_LIMIT},
    {0, 2, 0, 1, 7809, nullptr, LIMIT},
    {0, 2, 0, 1, 9000, nullptr, LIMIT},  // trailing bytes are never read
    // No rows at all: F = R = 0, T = 111.
    {-1, -1, -1, -1, 110, "rf2", NO_LIMIT},
    {-1, -1, -1, -1, 111, "FFT tags", NO_LIMIT},
    {-1, -1, -1, -1, 590, "FFT tags", NO_LIMIT},
    {-1, -1, -1, -1, 591, "RF tags", NO_LIMIT},
    {-1, -1, -1, -1, 990, "RF tags", NO_LIMIT},
    {-1, -1, -1, -1, 991, "RFA bins used", NO_LIMIT},
    {-1, -1, -1, -1, 992, "RFA bins used", NO_LIMIT},
    {-1, -1, -1, -1, 993, nullptr, NO_LIMIT},
    {-1, -1, -1, -1, 998, nullptr, NO_LIMIT},
    {-1, -1, -1, -1, 999, nullptr, NO_LIMIT},
    {-1, -1, -1, -1, 1398, nullptr, NO_LIMIT},
    {-1, -1, -1, -1, 1399, nullptr, LIMIT},
    {-1, -1, -1, -1, 5000, nullptr, LIMIT},
    // FFT rows 2 to 4 only: F = 3, R = 0, T = 2517.
    {2, 4, -1, -1, 111, "FFT plot data", NO_LIMIT},
    {2, 4, -1, -1, 2516, "FFT plot data", NO_LIMIT},
    {2, 4, -1, -1, 2517, "FFT tags", NO_LIMIT},
    {2, 4, -1, -1, 2996, "FFT tags", NO_LIMIT},
    {2, 4, -1, -1, 2997, "RF tags", NO_LIMIT},
    {2, 4, -1, -1, 3396, "RF tags", NO_LIMIT},
    {2, 4, -1, -1, 3397, "RFA bins used", NO_LIMIT},
    {2, 4, -1, -1, 3398, "RFA bins used", NO_LIMIT},
    {2, 4, -1, -1, 3399, nullptr, NO_LIMIT},
    {2, 4, -1, -1, 3804, nullptr, NO_LIMIT},
    {2, 4, -1, -1, 3805, nullptr, LIMIT},
    // Inverted FFT range, one RF row: F = 0, R = 1, T = 2113.
    {3, 2, 9, 9, 111, "RF plot data", NO_LIMIT},
    {3, 2, 9, 9, 2112, "RF plot data", NO_LIMIT},
    {3, 2, 9, 9, 2113, "FFT tags", NO_LIMIT},
    {3, 2, 9, 9, 2592, "FFT tags", NO_LIMIT},
    {3, 2, 9, 9, 2593, "RF tags", NO_LIMIT},
    {3, 2, 9, 9, 2994, "RFA bins used", NO_LIMIT},
    {3, 2, 9, 9, 2995, nullptr, NO_LIMIT},
    {3, 2, 9, 9, 3400, nullptr, NO_LIMIT},
    {3, 2, 9, 9, 3401, nullptr, LIMIT},
    // Every row: F = 15, R = 10, T = 32161, the longest file read.
    {0, 14, 0, 9, 12140, "FFT plot data", NO_LIMIT},
    {0, 14, 0, 9, 12141, "RF plot data", NO_LIMIT},
    {0, 14, 0, 9, 32160, "RF plot data", NO_LIMIT},
    {0, 14, 0, 9, 32161, "FFT tags", NO_LIMIT},
    {0, 14, 0, 9, 33042, "RFA bins used", NO_LIMIT},
    {0, 14, 0, 9, 33043, nullptr, NO_LIMIT},
    {0, 14, 0, 9, 33448, nullptr, NO_LIMIT},
    {0, 14, 0, 9, 33449, nullptr, LIMIT},
};

// The lengths follow from T, the offset of the tags: T = 111 + 802 F + 2002 R, with F and R the
// numbers of FFT and RF rows. For F = 3 and R = 2 that is 111 + 2406 + 4004 = 6521. The FFT tags
// then end at T + 480 = 7001, the RF tags at T + 880 = 7401, "RFA bins used" at T + 882 = 7403 and
// the extension block at T + 1288 = 7809. A file is complete from T + 882 on; the extension is
// optional.
TEST_F(ResultFileTest, FileLengthDecidesOutcome) {
  for (const LengthCase& c : LENGTH_CASES) {
    SCOPED_TRACE("indices " + std::to_string(c.ff1) + " " + std::to_string(c.ff2) +
                 " " + std::to_string(c.rf1) + " " + std::to_string(c.rf2) +
                 ", length " + std::to_string(c.length));
    const ReadOutcome out = read_cut(with_indices(c.ff1, c.ff2, c.rf1, c.rf2), c.length);
    if (c.eof_name != nullptr) {
      EXPECT_EQ(out.result, 0);
      EXPECT_EQ(out.error, eof_message(c.eof_name));
    } else {
      EXPECT_EQ(out.result, 1);
      EXPECT_EQ(out.error, "");
      EXPECT_EQ(out.ff1, c.ff1);
      EXPECT_EQ(out.ff2, c.ff2);
      EXPECT_EQ(out.rf1, c.rf1);
      EXPECT_EQ(out.rf2, c.rf2);
      // The flag and the limit go together. At length 7529 element 14 is present in full, yet both
      // must stay zero because the block as a whole is cut.
      EXPECT_EQ(conversion_store.extension_read, c.limit ? 1 : 0);
      EXPECT_EQ(conversion_store.offset_limit_hz, c.limit ? 5e6 : 0.0);
    }
  }
}

// ---------------------------------------------------------------------------
// Segment indices.

TEST_F(ResultFileTest, IndexFieldDecodesSignedLittleEndian) {
  struct Case {
    uint8_t low, high;
    int32_t value;
  };
  // The low byte comes first: D0 07 is 0x07D0 = 2000, and 00 80 is 0x8000, which as a signed
  // 16-bit value is -32768. Except for FF FF, each pair would give another number with its bytes
  // swapped; 00 01 would be 1 instead of 256.
  const Case cases[] = {
      {0xFF, 0xFF, -1},   {0xD0, 0x07, 2000},  {0x00, 0x80, -32768},
      {0xFF, 0x7F, 32767}, {0x0E, 0x00, 14},   {0x00, 0x01, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string path = (dir_ / "index.bin").string();
    // The third byte lies after the field. It lets the position check below show that exactly two
    // bytes were consumed.
    ASSERT_TRUE(write_bytes(path, {c.low, c.high, 0x55}));
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    // No case decodes to 12345, so a field that was not stored cannot pass.
    int32_t value = 12345;
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_index_field(stream, &value, "ff1"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(std::ftell(stream), 2L);
    std::fclose(stream);
  }
}

// Covers an empty file and one that ends halfway through the field. In both, the output must keep
// its earlier value, so half a number is not stored, and the message must carry the name the
// caller passed in.
TEST_F(ResultFileTest, IndexFieldCutShortNamesFieldAndKeepsValue) {
  for (std::size_t length : {0u, 1u}) {
    SCOPED_TRACE(length);
    const std::string path = (dir_ / "index.bin").string();
    ASSERT_TRUE(write_bytes(path, std::vector<uint8_t>(length, 0x01)));
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    int32_t value = 12345;
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_index_field(stream, &value, "rf2"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), eof_message("rf2"));
    EXPECT_EQ(value, 12345);
    std::fclose(stream);
  }
}

// Each index is compared with its row count (15 for FFT, 10 for RF) by itself, even where the
// range would name no rows: 16..2 is inverted but still refused. Negative values are no reason for
// refusal; in -5..20 it is the 20 that fails.
TEST_F(ResultFileTest, IndicesBeyondLastRowAreRefused) {
  struct Case {
    int16_t ff1, ff2, rf1, rf2;
    const char* message;
  };
  const Case cases[] = {
      {0, 15, 0, 9, "Error: segment indices out of range (ff=0..15, rf=0..9)\n"},
      {15, 15, -1, -1, "Error: segment indices out of range (ff=15..15, rf=-1..-1)\n"},
      {16, 2, -1, -1, "Error: segment indices out of range (ff=16..2, rf=-1..-1)\n"},
      {-1, -1, 10, 12, "Error: segment indices out of range (ff=-1..-1, rf=10..12)\n"},
      {0, 0, 0, 10, "Error: segment indices out of range (ff=0..0, rf=0..10)\n"},
      {-5, 20, -1, -1, "Error: segment indices out of range (ff=-5..20, rf=-1..-1)\n"},
      {-1, -1, -32768, 32767,
       "Error: segment indices out of range (ff=-1..-1, rf=-32768..32767)\n"},
      {5, 3, 11, 2, "Error: segment indices out of range (ff=5..3, rf=11..2)\n"},
      // Each index alone at its kind's row count.
      {15, 2, -1, -1, "Error: segment indices out of range (ff=15..2, rf=-1..-1)\n"},
      {-1, 15, -1, -1, "Error: segment indices out of range (ff=-1..15, rf=-1..-1)\n"},
      {-1, -1, 10, 9, "Error: segment indices out of range (ff=-1..-1, rf=10..9)\n"},
      {-1, -1, -1, 10, "Error: segment indices out of range (ff=-1..-1, rf=-1..10)\n"},
  };
  for (const Case& c : cases) {
    ResFixture f = with_indices(c.ff1, c.ff2, c.rf1, c.rf2);
    std::vector<uint8_t> whole = build_res(f);
    // 40000 bytes exceed the longest complete file, 33449 bytes, so running out of data cannot be
    // what makes the reader fail.
    whole.resize(40000, 0x11);  // plenty of bytes after the indices
    // At 111 bytes the file ends right after the indices. Getting the range message there, and not
    // an unexpected EOF, shows that the indices are checked before any row is read.
    for (std::size_t length : {std::size_t{111}, whole.size()}) {
      SCOPED_TRACE(std::string(c.message) + " length " + std::to_string(length));
      std::vector<uint8_t> bytes = whole;
      bytes.resize(length);
      const ReadOutcome out = read_bytes(bytes);
      EXPECT_EQ(out.result, 0);
      EXPECT_EQ(out.error, c.message);
      // Nothing after the indices has been read.
      EXPECT_EQ(out.position, 111L);
      // The four outputs are filled in even when the indices are refused.
      EXPECT_EQ(out.ff1, c.ff1);
      EXPECT_EQ(out.ff2, c.ff2);
      EXPECT_EQ(out.rf1, c.rf1);
      EXPECT_EQ(out.rf2, c.rf2);
    }
  }
}

// The accepting side of the limits: 14 and 9 are the highest rows of their kinds, one below the
// values refused above.
TEST_F(ResultFileTest, LastRowIndicesPass) {
  const ReadOutcome out = read_fixture(with_indices(14, 14, 9, 9));
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.error, "");
}

// A negative first index, or a last index below the first, names no rows;
// the tags then follow directly.
TEST_F(ResultFileTest, NegativeAndInvertedRangesReadNoRows) {
  struct Case {
    int16_t ff1, ff2, rf1, rf2;
    std::size_t complete_length;  // T + 882
  };
  // Ranges are not clamped: -1..14 gives no rows, not rows 0 to 14. The two kinds are independent,
  // so {3, 2, 0, 0} still has one RF row: 111 + 2002 + 882 = 2995. {0, 0, 5, 4} has one FFT row:
  // 111 + 802 + 882 = 1795.
  const Case cases[] = {
      {3, 2, -1, -1, 993},
      {-1, 14, -1, -1, 993},
      {-5, -3, -7, -2, 993},
      {-32768, -32768, -32768, -32768, 993},
      {3, 2, 0, 0, 2995},
      {0, 0, 5, 4, 1795},
      {0, 0, -1, 9, 1795},
      {-1, 14, 0, 1, 4997},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("indices " + std::to_string(c.ff1) + " " + std::to_string(c.ff2) +
                 " " + std::to_string(c.rf1) + " " + std::to_string(c.rf2));
    ResFixture f = with_indices(c.ff1, c.ff2, c.rf1, c.rf2);
    f.has_extension = false;
    // These markers sit at the start of the FFT tags, at the end of the RF tags and in the field
    // after them. A reader that skipped or invented a row would take them from the wrong offset.
    f.fft_tags[0].first_bin = 7.0;
    f.rf_tags[9].extra = -9.5;
    f.rfa_bins_used = 321;
    // Confirms that the fixture builds the length the table states, since both reads below rely on
    // it.
    ASSERT_EQ(build_res(f).size(), c.complete_length);

    // One byte less cuts the last required field in half, which shows that complete_length is the
    // true minimum.
    const ReadOutcome cut = read_cut(f, c.complete_length - 1);
    EXPECT_EQ(cut.result, 0);
    EXPECT_EQ(cut.error, eof_message("RFA bins used"));

    const ReadOutcome out = read_cut(f, c.complete_length);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(conversion_store.fft_tags[0].first_bin, 7.0);
    EXPECT_EQ(conversion_store.rf_tags[9].extra, -9.5);
    EXPECT_EQ(conversion_store.header.rfa_bins_used, 321);
  }
}

// ---------------------------------------------------------------------------
// Where the values land.

int16_t fft_word(int r, int j) { return static_cast<int16_t>(-30000 + 1000 * r + j); }
// Values run from -5000 to 5000, clear of the FFT words, which run from -30000 to -15600. In rows
// 7 to 9, the ones present in the file, they are at least 2000 and so cannot be confused with the
// zeros of an unread row. Neighbouring words differ by one, so a shift by a single word shows up.
int16_t rf_word(int r, int j) { return static_cast<int16_t>(1000 * r + j - 5000); }

// Only rows ff1..ff2 and rf1..rf2 are in the file, packed together, but they must be stored at
// their own numbers: the first FFT row in the file goes to index 2, not 0. The fixture fills every
// row, so the zeros expected elsewhere come from the reset store.
TEST_F(ResultFileTest, RowsLandAtTheirOwnIndex) {
  ResFixture f = with_indices(2, 4, 7, 9);
  for (int r = 0; r < 15; ++r)
    for (int j = 0; j < 401; ++j) f.fft_rows[r][j] = fft_word(r, j);
  for (int r = 0; r < 10; ++r)
    for (int j = 0; j < 1001; ++j) f.rf_rows[r][j] = rf_word(r, j);
  const ReadOutcome out = read_fixture(f);
  ASSERT_EQ(out.result, 1);

  for (int r = 0; r < MAX_FFT_SEGMENTS; ++r) {
    SCOPED_TRACE("FFT row " + std::to_string(r));
    const bool present = r >= 2 && r <= 4;
    // Counting mismatches gives one failure for a misplaced row instead of one for each of its 401
    // words.
    int mismatches = 0;
    for (int j = 0; j < FFT_ROW_WORDS; ++j)
      if (conversion_store.fft_rows[r][j] != (present ? fft_word(r, j) : 0)) ++mismatches;
    EXPECT_EQ(mismatches, 0);
  }
  for (int r = 0; r < MAX_RF_SEGMENTS; ++r) {
    SCOPED_TRACE("RF row " + std::to_string(r));
    // No upper bound is needed, because rf2 = 9 is the last row.
    const bool present = r >= 7;
    int mismatches = 0;
    for (int j = 0; j < RF_ROW_WORDS; ++j)
      if (conversion_store.rf_rows[r][j] != (present ? rf_word(r, j) : 0)) ++mismatches;
    EXPECT_EQ(mismatches, 0);
  }
}

// The worked example, with a distinct value in every tag field, "RFA bins
// used" and every extension value: each lands in its own member.
TEST_F(ResultFileTest, EveryTagAndExtensionValueLands) {
  ResFixture f = with_indices(0, 2, 0, 1);
  // An FFT tag takes four doubles in the file, 32 bytes, so the fifth value, 999.0, has no place
  // there. If it were written for all 15 tags, the file would grow by 120 bytes and the size check
  // below would fail.
  for (int i = 0; i < 15; ++i)
    f.fft_tags[i] = {100.0 + i, 200.0 + i, 300.5 + i, 400.25 + i, 999.0};
  for (int i = 0; i < 10; ++i)
    f.rf_tags[i] = {-1.0 - i, 1000.0 + i, 1e5 + i, 1e7 + i, 0.125 * i};
  f.rfa_bins_used = 777;
  f.extension_head = {1, 2, 3, 4, 5, 6};
  // Element k holds 1000 k + 0.5, so the offset limit, taken from element 14, must come out as
  // 14000.5.
  for (int k = 0; k < 50; ++k) f.extension_values[k] = 1000.0 * k + 0.5;
  f.fft_rows[2][400] = -1234;  // last word before the RF rows
  f.rf_rows[1][1000] = 4321;   // last word before the tags
  const std::vector<uint8_t> bytes = build_res(f);
  ASSERT_EQ(bytes.size(), 7809u);

  const ReadOutcome out = read_bytes(bytes);
  ASSERT_EQ(out.result, 1);
  EXPECT_EQ(out.error, "");
  for (int i = 0; i < MAX_FFT_SEGMENTS; ++i) {
    SCOPED_TRACE("FFT tag " + std::to_string(i));
    const SegmentTag& t = conversion_store.fft_tags[i];
    EXPECT_EQ(t.first_bin, 100.0 + i);
    EXPECT_EQ(t.last_bin, 200.0 + i);
    EXPECT_EQ(t.start_hz, 300.5 + i);
    EXPECT_EQ(t.stop_hz, 400.25 + i);
  }
  for (int i = 0; i < MAX_RF_SEGMENTS; ++i) {
    SCOPED_TRACE("RF tag " + std::to_string(i));
    const RfSegmentTag& t = conversion_store.rf_tags[i];
    EXPECT_EQ(t.tag.first_bin, -1.0 - i);
    EXPECT_EQ(t.tag.last_bin, 1000.0 + i);
    EXPECT_EQ(t.tag.start_hz, 1e5 + i);
    EXPECT_EQ(t.tag.stop_hz, 1e7 + i);
    EXPECT_EQ(t.extra, 0.125 * i);
  }
  EXPECT_EQ(conversion_store.fft_rows[2][400], -1234);
  EXPECT_EQ(conversion_store.rf_rows[1][1000], 4321);
  EXPECT_EQ(conversion_store.header.rfa_bins_used, 777);
  EXPECT_EQ(conversion_store.extension_read, 1);
  for (int k = 0; k < EXTENSION_VALUES; ++k)
    EXPECT_EQ(conversion_store.extension[k], 1000.0 * k + 0.5) << "value " << k;
  EXPECT_EQ(conversion_store.offset_limit_hz, 14000.5);
}

// Byte fields above 127 (255, 200, 254, 128) would turn negative if read as signed, while the
// years and "RFA bins used" are signed 16-bit values. Month 0, hour 200 and second 61 are stored
// as they stand: the reader does not validate dates.
TEST_F(ResultFileTest, HeaderFieldsDecodeFromTheirBytes) {
  ResFixture f = with_indices(-1, -1, -1, -1);
  f.start_time = {2000, 255, 31, 23, 59, 128};
  f.stop_time = {-2, 0, 1, 200, 254, 61};
  f.carrier_hz = double_from_bits(0x7FF80000000ABCDEull);  // NaN with payload
  f.rfa_bins_used = -300;
  const std::vector<uint8_t> bytes = build_res(f);
  // The year 2000 is stored as the bytes D0 07.
  ASSERT_EQ(bytes[0], 0xD0);
  ASSERT_EQ(bytes[1], 0x07);

  ASSERT_EQ(read_bytes(bytes).result, 1);
  const ResultHeader& h = conversion_store.header;
  EXPECT_EQ(h.start_time.year, 2000);
  EXPECT_EQ(h.start_time.month, 255);
  EXPECT_EQ(h.start_time.day, 31);
  EXPECT_EQ(h.start_time.hour, 23);
  EXPECT_EQ(h.start_time.minute, 59);
  EXPECT_EQ(h.start_time.second, 128);
  EXPECT_EQ(h.stop_time.year, -2);
  EXPECT_EQ(h.stop_time.month, 0);
  EXPECT_EQ(h.stop_time.day, 1);
  EXPECT_EQ(h.stop_time.hour, 200);
  EXPECT_EQ(h.stop_time.minute, 254);
  EXPECT_EQ(h.stop_time.second, 61);
  EXPECT_EQ(bits_of(h.carrier_hz), 0x7FF80000000ABCDEull);
  EXPECT_EQ(h.rfa_bins_used, -300);
}

TEST_F(ResultFileTest, DoublesAreTakenBitForBit) {
  // Each pattern is one that a conversion, an arithmetic step or a comparison by value could alter
  // or miss. The last one exposes any change in the byte order.
  const uint64_t patterns[] = {
      0x0000000000000000ull,  // +0
      0x8000000000000000ull,  // -0
      0x0000000000000001ull,  // smallest subnormal
      0x7FF0000000000000ull,  // +inf
      0xFFF0000000000000ull,  // -inf
      0xFFF8000000001234ull,  // negative NaN with payload
      0x41C312D000000000ull,  // 640e6
      0x0102030405060708ull,  // every byte different
  };
  for (uint64_t p : patterns) {
    SCOPED_TRACE(testing::Message() << std::hex << p);
    ResFixture f = with_indices(-1, -1, -1, -1);
    // The same pattern goes through the header, a plain tag and the extra double of an RF tag, so
    // all three places are checked for it.
    f.carrier_hz = double_from_bits(p);
    f.fft_tags[14].stop_hz = double_from_bits(p);
    f.rf_tags[3].extra = double_from_bits(p);
    ASSERT_EQ(read_fixture(f).result, 1);
    EXPECT_EQ(bits_of(conversion_store.header.carrier_hz), p);
    EXPECT_EQ(bits_of(conversion_store.fft_tags[14].stop_hz), p);
    EXPECT_EQ(bits_of(conversion_store.rf_tags[3].extra), p);
  }
}

TEST_F(ResultFileTest, LittleEndianHelpersIgnoreAlignment) {
  // Values placed at odd addresses of a buffer.
  const unsigned char bytes[] = {0x00, 0xFE, 0xFF, 0x08, 0x07, 0x06, 0x05,
                                 0x04, 0x03, 0x02, 0x01, 0xFF};
  // The bytes FE FF, low byte first, form 0xFFFE, which is -2 as a signed value.
  EXPECT_EQ(load_i16(bytes + 1), -2);
  EXPECT_EQ(load_u8(bytes + 11), 255);
  EXPECT_EQ(bits_of(load_f64(bytes + 3)), 0x0102030405060708ull);
}

// The file holds 81 title characters with no terminator; in memory a NUL follows at index 81. A
// NUL inside the title must not end the copy, which is why the first three titles are compared
// with memcmp over all 81 bytes.
TEST_F(ResultFileTest, TitleIsStoredWholeAndTerminated) {
  const std::string full(81, 'T');
  std::string with_nul = "AB";
  // The NUL is appended as a character because a string built from the literal "AB\0CD" would stop
  // at it.
  with_nul += '\0';
  with_nul += "CD";
  with_nul.resize(81, ' ');
  // Unusual bytes in the first and last positions reveal a title that is shifted or one character
  // short.
  std::string edges(81, 'x');
  edges[0] = '\x01';
  edges[80] = '\xFF';
  for (const std::string& title : {full, with_nul, edges}) {
    ResFixture f = with_indices(-1, -1, -1, -1);
    f.title = title;
    ASSERT_EQ(read_fixture(f).result, 1);
    EXPECT_EQ(std::memcmp(conversion_store.header.title, title.data(), 81), 0);
    EXPECT_EQ(conversion_store.header.title[81], '\0');
  }
  // Trailing blanks are kept.
  ResFixture f = with_indices(-1, -1, -1, -1);
  f.title = "NOISE TEST";
  ASSERT_EQ(read_fixture(f).result, 1);
  // The name has 10 characters and the field 81, hence 71 blanks of padding.
  EXPECT_EQ(std::string(conversion_store.header.title), "NOISE TEST" + std::string(71, ' '));
}

// ---------------------------------------------------------------------------
// The extension block and the offset limit.

TEST_F(ResultFileTest, OffsetLimitOnlyStrictlyBetweenZeroAnd1e30) {
  struct Case {
    double value;
    double limit;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double tiny = std::numeric_limits<double>::denorm_min();
  // Both bounds are exclusive: 1e30 gives no limit, while the largest double below it does, and so
  // does the smallest positive subnormal. NaN fails both comparisons and therefore leaves the
  // limit at zero.
  const Case cases[] = {
      {0.0, 0.0},
      {-0.0, 0.0},
      {-1.0, 0.0},
      {-inf, 0.0},
      {std::numeric_limits<double>::quiet_NaN(), 0.0},
      {1e30, 0.0},
      {inf, 0.0},
      {1e29, 1e29},
      {std::nextafter(1e30, 0.0), std::nextafter(1e30, 0.0)},
      {tiny, tiny},
      {50.0, 50.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ResFixture f = with_indices(-1, -1, -1, -1);
    // The neighbours hold values that would themselves be valid limits, so reading element 13 or
    // 15 by mistake gives 111 or 222 instead of the expected result.
    f.extension_values[13] = 111.0;  // neighbours of the limit's element
    f.extension_values[15] = 222.0;
    f.extension_values[14] = c.value;
    const ReadOutcome out = read_fixture(f);
    ASSERT_EQ(out.result, 1);
    EXPECT_EQ(conversion_store.extension_read, 1);
    // The raw value is kept in the extension array even when it is rejected as a limit. Bits are
    // compared because a NaN does not equal itself.
    EXPECT_EQ(bits_of(conversion_store.extension[14]), bits_of(c.value));
    EXPECT_EQ(conversion_store.offset_limit_hz, c.limit);
  }
}

// The block opens with six bytes that precede its 50 doubles. Setting them all to 0xFF must change
// nothing, and the first and last doubles show that exactly six bytes were skipped.
TEST_F(ResultFileTest, ExtensionHeadIsSkippedNotInterpreted) {
  ResFixture f = with_indices(-1, -1, -1, -1);
  f.extension_head = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  f.extension_values[0] = 1.5;
  f.extension_values[14] = 2.5;
  f.extension_values[49] = 3.5;
  ASSERT_EQ(read_fixture(f).result, 1);
  EXPECT_EQ(conversion_store.extension[0], 1.5);
  EXPECT_EQ(conversion_store.extension[49], 3.5);
  EXPECT_EQ(conversion_store.offset_limit_hz, 2.5);
}

// An incomplete extension counts as no extension, not as an error: the read still returns 1 and
// prints nothing. The lengths end before the block, inside its six leading bytes, right after
// them, inside the first double, just before element 14 (993 + 6 + 14 * 8 = 1111) and one byte
// before the end.
TEST_F(ResultFileTest, AbsentOrCutExtensionLeavesNoLimit) {
  // F = R = 0: the block runs from 993 to 1399.
  for (std::size_t length : {993u, 996u, 999u, 1000u, 1111u, 1398u}) {
    SCOPED_TRACE(length);
    ResFixture f = with_indices(-1, -1, -1, -1);
    f.extension_values[14] = 5e6;
    const ReadOutcome out = read_cut(f, length);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(conversion_store.extension_read, 0);
    EXPECT_EQ(conversion_store.offset_limit_hz, 0.0);
  }
  ResFixture absent = with_indices(-1, -1, -1, -1);
  absent.has_extension = false;
  const ReadOutcome out = read_fixture(absent);
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(conversion_store.extension_read, 0);
  EXPECT_EQ(conversion_store.offset_limit_hz, 0.0);
}

// Trailing data must be left unread, not merely tolerated. ftell gives the logical position, not
// how far stdio has buffered ahead, so it must equal the whole built size, 2201, with 5000 more
// bytes available.
TEST_F(ResultFileTest, ReaderStopsAfterTheExtensionBlock) {
  ResFixture f = with_indices(0, 0, -1, -1);
  std::vector<uint8_t> bytes = build_res(f);
  const std::size_t whole = bytes.size();  // 111 + 802 + 1288
  ASSERT_EQ(whole, 2201u);
  bytes.resize(whole + 5000, 0x77);
  const ReadOutcome out = read_bytes(bytes);
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.position, 2201L);
}

}  // namespace
