// Every prefix of a result file, from no byte at all to the whole file, read
// by read_result_file: each length must give exactly the outcome that the
// file layout predicts for it, the one "unexpected EOF" message naming the
// field in which the file ends, or success without a message, with the
// offset limit only once the whole extension block is there.
//
// The prefixes are read from memory streams (fmemopen, POSIX), which keeps
// the tens of thousands of reads within a second; on Windows the reader's
// own boundary tests cover the same lengths from files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/largest_fixture.h"
#include "driver/conversion_store.h"
#include "result_file/result_file.h"
#include "tests/res_fixture.h"

namespace {

// The outcome for the lengths up to and including `last`, from the length
// after the previous band's `last`: an end-of-file message naming `field`,
// or success (`field` null), with the offset limit taken or not.
struct Band {
  std::size_t last;
  const char* field;
  bool offset_limit;
};

// The bands shared by every file: the fixed part ends at offset 110.
#define FIXED_PART_BANDS                                                                \
  {6, "start time", false}, {13, "stop time", false}, {21, "carrier", false},           \
      {102, "title", false}, {104, "ff1", false}, {106, "ff2", false}, {108, "rf1", false}, \
      {110, "rf2", false}

// glibc's stderr is an ordinary variable: pointing it at a memory stream for
// the sweep catches each message cheaply, while anything written to file
// descriptor 2 (a sanitizer's report) still shows.
#if !defined(_WIN32) && defined(__GLIBC__)
#define PNXFER_SWAP_STDERR 1
#else
#define PNXFER_SWAP_STDERR 0
#endif

class PrefixSweepTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_conversion_store(); }

  // Zeroes what the reader fills, as a fresh store would have it; cheaper
  // than resetting the whole store for every prefix.
  static void clear_reader_members() {
    ConversionStore& s = conversion_store;
    std::memset(&s.header, 0, sizeof s.header);
    std::memset(s.fft_rows, 0, sizeof s.fft_rows);
    std::memset(s.rf_rows, 0, sizeof s.rf_rows);
    std::memset(s.fft_tags, 0, sizeof s.fft_tags);
    std::memset(s.rf_tags, 0, sizeof s.rf_tags);
    std::memset(s.extension, 0, sizeof s.extension);
    s.extension_read = 0;
    s.offset_limit_hz = 0;
  }

  // Reads every prefix of `bytes` and compares it with `bands`, which must
  // cover the lengths 0 to bytes.size().  `limit` is the offset limit the
  // whole file carries; on success the indices must be those of `f`.
  static void sweep(const std::vector<uint8_t>& bytes, const ResFixture& f,
                    const std::vector<Band>& bands, double limit) {
#ifdef _WIN32
    (void)bytes;
    (void)f;
    (void)bands;
    (void)limit;
    GTEST_SKIP() << "no memory streams on Windows";
#else
    ASSERT_EQ(bands.back().last, bytes.size());
    std::vector<uint8_t> data = bytes;
    char message_buffer[512];
#if PNXFER_SWAP_STDERR
    std::FILE* const saved_stderr = stderr;
    std::FILE* const messages = fmemopen(message_buffer, sizeof message_buffer, "w");
    ASSERT_NE(messages, nullptr);
#else
    (void)message_buffer;
#endif

    int mismatches = 0;
    std::size_t band = 0;
    for (std::size_t length = 0; length <= data.size() && mismatches < 10; ++length) {
      while (length > bands[band].last) ++band;
      const Band& expected = bands[band];

      clear_reader_members();
      std::FILE* input = fmemopen(length > 0 ? data.data() : nullptr, length, "rb");
      ASSERT_NE(input, nullptr) << "length " << length;
      int32_t ff1 = -7, ff2 = -7, rf1 = -7, rf2 = -7;
      std::string message;
      int32_t result;
#if PNXFER_SWAP_STDERR
      std::rewind(messages);
      stderr = messages;
      result = read_result_file(input, &ff1, &ff2, &rf1, &rf2);
      stderr = saved_stderr;
      std::fflush(messages);
      const long written = std::ftell(messages);
      message.assign(message_buffer, written > 0 ? static_cast<std::size_t>(written) : 0);
#else
      testing::internal::CaptureStderr();
      result = read_result_file(input, &ff1, &ff2, &rf1, &rf2);
      message = testing::internal::GetCapturedStderr();
#endif
      std::fclose(input);

      const ConversionStore& store = conversion_store;
      bool ok;
      if (expected.field != nullptr) {
        ok = result == 0 &&
             message == std::string("Error: unexpected EOF reading ") + expected.field + "\n";
      } else {
        ok = result == 1 && message.empty() && ff1 == f.ff1 && ff2 == f.ff2 && rf1 == f.rf1 &&
             rf2 == f.rf2 && store.header.rfa_bins_used == f.rfa_bins_used &&
             store.extension_read == (expected.offset_limit ? 1 : 0) &&
             store.offset_limit_hz == (expected.offset_limit ? limit : 0.0);
      }
      if (!ok) {
        ++mismatches;
        ADD_FAILURE() << "length " << length << ": expected "
                      << (expected.field ? std::string("EOF in ") + expected.field
                                         : std::string(expected.offset_limit ? "success with limit"
                                                                             : "success without limit"))
                      << ", got result " << result << ", message \"" << message
                      << "\", extension_read " << store.extension_read << ", offset limit "
                      << store.offset_limit_hz;
      }
    }
#if PNXFER_SWAP_STDERR
    std::fclose(messages);
#endif
    EXPECT_EQ(mismatches, 0);
#endif
  }
};

// All 15 FFT rows and all 10 RF rows: F = 15, R = 10, so the FFT rows end
// at 111 + 12030 = 12141, T = 12141 + 20020 = 32161, the RF tags start at
// 32641, "RFA bins used" at 33041, and the file is complete at 33043 bytes
// and carries the whole extension block at 33449.
TEST_F(PrefixSweepTest, LargestFileEveryPrefix) {
  const ResFixture f = make_largest_fixture();
  const std::vector<uint8_t> bytes = build_res(f);
  ASSERT_EQ(bytes.size(), 33449u);
  sweep(bytes, f,
        {FIXED_PART_BANDS,
         {12140, "FFT plot data", false},
         {32160, "RF plot data", false},
         {32640, "FFT tags", false},
         {33040, "RF tags", false},
         {33042, "RFA bins used", false},
         {33448, nullptr, false},
         {33449, nullptr, true}},
        f.extension_values[14]);
}

// The reader's worked example, ff1 = 0, ff2 = 2, rf1 = 0, rf2 = 1: the RF
// rows start at 2517, T = 6521, the RF tags start at 7001, "RFA bins used"
// lies at 7401, and the file is complete at 7403 bytes and whole at 7809.
TEST_F(PrefixSweepTest, WorkedExampleEveryPrefix) {
  ResFixture f;
  set_indices(f, 0, 2, 0, 1);
  f.rfa_bins_used = 1000;
  for (int r = 0; r < 3; ++r) {
    f.fft_tags[static_cast<std::size_t>(r)] = FixtureTag{1, 400, 0, 100.0 * (r + 1), 0};
    f.fft_rows[static_cast<std::size_t>(r)].fill(noise_word(-100.0 - r));
  }
  for (int r = 0; r < 2; ++r) {
    f.rf_tags[static_cast<std::size_t>(r)] = FixtureTag{0, 1000, 1e5, 1e6, 0};
    f.rf_rows[static_cast<std::size_t>(r)].fill(spur_word(-80.0 - r));
  }
  f.has_extension = true;
  for (std::size_t i = 0; i < f.extension_values.size(); ++i)
    f.extension_values[i] = 1000.0 + static_cast<double>(i);
  const std::vector<uint8_t> bytes = build_res(f);
  ASSERT_EQ(bytes.size(), 7809u);
  sweep(bytes, f,
        {FIXED_PART_BANDS,
         {2516, "FFT plot data", false},
         {6520, "RF plot data", false},
         {7000, "FFT tags", false},
         {7400, "RF tags", false},
         {7402, "RFA bins used", false},
         {7808, nullptr, false},
         {7809, nullptr, true}},
        1014.0);
}

}  // namespace
