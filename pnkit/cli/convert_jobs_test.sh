#!/usr/bin/env bash
# pnkit convert -j N writes the same bytes and prints the same lines
# whatever N: a folder of 500 result files (the fixture set's files over
# and over, the good ones and the ones that fail, and a subfolder) is
# converted with -j 1, -j 4 and -j 16 into the same output folder, and
# the three runs' exit statuses, standard output and error and every
# output file are compared byte for byte.
#
#   convert_jobs_test.sh WORK FIXTURES -- PNKIT...
#
# WORK is emptied first; FIXTURES is the fixture set (make_fixture_set);
# PNKIT the command that runs pnkit (under wine in a cross build).
set -u
work=$1
fixtures=$2
shift 2
[ "${1:-}" = "--" ] && shift
pnkit=("$@")

fixtures=$(cd "$fixtures" && pwd) || exit 1
rm -rf "$work"
mkdir -p "$work/archive/sub"
cd "$work" || exit 1
shopt -s nullglob
names=("$fixtures"/*.res)
count=${#names[@]}
[ "$count" -gt 0 ] || { echo "no fixtures in $fixtures" >&2; exit 1; }
for ((i = 0; i < 500; i++)); do
  source=${names[i % count]}
  folder=archive
  [ $((i % 10)) -eq 9 ] && folder=archive/sub
  cp "$source" "$(printf '%s/%03d_%s' "$folder" "$i" "${source##*/}")"
done

status=0
for jobs in 1 4 16; do
  rm -rf out
  "${pnkit[@]}" convert -r -j "$jobs" -o out archive >"stdout.$jobs" 2>"stderr.$jobs"
  echo $? >"status.$jobs"
  mv out "out.$jobs"
done

for jobs in 4 16; do
  for part in status stdout stderr; do
    if ! cmp -s "$part.1" "$part.$jobs"; then
      echo "FAIL: -j $jobs: $part differs from -j 1's" >&2
      diff "$part.1" "$part.$jobs" | head -20 >&2
      status=1
    fi
  done
  if ! diff -r -q "out.1" "out.$jobs" >&2; then
    echo "FAIL: -j $jobs: the outputs differ from -j 1's" >&2
    status=1
  fi
done

# The runs convert the good files and name every bad one; nothing else
# is left in the output folders.
converted=$(find out.1 -type f -name '*.nrv' | wc -l)
if [ "$converted" -lt 300 ]; then
  echo "FAIL: only $converted outputs from 500 files" >&2
  status=1
fi
if [ -n "$(find out.* -type f ! -name '*.nrv')" ]; then
  echo "FAIL: files other than outputs left:" >&2
  find out.* -type f ! -name '*.nrv' >&2
  status=1
fi
if [ "$(tr -d '\r' <status.1)" != 1 ] || ! grep -q "not converted" stdout.1; then
  echo "FAIL: the failing fixtures did not fail the run" >&2
  status=1
fi
echo "$converted outputs, $(wc -l <stdout.1) lines on standard output, the same for -j 1, 4 and 16"
[ $status -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $status
