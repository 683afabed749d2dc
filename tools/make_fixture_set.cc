// Writes the named result files (".RES") that the end-to-end cases, the
// platform comparison and the bundled sample are made from:
//
//   make_fixture_set <dir>              every fixture below, into <dir>
//   make_fixture_set --sample <file>    the bundled sample alone
//   make_fixture_set --names <dir>      20 copies of the sample whose file
//                                       names and titles are in many
//                                       scripts and encodings
//   make_fixture_set --names-posix <dir>  2 more whose names are not UTF-8
//
// Every file comes from tests/res_fixture.h, so the set is the same on every
// run.  The small case inputs use offsets and levels that are exact in
// binary (levels in steps of 0.5 dB, offsets in steps of 0.25 Hz or round
// numbers), so their expected outputs can be worked out by hand.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/largest_fixture.h"
#include "tests/res_fixture.h"

namespace {

FixtureTime make_time(int16_t year, int month, int day, int hour, int minute,
                      int second) {
  FixtureTime t;
  t.year = year;
  t.month = static_cast<uint8_t>(month);
  t.day = static_cast<uint8_t>(day);
  t.hour = static_cast<uint8_t>(hour);
  t.minute = static_cast<uint8_t>(minute);
  t.second = static_cast<uint8_t>(second);
  return t;
}

// One FFT segment of a single noise point: bin 4 of a 0..100 Hz row (step
// 0.25 Hz), 1.0 Hz at -100.0 dBc/Hz.  Start 6/15/2050 23:59:59 (stored year
// 150), stop one hour later.  The title and time cases vary this.
ResFixture tiny_fixture() {
  ResFixture f;
  f.start_time = make_time(150, 6, 15, 23, 59, 59);
  f.stop_time = make_time(150, 6, 16, 0, 59, 59);
  f.ff1 = 0;
  f.ff2 = 0;
  f.fft_tags[0] = make_tag(4, 4, 0, 100);
  f.fft_rows[0][4] = noise_word(-100.0);
  return f;
}

// Two segments and three spur runs.  FFT row 0 (0..100 Hz, step 0.25 Hz),
// bins 1..5: 0.25 Hz -100, 0.5 Hz -110, 0.75 Hz -120.5, 1.0 Hz -125 dBc/Hz
// and a spur of -70 dBc at 1.25 Hz, the segment's last point.  RF row 0
// ("RFA bins used" 8: 1000..3000 Hz, step 250 Hz), bins 0..6: 1000 Hz -130,
// a spur of -65 dBc at 1250 Hz, 1500 Hz -134, 1750 Hz -140, spurs of -90 and
// -85.5 dBc at 2000 and 2250 Hz, 2500 Hz -146 dBc/Hz.  The 1250 Hz spur lies
// within one and a half spacings of the 1.25 Hz one (the spacing after that
// run is 998.75 Hz), so the two merge across the segment boundary.
ResFixture small_spurs_fixture() {
  ResFixture f;
  set_indices(f, 0, 0, 0, 0);
  f.rfa_bins_used = 8;
  f.fft_tags[0] = make_tag(1, 5, 0, 100);
  auto& fft = f.fft_rows[0];
  fft[1] = noise_word(-100.0);
  fft[2] = noise_word(-110.0);
  fft[3] = noise_word(-120.5);
  fft[4] = noise_word(-125.0);
  fft[5] = spur_word(-70.0);
  f.rf_tags[0] = make_tag(0, 6, 1000, 3000);
  f.rf_tags[0].extra = 12345.0;  // read, used by nothing
  auto& rf = f.rf_rows[0];
  rf[0] = noise_word(-130.0);
  rf[1] = spur_word(-65.0);
  rf[2] = noise_word(-134.0);
  rf[3] = noise_word(-140.0);
  rf[4] = spur_word(-90.0);
  rf[5] = spur_word(-85.5);
  rf[6] = noise_word(-146.0);
  // Words beyond the tag's last bin and beyond "RFA bins used" are never
  // converted.
  rf[7] = spur_word(-20.0);
  rf[9] = spur_word(-20.0);
  return f;
}

// One FFT segment without spurs, bins 0..4 of a 0..5000 Hz row (step
// 12.5 Hz): 0 Hz -50, 12.5 Hz -60.5, 25 Hz -75, 37.5 Hz -90, 50 Hz
// -100.5 dBc/Hz.  Title "NOISE TEST", carrier 5000000.123456 Hz, start and
// stop both 12/31/2005 00:00:00 (stored year 5).
ResFixture no_spurs_fixture() {
  ResFixture f;
  f.title = "NOISE TEST";
  f.carrier_hz = 5000000.123456;
  f.start_time = make_time(5, 12, 31, 0, 0, 0);
  f.stop_time = make_time(5, 12, 31, 0, 0, 0);
  f.ff1 = 0;
  f.ff2 = 0;
  f.fft_tags[0] = make_tag(0, 4, 0, 5000);
  auto& fft = f.fft_rows[0];
  fft[0] = noise_word(-50.0);
  fft[1] = noise_word(-60.5);
  fft[2] = noise_word(-75.0);
  fft[3] = noise_word(-90.0);
  fft[4] = noise_word(-100.5);
  fft[5] = spur_word(-10.0);  // beyond the tag's last bin
  return f;
}

// One segment of one point, a spur of -80 dBc at 200 Hz: FFT row 3 (the
// only row present, 0..400 Hz, step 1 Hz), bin 200.  Start 1/2/1995
// 12:30:00, stop one second earlier.  Carrier 10000000000 Hz.
ResFixture one_point_fixture() {
  ResFixture f;
  f.title = "ONE POINT";
  f.carrier_hz = 10000000000.0;
  f.start_time = make_time(1995, 1, 2, 12, 30, 0);
  f.stop_time = make_time(1995, 1, 2, 12, 29, 59);
  f.ff1 = 3;
  f.ff2 = 3;
  f.fft_tags[3] = make_tag(200, 200, 0, 400);
  f.fft_rows[3][200] = spur_word(-80.0);
  // Tag 0 is in use, but its row is not present: no segment from it.
  f.fft_tags[0] = make_tag(0, 400, 0, 100);
  return f;
}

// Negative and zero offsets, and spur labels at both ends of the rules.
// FFT row 0 (-1..99 Hz, step 0.25 Hz), bins 0..5: -1 Hz -100, -0.75 Hz
// -101, a spur of -60 dBc at -0.5 Hz, -0.25 Hz -103, 0 Hz -104, 0.25 Hz
// -105 dBc/Hz.  FFT row 1 (999..1099 Hz, step 0.25 Hz), bins 0..4: 999 Hz
// -110, 999.25 Hz -111, spurs of -75 and -70.5 dBc at 999.5 and 999.75 Hz,
// 1000 Hz -114 dBc/Hz.
ResFixture labels_fixture() {
  ResFixture f;
  f.title = "LABELS";
  f.ff1 = 0;
  f.ff2 = 1;
  f.fft_tags[0] = make_tag(0, 5, -1, 99);
  auto& a = f.fft_rows[0];
  a[0] = noise_word(-100.0);
  a[1] = noise_word(-101.0);
  a[2] = spur_word(-60.0);
  a[3] = noise_word(-103.0);
  a[4] = noise_word(-104.0);
  a[5] = noise_word(-105.0);
  f.fft_tags[1] = make_tag(0, 4, 999, 1099);
  auto& b = f.fft_rows[1];
  b[0] = noise_word(-110.0);
  b[1] = noise_word(-111.0);
  b[2] = spur_word(-75.0);
  b[3] = spur_word(-70.5);
  b[4] = noise_word(-114.0);
  return f;
}

// Rows named and tags in use, yet nothing to convert: FFT row 0's tag has
// its last bin below its first, and the RF row's tag is in use while "RFA
// bins used" is 0.
ResFixture no_segments_fixture() {
  ResFixture f;
  set_indices(f, 0, 0, 0, 0);
  f.fft_tags[0] = make_tag(5, 3, 0, 100);
  f.rf_tags[0] = make_tag(0, 100, 1000, 2000);
  f.rfa_bins_used = 0;
  return f;
}

std::vector<uint8_t> cut(std::vector<uint8_t> bytes, std::size_t length) {
  bytes.resize(length);
  return bytes;
}

// The bundled sample: a synthetic 10 MHz oscillator measured from 0.1 Hz to
// 40 MHz.  Five FFT rows (0..10 Hz up to 0..100 kHz; the first from 0.1 Hz,
// each later one from the bin just above a tenth of its span) and two RF rows ("RFA bins used" 200: 100 kHz..4.1 MHz and
// 4.1..40.1 MHz, from bin 1), and an offset limit of 40 MHz in the extension
// block that stops the last row one bin early.
//
// The noise follows -60 dBc/Hz at 1 Hz falling 30 dB per decade to 100 Hz,
// 20 dB per decade to 1 kHz, 10 dB per decade to 10 kHz and then towards a
// -160 dBc/Hz floor, with a little deterministic scatter.  Mains spurs at
// 50 Hz and its harmonics up to 1 kHz (the odd ones spilling into the next
// bin in the finer rows), a 60 Hz pickup from a second supply, and spurs at
// 1, 2 and 5 MHz in the RF rows.
ResFixture sample_fixture() {
  ResFixture f;
  f.title = "10 MHZ OCXO S/N 0417 VS REFERENCE, QUADRATURE LOCK, 0.1 HZ - 40 MHZ";
  f.carrier_hz = 10e6;
  f.start_time = make_time(96, 5, 14, 10, 42, 17);
  f.stop_time = make_time(96, 5, 14, 10, 58, 3);

  uint32_t state = 20240611u;
  auto scatter = [&state]() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 16777216.0 - 0.5;  // -0.5..0.5
  };
  auto noise_at = [](double hz) {
    const double power = 1e-6 / (hz * hz * hz) + 1e-8 / (hz * hz) +
                         1e-11 / hz + 1e-16;
    return 10.0 * std::log10(power);
  };

  f.ff1 = 0;
  f.ff2 = 4;
  const double spans[5] = {10, 100, 1000, 10000, 100000};
  for (int s = 0; s < 5; ++s) {
    const std::size_t si = static_cast<std::size_t>(s);
    const double step = spans[s] / 400;
    f.fft_tags[si] = make_tag(s == 0 ? 4 : 41, 400, 0, spans[s]);
    auto& row = f.fft_rows[si];
    for (int i = 0; i < 401; ++i) {
      const double hz = i * step;
      double level = hz > 0 ? noise_at(hz) + scatter() : -20.0;
      int16_t word = noise_word(level);
      if (step < 25) {
        const double k50 = std::floor(hz / 50 + 0.5);
        const double distance = hz - 50 * k50;
        if (k50 >= 1 && k50 <= 20 && std::fabs(distance) <= step / 2) {
          word = spur_word(-68.0 - 20.0 * std::log10(k50));
        } else if (k50 >= 1 && k50 <= 20 && static_cast<int>(k50) % 2 == 1 &&
                   step < 5 && distance > step / 2 && distance <= 1.5 * step) {
          word = spur_word(-80.0 - 20.0 * std::log10(k50));
        }
        if (std::fabs(hz - 60) <= step / 2) word = spur_word(-92.5);
      }
      row[static_cast<std::size_t>(i)] = word;
    }
  }

  f.rf1 = 0;
  f.rf2 = 1;
  f.rfa_bins_used = 200;
  const double rf_start[2] = {100e3, 4.1e6};
  const double rf_stop[2] = {4.1e6, 40.1e6};
  for (int r = 0; r < 2; ++r) {
    const std::size_t ri = static_cast<std::size_t>(r);
    f.rf_tags[ri] = make_tag(1, 1000, rf_start[r], rf_stop[r]);
    const double step = (rf_stop[r] - rf_start[r]) / 200;
    auto& row = f.rf_rows[ri];
    for (int i = 0; i <= 200; ++i) {
      const double hz = i * step + rf_start[r];
      int16_t word = noise_word(noise_at(hz) + scatter());
      for (double spur_hz : {1e6, 2e6, 5e6})
        if (std::fabs(hz - spur_hz) <= step / 2)
          word = spur_word(spur_hz == 1e6 ? -88.0 : spur_hz == 2e6 ? -97.5 : -91.0);
      row[static_cast<std::size_t>(i)] = word;
    }
  }

  f.has_extension = true;
  f.extension_values[14] = 40e6;
  return f;
}

// Further shapes for the platform comparison: every one must convert the
// same on every platform.
ResFixture descending_limit_fixture() {
  // A descending axis whose first bin lies above the offset limit (no
  // segment from it) and an ascending row cut by the limit.
  ResFixture f;
  f.title = "DESCENDING AXIS AND OFFSET LIMIT";
  f.ff1 = 0;
  f.ff2 = 1;
  f.fft_tags[0] = make_tag(0, 400, 1000, 0);
  f.fft_tags[1] = make_tag(0, 400, 0, 100);
  for (int s = 0; s < 2; ++s)
    for (int i = 0; i < 401; ++i)
      f.fft_rows[static_cast<std::size_t>(s)][static_cast<std::size_t>(i)] =
          (i % 37 == 5) ? spur_word(-70.0 - i * 0.02)
                        : noise_word(-90.0 - i * 0.1);
  f.has_extension = true;
  f.extension_values[14] = 50.0;
  return f;
}

ResFixture overlap_fixture() {
  // Overlapping FFT and RF rows with spurs on both sides of each boundary,
  // negative and zero offsets, fractional and out-of-row bins.
  ResFixture f;
  f.title = "  OVERLAP\tAND \"QUOTES\"   ";
  f.carrier_hz = 123456789.987654321;
  f.start_time = make_time(79, 12, 31, 23, 59, 75);
  f.stop_time = make_time(80, 1, 1, 0, 0, 0);
  f.ff1 = 1;
  f.ff2 = 3;
  f.fft_tags[1] = make_tag(-3.7, 2147483647.0, -10, 90);
  f.fft_tags[2] = make_tag(2.9, 300.9, 50, 150);
  f.fft_tags[3] = make_tag(0, 400, 0.001, 0.1);
  for (int s = 1; s <= 3; ++s)
    for (int i = 0; i < 401; ++i)
      f.fft_rows[static_cast<std::size_t>(s)][static_cast<std::size_t>(i)] =
          (i % 11 == 0 || i % 13 == 1 || i == 400)
              ? spur_word(-60.0 - (i % 7))
              : noise_word(-100.0 - 0.05 * i - 3 * s);
  f.rf1 = 2;
  f.rf2 = 3;
  f.rfa_bins_used = 120;
  f.rf_tags[2] = make_tag(0, 1000, 100, 12100);
  f.rf_tags[3] = make_tag(10, 110, 12000, 1.2e6);
  for (int r = 2; r <= 3; ++r)
    for (int i = 0; i < 1001; ++i)
      f.rf_rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(i)] =
          (i % 17 < 2) ? spur_word(-85.0 + (i % 5))
                       : noise_word(-140.0 - 0.01 * i);
  return f;
}

ResFixture spur_only_fixture() {
  // Segments of spur points only, and spurs at both ends of every row.
  ResFixture f;
  f.title = "SPUR ONLY";
  f.ff1 = 0;
  f.ff2 = 1;
  f.fft_tags[0] = make_tag(0, 9, 0, 400);
  f.fft_tags[1] = make_tag(0, 400, 0, 4000);
  for (int i = 0; i < 401; ++i) {
    f.fft_rows[0][static_cast<std::size_t>(i)] = spur_word(-50.0 - i);
    f.fft_rows[1][static_cast<std::size_t>(i)] =
        (i < 3 || i > 397 || i % 50 == 0) ? spur_word(-77.77)
                                          : noise_word(-130.0 + 0.02 * i);
  }
  return f;
}

ResFixture wide_rf_fixture() {
  // "RFA bins used" above the row's 1001 words, with a last bin beyond it,
  // and odd header values: infinite carrier, extreme words.
  ResFixture f;
  f.title = "WIDE RF ROW";
  f.carrier_hz = std::numeric_limits<double>::infinity();
  f.start_time = make_time(-1, 0, 0, 30, 0, 0);
  f.stop_time = make_time(1991, 13, 40, 255, 255, 255);
  f.rf1 = 9;
  f.rf2 = 9;
  f.rfa_bins_used = 1500;
  f.rf_tags[9] = make_tag(990, 1400, 1e6, 16e6);
  for (int i = 0; i < 1001; ++i)
    f.rf_rows[9][static_cast<std::size_t>(i)] =
        i % 4 == 0 ? static_cast<int16_t>(32767)
                   : (i % 4 == 1 ? static_cast<int16_t>(-32768)
                                 : static_cast<int16_t>(i % 4 == 2 ? -1 : 0));
  f.has_extension = true;
  f.extension_values[14] = std::numeric_limits<double>::quiet_NaN();
  return f;
}

ResFixture nan_carrier_fixture() {
  // A NaN carrier, a 1e30 offset limit (no limit) and tiny offsets.
  ResFixture f;
  f.title = "NAN CARRIER";
  f.carrier_hz = std::numeric_limits<double>::quiet_NaN();
  f.ff1 = 14;
  f.ff2 = 14;
  f.fft_tags[14] = make_tag(0, 400, 0.00001234, 0.012345);
  for (int i = 0; i < 401; ++i)
    f.fft_rows[14][static_cast<std::size_t>(i)] =
        i % 3 == 0 ? spur_word(-100.0 + i * 0.25) : noise_word(-60.0 - i * 0.2);
  f.has_extension = true;
  f.extension_values[14] = 1e30;
  return f;
}

struct NamedFile {
  const char* name;
  std::vector<uint8_t> bytes;
};

std::vector<NamedFile> fixture_set() {
  std::vector<NamedFile> files;
  files.push_back({"small_spurs.res", build_res(small_spurs_fixture())});
  files.push_back({"no_spurs.res", build_res(no_spurs_fixture())});
  files.push_back({"one_point.res", build_res(one_point_fixture())});
  files.push_back({"labels.res", build_res(labels_fixture())});

  ResFixture title = tiny_fixture();
  title.title = std::string(81, ' ');
  files.push_back({"title_blank.res", build_res(title)});
  title.title = "TAB TITLE\t";
  files.push_back({"title_tab.res", build_res(title)});
  title.title = "CR\rLF\nCRLF\r\nEND\n";
  files.push_back({"title_crlf.res", build_res(title)});
  title.title = std::string("NUL\0HIDDEN", 10);
  files.push_back({"title_nul.res", build_res(title)});
  title.title = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz012345678";
  files.push_back({"title_full.res", build_res(title)});

  // The tiny segment with times around the range the "Duration" record
  // accepts (tests run these with TZ=UTC0 or TZ=EST5EDT).
  ResFixture times = tiny_fixture();
  times.start_time = make_time(21, 3, 14, 1, 30, 0);  // a US DST change
  times.stop_time = make_time(21, 3, 14, 3, 30, 0);
  files.push_back({"times_dst.res", build_res(times)});
  times.start_time = make_time(1970, 1, 1, 0, 0, 0);
  times.stop_time = make_time(3000, 12, 31, 23, 59, 59);
  files.push_back({"times_bounds.res", build_res(times)});
  times.stop_time = make_time(3001, 1, 1, 0, 0, 0);
  files.push_back({"times_beyond.res", build_res(times)});
  times.start_time = make_time(1969, 12, 31, 23, 0, 0);
  times.stop_time = make_time(1970, 1, 1, 1, 0, 0);
  files.push_back({"times_before.res", build_res(times)});
  // Fields the calendar conversion carries over into the range: day 0 of
  // January 3001 is 31 December 3000, day 32 of month 0 of 1970 is
  // 1 January 1970, and hour 47 of 30 December 3000 the range's last hour.
  times.start_time = make_time(3001, 1, 0, 12, 0, 0);
  times.stop_time = make_time(3001, 1, 0, 13, 0, 0);
  files.push_back({"times_day0.res", build_res(times)});
  times.start_time = make_time(1970, 0, 32, 0, 0, 0);
  times.stop_time = make_time(1970, 1, 1, 1, 0, 0);
  files.push_back({"times_month0.res", build_res(times)});
  times.start_time = make_time(3000, 12, 31, 0, 0, 0);
  times.stop_time = make_time(3000, 12, 30, 47, 59, 59);
  files.push_back({"times_last_day.res", build_res(times)});

  files.push_back({"no_segments.res", build_res(no_segments_fixture())});

  // Files that end early, each inside a different field.
  const std::vector<uint8_t> none = build_res(ResFixture{});  // 993 bytes
  files.push_back({"empty.res", {}});
  files.push_back({"cut_title.res", cut(none, 50)});
  ResFixture one_row;
  one_row.ff1 = 0;
  one_row.ff2 = 0;
  files.push_back({"cut_fft.res", cut(build_res(one_row), 112)});
  files.push_back({"cut_rf_tags.res", cut(none, 111 + 480 + 399)});
  files.push_back({"cut_rfa.res", cut(none, 992)});
  ResFixture range;
  set_indices(range, 0, 15, 0, 9);
  files.push_back({"range.res", cut(build_res(range), 111)});

  files.push_back({"sample.res", build_res(sample_fixture())});
  files.push_back({"largest.res", build_res(make_largest_fixture())});
  files.push_back({"descending_limit.res", build_res(descending_limit_fixture())});
  files.push_back({"overlap.res", build_res(overlap_fixture())});
  files.push_back({"spur_only.res", build_res(spur_only_fixture())});
  files.push_back({"wide_rf.res", build_res(wide_rf_fixture())});
  files.push_back({"nan_carrier.res", build_res(nan_carrier_fixture())});
  return files;
}

// The sample under names and titles an archive may carry: accents,
// Cyrillic, Greek, CJK, right-to-left scripts and characters outside the
// Basic Multilingual Plane in UTF-8; Latin-1 and Windows-1252 bytes, every
// kind of control byte, XML's special characters and arbitrary bytes in
// the titles.  Every name is one Windows can hold (none is a device name
// such as NUL, with or without an extension).
std::vector<NamedFile> named_set() {
  struct Named {
    const char* name;
    std::string title;
  };
  std::string binary;
  uint32_t state = 2463534242u;
  for (int i = 0; i < 60; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    binary += static_cast<char>(state & 0xFF);
  }
  std::string all_high;
  for (int c = 0x80; c < 0x80 + 81; ++c) all_high += static_cast<char>(c);
  const Named named[] = {
      {"caf\xC3\xA9.res", "CAF\xC3\x89 OCXO 25\xC2\xB0" "C"},
      {"\xC3\x9C" "berpr\xC3\xBC" "fung.RES", "OCXO 25\xB0" "C, 3 \xB5V, \xBD Hz"},
      {"\xD0\xB8\xD0\xB7\xD0\xBC\xD0\xB5\xD1\x80\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5.res",
       "\xD0\x98\xD0\xB7\xD0\xBC\xD0\xB5\xD1\x80\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5 "
       "\xD1\x84\xD0\xB0\xD0\xB7\xD0\xBE\xD0\xB2\xD0\xBE\xD0\xB3\xD0\xBE \xD1\x88\xD1\x83\xD0\xBC\xD0\xB0"},
      {"\xE6\xB8\xAC\xE5\xAE\x9A.res",
       "\xE4\xBD\x8D\xE7\x9B\xB8\xE9\x9B\x91\xE9\x9F\xB3 \xE6\xB8\xAC\xE5\xAE\x9A 10 MHz"},
      {"\xC3\xB1" "and\xC3\xBA.res", std::string("CTRL \x01\x02\x0B\x0C\x1B\x7F END")},
      {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC.res",
       "\xCE\xA6\xCE\xAC\xCF\x83\xCE\xB7 \xCE\xB8\xCF\x8C\xCF\x81\xCF\x85\xCE\xB2\xCE\xBF\xCF\x82"},
      {"na\xC3\xAFve r\xC3\xA9sum\xC3\xA9.res", "<svg> & \"quotes\" 'apostrophes' </title>"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.RES", binary},
      {"emoji\xF0\x9F\x98\x80.res", "\xF0\x9F\x93\xA1 \xF0\x9D\x9B\x91 OSCILLATOR"},
      {"\xCE\xA9mega.res", "\tTAB\tSEPARATED\tTITLE"},
      {"\xC3\xA7" "a_va.res", "1252: \x80 \x85 \x91\x92 \x93\x94 \x99; unassigned \x81\x8D\x8F\x90\x9D"},
      {"x-\xC3\x9F.res", "\xC3\x9F STRASSE \xC3\xB8 \xC3\xA6"},
      {"\xC3\x85\xC3\x84\xC3\x96.res", "\xC5\xC4\xD6 \xE5\xE4\xF6 LATIN-1"},
      {"\xE4\xB8\xAD\xE6\x96\x87.res", "\xE4\xB8\xAD\xE6\x96\x87\xE6\xA0\x87\xE9\xA2\x98"},
      {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4.res", "\xEC\x9C\x84\xEC\x83\x81 \xEC\x9E\xA1\xEC\x9D\x8C"},
      {"\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA.res", "\xD7\xA8\xD7\xA2\xD7\xA9 \xD7\xA4\xD7\x90\xD7\x96\xD7\x94 10 MHz"},
      {"\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9.res", "\xD8\xB6\xD9\x88\xD8\xB6\xD8\xA7\xD8\xA1"},
      {"zero_byte_in_title.res", std::string("BEFORE\0AFTER", 12)},
      {"mixed \xC3\x9Cn\xC3\xAF.RES", "LINE ONE\r\nLINE TWO\rLINE THREE\n"},
      {"z\xC3\xBCrich.res", all_high},
  };
  std::vector<NamedFile> files;
  for (const Named& n : named) {
    ResFixture f = sample_fixture();
    f.title = n.title;
    files.push_back({n.name, build_res(f)});
  }
  return files;
}

// Names a POSIX file system holds but Windows cannot: bytes that are not
// UTF-8 (Latin-1 e-acute, a lone continuation byte).
std::vector<NamedFile> posix_named_set() {
  ResFixture f = sample_fixture();
  f.title = "caf\xE9 25\xB0" "C";
  std::vector<NamedFile> files;
  files.push_back({"caf\xE9.res", build_res(f)});
  f.title = "LONE \x80 BYTE";
  files.push_back({"lone\x80" "byte.RES", build_res(f)});
  return files;
}

bool write_set(const char* dir, const std::vector<NamedFile>& files) {
  for (const NamedFile& file : files) {
    const std::string path = std::string(dir) + "/" + file.name;
    if (!write_bytes(path, file.bytes)) {
      std::fprintf(stderr, "Error: unable to write %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--names") == 0) return write_set(argv[2], named_set()) ? 0 : 1;
  if (argc == 3 && std::strcmp(argv[1], "--names-posix") == 0)
    return write_set(argv[2], posix_named_set()) ? 0 : 1;
  if (argc == 3 && std::strcmp(argv[1], "--sample") == 0) {
    if (!write_bytes(argv[2], build_res(sample_fixture()))) {
      std::fprintf(stderr, "Error: unable to write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr,
                 "Usage: make_fixture_set <dir>\n"
                 "       make_fixture_set --sample <file>\n"
                 "       make_fixture_set --names <dir>\n"
                 "       make_fixture_set --names-posix <dir>\n");
    return 1;
  }
  for (const NamedFile& file : fixture_set()) {
    const std::string path = std::string(argv[1]) + "/" + file.name;
    if (!write_bytes(path, file.bytes)) {
      std::fprintf(stderr, "Error: unable to write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
