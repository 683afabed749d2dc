#!/usr/bin/env bash
# Runs the native pnxfer and the Windows pnxfer.exe (under wine) on the same
# inputs and compares what they do byte for byte: the output file (and every
# other file a run leaves behind), standard output, standard error and the
# exit status.
#
#   tools/compare_platforms.sh <native-build-dir> <windows-build-dir>
#
# The inputs: every result file that <native-build-dir>/tools/make_fixture_set
# writes, and samples/*.res; each converted in two time zones (the Duration
# record is local time), the times_*.res files in a third, east of UTC.  Then a few command-line cases that fail: no
# arguments, an input that does not exist, a directory as input, an output
# that cannot be created; and an input named without its ".res" suffix.
#
# Then the same for pnkit (pnkit/cli/pnkit and pnkit.exe) on the same inputs:
# csv (to standard output, and with --stages and --spurs to a file), info,
# jitter --json, spot --json and convert, each input alone, and one convert
# of all of them from a directory tree into another.  And the views of
# every input: csv --as Sphi, Snu and Sy (linear, 17 significant digits,
# which must agree to the last), spot --as in text and JSON, adev --json
# and adev -o OUT.csv (12 significant digits), and the modified deviation
# of the sample.
#
# The one difference allowed: the Windows console streams are text mode, so
# the exe's standard output and standard error end their lines in CR LF; CR LF
# there is read as LF.  The output file is compared as it is.
#
# A Windows run with no output at all where the native run has some, or
# ends otherwise or leaves other files, runs once more, with a WINE-LOST
# line: that is how a run ends that wine lost.
#
# Makes a wine prefix of its own, unless PNXFER_WINE_READY is set: then the
# caller (tools/test_windows.sh) has exported WINEPREFIX and started a server.
set -euo pipefail
# shellcheck source=tools/wine_env.sh
. "$(dirname "$0")/wine_env.sh"
shopt -s nullglob nocaseglob

if [ $# -ne 2 ]; then
  echo "usage: $0 <native-build-dir> <windows-build-dir>" >&2
  exit 2
fi
repo=$(cd "$(dirname "$0")/.." && pwd)
native_dir=$(cd "$1" && pwd)
windows_dir=$(cd "$2" && pwd)
native_exe=$native_dir/pnxfer
windows_exe=$windows_dir/pnxfer.exe
fixture_maker=$native_dir/tools/make_fixture_set

for f in "$native_exe" "$windows_exe" "$fixture_maker"; do
  if [ ! -x "$f" ]; then
    echo "compare_platforms: $f not found (build both directories first)" >&2
    exit 1
  fi
done

# The same wine the Windows build's tests run under.
find_wine compare_platforms "$windows_dir"

work=$(mktemp -d "${TMPDIR:-/tmp}/pnxfer-compare.XXXXXX")
cleanup() {
  local status=$?
  stop_own_wine
  rm -rf -- "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

use_wine_prefix "$work"

# The inputs.
mkdir "$work/fixtures"
"$fixture_maker" "$work/fixtures" </dev/null >/dev/null
made=("$work"/fixtures/*.res)
if [ ${#made[@]} -eq 0 ]; then
  echo "compare_platforms: $fixture_maker wrote no .res file" >&2
  exit 1
fi
inputs=("${made[@]}" "$repo"/samples/*.res)

cases=0
differing=0
wine_lost=0

# Shows how two files differ: the first differing byte and a text diff.
show_difference() {
  local what=$1 native=$2 windows=$3
  echo "    $what differs (native, then Windows):"
  cmp -- "$native" "$windows" 2>&1 | sed 's/^/      /' || true
  diff -u -a --label native --label windows -- "$native" "$windows" |
    head -n 24 | sed 's/^/      /' || true
}

# run_windows <case dir> <tz> <args...>: the Windows program's run in
# <case dir>/windows/run, its streams and status kept beside it.
run_windows() {
  local dir=$1 tz=$2
  shift 2
  local status=0
  (cd "$dir/windows/run" &&
   TZ=$tz "$wine" "$windows_exe" "$@" >"$dir/windows/stdout.raw" 2>"$dir/windows/stderr.raw") || status=$?
  echo "$status" >"$dir/windows/status"
}

# run_case <name> <tz> <setup> <args...>
#   Makes a fresh directory per platform, calls <setup> in it (a function
#   that puts the input files there), runs both programs there with <args>
#   and TZ=<tz>, and compares everything.
run_case() {
  local name=$1 tz=$2 setup=$3
  shift 3
  local dir=$work/case$cases
  cases=$((cases + 1))
  mkdir -p "$dir/native/run" "$dir/windows/run"
  (cd "$dir/native/run" && "$setup")
  (cd "$dir/windows/run" && "$setup")

  local status=0
  (cd "$dir/native/run" &&
   TZ=$tz "$native_exe" "$@" >"$dir/native/stdout" 2>"$dir/native/stderr") || status=$?
  echo "$status" >"$dir/native/status"
  run_windows "$dir" "$tz" "$@"
  # A run that wine lost prints nothing at all and exits 0 or 1 (its
  # connection to the server broke), whatever the program was doing; the
  # programs always say something where the native run does, and end as it
  # does.  Such a run goes once more, from a fresh directory, and says so.
  if [ ! -s "$dir/windows/stdout.raw" ] && [ ! -s "$dir/windows/stderr.raw" ] &&
     { [ -s "$dir/native/stdout" ] || [ -s "$dir/native/stderr" ] ||
       ! cmp -s "$dir/native/status" "$dir/windows/status" ||
       [ "$(cd "$dir/native/run" && find . -mindepth 1 | LC_ALL=C sort)" != \
         "$(cd "$dir/windows/run" && find . -mindepth 1 | LC_ALL=C sort)" ]; }; then
    echo "WINE-LOST  $name (TZ=$tz): no output at all (exit status $(cat "$dir/windows/status")):"
    echo "           the mark of a run wine lost, not of the program: running it once more"
    wine_lost=$((wine_lost + 1))
    rm -rf -- "$dir/windows"
    mkdir -p "$dir/windows/run"
    (cd "$dir/windows/run" && "$setup")
    run_windows "$dir" "$tz" "$@"
  fi
  perl -pe 's/\r\n/\n/g' "$dir/windows/stdout.raw" >"$dir/windows/stdout"
  perl -pe 's/\r\n/\n/g' "$dir/windows/stderr.raw" >"$dir/windows/stderr"

  local same=1
  for part in status stdout stderr; do
    if ! cmp -s "$dir/native/$part" "$dir/windows/$part"; then
      [ $same -eq 0 ] || echo "DIFFERENT  $name (TZ=$tz)"
      same=0
      show_difference "$part" "$dir/native/$part" "$dir/windows/$part"
    fi
  done
  # Every file the runs leave behind, by name and by content.
  local native_files windows_files
  native_files=$(cd "$dir/native/run" && find . -mindepth 1 | LC_ALL=C sort)
  windows_files=$(cd "$dir/windows/run" && find . -mindepth 1 | LC_ALL=C sort)
  if [ "$native_files" != "$windows_files" ]; then
    [ $same -eq 0 ] || echo "DIFFERENT  $name (TZ=$tz)"
    same=0
    echo "    files left behind differ (native, then Windows):"
    echo "      $(tr '\n' ' ' <<<"$native_files")"
    echo "      $(tr '\n' ' ' <<<"$windows_files")"
  else
    local f
    while IFS= read -r f; do
      [ -f "$dir/native/run/$f" ] || continue
      if ! cmp -s "$dir/native/run/$f" "$dir/windows/run/$f"; then
        [ $same -eq 0 ] || echo "DIFFERENT  $name (TZ=$tz)"
        same=0
        show_difference "${f#./}" "$dir/native/run/$f" "$dir/windows/run/$f"
      fi
    done <<<"$native_files"
  fi

  last_status=$(cat "$dir/native/status")
  if [ $same -eq 1 ]; then
    printf 'same       %s (TZ=%s): exit %s, %s output bytes\n' "$name" "$tz" \
      "$(cat "$dir/native/status")" \
      "$(if [ -f "$dir/native/run/out.nrv" ]; then wc -c <"$dir/native/run/out.nrv"; else echo 0; fi)"
  else
    differing=$((differing + 1))
  fi
  rm -rf -- "$dir"
}

nothing() { :; }
current_input=
last_status=
copy_input() { cp -- "$current_input" "$(basename -- "$current_input")"; }
copy_input_as_run42() { cp -- "$current_input" run42.res; }
make_directory() { mkdir adir; }

# The command-line cases start from an input that converts.
good_input=
for input in "${inputs[@]}"; do
  current_input=$input
  name=$(basename -- "$input")
  case "$input" in
    "$repo"/samples/*) label="samples/$name" ;;
    *) label="fixture $name" ;;
  esac
  zones=(UTC0 EST5EDT)
  # The files with times at the ends of the "Duration" range also east of
  # UTC, where a local time after the range's end can still be inside it.
  case "$name" in times_*) zones+=(JST-9) ;; esac
  for tz in "${zones[@]}"; do
    run_case "$label" "$tz" copy_input "$name" out.nrv
    if [ -z "$good_input" ] && [ "$last_status" = 0 ]; then good_input=$input; fi
  done
done
if [ -z "$good_input" ]; then
  echo "compare_platforms: no input converts natively" >&2
  differing=$((differing + 1))
  good_input=${inputs[0]}
fi

current_input=$good_input
run_case "no arguments" UTC0 nothing
run_case "one argument" UTC0 copy_input "$(basename -- "$current_input")"
run_case "input missing" UTC0 nothing missing.res out.nrv
run_case "input a directory" UTC0 make_directory adir out.nrv
run_case "output not creatable" UTC0 copy_input "$(basename -- "$current_input")" nodir/out.nrv
run_case "input without .res" UTC0 copy_input_as_run42 run42 out.nrv

# pnkit, the same way.
native_exe=$native_dir/pnkit/cli/pnkit
windows_exe=$windows_dir/pnkit/cli/pnkit.exe
for f in "$native_exe" "$windows_exe"; do
  if [ ! -x "$f" ]; then
    echo "compare_platforms: $f not found (build both directories first)" >&2
    exit 1
  fi
done
copy_all_inputs() {
  mkdir -p in/more
  local i=0 input
  for input in "${inputs[@]}"; do
    if [ $((i % 2)) -eq 0 ]; then cp -- "$input" in/; else cp -- "$input" in/more/; fi
    i=$((i + 1))
  done
}
for input in "${inputs[@]}"; do
  current_input=$input
  name=$(basename -- "$input")
  run_case "pnkit csv $name" UTC0 copy_input csv "$name"
  run_case "pnkit csv --stages $name" UTC0 copy_input csv --stages "$name" -o out.csv
  run_case "pnkit csv --spurs $name" UTC0 copy_input csv --spurs "$name" -o out.csv
  run_case "pnkit info $name" UTC0 copy_input info "$name"
  run_case "pnkit jitter --json $name" UTC0 copy_input jitter --json "$name"
  run_case "pnkit spot --json $name" UTC0 copy_input spot --json "$name"
  run_case "pnkit convert $name" UTC0 copy_input convert "$name"
  run_case "pnkit csv --as Sphi $name" UTC0 copy_input csv --as Sphi "$name"
  run_case "pnkit csv --as Snu $name" UTC0 copy_input csv --as Snu "$name" -o out.csv
  run_case "pnkit csv --as Sy $name" UTC0 copy_input csv --as Sy "$name" -o out.csv
  run_case "pnkit csv --as Sy --carrier 1G --stages $name" UTC0 copy_input \
    csv --as Sy --carrier 1G --stages "$name"
  run_case "pnkit spot --as Snu $name" UTC0 copy_input spot --as Snu "$name"
  run_case "pnkit spot --json --as Sy $name" UTC0 copy_input spot --json --as Sy --carrier 10M "$name"
  run_case "pnkit adev --json $name" UTC0 copy_input adev --json --carrier 10M "$name"
  run_case "pnkit adev -o out.csv $name" UTC0 copy_input adev --carrier 10M "$name" -o out.csv
done
current_input=$repo/samples/sample.res
run_case "pnkit adev --mdev -o out.csv sample.res" UTC0 copy_input adev --mdev sample.res -o out.csv
run_case "pnkit adev --tau 1e-6:10 --json sample.res" UTC0 copy_input \
  adev --tau 1e-6:10 --per-decade 3 --json sample.res
run_case "pnkit convert -r in -o out" UTC0 copy_all_inputs convert -r in -o out
run_case "pnkit no subcommand" UTC0 nothing

echo "compare_platforms: $cases cases, $differing differ"
if [ "$wine_lost" -gt 0 ]; then
  echo "compare_platforms: WINE-LOST: wine lost $wine_lost Windows run(s), each run once more (above)"
fi
[ "$differing" -eq 0 ]
