#!/usr/bin/env bash
# The case runner's second run of a case that wine lost: under an emulator,
# a run with no output at all where the case expects some runs once more and
# says so; any other failure, a failure that repeats, and every native run
# fail as they are.
#
#   runner_retry_test.sh WORK_DIR RUNNER
set -u
work=$1
runner=$2
rm -rf "$work"
mkdir -p "$work/cases/greets" "$work/cases/complains" "$work/cases/quiet" "$work/fixtures"
printf 'hello\n' > "$work/cases/greets/stdout"
echo 0 > "$work/cases/greets/status"
printf 'bad input\n' > "$work/cases/complains/stderr"
echo 1 > "$work/cases/complains/status"
echo 0 > "$work/cases/quiet/status"

# A stand-in for the program: prints what the case expects from the given
# run on (1: every run), nothing at all in the runs before; or, with "wrong",
# wrong text in those runs, or with "failing", nothing and status 1.  Counts
# its runs in $work/runs.
cat > "$work/program" <<'PROGRAM'
#!/usr/bin/env bash
runs=$(( $(cat "$RUNS" 2>/dev/null || echo 0) + 1 ))
echo "$runs" > "$RUNS"
if [ "$runs" -lt "$GOOD_FROM" ]; then
  [ "$HOW" = wrong ] && echo "something else"
  [ "$HOW" = failing ] && exit 1
  exit 0
fi
case "$1" in
  greets) echo hello ;;
  complains) echo "bad input" >&2; exit 1 ;;
esac
PROGRAM
chmod +x "$work/program"

failures=0
# check NAME CASE GOOD_FROM HOW EMULATED WANT_STATUS WANT_RUNS WANT_RETRY_NOTE
check() {
  local name=$1 case=$2 good_from=$3 how=$4 emulated=$5 want_status=$6 want_runs=$7 want_note=$8
  local mode=()
  [ "$emulated" = yes ] && mode=(--emulated)
  rm -f "$work/runs"
  local output status
  output=$(RUNS=$work/runs GOOD_FROM=$good_from HOW=$how \
           bash "$runner" --cases "$work/cases" --work "$work/run" \
                --fixture-set "$work/fixtures" "${mode[@]}" --only "$case" \
                --converter "$work/program" "$case" 2>&1)
  status=$?
  local runs note=no
  runs=$(cat "$work/runs")
  grep -q "^WINE-LOST $case: no output at all" <<< "$output" && note=yes
  if [ "$status" != "$want_status" ] || [ "$runs" != "$want_runs" ] || [ "$note" != "$want_note" ]; then
    echo "FAIL $name: runner exit $status (want $want_status), $runs runs (want $want_runs)," \
         "retry noted: $note (want $want_note)"
    sed 's/^/     /' <<< "$output"
    failures=$((failures + 1))
  else
    echo "PASS $name"
  fi
}

check lost_stdout_run_again_passes       greets    2 silent yes 0 2 yes
check lost_stderr_run_again_passes       complains 2 silent yes 0 2 yes
check lost_twice_fails                   greets    3 silent yes 1 2 yes
check wrong_output_not_run_again         greets    2 wrong  yes 1 1 no
check native_lost_run_not_run_again      greets    2 silent no  1 1 no
check good_run_runs_once                 greets    1 silent yes 0 1 no
check lost_quiet_run_status_1_run_again  quiet     2 failing yes 0 2 yes
check quiet_run_ending_as_expected_once  quiet     1 silent yes 0 1 no
check lost_quiet_run_twice_fails         quiet     3 failing yes 1 2 yes

[ "$failures" -eq 0 ]
