// Each stage of a conversion alone, on the largest result file
// (tests/largest_fixture.h): reading it from a memory stream, building all
// segments, spur gap filling, spur extraction and writing the phase-noise
// text into memory, into /dev/null and into a real file.  Whatever a stage
// needs in the store is prepared outside the timed region; every stage but
// the segment builder can simply be repeated on its own result (the reader
// overwrites what it reads, gap filling reads only noise levels, which it
// never changes, and extraction rebuilds its tables from scratch).
//
// POSIX only (fmemopen); built for native builds alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/largest_fixture.h"
#include "driver/conversion_store.h"
#include "phase_noise_file/phase_noise_file.h"
#include "result_file/result_file.h"
#include "trace/trace.h"

namespace {

const std::vector<uint8_t>& largest_bytes() {
  static const std::vector<uint8_t> bytes = build_res(make_largest_fixture());
  return bytes;
}

struct SegmentIndices {
  int32_t ff1 = -1, ff2 = -1, rf1 = -1, rf2 = -1;
};

// The stages of a run, in driver order.
enum class Stage { kRead, kBuild, kFill, kExtract };

// Opens the largest file's bytes as a read-only memory stream.
std::FILE* open_largest() {
  const std::vector<uint8_t>& bytes = largest_bytes();
  return fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
}

bool read_largest(SegmentIndices& idx) {
  std::FILE* stream = open_largest();
  if (!stream) return false;
  const int32_t ok = read_result_file(stream, &idx.ff1, &idx.ff2, &idx.rf1, &idx.rf2);
  std::fclose(stream);
  return ok == 1;
}

// Builds every segment the way the driver does, from an empty segment list.
void build_all_segments(const SegmentIndices& idx) {
  ConversionStore& store = conversion_store;
  store.segment_count = 0;
  if (idx.ff1 >= 0 && idx.ff2 >= idx.ff1)
    for (int32_t s = idx.ff1; s <= idx.ff2; ++s)
      build_segment(store.fft_tags[s], store.fft_rows[s], FFT_ROW_WORDS);
  if (idx.rf1 >= 0 && idx.rf2 >= idx.rf1 && store.header.rfa_bins_used > 0)
    for (int32_t s = idx.rf1; s <= idx.rf2; ++s)
      build_segment(store.rf_tags[s].tag, store.rf_rows[s],
                    static_cast<int32_t>(store.header.rfa_bins_used) + 1);
}

void fill_all_segments() {
  for (int32_t i = 0; i < conversion_store.segment_count; ++i)
    fill_spur_gaps(conversion_store.segments[i]);
}

int32_t total_points() {
  int32_t total = 0;
  for (int32_t i = 0; i < conversion_store.segment_count; ++i)
    total += conversion_store.segments[i].count;
  return total;
}

// Runs the stages before `first_timed` on a fresh store.  Returns false (and
// marks the benchmark as failed) when the file cannot be read.
bool prepare_up_to(Stage first_timed, SegmentIndices& idx, benchmark::State& state) {
  reset_conversion_store();
  if (!read_largest(idx)) {
    state.SkipWithError("the largest file could not be read");
    return false;
  }
  if (first_timed == Stage::kBuild) return true;
  build_all_segments(idx);
  if (conversion_store.segment_count == 0) {
    state.SkipWithError("the largest file gave no segment");
    return false;
  }
  if (first_timed == Stage::kFill) return true;
  fill_all_segments();
  if (first_timed == Stage::kExtract) return true;
  extract_spurs();
  return true;
}

void set_store_counters(benchmark::State& state) {
  state.counters["segments"] = conversion_store.segment_count;
  state.counters["points"] = total_points();
  state.counters["spurs"] = conversion_store.spur_count;
}

void BM_ReadResultFile(benchmark::State& state) {
  reset_conversion_store();
  std::FILE* stream = open_largest();
  if (!stream) {
    state.SkipWithError("fmemopen failed");
    return;
  }
  SegmentIndices idx;
  for (auto _ : state) {
    std::rewind(stream);
    const int32_t ok = read_result_file(stream, &idx.ff1, &idx.ff2, &idx.rf1, &idx.rf2);
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
    if (ok != 1) {
      state.SkipWithError("read_result_file failed");
      break;
    }
  }
  std::fclose(stream);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(largest_bytes().size()));
}
BENCHMARK(BM_ReadResultFile);

void BM_BuildAllSegments(benchmark::State& state) {
  SegmentIndices idx;
  if (!prepare_up_to(Stage::kBuild, idx, state)) return;
  for (auto _ : state) {
    build_all_segments(idx);
    benchmark::ClobberMemory();
  }
  set_store_counters(state);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * total_points());
}
BENCHMARK(BM_BuildAllSegments);

void BM_FillSpurGaps(benchmark::State& state) {
  SegmentIndices idx;
  if (!prepare_up_to(Stage::kFill, idx, state)) return;
  for (auto _ : state) {
    fill_all_segments();
    benchmark::ClobberMemory();
  }
  set_store_counters(state);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * total_points());
}
BENCHMARK(BM_FillSpurGaps);

void BM_ExtractSpurs(benchmark::State& state) {
  SegmentIndices idx;
  if (!prepare_up_to(Stage::kExtract, idx, state)) return;
  for (auto _ : state) {
    extract_spurs();
    benchmark::ClobberMemory();
  }
  set_store_counters(state);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * total_points());
}
BENCHMARK(BM_ExtractSpurs);

// Room for the whole phase-noise text of the largest file (about 0.85 MB).
char output_buffer[4 << 20];

void BM_WriteTextToMemory(benchmark::State& state) {
  SegmentIndices idx;
  if (!prepare_up_to(Stage::kExtract, idx, state)) return;
  extract_spurs();
  std::FILE* stream = fmemopen(output_buffer, sizeof output_buffer, "w");
  if (!stream) {
    state.SkipWithError("fmemopen failed");
    return;
  }
  long written = 0;
  for (auto _ : state) {
    std::rewind(stream);
    const int32_t ok = write_phase_noise_text(stream, "largest.nrv", "largest.res");
    benchmark::ClobberMemory();
    if (ok != 1) {
      state.SkipWithError("write_phase_noise_text failed");
      break;
    }
    written = std::ftell(stream);
  }
  std::fclose(stream);
  set_store_counters(state);
  state.counters["output_bytes"] = static_cast<double>(written);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * written);
}
BENCHMARK(BM_WriteTextToMemory)->Unit(benchmark::kMicrosecond);

void BM_WriteTextToDevNull(benchmark::State& state) {
  SegmentIndices idx;
  if (!prepare_up_to(Stage::kExtract, idx, state)) return;
  extract_spurs();
  std::FILE* stream = std::fopen("/dev/null", "w");
  if (!stream) {
    state.SkipWithError("/dev/null cannot be opened");
    return;
  }
  for (auto _ : state) {
    const int32_t ok = write_phase_noise_text(stream, "largest.nrv", "largest.res");
    benchmark::ClobberMemory();
    if (ok != 1) {
      state.SkipWithError("write_phase_noise_text failed");
      break;
    }
  }
  std::fclose(stream);
  set_store_counters(state);
}
BENCHMARK(BM_WriteTextToDevNull)->Unit(benchmark::kMicrosecond);

// The writer as the driver calls it: creates, writes and closes a real file
// (in the page cache of the temporary directory).
void BM_WritePhaseNoiseFile(benchmark::State& state) {
  SegmentIndices idx;
  if (!prepare_up_to(Stage::kExtract, idx, state)) return;
  extract_spurs();
  const std::string path =
      (std::filesystem::temp_directory_path() / "pnxfer_stage_bench.nrv").string();
  for (auto _ : state) {
    const int32_t ok = write_phase_noise_file(path.c_str(), "largest.res");
    if (ok != 1) {
      state.SkipWithError("write_phase_noise_file failed");
      break;
    }
  }
  std::error_code ignored;
  state.counters["output_bytes"] =
      static_cast<double>(std::filesystem::file_size(path, ignored));
  std::filesystem::remove(path, ignored);
  set_store_counters(state);
}
BENCHMARK(BM_WritePhaseNoiseFile)->Unit(benchmark::kMicrosecond);

// All stages in a row, in memory: the conversion without the process and
// without the file system.
void BM_AllStagesInMemory(benchmark::State& state) {
  reset_conversion_store();
  std::FILE* in = open_largest();
  std::FILE* out = fmemopen(output_buffer, sizeof output_buffer, "w");
  if (!in || !out) {
    state.SkipWithError("fmemopen failed");
    if (in) std::fclose(in);
    if (out) std::fclose(out);
    return;
  }
  SegmentIndices idx;
  for (auto _ : state) {
    std::rewind(in);
    std::rewind(out);
    if (read_result_file(in, &idx.ff1, &idx.ff2, &idx.rf1, &idx.rf2) != 1) {
      state.SkipWithError("read_result_file failed");
      break;
    }
    build_all_segments(idx);
    fill_all_segments();
    extract_spurs();
    if (write_phase_noise_text(out, "largest.nrv", "largest.res") != 1) {
      state.SkipWithError("write_phase_noise_text failed");
      break;
    }
  }
  std::fclose(in);
  std::fclose(out);
  set_store_counters(state);
}
BENCHMARK(BM_AllStagesInMemory)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
