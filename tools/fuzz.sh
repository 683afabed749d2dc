#!/usr/bin/env bash
# Fuzzes the whole conversion, and beside it pnkit's text readers, for a
# bounded time.
#
#   tools/fuzz.sh [seconds] [processes]
#
# Builds the libFuzzer target tests/fuzz/fuzz_conversion with clang
# (AddressSanitizer and UBSan, coverage-instrumented product code) in
# build-fuzz, copies the generated seed corpus into a scratch corpus
# (build-fuzz/fuzz-corpus, which keeps growing over later runs), and runs it
# for `seconds` (default 120) in `processes` parallel processes (default 1),
# which share the corpus.  Prints the executions and the coverage reached.
# Exits with libFuzzer's own status: 0 when nothing was found; otherwise the
# input that found the fault lies in build-fuzz/fuzz-artifacts/ (its path is
# in the log, build-fuzz/fuzz.log).  Copy it to tests/fuzz/crashes/ so that
# ctest replays it from then on.
#
# At the same time, and for the same `seconds` in as many processes, the
# target tests/fuzz/fuzz_text_readers fuzzes pnkit's readers of the
# phase-noise file and the CSV table from its own seeds (corpus
# build-fuzz/text-reader-corpus, findings in build-fuzz/text-reader-artifacts/,
# to be kept in tests/fuzz/text_reader_findings/; logs
# build-fuzz/fuzz-text-readers.<n>.log).  The wall time stays `seconds`.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-120}"
processes="${2:-1}"
case "$seconds$processes" in
  *[!0-9]*) echo "usage: $0 [seconds] [processes]" >&2; exit 2 ;;
esac

if ! command -v clang++ >/dev/null ||
   ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  tools/install_deps.sh all
fi

build=${PNXFER_FUZZ_BUILD_DIR:-build-fuzz}
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPNXFER_FUZZ=ON -DPNXFER_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_conversion fuzz_seed_corpus \
  fuzz_text_readers fuzz_text_reader_seeds

corpus="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
log="$build/fuzz.log"
mkdir -p "$corpus" "$artifacts"
cp "$build"/tests/fuzz/seed_corpus/* "$corpus"/

# 34000 bytes hold the largest file the reader reads (33449) and some
# trailing bytes; nothing after the extension block is ever read.
args=(-max_total_time="$seconds" -max_len=34000 -timeout=10 -use_value_profile=1
      -print_final_stats=1 -reload=10 -artifact_prefix="$artifacts/")

# `processes` independent fuzzers share the corpus directory: each writes
# the inputs it finds there and takes in the others' every 10 s.  Each
# process has a log of its own; the first is $log.
echo "fuzzing for ${seconds} s in ${processes} process(es); log in $log"
log_of() { if [ "$1" -eq 1 ]; then echo "$log"; else echo "$build/fuzz.$1.log"; fi; }
pids=()
for ((p = 1; p <= processes; p++)); do
  "$build/tests/fuzz/fuzz_conversion" "${args[@]}" "$corpus" >"$(log_of "$p")" 2>&1 &
  pids+=($!)
done

# The text readers' fuzzer, alongside: the texts it needs are short.
reader_corpus="$build/text-reader-corpus"
reader_artifacts="$build/text-reader-artifacts"
mkdir -p "$reader_corpus" "$reader_artifacts"
cp "$build"/tests/fuzz/text_reader_seeds/* "$reader_corpus"/
reader_args=(-max_total_time="$seconds" -max_len=8192 -timeout=10 -use_value_profile=1
             -print_final_stats=1 -reload=10 -artifact_prefix="$reader_artifacts/")
reader_log_of() { echo "$build/fuzz-text-readers.$1.log"; }
reader_pids=()
for ((p = 1; p <= processes; p++)); do
  "$build/tests/fuzz/fuzz_text_readers" "${reader_args[@]}" "$reader_corpus" \
    >"$(reader_log_of "$p")" 2>&1 &
  reader_pids+=($!)
done
status=0
failed_log=
for ((p = 1; p <= processes; p++)); do
  process_status=0
  wait "${pids[$((p - 1))]}" || process_status=$?
  if [ "$process_status" -ne 0 ] && [ "$status" -eq 0 ]; then
    status=$process_status
    failed_log=$(log_of "$p")
  fi
done

# The last status line of each process: executions, coverage (cov: edges,
# ft: features) and corpus size; then the executions of all processes.
total=0
for ((p = 1; p <= processes; p++)); do
  process_log=$(log_of "$p")
  last=$(grep -E '^#[0-9]+' "$process_log" | tail -n 1 || true)
  echo "process $p: ${last:-no status}"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$process_log")
  total=$((total + ${runs:-0}))
done
echo "executions in all: $total; corpus now $(ls "$corpus" | wc -l) inputs"

reader_total=0
for ((p = 1; p <= processes; p++)); do
  process_status=0
  wait "${reader_pids[$((p - 1))]}" || process_status=$?
  if [ "$process_status" -ne 0 ] && [ "$status" -eq 0 ]; then
    status=$process_status
    failed_log=$(reader_log_of "$p")
  fi
  process_log=$(reader_log_of "$p")
  last=$(grep -E '^#[0-9]+' "$process_log" | tail -n 1 || true)
  echo "text readers, process $p: ${last:-no status}"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$process_log")
  reader_total=$((reader_total + ${runs:-0}))
done
echo "text readers: executions in all: $reader_total; corpus now $(ls "$reader_corpus" | wc -l) inputs"
if [ "$status" -ne 0 ]; then
  echo "libFuzzer exited with status $status; the finding ($failed_log):" >&2
  grep -E 'ERROR: |check failed|SUMMARY: |Test unit written to|artifact_prefix' "$failed_log" >&2 ||
    tail -n 40 "$failed_log" >&2
  exit "$status"
fi
echo "no finding"
