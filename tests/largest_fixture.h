// The largest result file the reader takes in full: all 15 FFT rows and all
// 10 RF rows present, "RFA bins used" 1000, every tag in use over every bin
// of its row, and the extension block with an offset limit just above the
// last RF bin, so every one of the 16025 bins becomes a point.  33449 bytes.
//
// The levels follow a plausible oscillator: a 1/f^3 close-in slope, then
// 1/f^2 and 1/f, and a white floor, with a little deterministic scatter.  The
// spurs are power-line harmonics in the FFT rows (some two bins wide),
// reference spurs every 1 MHz in the RF rows and a sprinkling of isolated
// spurs anywhere.  The offsets of the rows are not round numbers, so every
// "%.16E" of an offset needs all seventeen digits.
//
// Used by the prefix sweep, the no-allocation test, the fuzz seed corpus,
// tools/make_fixture_set and the benchmarks.
#ifndef PNXFER_TESTS_LARGEST_FIXTURE_H_
#define PNXFER_TESTS_LARGEST_FIXTURE_H_

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "tests/res_fixture.h"

namespace largest_fixture_detail {

// Small linear congruential generator: the same file on every platform.
struct Scatter {
  uint32_t state = 12345u;
  // Uniform in [0, 1).
  double next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 16777216.0;
  }
};

// Noise level of the model oscillator at an offset, in dBc/Hz, kept within
// -180 .. -20.
inline double model_noise_dbc_hz(double offset_hz) {
  const double f = offset_hz > 1e-3 ? offset_hz : 1e-3;
  const double power = 1e-7 / (f * f * f) + 1e-10 / (f * f) + 1e-14 / f +
                       std::pow(10.0, -16.5);
  double level = 10.0 * std::log10(power);
  if (level > -20.0) level = -20.0;
  if (level < -180.0) level = -180.0;
  return level;
}

// Fills the words of one row, bins 0 .. bins - 1, from bin 0 at start_hz
// with the given spacing.  `rf` selects the RF spur pattern.
template <std::size_t N>
void fill_row(std::array<int16_t, N>& row, int bins, double start_hz,
              double step_hz, bool rf, Scatter& scatter) {
  for (int i = 0; i < bins; ++i) {
    const double f = static_cast<double>(i) * step_hz + start_hz;
    const double noise = model_noise_dbc_hz(f) + (scatter.next() - 0.5) * 1.5;
    double spur_dbc = 0;
    bool spur = false;
    if (!rf) {
      // Power-line harmonics up to 1 kHz, where a bin is narrower than the
      // harmonics are apart; odd harmonics spill into the next bin.
      const double k = std::floor(f / 50.0 + 0.5);
      if (step_hz < 25.0 && k >= 1 && k <= 20) {
        const double distance = f - 50.0 * k;
        if (std::fabs(distance) <= step_hz / 2) {
          spur = true;
          spur_dbc = -60.0 - 20.0 * std::log10(k);
        } else if (static_cast<int>(k) % 2 == 1 && distance > step_hz / 2 &&
                   distance <= 1.5 * step_hz) {
          spur = true;
          spur_dbc = -72.0 - 20.0 * std::log10(k);
        }
      }
    } else {
      // Reference spurs every 1 MHz.
      const double k = std::floor(f / 1e6 + 0.5);
      if (k >= 1 && std::fabs(f - 1e6 * k) <= step_hz / 2) {
        spur = true;
        spur_dbc = -85.0 - 0.25 * k;
      }
    }
    const double draw = scatter.next();
    if (!spur && draw < 0.004) {
      spur = true;
      spur_dbc = -95.0 + 40.0 * scatter.next();
    }
    row[static_cast<std::size_t>(i)] = spur ? spur_word(spur_dbc) : noise_word(noise);
  }
}

}  // namespace largest_fixture_detail

inline ResFixture make_largest_fixture() {
  using largest_fixture_detail::fill_row;
  using largest_fixture_detail::Scatter;
  ResFixture f;
  f.title = "LARGEST FIXTURE 15 FFT + 10 RF SEGMENTS, 640 MHZ REFERENCE";
  f.carrier_hz = 640e6;
  f.ff1 = 0;
  f.ff2 = 14;
  f.rf1 = 0;
  f.rf2 = 9;
  f.rfa_bins_used = 1000;
  Scatter scatter;

  // FFT rows: stop offsets from 1 Hz up to 100 kHz in equal ratios, each row
  // starting where the previous one stops (the first at 0 Hz).
  double previous_stop = 0;
  for (int s = 0; s < 15; ++s) {
    const double stop = std::pow(10.0, s * 5.0 / 14.0);
    FixtureTag& tag = f.fft_tags[static_cast<std::size_t>(s)];
    tag.first_bin = 0;
    tag.last_bin = 400;
    tag.start_hz = previous_stop;
    tag.stop_hz = stop;
    fill_row(f.fft_rows[static_cast<std::size_t>(s)], 401, tag.start_hz,
             (tag.stop_hz - tag.start_hz) / 400, false, scatter);
    previous_stop = stop;
  }

  // RF rows: 100 kHz to 40 MHz in ten equal ratios.
  for (int r = 0; r < 10; ++r) {
    FixtureTag& tag = f.rf_tags[static_cast<std::size_t>(r)];
    tag.first_bin = 0;
    tag.last_bin = 1000;
    tag.start_hz = 1e5 * std::pow(400.0, r / 10.0);
    tag.stop_hz = 1e5 * std::pow(400.0, (r + 1) / 10.0);
    tag.extra = 0;
    fill_row(f.rf_rows[static_cast<std::size_t>(r)], 1001, tag.start_hz,
             (tag.stop_hz - tag.start_hz) / 1000, true, scatter);
  }

  // Extension block: the offset limit (value 14) just above 40 MHz keeps
  // every bin; the other values are plausible but unused settings.
  f.has_extension = true;
  for (std::size_t i = 0; i < f.extension_values.size(); ++i)
    f.extension_values[i] = static_cast<double>(i) * 0.5;
  f.extension_values[14] = 4.1e7;
  return f;
}

#endif  // PNXFER_TESTS_LARGEST_FIXTURE_H_
