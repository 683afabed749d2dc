// Writes a folder of result files for the batch benchmark
// (bench/pnkit_bench.sh):
//
//   make_res_folder <dir> [count]
//
// `count` files (default 1000, at most 100000), run0000.res, run0001.res,
// ... (five digits beyond 10000 files), into <dir>, which must exist.
// Each is the largest fixture (tests/largest_fixture.h) cut down to what a typical measurement holds: the upper 2 to 6 FFT rows
// (up to 100 kHz) and none, one or two RF rows of 401 bins, so a file has
// about 800 to 3200 points, some 2000 on average, like the bundled sample.
// The carrier, the title and the times differ from file to file.  The set
// is the same on every run.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/largest_fixture.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "Usage: make_res_folder <dir> [count]\n");
    return 1;
  }
  const std::string dir = argv[1];
  const long count = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 1000;
  if (count < 1 || count > 100000) {
    std::fprintf(stderr, "Error: count must be 1 to 100000\n");
    return 1;
  }

  const ResFixture largest = make_largest_fixture();
  std::size_t total_bytes = 0;
  long total_points = 0;
  for (long i = 0; i < count; ++i) {
    ResFixture f = largest;
    const int fft_rows = 2 + static_cast<int>(i % 5);
    const int rf_rows = static_cast<int>(i % 3);
    set_indices(f, static_cast<int16_t>(15 - fft_rows), 14, static_cast<int16_t>(rf_rows > 0 ? 0 : -1),
                static_cast<int16_t>(rf_rows - 1));
    f.rfa_bins_used = 400;
    f.carrier_hz = 10e6 * static_cast<double>(1 + i % 7);
    char title[64];
    std::snprintf(title, sizeof title, "BENCH RUN %04ld", i);
    f.title = title;
    f.start_time.minute = static_cast<uint8_t>(i % 60);
    f.stop_time.minute = static_cast<uint8_t>(i % 60);
    f.stop_time.hour = static_cast<uint8_t>(f.start_time.hour + 1);
    total_points += fft_rows * 401 + rf_rows * 401;

    char name[32];
    std::snprintf(name, sizeof name, "/run%0*ld.res", count > 10000 ? 5 : 4, i);
    const std::vector<uint8_t> bytes = build_res(f);
    if (!write_bytes(dir + name, bytes)) {
      std::fprintf(stderr, "Error: unable to write %s%s\n", dir.c_str(), name);
      return 1;
    }
    total_bytes += bytes.size();
  }
  std::printf("%s: %ld result files, %zu bytes, about %ld points each\n", dir.c_str(), count,
              total_bytes, total_points / count);
  return 0;
}
