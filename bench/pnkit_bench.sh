#!/usr/bin/env bash
# Two side-by-side hyperfine runs of pnkit against pnxfer, each printing
# both medians and their ratio:
#
# 1. Batch conversion: `pnkit convert` of a folder of 1000 result files
#    (bench/make_res_folder: about 2000 points each, like the bundled
#    sample) against a shell loop that runs pnxfer once per file.  Both
#    write the same phase-noise files into the same empty folder (the
#    outputs of the run before are deleted untimed), and the outputs are
#    checked to be the same bytes.  Goal: pnkit takes at most half the
#    loop's time.  OVERWRITE=1 times both replacing the outputs of the run
#    before instead (pnkit with --force): each output then goes to a
#    temporary file renamed over the old one, which costs both commands the
#    same file-system work on top.  Then, whatever OVERWRITE says, pnkit
#    convert --force replacing the outputs of the run before, each flushed
#    to disk before its rename, against writing them new: the cost of that
#    flush for the batch and per file.
# 2. Analysis: `pnkit jitter` over the whole measured range of the largest
#    result file (bench/make_largest_res) against pnxfer converting it.
#    Goal: pnkit jitter is no slower than the conversion.
# 3. `pnkit adev` of that file at 41 tau (1e-7 to 1e3 s, 4 a decade)
#    against the same conversion.  Goal: at most 5 times the conversion.
# 4. Trace math: `pnkit math subtract` of the largest result file and a
#    reference made from it (the same curve 10 dB lower, as the CSV table
#    `pnkit math shift` writes; the file less itself would leave every point
#    out and write nothing), its output written, against pnxfer converting
#    the file.  Goal: no slower than the conversion.
#
# 5. Parallel conversion: `pnkit convert -j` (one worker a processor) of
#    JOBS_COUNT (default 5000) result files into an empty folder against
#    `cp -r` of the outputs it writes, and `pnkit convert -j 1` (the files
#    in turn, as before -j).  Goal: -j at most 1.5 times the copy.  The
#    outputs of -j, -j 1 and the batch run's pnxfer loop are the same
#    bytes.
#    Then the peak resident memory (GNU time) of -j 1, -j 4 and -j of
#    JOBS_COUNT files and of 10 times as many (made by make_res_folder
#    too): it grows with the workers, by the pages of its 1.5 MB store
#    that each worker's files fill (some 350 KB), not with the files.
#    MEMORY_LARGE=0 leaves the large folder out.
# 6. The archive table: `pnkit summary` of the same JOBS_COUNT files to CSV
#    (one worker a processor, and -j 1) against `pnkit convert -j` of them.
#    Goal: the summary takes at most the convert's time.  Then the
#    summary's peak resident memory for JOBS_COUNT files and 10 times as
#    many, -j 1, -j 4 and one worker a processor: it grows with the
#    workers, not with the files (the rows are written as they come).
# 7. Start cost, what every run pays before its work: `pnkit --version`,
#    and `pnkit math subtract` of two missing files (its command line set
#    up and parsed, both reads failing at once), against pnxfer printing
#    its usage.  Medians and page faults; no goal.
#
#   bench/pnkit_bench.sh [build-dir]
#
# Without a build directory it configures and builds pnkit, pnxfer,
# make_res_folder and make_largest_res (Release) in build-pnkit-bench/ of
# the source tree; a given build directory is used as it is.  COUNT
# (default 1000) sets the number of files, BATCH_RUNS (default 10) and
# BATCH_WARMUP (default 2) the hyperfine runs of the batch commands,
# JITTER_RUNS (default 300) and JITTER_WARMUP (default 30) those of the
# analysis commands, ADEV_RUNS (default 30) and ADEV_WARMUP (default 3)
# those of adev.  Needs hyperfine and jq.  Prints figures; no test
# depends on them.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
count=${COUNT:-1000}
batch_runs=${BATCH_RUNS:-10}
batch_warmup=${BATCH_WARMUP:-2}
jitter_runs=${JITTER_RUNS:-300}
jitter_warmup=${JITTER_WARMUP:-30}
adev_runs=${ADEV_RUNS:-30}
adev_warmup=${ADEV_WARMUP:-3}

if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
else
  build=$repo/build-pnkit-bench
  echo "building pnkit, pnxfer, make_res_folder and make_largest_res in $build"
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPNXFER_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target pnkit pnxfer make_res_folder make_largest_res >/dev/null
fi
pnkit=$build/pnkit/cli/pnkit
pnxfer=$build/pnxfer
folder_maker=$build/bench/make_res_folder
largest_maker=$build/bench/make_largest_res
for tool in "$pnkit" "$pnxfer" "$folder_maker" "$largest_maker"; do
  [ -x "$tool" ] || { echo "missing $tool (build the targets pnkit, pnxfer, make_res_folder and make_largest_res)" >&2; exit 1; }
done
for tool in hyperfine jq; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pnkit_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
case "$work$build" in *" "*) echo "paths with spaces are not supported: $work $build" >&2; exit 1;; esac

median() { jq -r --arg name "$2" '.results[] | select(.command == $name) | .median' "$1"; }

# --- 1. Batch conversion ----------------------------------------------------

mkdir "$work/res" "$work/out"
"$folder_maker" "$work/res" "$count"
# The loop as a script of its own, so that hyperfine starts both commands
# without a shell in between (-N); the names are cut with the shell's own
# expansions, not with a basename process per file.
cat >"$work/loop.sh" <<EOF
for f in $work/res/*.res; do
  name=\${f##*/}
  $pnxfer "\$f" "$work/out/\${name%.res}.nrv" >/dev/null || exit 1
done
EOF

# Reference outputs from the loop; pnkit must write the same bytes into the
# same folder (each file names its own path).
bash "$work/loop.sh"
cp -r "$work/out" "$work/reference"
rm -f "$work/out"/*.nrv
"$pnkit" convert -o "$work/out" "$work/res" >/dev/null
diff -r -q "$work/reference" "$work/out" >/dev/null ||
  { echo "pnkit convert and the pnxfer loop wrote different files" >&2; exit 1; }
echo "outputs: $(ls "$work/out" | wc -l) files, $(du -sk "$work/out" | cut -f1) KiB, the same bytes from both"
echo

if [ "${OVERWRITE:-0}" = 1 ]; then
  echo "the outputs of the run before are replaced"
  batch_setup=()
else
  batch_setup=(--prepare "find $work/out -name *.nrv -delete")
fi
hyperfine -N --style basic --warmup "$batch_warmup" --runs "$batch_runs" \
  "${batch_setup[@]}" --export-json "$work/batch.json" \
  -n "pnkit convert" "$pnkit convert --force -o $work/out $work/res" \
  -n "pnxfer loop" "bash $work/loop.sh"
diff -r -q "$work/reference" "$work/out" >/dev/null ||
  { echo "the timed runs wrote different files" >&2; exit 1; }

batch_pnkit=$(median "$work/batch.json" "pnkit convert")
batch_loop=$(median "$work/batch.json" "pnxfer loop")

hyperfine -N --style basic --warmup "$batch_warmup" --runs "$batch_runs" \
  --export-json "$work/replace.json" \
  -n "pnkit convert replacing" "$pnkit convert --force -o $work/out $work/res"
hyperfine -N --style basic --warmup "$batch_warmup" --runs "$batch_runs" \
  --prepare "find $work/out -name *.nrv -delete" --export-json "$work/new.json" \
  -n "pnkit convert new" "$pnkit convert --force -o $work/out $work/res"
batch_replacing=$(median "$work/replace.json" "pnkit convert replacing")
batch_new=$(median "$work/new.json" "pnkit convert new")

# --- 2. Analysis of the largest file ----------------------------------------

"$largest_maker" "$work/largest.res" >/dev/null
"$pnxfer" "$work/largest.res" "$work/largest.nrv" >/dev/null
"$pnkit" jitter "$work/largest.res" >"$work/jitter.txt"
echo
echo "pnkit jitter $work/largest.res:"
sed 's/^/  /' "$work/jitter.txt"
echo

# pnxfer writes a new output each run (the one before is deleted
# untimed), with no flush to disk.
hyperfine -N --style basic --warmup "$jitter_warmup" --runs "$jitter_runs" \
  --prepare "rm -f $work/largest.nrv" --export-json "$work/jitter.json" \
  -n "pnkit jitter" "$pnkit jitter $work/largest.res" \
  -n "pnxfer" "$pnxfer $work/largest.res $work/largest.nrv"

jitter_pnkit=$(median "$work/jitter.json" "pnkit jitter")
jitter_pnxfer=$(median "$work/jitter.json" "pnxfer")

# --- 3. Allan deviation of the largest file at 41 tau -------------------------

adev_args="adev --tau 1e-7:1e3 --per-decade 4 $work/largest.res"
"$pnkit" $adev_args >"$work/adev.txt" 2>&1
echo
echo "pnkit $adev_args: $(grep -c '^  [0-9]' "$work/adev.txt") tau"
hyperfine -N --style basic --warmup "$adev_warmup" --runs "$adev_runs" \
  --prepare "rm -f $work/largest.nrv" --export-json "$work/adev.json" \
  -n "pnkit adev" "$pnkit $adev_args" \
  -n "pnxfer" "$pnxfer $work/largest.res $work/largest.nrv"
adev_pnkit=$(median "$work/adev.json" "pnkit adev")
adev_pnxfer=$(median "$work/adev.json" "pnxfer")

# --- 4. Trace math on the largest file ---------------------------------------

"$pnkit" math shift "$work/largest.res" --by -10 -o "$work/reference.csv"
hyperfine -N --style basic --warmup "$jitter_warmup" --runs "$jitter_runs" \
  --prepare "rm -f $work/largest.nrv $work/device.csv" --export-json "$work/math.json" \
  -n "pnkit math subtract" "$pnkit math subtract $work/largest.res $work/reference.csv -o $work/device.csv" \
  -n "pnxfer" "$pnxfer $work/largest.res $work/largest.nrv"

math_pnkit=$(median "$work/math.json" "pnkit math subtract")
math_pnxfer=$(median "$work/math.json" "pnxfer")

# --- 5. Parallel conversion ---------------------------------------------------

jobs_count=${JOBS_COUNT:-5000}
mkdir "$work/jres"
"$folder_maker" "$work/jres" "$jobs_count" >/dev/null
"$pnkit" convert -q -j 1 -o "$work/jout" "$work/jres" >/dev/null
mv "$work/jout" "$work/jreference"
hyperfine -N --style basic --warmup "$batch_warmup" --runs "$batch_runs" \
  --prepare "rm -rf $work/jout" --export-json "$work/jobs.json" \
  -n "cp -r" "cp -r $work/jreference $work/jout" \
  -n "pnkit convert -j" "$pnkit convert -q -o $work/jout $work/jres" \
  -n "pnkit convert -j 1" "$pnkit convert -q -j 1 -o $work/jout $work/jres"
diff -r -q "$work/jreference" "$work/jout" >/dev/null ||
  { echo "pnkit convert -j and -j 1 wrote different files" >&2; exit 1; }
jobs_copy=$(median "$work/jobs.json" "cp -r")
jobs_parallel=$(median "$work/jobs.json" "pnkit convert -j")
jobs_serial=$(median "$work/jobs.json" "pnkit convert -j 1")
rm -rf "$work/jout"

# Peak resident memory in KiB of a convert into an empty folder.
peak_kib() {
  rm -rf "$work/mout"
  /usr/bin/time -f %M -o "$work/time.txt" "$pnkit" convert -q "$@" -o "$work/mout" >/dev/null
  rm -rf "$work/mout"
  cat "$work/time.txt"
}
memory_lines=()
if [ -x /usr/bin/time ]; then
  for jobs in 1 4 ""; do
    memory_lines+=("$jobs_count files, -j ${jobs:-(one a processor, $(nproc))}: peak $(peak_kib ${jobs:+-j $jobs} "$work/jres") KiB")
  done
  if [ "${MEMORY_LARGE:-1}" = 1 ]; then
    rm -rf "$work/jreference"
    mkdir "$work/jlarge"
    "$folder_maker" "$work/jlarge" $((jobs_count * 10)) >/dev/null
    for jobs in 1 4 ""; do
      memory_lines+=("$((jobs_count * 10)) files, -j ${jobs:-(one a processor, $(nproc))}: peak $(peak_kib ${jobs:+-j $jobs} "$work/jlarge") KiB")
    done
    rm -rf "$work/jlarge"
  fi
else
  memory_lines+=("no GNU time (/usr/bin/time): no memory figures")
fi

# --- 6. The archive table ------------------------------------------------------

hyperfine -N --style basic --warmup "$batch_warmup" --runs "$batch_runs" \
  --prepare "rm -rf $work/jout $work/summary.csv" --export-json "$work/summary.json" \
  -n "pnkit convert -j" "$pnkit convert -q -o $work/jout $work/jres" \
  -n "pnkit summary" "$pnkit summary -o $work/summary.csv $work/jres" \
  -n "pnkit summary -j 1" "$pnkit summary -j 1 -o $work/summary.csv $work/jres"
rm -rf "$work/jout"
summary_convert=$(median "$work/summary.json" "pnkit convert -j")
summary_parallel=$(median "$work/summary.json" "pnkit summary")
summary_serial=$(median "$work/summary.json" "pnkit summary -j 1")
summary_rows=$(($(wc -l <"$work/summary.csv") - 1))

# Peak resident memory in KiB of a summary to CSV.
summary_peak_kib() {
  /usr/bin/time -f %M -o "$work/time.txt" "$pnkit" summary "$@" -o "$work/summary.csv" 2>/dev/null
  cat "$work/time.txt"
}
summary_memory_lines=()
if [ -x /usr/bin/time ]; then
  for jobs in 1 4 ""; do
    summary_memory_lines+=("summary of $jobs_count files, -j ${jobs:-(one a processor, $(nproc))}: peak $(summary_peak_kib ${jobs:+-j $jobs} "$work/jres") KiB")
  done
  if [ "${MEMORY_LARGE:-1}" = 1 ]; then
    mkdir "$work/slarge"
    "$folder_maker" "$work/slarge" $((jobs_count * 10)) >/dev/null
    for jobs in 1 4 ""; do
      summary_memory_lines+=("summary of $((jobs_count * 10)) files, -j ${jobs:-(one a processor, $(nproc))}: peak $(summary_peak_kib ${jobs:+-j $jobs} "$work/slarge") KiB")
    done
    rm -rf "$work/slarge"
  fi
else
  summary_memory_lines+=("no GNU time (/usr/bin/time): no memory figures for summary")
fi

# --- 7. Start cost ---------------------------------------------------------------

# Both exit with an error status (-i): pnxfer with no file prints its usage.
start_missing="math subtract $work/missing.res $work/missing.csv -o $work/missing-out.csv"
hyperfine -N -i --style basic --warmup "$jitter_warmup" --runs "$jitter_runs" \
  --export-json "$work/start.json" \
  -n "pnkit --version" "$pnkit --version" \
  -n "pnkit math subtract, missing files" "$pnkit $start_missing" \
  -n "pnxfer usage" "$pnxfer"
start_version=$(median "$work/start.json" "pnkit --version")
start_missing_time=$(median "$work/start.json" "pnkit math subtract, missing files")
start_pnxfer=$(median "$work/start.json" "pnxfer usage")
# Minor page faults of one run of each (GNU time).
start_faults() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %R -o "$work/time.txt" "$@" >/dev/null 2>&1 || true
    echo "$(cat "$work/time.txt" | tail -1) faults"
  else
    echo "no GNU time"
  fi
}
start_version_faults=$(start_faults "$pnkit" --version)
start_missing_faults=$(start_faults "$pnkit" $start_missing)
start_pnxfer_faults=$(start_faults "$pnxfer")

echo
awk -v p="$batch_pnkit" -v l="$batch_loop" -v n="$count" 'BEGIN {
  ratio = p / l
  printf "batch of %d files: median pnkit convert %.1f ms, pnxfer loop %.1f ms, ratio %.2f (goal at most 0.50: %s)\n",
         n, p * 1000, l * 1000, ratio, ratio <= 0.5 ? "met" : "MISSED"
}'
awk -v r="$batch_replacing" -v w="$batch_new" -v n="$count" 'BEGIN {
  printf "batch of %d files: median pnkit convert replacing existing outputs %.1f ms, writing new ones %.1f ms: flushing each to disk first costs %.1f ms (%.3f ms a file)\n",
         n, r * 1000, w * 1000, (r - w) * 1000, (r - w) * 1000 / n
}'
awk -v p="$jitter_pnkit" -v c="$jitter_pnxfer" 'BEGIN {
  ratio = p / c
  printf "largest file: median pnkit jitter %.3f ms, pnxfer %.3f ms, ratio %.2f (goal at most 1.00: %s)\n",
         p * 1000, c * 1000, ratio, ratio <= 1.0 ? "met" : "MISSED"
}'
awk -v p="$adev_pnkit" -v c="$adev_pnxfer" 'BEGIN {
  ratio = p / c
  printf "largest file: median pnkit adev at 41 tau %.3f ms, pnxfer %.3f ms, ratio %.2f (goal at most 5.00: %s)\n",
         p * 1000, c * 1000, ratio, ratio <= 5.0 ? "met" : "MISSED"
}'
awk -v p="$math_pnkit" -v c="$math_pnxfer" 'BEGIN {
  ratio = p / c
  printf "largest file: median pnkit math subtract %.3f ms, pnxfer %.3f ms, ratio %.2f (goal at most 1.00: %s)\n",
         p * 1000, c * 1000, ratio, ratio <= 1.0 ? "met" : "MISSED"
}'
awk -v c="$jobs_copy" -v p="$jobs_parallel" -v q="$jobs_serial" -v n="$jobs_count" 'BEGIN {
  printf "%d files into an empty folder: median cp -r of the outputs %.1f ms, pnkit convert -j %.1f ms (ratio %.2f, goal at most 1.50: %s), -j 1 %.1f ms (ratio %.2f)\n",
         n, c * 1000, p * 1000, p / c, p / c <= 1.5 ? "met" : "MISSED", q * 1000, q / c
}'
for line in "${memory_lines[@]}"; do echo "$line"; done
awk -v c="$summary_convert" -v p="$summary_parallel" -v q="$summary_serial" -v n="$jobs_count" -v r="$summary_rows" 'BEGIN {
  printf "summary of %d files (%d rows) to CSV: median pnkit summary %.1f ms, pnkit convert -j %.1f ms (ratio %.2f, goal at most 1.00: %s), summary -j 1 %.1f ms (ratio %.2f)\n",
         n, r, p * 1000, c * 1000, p / c, p / c <= 1.0 ? "met" : "MISSED", q * 1000, q / c
}'
for line in "${summary_memory_lines[@]}"; do echo "$line"; done
awk -v v="$start_version" -v m="$start_missing_time" -v x="$start_pnxfer" \
    -v vf="$start_version_faults" -v mf="$start_missing_faults" -v xf="$start_pnxfer_faults" 'BEGIN {
  printf "start cost: median pnkit --version %.3f ms (%s), pnkit math subtract of missing files %.3f ms (%s), pnxfer usage %.3f ms (%s)\n",
         v * 1000, vf, m * 1000, mf, x * 1000, xf
}'
