// The project's number formatting (phase_noise_file/number_format.h) against
// snprintf, on the same values, for every conversion the phase-noise file
// uses.  The values are those the largest result file
// (tests/largest_fixture.h) puts into the file: its offsets and levels for
// "%.16E", spur widths and decade bounds for "%G", carrier frequencies for
// "%.10G", spur and edge levels for "%.2f", rounded spur labels for "%.6g"
// and "%.0f".
//
// Before timing, every value is formatted both ways and the texts compared,
// so a figure is never shown for a formatter that writes something else.
// After the benchmarks a summary prints ns per call for both and their ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/largest_fixture.h"
#include "phase_noise_file/number_format.h"

namespace {

// One conversion: its printf form and the project's call for it.
struct Conversion {
  const char* form;
  int (*project)(char* out, double value);
  std::vector<double> values;
};

int project_exponent16(char* out, double v) { return format_exponent(out, v, 16); }
int project_general_upper6(char* out, double v) { return format_general(out, v, 6, true); }
int project_general_upper10(char* out, double v) { return format_general(out, v, 10, true); }
int project_fixed2(char* out, double v) { return format_fixed(out, v, 2); }
int project_general_lower6(char* out, double v) { return format_general(out, v, 6, false); }
int project_fixed0(char* out, double v) { return format_fixed(out, v, 0); }

// The points of one row as the file describes them: offsets on the row's
// axis, levels decoded from the words, spur levels replaced by a linear
// interpolation of the nearest noise levels (as the output carries them).
struct DecodedRow {
  std::vector<double> offset_hz, level_dbc_hz, spur_dbc;
  std::vector<bool> is_spur;
};

template <std::size_t N>
DecodedRow decode_row(const std::array<int16_t, N>& words, int bins, const FixtureTag& tag) {
  DecodedRow row;
  const double step = (tag.stop_hz - tag.start_hz) / (bins - 1);
  for (int i = 0; i < bins; ++i) {
    const int16_t w = words[static_cast<std::size_t>(i)];
    row.offset_hz.push_back(static_cast<double>(i) * step + tag.start_hz);
    const bool spur = w >= 0;
    const double level = spur ? (w - 15001.0) / 50 : (w + 15001.0) / 50;
    row.is_spur.push_back(spur);
    row.level_dbc_hz.push_back(level);
    row.spur_dbc.push_back(spur ? level : 0.0);
  }
  const int n = bins;
  for (int j = 0; j < n; ++j) {
    if (!row.is_spur[static_cast<std::size_t>(j)]) continue;
    int k = j - 1, l = j + 1;
    while (k >= 0 && row.is_spur[static_cast<std::size_t>(k)]) --k;
    while (l < n && row.is_spur[static_cast<std::size_t>(l)]) ++l;
    const auto at = [&](int x) { return row.level_dbc_hz[static_cast<std::size_t>(x)]; };
    if (k >= 0 && l < n)
      row.level_dbc_hz[static_cast<std::size_t>(j)] = (at(l) - at(k)) * (j - k) / (l - k) + at(k);
    else if (k >= 0)
      row.level_dbc_hz[static_cast<std::size_t>(j)] = at(k);
    else if (l < n)
      row.level_dbc_hz[static_cast<std::size_t>(j)] = at(l);
  }
  return row;
}

// The offset rounded to three significant digits, as a spur label shows it.
double label_value(double t) {
  const double v = std::pow(10.0, std::floor(std::log10(t)) - 2);
  return std::floor(t / v + 0.5) * v;
}

std::vector<Conversion> make_conversions() {
  const ResFixture f = make_largest_fixture();
  std::vector<DecodedRow> rows;
  for (int s = 0; s < 15; ++s)
    rows.push_back(decode_row(f.fft_rows[static_cast<std::size_t>(s)], 401,
                              f.fft_tags[static_cast<std::size_t>(s)]));
  for (int r = 0; r < 10; ++r)
    rows.push_back(decode_row(f.rf_rows[static_cast<std::size_t>(r)], f.rfa_bins_used + 1,
                              f.rf_tags[static_cast<std::size_t>(r)]));

  std::vector<double> points, widths, levels2, labels6, labels0;
  for (const DecodedRow& row : rows) {
    const std::size_t n = row.offset_hz.size();
    for (std::size_t i = 0; i < n; ++i) {
      // A data line: offset, then level.
      points.push_back(row.offset_hz[i]);
      points.push_back(row.level_dbc_hz[i]);
      if (!row.is_spur[i]) continue;
      // Spur line: widths to the neighbouring bins, the level, the edge
      // noise levels and the label.
      widths.push_back(0.0);
      if (i > 0) widths.push_back(row.offset_hz[i] - row.offset_hz[i - 1]);
      if (i + 1 < n) widths.push_back(row.offset_hz[i + 1] - row.offset_hz[i]);
      levels2.push_back(row.spur_dbc[i]);
      levels2.push_back(row.level_dbc_hz[i]);
      if (row.offset_hz[i] > 0) {
        const double w = label_value(row.offset_hz[i]);
        (w >= 1000 ? labels0 : labels6).push_back(w);
      }
    }
  }
  // The decade bounds of the offset range.
  widths.push_back(0.01);
  widths.push_back(1e8);
  labels0.push_back(1800.0);  // a duration

  std::vector<Conversion> conversions;
  conversions.push_back({"%.16E", project_exponent16, points});
  conversions.push_back({"%G", project_general_upper6, widths});
  conversions.push_back({"%.10G", project_general_upper10,
                         {640e6, 5000000.123456, 1e10, 10.7e6, 2.4e9, 100e6, 156.25e6,
                          9999999999.5, 1234.5678, 12.8e9, 0.0, 1.5e6}});
  conversions.push_back({"%.2f", project_fixed2, levels2});
  conversions.push_back({"%.6g", project_general_lower6, labels6});
  conversions.push_back({"%.0f", project_fixed0, labels0});
  return conversions;
}

std::vector<Conversion>& conversions() {
  static std::vector<Conversion> all = make_conversions();
  return all;
}

// Compares the project's text with snprintf's for every value; returns the
// number of values that differ and prints the first one.
std::size_t count_mismatches(const Conversion& c) {
  std::size_t mismatches = 0;
  for (double v : c.values) {
    char ours[NUMBER_TEXT_CAPACITY];
    char theirs[NUMBER_TEXT_CAPACITY + 1];
    const int length = c.project(ours, v);
    const int expected = std::snprintf(theirs, sizeof theirs, c.form, v);
    if (length != expected || std::memcmp(ours, theirs, static_cast<std::size_t>(expected)) != 0) {
      if (mismatches == 0)
        std::fprintf(stderr, "%s of %.17g: pnxfer \"%.*s\", snprintf \"%s\"\n", c.form, v,
                     length >= 0 && length <= static_cast<int>(NUMBER_TEXT_CAPACITY) ? length : 0,
                     ours, theirs);
      ++mismatches;
    }
  }
  return mismatches;
}

// Calls per iteration, and the time of one call.
void set_call_counters(benchmark::State& state, std::size_t calls) {
  state.counters["calls_per_iter"] = static_cast<double>(calls);
  state.counters["ns_per_call"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(calls),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void run_project(benchmark::State& state, const Conversion* c) {
  char out[NUMBER_TEXT_CAPACITY];
  for (auto _ : state) {
    int total = 0;
    for (double v : c->values) {
      total += c->project(out, v);
      benchmark::DoNotOptimize(out);
    }
    benchmark::DoNotOptimize(total);
  }
  set_call_counters(state, c->values.size());
}

void run_snprintf(benchmark::State& state, const Conversion* c) {
  char out[NUMBER_TEXT_CAPACITY + 1];
  for (auto _ : state) {
    int total = 0;
    for (double v : c->values) {
      total += std::snprintf(out, sizeof out, c->form, v);
      benchmark::DoNotOptimize(out);
    }
    benchmark::DoNotOptimize(total);
  }
  set_call_counters(state, c->values.size());
}

// The console output, then a summary table: ns per call of both and their
// ratio, per conversion.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      const auto calls = run.counters.find("calls_per_iter");
      if (calls == run.counters.end() || calls->second.value <= 0) continue;
      const double ns_per_iter =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
      const std::string name = run.run_name.function_name;
      const std::string::size_type slash = name.rfind('/');
      Entry& entry = entries_[name.substr(0, slash)];
      const std::string impl = name.substr(slash + 1);
      double& slot = impl == "pnxfer" ? entry.project_ns : entry.snprintf_ns;
      bool& from_median = impl == "pnxfer" ? entry.project_median : entry.snprintf_median;
      if (median || !from_median) {
        slot = ns_per_iter / calls->second.value;
        from_median = median;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-16s %8s %16s %16s %22s\n", "conversion", "values", "pnxfer ns/call",
                "snprintf ns/call", "ratio pnxfer/snprintf");
    for (const Conversion& c : conversions()) {
      const std::string key = std::string("format/") + c.form;
      const auto it = entries_.find(key);
      if (it == entries_.end()) continue;
      const Entry& e = it->second;
      std::printf("%-16s %8zu %16.1f %16.1f %22.3f\n", c.form, c.values.size(), e.project_ns,
                  e.snprintf_ns, e.snprintf_ns > 0 ? e.project_ns / e.snprintf_ns : 0.0);
    }
    std::fflush(stdout);
  }

 private:
  struct Entry {
    double project_ns = 0, snprintf_ns = 0;
    bool project_median = false, snprintf_median = false;
  };
  std::map<std::string, Entry> entries_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::size_t total_mismatches = 0;
  for (const Conversion& c : conversions()) {
    const std::size_t mismatches = count_mismatches(c);
    std::printf("%-6s %6zu values, %zu differ from snprintf\n", c.form, c.values.size(),
                mismatches);
    total_mismatches += mismatches;
  }
  if (total_mismatches > 0)
    std::printf("WARNING: the project's texts differ from snprintf's; figures below time "
                "a formatter that is not yet right\n");
  std::printf("\n");
  std::fflush(stdout);

  for (Conversion& c : conversions()) {
    const std::string base = std::string("format/") + c.form;
    benchmark::RegisterBenchmark((base + "/pnxfer").c_str(), run_project, &c);
    benchmark::RegisterBenchmark((base + "/snprintf").c_str(), run_snprintf, &c);
  }
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
