#!/usr/bin/env bash
# A result of pnkit math reads back as what it was made from: the bundled
# sample through `math shift --by 0` into a CSV table, into a phase-noise
# file, and from that CSV table through math again, each read by info,
# jitter (spurs added), spot and check, whose lines must be the sample's own
# but for the file's name (and info's kind and stages, which a CSV table of
# one stage cannot keep).
#
#   math_round_trip_test.sh WORK SAMPLE -- PNKIT...
#
# WORK is emptied first; SAMPLE is the bundled sample; PNKIT the command
# that runs pnkit (under wine in a cross build).
set -u
work=$1
sample=$2
shift 2
[ "${1:-}" = "--" ] && shift
pnkit=("$@")

rm -rf "$work"
mkdir -p "$work"
cp "$sample" "$work/sample.res" || exit 1
cd "$work" || exit 1

status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

# The results, each without a warning.
make_result() {
  local out=$1
  shift
  if ! "${pnkit[@]}" math "$@" -o "$out" 2>"$out.stderr"; then
    fail "math $* -o $out: exit status $?"
  elif [ -s "$out.stderr" ]; then
    fail "math $* -o $out warned: $(cat "$out.stderr")"
  fi
}
make_result shifted.csv shift sample.res --by 0
make_result shifted.nrv shift sample.res --by 0
make_result again.csv shift shifted.csv --by 0
make_result scaled.csv scale shifted.nrv --to 10M

# The standard output and error of a command on a file, its name written
# as FILE; info's kind and stage lines left out, CR LF line ends (wine)
# made LF.
run_on() {
  local file=$1
  shift
  "${pnkit[@]}" "$@" "$file" >out 2>err
  echo "exit $?"
  cat out err | tr -d '\r' | sed -e "s/$file/FILE/g" -e 's/ (result file)$//; s/ (CSV table)$//' \
    -e 's/ (phase-noise file)$//' -e '/^  stage [0-9]*: /d'
}

commands=(
  "info"
  "jitter --spurs add"
  "jitter --spurs add --band 10:100k --band 1k:1M --json"
  "jitter --spurs add --band 10:100k --cumulative -o cumulative.csv"
  "spot --at 1,10,100,1k,10k,100k,1M,10M --spurs add"
  "check --spur-limit -80 --limit 10:-80,1M:-150"
)
for command in "${commands[@]}"; do
  # shellcheck disable=SC2086
  expected=$(run_on sample.res $command)
  if [ "${command#jitter*--cumulative}" != "$command" ]; then
    expected+=$'\n'$(tr -d '\r' <cumulative.csv)
  fi
  for file in shifted.csv shifted.nrv again.csv scaled.csv; do
    # shellcheck disable=SC2086
    got=$(run_on "$file" $command)
    if [ "${command#jitter*--cumulative}" != "$command" ]; then
      got+=$'\n'$(tr -d '\r' <cumulative.csv)
    fi
    if [ "$got" != "$expected" ]; then
      fail "$command on $file differs from the sample's (expected < > got):"
      diff <(echo "$expected") <(echo "$got") | head -20 >&2
    fi
  done
done

# The CSV tables read again and written again are the same bytes but for
# the provenance of the last step.
strip_last_step() {
  tr -d '\r' <"$1" |
    grep -v '^# pnkit \(Operation\|Input [0-9]*\|Version\|Step [0-9]* [A-Za-z]*\( [0-9]*\)\?\):'
}
if [ "$(strip_last_step shifted.csv)" != "$(strip_last_step again.csv)" ]; then
  fail "again.csv differs from shifted.csv but for the provenance"
fi
if ! tr -d '\r' <again.csv | grep -q '^# pnkit Step 1 Input 1: .*  sample.res$'; then
  fail "again.csv does not keep shifted.csv's provenance as step 1"
fi
[ "$status" -eq 0 ] && echo "math round trip: every figure as the sample's"
exit "$status"
