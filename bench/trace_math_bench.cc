// pnkit math's pass over the grid alone, in the process, on the largest
// result file (tests/largest_fixture.h) against itself 10 dB lower, as the
// trace-math run of bench/pnkit_bench.sh subtracts it: the joined curves in
// one chunk and in as many as their size calls for, and subtract on the two
// measurements (the measured stages joined into the copy the result is
// written over).  The workers of each_on_a_thread are warm here, as they
// are not in a command that shares out work for the first time.
// POSIX only; built for native builds alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pnkit/analysis/trace_math.h"
#include "pnkit/model/readers.h"
#include "tests/largest_fixture.h"

namespace {

const pnkit::Measurement& largest_measurement() {
  static const pnkit::Measurement m = [] {
    const std::string path =
        (std::filesystem::temp_directory_path() / "pnkit_trace_math_bench.res").string();
    if (!write_bytes(path, build_res(make_largest_fixture()))) std::abort();
    pnkit::Measurement read;
    std::string error;
    if (!pnkit::read_measurement(path, read, error)) std::abort();
    std::filesystem::remove(path);
    return read;
  }();
  return m;
}

const pnkit::Measurement& reference_measurement() {
  static const pnkit::Measurement m = pnkit::shift_levels(largest_measurement(), -10.0);
  return m;
}

// Arg: the number of chunks, 0 for as many as the size calls for.
void BM_subtract_curves(benchmark::State& state) {
  const std::vector<pnkit::CurvePoint> measured = pnkit::join_stages(largest_measurement());
  const std::vector<pnkit::CurvePoint> reference = pnkit::join_stages(reference_measurement());
  const auto chunks = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        pnkit::subtract_curves(measured, reference, pnkit::DEFAULT_MIN_MARGIN_DB, chunks));
  }
  state.counters["points"] = static_cast<double>(measured.size());
}
BENCHMARK(BM_subtract_curves)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_subtract_measurements(benchmark::State& state) {
  const pnkit::Measurement& measured = largest_measurement();
  const pnkit::Measurement& reference = reference_measurement();
  for (auto _ : state) benchmark::DoNotOptimize(pnkit::subtract(measured, reference));
}
BENCHMARK(BM_subtract_measurements)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
