/*
 * Serialises a ResFixture into the byte image of a result file and supplies the helpers that tests
 * and tools use to fill one in. Callers set fields, turn levels into raw words, then pass the
 * fixture to build_res, which appends each field in file order through the little-endian put
 * functions. No state is kept between calls, so equal fixtures give equal bytes.
 */
#include "tests/res_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

void put_u8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }

void put_i16(std::vector<uint8_t>& out, int16_t v) {
  // Going through unsigned makes the shift well defined for negatives: -2 becomes 0xFFFE, written
  // as FE FF.
  const uint16_t u = static_cast<uint16_t>(v);
  out.push_back(static_cast<uint8_t>(u & 0xFF));
  out.push_back(static_cast<uint8_t>(u >> 8));
}

void put_f64(std::vector<uint8_t>& out, double v) {
  uint64_t bits;
  // Copies the bit pattern, so NaN and infinity can be written too; the shifts give low byte first
  // on any host.
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

void put_time(std::vector<uint8_t>& out, const FixtureTime& t) {
  put_i16(out, t.year);
  put_u8(out, t.month);
  put_u8(out, t.day);
  put_u8(out, t.hour);
  put_u8(out, t.minute);
  put_u8(out, t.second);
}

}  // namespace

int fixture_fft_rows_present(const ResFixture& f) {
  // Both ends are included, so 0..2 gives 3 rows; the default -1 gives none.
  return (f.ff1 >= 0 && f.ff2 >= f.ff1) ? f.ff2 - f.ff1 + 1 : 0;
}

int fixture_rf_rows_present(const ResFixture& f) {
  return (f.rf1 >= 0 && f.rf2 >= f.rf1) ? f.rf2 - f.rf1 + 1 : 0;
}

std::size_t fixture_tags_offset(const ResFixture& f) {
  // Matches build_res only while ff2 is below 15 and rf2 below 10, since rows past those limits
  // are counted here but not written.
  return 111 + 802 * static_cast<std::size_t>(fixture_fft_rows_present(f)) +
         2002 * static_cast<std::size_t>(fixture_rf_rows_present(f));
}

std::vector<uint8_t> build_res(const ResFixture& f) {
  std::vector<uint8_t> out;
  put_time(out, f.start_time);
  put_time(out, f.stop_time);
  put_f64(out, f.carrier_hz);
  for (int i = 0; i < 81; ++i)
    put_u8(out, i < static_cast<int>(f.title.size())
                    ? static_cast<uint8_t>(f.title[static_cast<std::size_t>(i)])
                    : uint8_t{' '});
  put_i16(out, f.ff1);
  put_i16(out, f.ff2);
  put_i16(out, f.rf1);
  put_i16(out, f.rf2);
  // Rows are only written for in-range indices; an out-of-range file ends
  // where the reader stops anyway.
  if (fixture_fft_rows_present(f) > 0 && f.ff2 < 15)
    for (int r = f.ff1; r <= f.ff2; ++r)
      for (int16_t w : f.fft_rows[static_cast<std::size_t>(r)]) put_i16(out, w);
  if (fixture_rf_rows_present(f) > 0 && f.rf2 < 10)
    for (int r = f.rf1; r <= f.rf2; ++r)
      for (int16_t w : f.rf_rows[static_cast<std::size_t>(r)]) put_i16(out, w);
  // Tags are written for absent rows too, so the two blocks always take 15 * 32 = 480 and 10 * 40
  // = 400 bytes.
  for (const FixtureTag& t : f.fft_tags) {
    put_f64(out, t.first_bin);
    put_f64(out, t.last_bin);
    put_f64(out, t.start_hz);
    put_f64(out, t.stop_hz);
  }
  for (const FixtureTag& t : f.rf_tags) {
    put_f64(out, t.first_bin);
    put_f64(out, t.last_bin);
    put_f64(out, t.start_hz);
    put_f64(out, t.stop_hz);
    put_f64(out, t.extra);
  }
  put_i16(out, f.rfa_bins_used);
  if (f.has_extension) {
    for (uint8_t b : f.extension_head) put_u8(out, b);
    for (double v : f.extension_values) put_f64(out, v);
  }
  return out;
}

FixtureTag make_tag(double first_bin, double last_bin, double start_hz, double stop_hz) {
  FixtureTag t;
  t.first_bin = first_bin;
  t.last_bin = last_bin;
  t.start_hz = start_hz;
  t.stop_hz = stop_hz;
  return t;
}

void set_indices(ResFixture& f, int16_t ff1, int16_t ff2, int16_t rf1, int16_t rf2) {
  f.ff1 = ff1;
  f.ff2 = ff2;
  f.rf1 = rf1;
  f.rf2 = rf2;
}

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  // An empty vector may have no data pointer at all, and fwrite must not be
  // given a null one.
  const bool written =
      bytes.empty() ||
      std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing comes first so that it happens even after a short write, and because buffered data may
  // fail only then.
  return std::fclose(file) == 0 && written;
}

int16_t noise_word(double dbc_hz) {
  // For example, -100 gives -5000 - 15001 = -20001.
  return static_cast<int16_t>(std::lround(dbc_hz * 50 - 15001));
}

int16_t spur_word(double dbc) {
  // The opposite shift keeps spurs apart from noise: -70 gives -3500 + 15001 = 11501.
  return static_cast<int16_t>(std::lround(dbc * 50 + 15001));
}
