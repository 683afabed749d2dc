#!/usr/bin/env bash
# A folder of 20 result files whose names and titles are in many scripts and
# encodings (make_fixture_set --names: accents, Cyrillic, Greek, CJK,
# right-to-left scripts, characters beyond the BMP; titles with Latin-1 and
# Windows-1252 bytes, control bytes, XML's special characters, arbitrary
# bytes) goes through both programs and every pnkit subcommand, natively and
# as the Windows executables under wine:
#
#   tools/compare_names.sh <native-build-dir> <windows-build-dir>
#
# Each run must exit 0 and leave no file out (20 conversions, 20 objects in
# every JSON array); every JSON output must parse (jq), every SVG must be
# well-formed XML (xmllint), the HTML report must parse with every element
# closed, and everything pnkit prints or writes must be UTF-8.  The two
# builds must then agree byte for byte: standard output and error (CR LF of
# the Windows console streams read as LF), the exit status and every file
# written.  The Windows program's own wildcard expansion of "names/*.res"
# must name the same 20 files, in the same order, as the native run given
# them one by one.
#
# A Windows run with no output at all where the native run has some runs
# once more, with a WINE-LOST line: that is how a run ends that wine lost.
#
# On Linux alone, names that are not UTF-8 at all (make_fixture_set
# --names-posix: a Latin-1 byte, a lone continuation byte) go through the
# same subcommands with the same checks.
#
# Makes a wine prefix of its own, unless PNXFER_WINE_READY is set: then the
# caller (tools/test_windows.sh) has exported WINEPREFIX and started a server.
set -euo pipefail
# shellcheck source=tools/wine_env.sh
. "$(dirname "$0")/wine_env.sh"
# The time the report says it was made, the same for both builds' runs.
export SOURCE_DATE_EPOCH=1000000000

if [ $# -ne 2 ]; then
  echo "usage: $0 <native-build-dir> <windows-build-dir>" >&2
  exit 2
fi
native_dir=$(cd "$1" && pwd)
windows_dir=$(cd "$2" && pwd)
fixture_maker=$native_dir/tools/make_fixture_set
native_pnxfer=$native_dir/pnxfer
native_pnkit=$native_dir/pnkit/cli/pnkit
windows_pnxfer=$windows_dir/pnxfer.exe
windows_pnkit=$windows_dir/pnkit/cli/pnkit.exe
for f in "$fixture_maker" "$native_pnxfer" "$native_pnkit" "$windows_pnxfer" "$windows_pnkit"; do
  if [ ! -x "$f" ]; then
    echo "compare_names: $f not found (build both directories first)" >&2
    exit 1
  fi
done
for tool in jq xmllint python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "compare_names: $tool not found (tools/install_deps.sh all installs it)" >&2
    exit 1
  fi
done

find_wine compare_names "$windows_dir"

work=$(mktemp -d "${TMPDIR:-/tmp}/pnxfer-names.XXXXXX")
cleanup() {
  local status=$?
  stop_own_wine
  rm -rf -- "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Names reach wine, and come back from it, as UTF-8.
export LC_ALL=C.UTF-8 TZ=UTC0
use_wine_prefix "$work"

problems=0
runs=0
wine_lost=0
problem() {
  echo "PROBLEM    $*"
  problems=$((problems + 1))
}

# The folders: the same files for each build.
mkdir -p "$work/set" "$work/native" "$work/windows" "$work/posix"
"$fixture_maker" --names "$work/set" </dev/null
names=()
while IFS= read -r -d '' path; do names+=("${path##*/}"); done < <(
  cd "$work/set" && find . -maxdepth 1 -type f -print0 | LC_ALL=C sort -z)
if [ ${#names[@]} -ne 20 ]; then
  problem "make_fixture_set --names wrote ${#names[@]} files, not 20"
fi
for platform in native windows; do
  mkdir -p "$work/$platform/names" "$work/$platform/nrv" "$work/$platform/csv"
  cp -- "$work/set"/* "$work/$platform/names/"
done
inputs=()
for name in "${names[@]}"; do inputs+=("names/$name"); done

# True when the file is UTF-8 throughout.
is_utf8() { python3 -c 'import sys; open(sys.argv[1], "rb").read().decode("utf-8")' "$1" 2>/dev/null; }

# True when the HTML page parses with every element it opens closed again.
html_well_formed() {
  python3 - "$1" <<'EOF'
import sys
from html.parser import HTMLParser
VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
        "source", "track", "wbr"}
class Checker(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.open = []
        self.bad = []
    def handle_starttag(self, tag, attrs):
        if tag not in VOID:
            self.open.append(tag)
    def handle_startendtag(self, tag, attrs):
        pass
    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if not self.open or self.open[-1] != tag:
            self.bad.append("</%s> closes %s" % (tag, self.open[-1] if self.open else "nothing"))
        else:
            self.open.pop()
checker = Checker()
checker.feed(open(sys.argv[1], "rb").read().decode("utf-8"))
checker.close()
if checker.bad or checker.open:
    reasons = checker.bad[:3]
    if checker.open:
        reasons.append("unclosed: " + " ".join(checker.open))
    print("; ".join(reasons))
    sys.exit(1)
EOF
}

# run <platform> <dir> <label> <program> <args...>: one run, its standard
# output, error and status kept under $work/out/<platform>/<n>.
run() {
  local platform=$1 dir=$2 program=$3
  shift 3
  local out=$work/out/$platform/$runs
  mkdir -p "$(dirname "$out")"
  local status=0
  case "$platform" in
    windows)
      local exe=$windows_pnkit
      [ "$program" = pnxfer ] && exe=$windows_pnxfer
      (cd "$dir" && "$wine" "$exe" "$@" >"$out.stdout.raw" 2>"$out.stderr.raw" </dev/null) || status=$?
      perl -pe 's/\r\n/\n/g' "$out.stdout.raw" >"$out.stdout"
      perl -pe 's/\r\n/\n/g' "$out.stderr.raw" >"$out.stderr"
      ;;
    *)
      local exe=$native_pnkit
      [ "$program" = pnxfer ] && exe=$native_pnxfer
      (cd "$dir" && "$exe" "$@" >"$out.stdout" 2>"$out.stderr" </dev/null) || status=$?
      ;;
  esac
  echo "$status" >"$out.status"
}

# check <platform> <label> <program>: what every run must show.
check() {
  local platform=$1 label=$2 program=$3
  local out=$work/out/$platform/$runs
  local status
  status=$(cat "$out.status")
  [ "$status" = 0 ] || problem "$label ($platform): exit status $status: $(head -c 300 "$out.stderr")"
  if [ "$program" = pnkit ]; then
    is_utf8 "$out.stdout" || problem "$label ($platform): standard output is not UTF-8"
    is_utf8 "$out.stderr" || problem "$label ($platform): standard error is not UTF-8"
  fi
  case " $* " in
    *" --json "*)
      jq -e --argjson n "$expected_count" 'length == $n and all(.[]; has("path"))' \
        "$out.stdout" >/dev/null 2>&1 ||
        problem "$label ($platform): not a JSON array of $expected_count files"
      ;;
  esac
}

# both <label> <program> <args...>: the native and the Windows run, checked
# and compared.
expected_count=20
both() {
  local label=$1 program=$2
  shift 2
  run native "$work/native" "$program" "$@"
  check native "$label" "$program" "$@"
  run windows "$work/windows" "$program" "$@"
  # A run that wine lost prints nothing at all and exits 0 or 1 (its
  # connection to the server broke): where the native run printed something
  # or ended otherwise, it goes once more, and says so.
  local windows_out=$work/out/windows/$runs
  if [ ! -s "$windows_out.stdout.raw" ] && [ ! -s "$windows_out.stderr.raw" ] &&
     { [ -s "$work/out/native/$runs.stdout" ] || [ -s "$work/out/native/$runs.stderr" ] ||
       ! cmp -s "$work/out/native/$runs.status" "$windows_out.status"; }; then
    echo "WINE-LOST  $label: no output at all (exit status $(cat "$windows_out.status")):"
    echo "           the mark of a run wine lost, not of the program: running it once more"
    wine_lost=$((wine_lost + 1))
    run windows "$work/windows" "$program" "$@"
  fi
  check windows "$label" "$program" "$@"
  local part same=1
  for part in status stdout stderr; do
    if ! cmp -s "$work/out/native/$runs.$part" "$work/out/windows/$runs.$part"; then
      same=0
      problem "$label: $part differs (native, then Windows):"
      diff -u -a --label native --label windows "$work/out/native/$runs.$part" \
        "$work/out/windows/$runs.$part" | head -n 12 | sed 's/^/      /' || true
    fi
  done
  [ $same -eq 0 ] || echo "same       $label"
  runs=$((runs + 1))
}

for name in "${names[@]}"; do
  both "pnxfer $name" pnxfer "names/$name" "nrv/${name%.*}.nrv"
done
both "pnkit convert names -o converted" pnkit convert names -o converted
if ! grep -qx '20 converted, 0 failed' "$work/out/native/$((runs - 1)).stdout"; then
  problem "pnkit convert: not 20 converted: $(tail -n 1 "$work/out/native/$((runs - 1)).stdout")"
fi
for command in info jitter spot; do
  both "pnkit $command (20 files)" pnkit "$command" "${inputs[@]}"
  both "pnkit $command --json (20 files)" pnkit "$command" --json "${inputs[@]}"
done
info_run=$((runs - 6))
for name in "${names[@]}"; do
  both "pnkit csv --stages $name" pnkit csv --stages "names/$name"
  both "pnkit csv $name -o" pnkit csv "names/$name" -o "csv/${name%.*}.csv"
done
both "pnkit plot (20 files)" pnkit plot "${inputs[@]}" -o "图表 ünï.svg"
both "pnkit report (20 files)" pnkit report "${inputs[@]}" -o "报告 ünï.html"

# The Windows program's own expansion names the same files in the same
# order as the native program given them one by one.
run windows "$work/windows" pnkit info 'names/*.res'
check windows "pnkit info names/*.res" pnkit
if cmp -s "$work/out/native/$info_run.stdout" "$work/out/windows/$runs.stdout"; then
  echo "same       pnkit info names/*.res (Windows) and the 20 names (native)"
else
  problem "pnkit info names/*.res (Windows) differs from the 20 names given natively"
  diff -u -a "$work/out/native/$info_run.stdout" "$work/out/windows/$runs.stdout" |
    head -n 12 | sed 's/^/      /' || true
fi
runs=$((runs + 1))

# What the runs wrote: the same files with the same bytes, each valid.
native_files=$(cd "$work/native" && find . -type f | LC_ALL=C sort)
windows_files=$(cd "$work/windows" && find . -type f | LC_ALL=C sort)
if [ "$native_files" != "$windows_files" ]; then
  problem "the two builds wrote different files:"
  diff <(echo "$native_files") <(echo "$windows_files") | head -n 20 | sed 's/^/      /' || true
fi
[ "$(cd "$work/native/converted" && ls | wc -l)" -eq 20 ] ||
  problem "pnkit convert wrote $(cd "$work/native/converted" && ls | wc -l) files, not 20"
[ "$(cd "$work/native/nrv" && ls | wc -l)" -eq 20 ] ||
  problem "pnxfer wrote $(cd "$work/native/nrv" && ls | wc -l) files, not 20"
compared=0
while IFS= read -r f; do
  [ -f "$work/windows/$f" ] || continue
  cmp -s "$work/native/$f" "$work/windows/$f" || problem "${f#./} differs between the builds"
  compared=$((compared + 1))
done <<<"$native_files"
echo "compared   $compared files written by both builds"

# validate <dir> <label>: every file pnkit wrote there is valid.
validate() {
  local dir=$1 label=$2 f
  while IFS= read -r -d '' f; do
    case "$f" in
      *.svg) xmllint --noout "$f" 2>/dev/null || problem "$label: ${f#"$dir"/} is not well-formed XML" ;;
      *.html) html_well_formed "$f" >/dev/null || problem "$label: ${f#"$dir"/} does not parse: $(html_well_formed "$f")" ;;
    esac
    case "$f" in
      *.svg | *.html | *.csv) is_utf8 "$f" || problem "$label: ${f#"$dir"/} is not UTF-8" ;;
    esac
  done < <(find "$dir" -type f -print0)
}
validate "$work/native" "native"
# pnkit reads its own CSV back.
(cd "$work/native" && "$native_pnkit" info csv/*.csv >/dev/null 2>"$work/csv_back.stderr") ||
  problem "pnkit cannot read its own CSV back: $(head -c 300 "$work/csv_back.stderr")"

# Linux alone: names that are not UTF-8.
"$fixture_maker" --names-posix "$work/posix" </dev/null
mkdir -p "$work/posix_run/names"
cp -- "$work/posix"/* "$work/posix_run/names/"
posix_inputs=()
while IFS= read -r -d '' path; do posix_inputs+=("names/${path##*/}"); done < <(
  cd "$work/posix" && find . -maxdepth 1 -type f -print0 | LC_ALL=C sort -z)
expected_count=${#posix_inputs[@]}
for input in "${posix_inputs[@]}"; do
  run native "$work/posix_run" pnxfer "$input" "${input%.*}.nrv"
  check native "pnxfer (a name that is not UTF-8)" pnxfer
  runs=$((runs + 1))
done
for args in "convert names -o converted" "info" "info --json" "jitter" "jitter --json" \
            "spot" "spot --json" "plot -o chart.svg" "report -o report.html"; do
  read -r -a words <<<"$args"
  if [ "${words[0]}" = convert ]; then
    run native "$work/posix_run" pnkit "${words[@]}"
  else
    run native "$work/posix_run" pnkit "${words[@]}" "${posix_inputs[@]}"
  fi
  check native "pnkit $args (names that are not UTF-8)" pnkit "${words[@]}"
  runs=$((runs + 1))
done
for input in "${posix_inputs[@]}"; do
  run native "$work/posix_run" pnkit csv "$input" -o "${input%.*}.csv"
  check native "pnkit csv (a name that is not UTF-8)" pnkit
  runs=$((runs + 1))
done
validate "$work/posix_run" "names that are not UTF-8"
echo "checked    the names that are not UTF-8 (Linux)"

echo "compare_names: $runs runs, $problems problems"
if [ "$wine_lost" -gt 0 ]; then
  echo "compare_names: WINE-LOST: wine lost $wine_lost Windows run(s), each run once more (above)"
fi
[ "$problems" -eq 0 ]
