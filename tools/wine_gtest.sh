#!/usr/bin/env bash
# Runs one Google Test program of the Windows build under the emulator:
#
#   tools/wine_gtest.sh EMULATOR... PROGRAM.exe ARGUMENTS...
#
# and passes on its output and exit status.  Such a program always prints
# (its first line names its main), so a run that printed nothing at all on
# either stream is one that wine lost: a client whose connection to its
# server breaks ends at once and silently.  Under a loaded machine about one
# run in a thousand ends so, with its server still running.  That run is
# repeated once, with a WINE-LOST line on standard error that keeps it
# visible in ctest's log; a second lost run fails, whatever its status.  A run that printed anything is never repeated.
set -u

scratch=$(mktemp -d "${TMPDIR:-/tmp}/wine_gtest.XXXXXX") || exit 125
trap 'rm -rf "$scratch"' EXIT

run() {
  "$@" >"$scratch/out" 2>"$scratch/err" </dev/null
}

program=
for word in "$@"; do
  case "$word" in *.exe) program=${word##*/}; break ;; esac
done

run "$@"
status=$?
if [ ! -s "$scratch/out" ] && [ ! -s "$scratch/err" ]; then
  echo "WINE-LOST ${program:-$1}: no output at all (exit status $status), the mark of a run" \
       "wine lost, not of the program: running it once more" >&2
  run "$@"
  status=$?
  if [ ! -s "$scratch/out" ] && [ ! -s "$scratch/err" ]; then
    # Never a pass: a program that ran prints its tests.
    echo "WINE-LOST ${program:-$1}: no output at all again (exit status $status): failing" >&2
    [ "$status" -ne 0 ] || status=1
  fi
fi
cat "$scratch/out"
cat "$scratch/err" >&2
exit "$status"
