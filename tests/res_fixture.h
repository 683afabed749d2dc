// Builds result files (".RES") for tests, the fuzz corpus, the benchmarks
// and the bundled sample, from a few chosen fields.  Every field has a
// default, so a test names only what it cares about; the bytes are laid out
// exactly as the reader expects them, little-endian, with no padding.
#ifndef PNXFER_TESTS_RES_FIXTURE_H_
#define PNXFER_TESTS_RES_FIXTURE_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct FixtureTime {
  int16_t year;
  uint8_t month, day, hour, minute, second;
};

struct FixtureTag {
  double first_bin = 1e300;  // not in use
  double last_bin = 0;
  double start_hz = 0;
  double stop_hz = 0;
  double extra = 0;  // written for RF tags only
};

struct ResFixture {
  FixtureTime start_time{91, 3, 7, 14, 5, 9};
  FixtureTime stop_time{91, 3, 7, 14, 35, 9};
  double carrier_hz = 640e6;
  // Written as 81 bytes: cut, or padded with spaces.
  std::string title = "FIXTURE";
  int16_t ff1 = -1, ff2 = -1, rf1 = -1, rf2 = -1;
  // Only the rows that the indices name are written.
  std::vector<std::array<int16_t, 401>> fft_rows =
      std::vector<std::array<int16_t, 401>>(15);
  std::vector<std::array<int16_t, 1001>> rf_rows =
      std::vector<std::array<int16_t, 1001>>(10);
  std::array<FixtureTag, 15> fft_tags{};
  std::array<FixtureTag, 10> rf_tags{};
  int16_t rfa_bins_used = 0;
  bool has_extension = false;
  std::array<uint8_t, 6> extension_head{};
  std::array<double, 50> extension_values{};
};

// A tag in use over bins first_bin..last_bin of a row whose axis runs from
// start_hz to stop_hz.
FixtureTag make_tag(double first_bin, double last_bin, double start_hz, double stop_hz);

// Sets the four row indices.
void set_indices(ResFixture& f, int16_t ff1, int16_t ff2, int16_t rf1, int16_t rf2);

// Number of FFT and RF rows present for the indices, as the reader counts
// them.
int fixture_fft_rows_present(const ResFixture& f);
int fixture_rf_rows_present(const ResFixture& f);

// Offset of the FFT tags: 111 + 802 * F + 2002 * R.
std::size_t fixture_tags_offset(const ResFixture& f);

// The file's bytes.
std::vector<uint8_t> build_res(const ResFixture& f);

// Writes bytes to a file; returns false when that fails.
bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Noise level in dBc/Hz and spur level in dBc as raw words.
int16_t noise_word(double dbc_hz);
int16_t spur_word(double dbc);

#endif  // PNXFER_TESTS_RES_FIXTURE_H_
