#!/usr/bin/env bash
# Times `pnkit plot` drawing the largest result file (16025 points) against
# `pnxfer` converting the same file, side by side with hyperfine, and prints
# both medians and their ratio; `pnkit report` of the file is timed with
# them for comparison.  Then the size of the SVG and of its curve.
#
# Goal: drawing takes no longer than converting (ratio at most 1.00).
#
#   bench/plot_run.sh [build-dir]
#
# Without a build directory it configures and builds pnxfer, pnkit and
# make_largest_res (Release) in build-plot-run/ of the source tree; a given
# build directory is used as it is.  RUNS (default 200) and WARMUP (default
# 20) set the hyperfine runs per command.  Needs hyperfine and jq.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-200}
warmup=${WARMUP:-20}

if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
else
  build=$repo/build-plot-run
  echo "building pnxfer, pnkit and make_largest_res in $build"
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPNXFER_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target pnxfer pnkit make_largest_res >/dev/null
fi
pnxfer=$build/pnxfer
pnkit=$build/pnkit/cli/pnkit
maker=$build/bench/make_largest_res
for tool in "$pnxfer" "$pnkit" "$maker"; do
  [ -x "$tool" ] || { echo "missing $tool (build the targets pnxfer, pnkit and make_largest_res)" >&2; exit 1; }
done
for tool in hyperfine jq; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pnkit_plot_run.XXXXXX")
trap 'rm -rf "$work"' EXIT
case "$work$build" in *" "*) echo "paths with spaces are not supported: $work $build" >&2; exit 1;; esac

"$maker" "$work/largest.res" >/dev/null
"$pnkit" plot "$work/largest.res" -o "$work/reference.svg"
"$pnxfer" "$work/largest.res" "$work/run.nrv" >/dev/null
points=$(grep -o 'class="curve"[^>]*points="[^"]*"' "$work/reference.svg" | sed 's/.*points="//; s/"$//' | wc -w)
echo "input     $(stat -c %s "$work/largest.res") bytes, 16025 points"
echo "SVG       $(stat -c %s "$work/reference.svg") bytes, $points points on its curve after merging"
echo "phase-noise file $(stat -c %s "$work/run.nrv") bytes"
echo

# No shell between hyperfine and the commands (-N).
hyperfine -N --style basic --warmup "$warmup" --runs "$runs" \
  --export-json "$work/times.json" \
  -n "pnkit plot" "$pnkit plot $work/largest.res -o $work/run.svg" \
  -n pnxfer "$pnxfer $work/largest.res $work/run.nrv" \
  -n "pnkit report" "$pnkit report $work/largest.res -o $work/run.html"
cmp -s "$work/reference.svg" "$work/run.svg" || { echo "the timed runs wrote a different SVG" >&2; exit 1; }

median() { jq -r --arg name "$1" '.results[] | select(.command == $name) | .median' "$work/times.json"; }
plot_median=$(median "pnkit plot")
pnxfer_median=$(median pnxfer)
report_median=$(median "pnkit report")
echo
awk -v p="$plot_median" -v c="$pnxfer_median" -v r="$report_median" 'BEGIN {
  ratio = p / c
  printf "median pnkit plot %.3f ms, pnxfer %.3f ms, ratio %.2f (goal at most 1.00: %s); pnkit report %.3f ms\n",
         p * 1000, c * 1000, ratio, ratio <= 1.0 ? "met" : "MISSED", r * 1000
}'
