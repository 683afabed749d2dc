// Writes the seed corpus of the fuzz target into the directory given: valid
// result files of many shapes (no rows, FFT rows only, RF rows only with
// several "RFA bins used", all rows; with and without the extension block;
// noise and spur patterns; tags, carrier and offset limits that are not
// numbers, infinite or huge; odd times, titles and indices) and copies of a
// few of them cut at every section boundary.  The build runs it, so the
// corpus is never kept in the source tree.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "tests/largest_fixture.h"
#include "tests/res_fixture.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

class Corpus {
 public:
  explicit Corpus(std::string dir) : dir_(std::move(dir)) {}

  void add(const std::string& name, const std::vector<uint8_t>& bytes) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%03d-", count_);
    const std::string path = dir_ + "/" + prefix + name + ".res";
    if (!write_bytes(path, bytes)) {
      std::fprintf(stderr, "make_seed_corpus: cannot write %s\n", path.c_str());
      failed_ = true;
    }
    ++count_;
  }
  void add(const std::string& name, const ResFixture& f) { add(name, build_res(f)); }

  int count() const { return count_; }
  bool failed() const { return failed_; }

 private:
  std::string dir_;
  int count_ = 0;
  bool failed_ = false;
};

// A falling noise floor with a spur every `spur_every` bins (none for 0),
// each spur `spur_width` bins wide.
template <std::size_t N>
void fill_row(std::array<int16_t, N>& row, int spur_every, int spur_width, double top_dbc_hz) {
  for (std::size_t i = 0; i < N; ++i) {
    const double level = top_dbc_hz - 60.0 * static_cast<double>(i) / static_cast<double>(N);
    const bool spur = spur_every > 0 && static_cast<int>(i % static_cast<std::size_t>(spur_every)) < spur_width &&
                      i >= static_cast<std::size_t>(spur_every);
    row[i] = spur ? spur_word(-70.0 - static_cast<double>(i % 17)) : noise_word(level);
  }
}

// FFT rows ff1..ff2 in use over bins 1..400, each a decade above the one
// before.
ResFixture fft_fixture(int16_t ff1, int16_t ff2, int spur_every, int spur_width) {
  ResFixture f;
  f.ff1 = ff1;
  f.ff2 = ff2;
  for (int r = ff1; r <= ff2; ++r) {
    const double stop = std::pow(10.0, r - 3);
    f.fft_tags[static_cast<std::size_t>(r)] = make_tag(1, 400, 0, stop);
    fill_row(f.fft_rows[static_cast<std::size_t>(r)], spur_every, spur_width, -80.0 - r);
  }
  return f;
}

// RF rows rf1..rf2 from 100 kHz up, each 1 MHz wide.
ResFixture rf_fixture(int16_t rf1, int16_t rf2, int16_t rfa_bins_used, double last_bin) {
  ResFixture f;
  f.rf1 = rf1;
  f.rf2 = rf2;
  f.rfa_bins_used = rfa_bins_used;
  for (int r = rf1; r <= rf2; ++r) {
    const double start = 1e5 + 1e6 * r;
    f.rf_tags[static_cast<std::size_t>(r)] = make_tag(0, last_bin, start, start + 1e6);
    fill_row(f.rf_rows[static_cast<std::size_t>(r)], 97, 2, -130.0);
  }
  return f;
}

// The reader's worked example: FFT rows 0..2, RF rows 0..1.
ResFixture worked_example() {
  ResFixture f = fft_fixture(0, 2, 50, 1);
  f.rf1 = 0;
  f.rf2 = 1;
  f.rfa_bins_used = 1000;
  for (int r = 0; r <= 1; ++r) {
    f.rf_tags[static_cast<std::size_t>(r)] = make_tag(0, 1000, 1e3 + 1e5 * r, 1e5 * (r + 1));
    fill_row(f.rf_rows[static_cast<std::size_t>(r)], 131, 3, -120.0);
  }
  f.has_extension = true;
  f.extension_values[14] = 1.5e5;
  return f;
}

// The file cut at every section boundary, one byte either side included.
void add_cuts(Corpus& corpus, const std::string& name, const ResFixture& f) {
  const std::vector<uint8_t> full = build_res(f);
  const std::size_t fft_end = 111 + 802 * static_cast<std::size_t>(fixture_fft_rows_present(f));
  const std::size_t t = fixture_tags_offset(f);
  const std::size_t boundaries[] = {7,           14,      22,      103,     105,    107,
                                    109,         111,     fft_end, t,       t + 480, t + 880,
                                    t + 882,     t + 888, t + 1000, t + 1288};
  std::vector<std::size_t> lengths = {0, 1};
  for (std::size_t b : boundaries) {
    lengths.push_back(b - 1);
    lengths.push_back(b);
    lengths.push_back(b + 1);
  }
  for (std::size_t length : lengths) {
    if (length > full.size()) continue;
    corpus.add(name + "-cut" + std::to_string(length),
               std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)));
  }
  // And bytes after the extension block, which are never read.
  std::vector<uint8_t> longer = full;
  longer.resize(full.size() + 100, 0xA5);
  corpus.add(name + "-trailing", longer);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
    return 2;
  }
  Corpus corpus(argv[1]);

  // No rows.
  {
    ResFixture f;
    corpus.add("no-rows", f);
    f.has_extension = true;
    corpus.add("no-rows-ext", f);
    f.extension_values[14] = 1e3;
    corpus.add("no-rows-ext-limit", f);
  }

  // FFT rows only.
  corpus.add("fft-one", fft_fixture(0, 0, 0, 0));
  corpus.add("fft-one-spurs", fft_fixture(0, 0, 10, 1));
  corpus.add("fft-2-4", fft_fixture(2, 4, 25, 2));
  corpus.add("fft-all", fft_fixture(0, 14, 40, 3));
  corpus.add("fft-all-dense-spurs", fft_fixture(0, 14, 3, 2));
  {
    ResFixture f = fft_fixture(0, 14, 40, 3);
    f.has_extension = true;
    f.extension_values[14] = 5e3;  // cuts the rows above 5 kHz
    corpus.add("fft-all-ext-limit", f);
  }

  // RF rows only.
  corpus.add("rf-rfa200", rf_fixture(0, 9, 200, 1000));
  corpus.add("rf-rfa1000", rf_fixture(0, 9, 1000, 1000));
  corpus.add("rf-rfa1500", rf_fixture(0, 2, 1500, 2000));
  corpus.add("rf-rfa1500-inf-last", rf_fixture(0, 0, 1500, kInf));
  corpus.add("rf-rfa32767", rf_fixture(3, 3, 32767, 1e9));
  corpus.add("rf-rfa0", rf_fixture(0, 1, 0, 1000));
  corpus.add("rf-rfa-neg", rf_fixture(0, 1, -1, 1000));
  corpus.add("rf-rfa1", rf_fixture(4, 5, 1, 1000));
  {
    ResFixture f = rf_fixture(0, 9, 1000, 1000);
    f.has_extension = true;
    f.extension_values[14] = 4.5e6;
    corpus.add("rf-rfa1000-ext-limit", f);
  }

  // All rows: the largest file, without its extension block, and with a
  // limit that cuts the RF rows.
  const ResFixture largest = make_largest_fixture();
  corpus.add("all-rows-largest", largest);
  {
    ResFixture f = largest;
    f.has_extension = false;
    corpus.add("all-rows-no-ext", f);
    f.has_extension = true;
    f.extension_values[14] = 3e5;
    corpus.add("all-rows-limit", f);
  }
  corpus.add("worked-example", worked_example());

  // Spur patterns on two FFT rows.
  {
    ResFixture f = fft_fixture(0, 1, 0, 0);
    f.fft_rows[0].fill(spur_word(-60));
    corpus.add("spurs-only-row", f);

    f = fft_fixture(0, 1, 0, 0);
    for (std::size_t i = 0; i < 401; i += 2) f.fft_rows[0][i] = spur_word(-70.0 - static_cast<double>(i % 7));
    corpus.add("spurs-alternating", f);

    // A spur at the end of row 0 and at the start of row 1: one run across
    // the boundary; row 1 starting well above row 0 makes merges.
    f = fft_fixture(0, 1, 0, 0);
    f.fft_rows[0][400] = spur_word(-70);
    f.fft_rows[1][1] = spur_word(-65);
    f.fft_rows[1][3] = spur_word(-64);
    f.fft_tags[1] = make_tag(1, 400, 5000, 6000);
    corpus.add("spurs-across-rows", f);

    // Overlapping rows and a descending axis.
    f = fft_fixture(0, 1, 30, 2);
    f.fft_tags[1] = make_tag(0, 400, 50, -50);
    corpus.add("spurs-descending-overlap", f);

    // Words at the ends of the range.
    f = fft_fixture(0, 0, 0, 0);
    for (std::size_t i = 0; i < 401; ++i)
      f.fft_rows[0][i] = static_cast<int16_t>(i % 4 == 0 ? -32768 : i % 4 == 1 ? -1 : i % 4 == 2 ? 0 : 32767);
    corpus.add("words-extreme", f);
  }

  // Tags whose values are not numbers, infinite, huge or fractional.
  {
    const double firsts[] = {kNaN, kInf, -kInf, 1e300, 9.99e299, 2147483648.0, 2147483647.0, -3.7, 2.9, 400, 401};
    int k = 0;
    for (double first : firsts) {
      ResFixture f = fft_fixture(0, 0, 9, 1);
      f.fft_tags[0].first_bin = first;
      corpus.add("tag-first-" + std::to_string(k++), f);
    }
    const double lasts[] = {kNaN, kInf, -kInf, 2147483647.0, 2147483648.0, -1.0, -0.5, 0, 5.9, -2147483649.0};
    k = 0;
    for (double last : lasts) {
      ResFixture f = rf_fixture(0, 0, 1500, last);
      corpus.add("tag-last-" + std::to_string(k++), f);
    }
    const double axes[][2] = {{kNaN, 100}, {0, kNaN}, {-kInf, kInf}, {kInf, kInf}, {0, kMax}, {-kMax, kMax},
                              {kTiny, 2 * kTiny}, {100, 100}, {1e300, -1e300}, {-100, 100}};
    k = 0;
    for (const auto& axis : axes) {
      ResFixture f = fft_fixture(0, 1, 13, 2);
      f.fft_tags[1].start_hz = axis[0];
      f.fft_tags[1].stop_hz = axis[1];
      corpus.add("tag-axis-" + std::to_string(k), f);
      f.has_extension = true;
      f.extension_values[14] = 1e3;
      corpus.add("tag-axis-limit-" + std::to_string(k++), f);
    }
  }

  // Carrier values.
  {
    const double carriers[] = {0.0, -0.0, kNaN, -kNaN, kInf, -kInf, kMax, -kMax, kTiny, 1e-300,
                               123456789012.345, 9999999999.5, 9999999999.4, 0.1, 1e10, 1e-5};
    int k = 0;
    for (double carrier : carriers) {
      ResFixture f = fft_fixture(0, 0, 20, 1);
      f.carrier_hz = carrier;
      corpus.add("carrier-" + std::to_string(k++), f);
    }
  }

  // Offset limits.
  {
    const double limits[] = {0.0, -1.0, kNaN, kInf, 1e30, 1e29, kTiny, 0.05, 1e-10, 0.0125 * 1.000001};
    int k = 0;
    for (double limit : limits) {
      ResFixture f = fft_fixture(0, 2, 11, 1);
      f.has_extension = true;
      f.extension_values[14] = limit;
      corpus.add("limit-" + std::to_string(k++), f);
    }
  }

  // Times.
  {
    const FixtureTime times[] = {{0, 0, 0, 0, 0, 0},           {-32768, 255, 255, 255, 255, 255},
                                 {32767, 13, 32, 24, 60, 60},  {79, 12, 31, 23, 59, 59},
                                 {80, 1, 1, 12, 0, 0},         {199, 2, 29, 0, 0, 0},
                                 {200, 6, 15, 11, 59, 59},     {1991, 3, 7, 14, 5, 9},
                                 {2005, 12, 31, 0, 0, 0},      {-1, 1, 1, 0, 0, 0}};
    int k = 0;
    for (const FixtureTime& start : times) {
      ResFixture f = fft_fixture(0, 0, 0, 0);
      f.start_time = start;
      corpus.add("time-" + std::to_string(k++), f);
    }
    ResFixture f = fft_fixture(0, 0, 0, 0);
    f.stop_time = {-32768, 1, 1, 0, 0, 0};  // stop long before start
    corpus.add("time-stop-before-start", f);
    f.start_time = {-32768, 1, 1, 0, 0, 0};
    f.stop_time = {32767, 255, 255, 255, 255, 255};
    corpus.add("time-longest", f);
  }

  // Titles.
  {
    const std::string titles[] = {std::string(81, 'X'), "TRAILING SPACES   ", "TAB\t", std::string("NUL\0INSIDE", 10),
                                  std::string(81, ' '), std::string(81, '\xFF'), "%s%n%d PERCENT", ""};
    int k = 0;
    for (const std::string& title : titles) {
      ResFixture f = fft_fixture(0, 0, 0, 0);
      f.title = title;
      corpus.add("title-" + std::to_string(k++), f);
    }
  }

  // Indices.
  {
    const int16_t cases[][4] = {{0, 15, 0, 9},  {0, 14, 0, 10}, {-5, 20, -1, -1}, {15, 15, 10, 10},
                                {3, 2, -1, -1}, {-1, 14, -1, 9}, {-32768, -32768, -32768, -32768},
                                {32767, 0, 0, 0}, {14, 14, 9, 9}, {0, 14, 0, 9}};
    int k = 0;
    for (const auto& c : cases) {
      ResFixture f = largest;
      set_indices(f, c[0], c[1], c[2], c[3]);
      corpus.add("indices-" + std::to_string(k++), f);
    }
  }

  // Files cut at the section boundaries.
  add_cuts(corpus, "cut-no-rows", [] {
    ResFixture f;
    f.has_extension = true;
    f.extension_values[14] = 1e3;
    return f;
  }());
  add_cuts(corpus, "cut-worked-example", worked_example());
  add_cuts(corpus, "cut-largest", largest);

  if (corpus.failed()) return 1;
  std::printf("make_seed_corpus: %d files in %s\n", corpus.count(), argv[1]);
  return 0;
}
