#!/usr/bin/env bash
# tools/wine_gtest.sh, the emulator wrapper of the Windows build's Google
# Test programs: a run with no output at all runs once more and says so, and
# a second such run fails whatever its status; a run that printed anything,
# failed or not, is passed on as it is, once.
#
#   wine_gtest_test.sh WORK_DIR WRAPPER
set -u
work=$1
wrapper=$2
rm -rf "$work"
mkdir -p "$work"

# A stand-in for the emulator and its program: silent in the runs before
# GOOD_FROM, then prints a line on each stream and ends with STATUS.  Counts
# its runs in $work/runs.
cat > "$work/emulator" <<'EMULATOR'
#!/usr/bin/env bash
runs=$(( $(cat "$RUNS" 2>/dev/null || echo 0) + 1 ))
echo "$runs" > "$RUNS"
[ "$runs" -lt "$GOOD_FROM" ] && exit "$LOST_STATUS"
echo "Running main() of $1"
echo "a failure note" >&2
exit "$STATUS"
EMULATOR
chmod +x "$work/emulator"

failures=0
# check NAME GOOD_FROM LOST_STATUS STATUS WANT_STATUS WANT_RUNS WANT_NOTE WANT_OUTPUT
check() {
  local name=$1 good_from=$2 lost_status=$3 status=$4
  local want_status=$5 want_runs=$6 want_note=$7 want_output=$8
  rm -f "$work/runs"
  local got_status runs note=no output
  RUNS=$work/runs GOOD_FROM=$good_from LOST_STATUS=$lost_status STATUS=$status \
    "$wrapper" "$work/emulator" some/dir/tests.exe --gtest_filter=A.B \
    >"$work/out" 2>"$work/err"
  got_status=$?
  runs=$(cat "$work/runs")
  grep -q '^WINE-LOST tests.exe: no output at all' "$work/err" && note=yes
  output=no
  grep -qx 'Running main() of some/dir/tests.exe' "$work/out" &&
    grep -qx 'a failure note' "$work/err" && output=yes
  if [ "$got_status" != "$want_status" ] || [ "$runs" != "$want_runs" ] ||
     [ "$note" != "$want_note" ] || [ "$output" != "$want_output" ]; then
    echo "FAIL $name: exit $got_status (want $want_status), $runs runs (want $want_runs)," \
         "retry noted: $note (want $want_note), output passed on: $output (want $want_output)"
    sed 's/^/     out: /' "$work/out"
    sed 's/^/     err: /' "$work/err"
    failures=$((failures + 1))
  else
    echo "PASS $name"
  fi
}

#     name                                   good lost st  want runs note output
check "a good run is passed on once"          1    0    0   0    1    no   yes
check "a failing run is passed on once"       1    0    1   1    1    no   yes
check "a lost run with status 1 runs again"   2    1    0   0    2    yes  yes
check "a lost run with status 0 runs again"   2    0    1   1    2    yes  yes
check "a run lost twice fails as it ended"    3    1    0   1    2    yes  no
check "a run lost twice with status 0 fails"  3    0    0   1    2    yes  no

[ "$failures" -eq 0 ]
