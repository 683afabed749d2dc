// pnkit's drawing alone, in the process, on the largest result file
// (tests/largest_fixture.h), beside pnxfer's whole conversion of the same
// file to a phase-noise file: reading the file into a measurement, joining
// its stages, the SVG chart, the HTML report, and the integration behind the
// chart's figures box (also on the log-domain path, which a curve beyond
// the linear path's levels takes).  bench/plot_run.sh times the whole
// processes.
// POSIX only; built for native builds alone.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/conversion_store.h"
#include "driver/driver.h"
#include "pnkit/model/readers.h"
#include "pnkit/writers/html_report.h"
#include "pnkit/writers/svg_chart.h"
#include "tests/largest_fixture.h"

namespace {

const std::string& largest_path() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "pnkit_chart_bench.res").string();
    if (!write_bytes(p, build_res(make_largest_fixture()))) std::abort();
    return p;
  }();
  return path;
}

const pnkit::Measurement& largest_measurement() {
  static const pnkit::Measurement m = [] {
    pnkit::Measurement read;
    std::string error;
    if (!pnkit::read_measurement(largest_path(), read, error)) std::abort();
    return read;
  }();
  return m;
}

void BM_pnxfer_conversion(benchmark::State& state) {
  const std::string output = largest_path() + ".nrv";
  // Its summary line goes to /dev/null while it runs.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  for (auto _ : state) {
    reset_conversion_store();
    benchmark::DoNotOptimize(convert_to_phase_noise_file(largest_path().c_str(), output.c_str()));
  }
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(null);
  close(saved);
  std::remove(output.c_str());
}
BENCHMARK(BM_pnxfer_conversion)->Unit(benchmark::kMillisecond);

void BM_read_measurement(benchmark::State& state) {
  for (auto _ : state) {
    pnkit::Measurement m;
    std::string error;
    benchmark::DoNotOptimize(pnkit::read_measurement(largest_path(), m, error));
  }
}
BENCHMARK(BM_read_measurement)->Unit(benchmark::kMillisecond);

void BM_join_stages(benchmark::State& state) {
  const pnkit::Measurement& m = largest_measurement();
  for (auto _ : state) benchmark::DoNotOptimize(pnkit::join_stages(m));
}
BENCHMARK(BM_join_stages)->Unit(benchmark::kMillisecond);

// Arg 0: the curve as measured (the linear path); arg 1: the same curve
// 3000 dB higher, beyond the linear path's levels, in the log domain.
void BM_integrate_whole_curve(benchmark::State& state) {
  const pnkit::Measurement& m = largest_measurement();
  std::vector<pnkit::CurvePoint> curve = pnkit::join_stages(m);
  if (state.range(0) == 1)
    for (pnkit::CurvePoint& p : curve) p.level_dbc_hz += 3000;
  for (auto _ : state) {
    pnkit::BandFigures figures{};
    std::string error;
    benchmark::DoNotOptimize(pnkit::integrate_band(
        curve, m.spurs, {curve.front().offset_hz, curve.back().offset_hz}, pnkit::SpurMode::omit,
        m.carrier_hz, figures, error));
  }
  state.counters["points"] = static_cast<double>(curve.size());
}
BENCHMARK(BM_integrate_whole_curve)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_svg_chart(benchmark::State& state) {
  const pnkit::Measurement& m = largest_measurement();
  pnkit::ChartOptions options;
  options.show_spurs = state.range(0) != 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string svg = pnkit::render_svg_chart({m}, options, true);
    bytes = svg.size();
    benchmark::DoNotOptimize(svg.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_svg_chart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_html_report(benchmark::State& state) {
  const pnkit::Measurement& m = largest_measurement();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string html = pnkit::render_html_report({m}, pnkit::ReportOptions{});
    bytes = html.size();
    benchmark::DoNotOptimize(html.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_html_report)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
