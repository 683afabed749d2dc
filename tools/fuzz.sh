#!/usr/bin/env bash
# Fuzzes the whole conversion, and beside it pnkit's text readers, for a
# bounded time.
#
#   tools/fuzz.sh [seconds] [processes] [text-reader-processes]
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
# At the same time, and for the same `seconds` in `text-reader-processes`
# processes (default: as many as the converter's; either may be 0), the
# target tests/fuzz/fuzz_text_readers fuzzes pnkit's readers of the
# phase-noise file and the CSV table, the trace math on what they read, and
# then its subcommands run in the process on each input in a temporary
# folder of their own (info, and one group of: jitter and spot; csv and its
# densities; plot and report; math shift, scale and subtract; math
# three-corner and average; adev, noise and spot --as; convert for a result
# file; every output checked for being valid JSON, well-formed XML or a
# table that reads back with finite figures), from its own seeds (corpus
# build-fuzz/text-reader-corpus, findings in build-fuzz/text-reader-artifacts/,
# to be kept in tests/fuzz/text_reader_findings/; logs
# build-fuzz/fuzz-text-readers.<n>.log).  The folder is in /dev/shm where
# there is one (TMPDIR otherwise): the subcommands write files on every
# input.  The wall time stays `seconds`.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-120}"
processes="${2:-1}"
text_processes="${3:-$processes}"
case "$seconds$processes$text_processes" in
  *[!0-9]*) echo "usage: $0 [seconds] [processes] [text-reader-processes]" >&2; exit 2 ;;
esac
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

if ! command -v clang++ >/dev/null ||
   ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  tools/install_deps.sh all
fi

build=${PNXFER_FUZZ_BUILD_DIR:-build-fuzz}
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPNXFER_FUZZ=ON -DPNXFER_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_conversion fuzz_seed_corpus \
  fuzz_text_readers fuzz_text_reader_seeds

# Each fuzzer runs in `processes` independent processes that share its
# corpus directory: each writes the inputs it finds there and takes in the
# others' every 10 s.  Each process has a log of its own; the converter's
# first is $build/fuzz.log.
log_of() {  # target process
  if [ "$1" = fuzz_conversion ]; then
    if [ "$2" -eq 1 ]; then echo "$build/fuzz.log"; else echo "$build/fuzz.$2.log"; fi
  else
    echo "$build/fuzz-text-readers.$2.log"
  fi
}

declare -A pids
# start TARGET PROCESSES CORPUS ARTIFACTS SEEDS MAX_LEN
start() {
  local target=$1 count=$2 corpus=$3 artifacts=$4 seeds=$5 max_len=$6 p
  mkdir -p "$corpus" "$artifacts"
  cp "$build/tests/fuzz/$seeds"/* "$corpus"/
  for ((p = 1; p <= count; p++)); do
    "$build/tests/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=60 \
      -use_value_profile=1 -print_final_stats=1 -reload=10 -artifact_prefix="$artifacts/" \
      "$corpus" >"$(log_of "$target" "$p")" 2>&1 &
    pids[$target.$p]=$!
  done
}

status=0
failed_log=
# finish TARGET PROCESSES CORPUS LABEL: waits for its processes and prints
# the last status line of each (executions, coverage as cov: edges and ft:
# features, corpus size), then the executions of all of them.
finish() {
  local target=$1 count=$2 corpus=$3 label=$4 p process_status process_log last runs total=0
  [ "$count" -gt 0 ] || return 0
  for ((p = 1; p <= count; p++)); do
    process_status=0
    wait "${pids[$target.$p]}" || process_status=$?
    process_log=$(log_of "$target" "$p")
    if [ "$process_status" -ne 0 ] && [ "$status" -eq 0 ]; then
      status=$process_status
      failed_log=$process_log
    fi
    last=$(grep -E '^#[0-9]+' "$process_log" | tail -n 1 || true)
    echo "${label}process $p: ${last:-no status}"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$process_log")
    total=$((total + ${runs:-0}))
  done
  echo "${label}executions in all: $total; corpus now $(ls "$corpus" | wc -l) inputs"
}

echo "fuzzing for ${seconds} s in ${processes} + ${text_processes} process(es); log in $build/fuzz.log"
# 34000 bytes hold the largest file the reader reads (33449) and some
# trailing bytes; nothing after the extension block is ever read.
start fuzz_conversion "$processes" "$build/fuzz-corpus" "$build/fuzz-artifacts" seed_corpus 34000
# The text readers' fuzzer, alongside: the texts it needs are short (the
# longest seed has 3451 bytes), and every byte more is work for each
# subcommand of the input's group.
start fuzz_text_readers "$text_processes" "$build/text-reader-corpus" \
  "$build/text-reader-artifacts" text_reader_seeds 4096
finish fuzz_conversion "$processes" "$build/fuzz-corpus" ""
finish fuzz_text_readers "$text_processes" "$build/text-reader-corpus" "text readers: "

if [ "$status" -ne 0 ]; then
  echo "libFuzzer exited with status $status; the finding ($failed_log):" >&2
  grep -E 'ERROR: |check failed|SUMMARY: |Test unit written to|artifact_prefix' "$failed_log" >&2 ||
    tail -n 40 "$failed_log" >&2
  exit "$status"
fi
echo "no finding"
