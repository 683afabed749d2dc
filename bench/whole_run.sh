#!/usr/bin/env bash
# Times a whole pnxfer process converting the largest result file against
# `cp` copying the phase-noise file that this conversion writes, side by side
# with hyperfine, and prints both medians and their ratio; then what it
# costs to replace an existing output, whose new text is flushed to disk
# before the rename (a new output is not); then the peak resident memory
# of the whole process.
#
# Goals: the conversion takes at most 2 times as long as the copy of its
# output, and the process stays within 6 MiB of resident memory.
#
#   bench/whole_run.sh [build-dir]
#
# Without a build directory it configures and builds pnxfer and
# make_largest_res (Release) in build-whole-run/ of the source tree; a given
# build directory is used as it is.  RUNS (default 300) and WARMUP (default
# 30) set the hyperfine runs per command.  Needs hyperfine and jq; the
# memory figure needs GNU time (/usr/bin/time, Debian package "time").
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-300}
warmup=${WARMUP:-30}

if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
else
  build=$repo/build-whole-run
  echo "building pnxfer and make_largest_res in $build"
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPNXFER_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target pnxfer make_largest_res >/dev/null
fi
pnxfer=$build/pnxfer
maker=$build/bench/make_largest_res
for tool in "$pnxfer" "$maker"; do
  [ -x "$tool" ] || { echo "missing $tool (build the targets pnxfer and make_largest_res)" >&2; exit 1; }
done
for tool in hyperfine jq; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pnxfer_whole_run.XXXXXX")
trap 'rm -rf "$work"' EXIT
case "$work$build" in *" "*) echo "paths with spaces are not supported: $work $build" >&2; exit 1;; esac

"$maker" "$work/largest.res" >/dev/null
input_bytes=$(stat -c %s "$work/largest.res")
# The file names its own path, so the reference is written under the name
# the timed runs write.
"$pnxfer" "$work/largest.res" "$work/run.nrv"
cp "$work/run.nrv" "$work/reference.nrv"
output_bytes=$(stat -c %s "$work/reference.nrv")
echo "input  $input_bytes bytes"
echo "output $output_bytes bytes ($(wc -l <"$work/reference.nrv") lines)"
echo

# Both commands write a new file of the same size into the same directory
# (the one of the run before is deleted untimed); no shell between
# hyperfine and the command (-N), so process start-up counts the same for
# both.
hyperfine -N --style basic --warmup "$warmup" --runs "$runs" \
  --prepare "rm -f $work/run.nrv $work/copy.nrv" \
  --export-json "$work/times.json" \
  -n pnxfer "$pnxfer $work/largest.res $work/run.nrv" \
  -n cp "cp $work/reference.nrv $work/copy.nrv"

# The same conversion replacing the output of the run before: the new
# text reaches the disk before the rename, so that a crash cannot leave an
# empty file where the old one was.
hyperfine -N --style basic --warmup "$warmup" --runs "$runs" \
  --export-json "$work/replace.json" \
  -n "pnxfer replacing" "$pnxfer $work/largest.res $work/run.nrv"
cmp -s "$work/reference.nrv" "$work/run.nrv" || { echo "the timed runs wrote a different file" >&2; exit 1; }

median() { jq -r --arg name "$1" '.results[] | select(.command == $name) | .median' "${2:-$work/times.json}"; }
pnxfer_median=$(median pnxfer)
cp_median=$(median cp)
replace_median=$(median "pnxfer replacing" "$work/replace.json")
echo
awk -v p="$pnxfer_median" -v c="$cp_median" 'BEGIN {
  ratio = p / c
  printf "median pnxfer %.3f ms, cp %.3f ms, ratio %.2f (goal at most 2.00: %s)\n",
         p * 1000, c * 1000, ratio, ratio <= 2.0 ? "met" : "MISSED"
}'
awk -v r="$replace_median" -v p="$pnxfer_median" 'BEGIN {
  printf "median pnxfer replacing an existing output %.3f ms: flushing it to disk first costs %.3f ms\n",
         r * 1000, (r - p) * 1000
}'

# Peak resident memory: the largest "Maximum resident set size" of a few
# runs, for pnxfer and, for comparison, cp.
peak_rss_kib() {
  local max=0 kib i
  for i in 1 2 3 4 5; do
    kib=$(/usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')
    [ "$kib" -gt "$max" ] && max=$kib
  done
  echo "$max"
}
if [ -x /usr/bin/time ]; then
  pnxfer_rss=$(peak_rss_kib "$pnxfer" "$work/largest.res" "$work/rss.nrv")
  cp_rss=$(peak_rss_kib cp "$work/reference.nrv" "$work/rss_copy.nrv")
  awk -v p="$pnxfer_rss" -v c="$cp_rss" 'BEGIN {
    printf "peak resident memory pnxfer %d KiB (%.2f MiB; goal at most 6 MiB: %s), cp %d KiB\n",
           p, p / 1024, p <= 6 * 1024 ? "met" : "MISSED", c
  }'
else
  echo "peak resident memory: /usr/bin/time is missing (Debian package \"time\")"
fi
