// The readers on the largest result file (tests/largest_fixture.h, 16025
// points) against pnxfer's conversion of it, in one process and from the
// page cache:
//   PnxferConversion      what a pnxfer run does: open, convert, write the
//                         phase-noise file
//   ReadResultFile        read_measurement of the result file
//   ReadResultFileJoined  the same and join_stages, what `pnkit jitter`
//                         reads before it integrates
//   ReadPhaseNoiseFile    read_measurement of pnxfer's output for it
//   ReadCsvTable          read_measurement of its points as a CSV table
// Prints figures; nothing depends on them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "driver/conversion.h"
#include "driver/conversion_store.h"
#include "phase_noise_file/number_format.h"
#include "phase_noise_file/phase_noise_file.h"
#include "pnkit/model/measurement.h"
#include "pnkit/model/readers.h"
#include "tests/largest_fixture.h"
#include "tests/res_fixture.h"

namespace {

namespace fs = std::filesystem;

struct Files {
  std::string res;
  std::string nrv;
  std::string csv;
};

// Writes the three files once, into a folder of the temporary directory.
const Files& files() {
  static const Files made = [] {
    const fs::path dir = fs::temp_directory_path() / "pnkit_reader_bench";
    fs::create_directories(dir);
    Files f{(dir / "largest.res").string(), (dir / "largest.nrv").string(),
            (dir / "largest.csv").string()};
    write_bytes(f.res, build_res(make_largest_fixture()));
    reset_conversion_store();
    char input_path[INPUT_PATH_CHARS];
    int32_t points = 0;
    convert_result_file(open_result_file(f.res.c_str(), input_path), input_path, &points);
    write_phase_noise_file(f.nrv.c_str(), input_path);
    std::string csv = "offset_hz,level_dbc_hz\n";
    char number[NUMBER_TEXT_CAPACITY];
    for (int32_t i = 0; i < conversion_store.segment_count; ++i) {
      const TraceSegment& s = conversion_store.segments[i];
      for (int32_t j = 0; j < s.count; ++j) {
        if (!(s.offset_hz[j] > 0)) continue;
        csv.append(number, static_cast<std::size_t>(format_exponent(number, s.offset_hz[j], 16)));
        csv += ',';
        csv.append(number,
                   static_cast<std::size_t>(format_exponent(number, s.level_dbc_hz[j], 16)));
        csv += '\n';
      }
    }
    write_bytes(f.csv, std::vector<uint8_t>(csv.begin(), csv.end()));
    return f;
  }();
  return made;
}

void PnxferConversion(benchmark::State& state) {
  const Files& f = files();
  const std::string out = f.nrv + ".out";
  for (auto _ : state) {
    reset_conversion_store();
    char input_path[INPUT_PATH_CHARS];
    int32_t points = 0;
    if (!convert_result_file(open_result_file(f.res.c_str(), input_path), input_path, &points) ||
        !write_phase_noise_file(out.c_str(), input_path))
      state.SkipWithError("conversion failed");
  }
  std::remove(out.c_str());
}

void read_file(benchmark::State& state, const std::string& path, bool join) {
  pnkit::Measurement m;
  std::string error;
  for (auto _ : state) {
    if (!pnkit::read_measurement(path, m, error)) state.SkipWithError("read failed");
    if (join) benchmark::DoNotOptimize(pnkit::join_stages(m));
    benchmark::DoNotOptimize(m.stages.data());
  }
}

void ReadResultFile(benchmark::State& state) { read_file(state, files().res, false); }
void ReadResultFileJoined(benchmark::State& state) { read_file(state, files().res, true); }
void ReadPhaseNoiseFile(benchmark::State& state) { read_file(state, files().nrv, false); }
void ReadCsvTable(benchmark::State& state) { read_file(state, files().csv, false); }

BENCHMARK(PnxferConversion)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadResultFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadResultFileJoined)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadPhaseNoiseFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadCsvTable)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
