#!/usr/bin/env bash
# Builds both packages and tries them out, as a user would:
#   1. the manual pages: groff reports nothing, and pnkit.1 names every
#      subcommand and option that pnkit's --help texts list;
#   2. the native build (build-pkg/) and its Debian package: control fields
#      and contents checked, installed with apt-get, the installed programs
#      run on the bundled sample (pnxfer's output compared with the build's),
#      the manual pages found by man, the package removed again;
#   3. the Windows cross build (build-pkg-windows/) and its zip: contents
#      checked, unpacked, both programs run under wine on the sample and
#      their outputs compared with the native ones byte for byte.
#
#   tools/test_package.sh
#
# PNXFER_PKG_BUILD_DIR and PNXFER_PKG_WINDOWS_BUILD_DIR name other build
# folders; PNXFER_PKG_CMAKE_ARGS adds options to both configurations.  Runs unattended: as root (apt-get otherwise through sudo), with
# no standard input and no display.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
native_dir=${PNXFER_PKG_BUILD_DIR:-$repo/build-pkg}
windows_dir=${PNXFER_PKG_WINDOWS_BUILD_DIR:-$repo/build-pkg-windows}
start=$SECONDS

for tool in cmake ninja cpack dpkg-deb dpkg-shlibdeps apt-get groff man unzip file \
            x86_64-w64-mingw32-g++-posix wineserver wineboot; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "test_package: $tool not found (tools/install_deps.sh all installs it)" >&2
    exit 1
  fi
done

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
# The sample converts with the same "Duration" record everywhere.
export TZ=UTC0

work=$(mktemp -d "${TMPDIR:-/tmp}/pnxfer-package.XXXXXX")
installed_here=
wine_started=
cleanup() {
  local status=$?
  if [ -n "$installed_here" ]; then
    "${sudo[@]}" apt-get remove -y -qq -o DPkg::Lock::Timeout=300 pnxfer \
      </dev/null >/dev/null 2>&1 || true
  fi
  if [ -n "$wine_started" ]; then
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
  fi
  rm -rf -- "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

failures=0
fail() {
  echo "FAIL  $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok    $*"; }

# check_same <what> <expected-file> <actual-file>
check_same() {
  if cmp -s -- "$2" "$3"; then
    pass "$1"
  else
    fail "$1"
    cmp -- "$2" "$3" 2>&1 | sed 's/^/      /' >&2 || true
    diff -u -a -- "$2" "$3" | head -n 20 | sed 's/^/      /' >&2 || true
  fi
}

# check_files <what> <expected-list> <actual-list>: two sorted lists.
check_files() {
  if [ "$2" = "$3" ]; then
    pass "$1"
  else
    fail "$1"
    diff -u --label expected --label actual <(echo "$2") <(echo "$3") | sed 's/^/      /' >&2 || true
  fi
}

# run_in <dir> <stdout-file> <program> <args...>: runs the program in <dir>
# on a fresh copy of the sample; the exit status goes into <stdout-file>.status.
run_in() {
  local dir=$1 out=$2
  shift 2
  mkdir -p "$dir"
  cp -- "$repo/samples/sample.res" "$dir/sample.res"
  local status=0
  (cd "$dir" && "$@" </dev/null >"$out" 2>"$out.err") || status=$?
  # Every run here prints something: a Windows run with no output at all
  # is one that wine lost (its connection to the server broke), and runs
  # once more, saying so.
  if [ "$1" = "${wine:-}" ] && [ ! -s "$out" ] && [ ! -s "$out.err" ]; then
    echo "test_package: WINE-LOST: ${*:2}: no output at all (exit status $status):" \
         "the mark of a run wine lost, not of the program: running it once more"
    status=0
    (cd "$dir" && "$@" </dev/null >"$out" 2>"$out.err") || status=$?
  fi
  echo "$status" >"$out.status"
}

# Text of a Windows console stream, lines read with CR LF as LF.
unix_lines() { perl -pe 's/\r\n/\n/g' "$1"; }

# Has the build folder a target of this name?
has_target() { ninja -C "$1" -t targets all 2>/dev/null | grep -q "^$2:"; }

configure_and_build() {
  local dir=$1
  shift
  # Only the programs are built: the package needs no test, benchmark or
  # fixture tool, and cpack then builds nothing more.
  cmake -S "$repo" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DPNXFER_BUILD_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
        ${PNXFER_PKG_CMAKE_ARGS:-} "$@" \
        </dev/null >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 1; }
  local targets=(pnxfer)
  has_target "$dir" pnkit && targets+=(pnkit)
  cmake --build "$dir" -j"${PNXFER_JOBS:-$(nproc)}" --target "${targets[@]}" </dev/null
}

# ---------------------------------------------------------------------------
echo "=== test_package: native build and Debian package"

configure_and_build "$native_dir"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$native_dir/CMakeCache.txt")
[ -n "$version" ] || { echo "test_package: no project version in $native_dir" >&2; exit 1; }
# pnkit goes into the packages as soon as the build has it.
native_pnkit=
if has_target "$native_dir" pnkit; then
  native_pnkit=$(find "$native_dir" -name pnkit -type f -perm -u+x \
                      -not -path '*/_CPack_Packages/*' | head -n 1)
  [ -n "$native_pnkit" ] || { echo "test_package: pnkit not built in $native_dir" >&2; exit 1; }
fi
have_pnkit=${native_pnkit:+1}
programs=(pnxfer)
[ -z "$have_pnkit" ] || programs+=(pnkit)
echo "test_package: version $version, programs ${programs[*]}"

# The manual pages, as configured.
for program in "${programs[@]}"; do
  page=$native_dir/man/$program.1
  if [ ! -f "$page" ]; then
    fail "$program.1 configured"
    continue
  fi
  warnings=$(groff -man -ww -z "$page" 2>&1 || echo "groff exit status $?")
  if [ -z "$warnings" ]; then pass "groff -man -ww -z $program.1 reports nothing"
  else fail "groff -man -ww -z $program.1:"; echo "$warnings" | sed 's/^/      /' >&2; fi
  if head -n 5 "$page" | grep -q "^\.TH .*\"$program $version\""; then
    pass "$program.1 shows version $version"
  else
    fail "$program.1 shows version $version"
  fi
done

if [ -n "$have_pnkit" ]; then
  shown=$("$native_pnkit" --version </dev/null 2>&1 || true)
  if grep -qF -- "$version" <<<"$shown"; then pass "pnkit --version shows $version ($shown)"
  else fail "pnkit --version shows $version: got '$shown'"; fi

  # Every subcommand pnkit lists, and every option of pnkit and of each
  # subcommand, has its place in the manual page: a section of its own for
  # each subcommand, each option named (in roff "\-\-name", read here with
  # the hyphens plain).
  help=$("$native_pnkit" --help </dev/null 2>&1 || true)
  subcommands=$(awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { on = 0 }' <<<"$help")
  [ -n "$subcommands" ] || fail "pnkit --help lists subcommands"
  page_text=$(sed 's/\\-/-/g' "$native_dir/man/pnkit.1")
  options_of() { grep -oE -- '(^|[ ,])--?[a-zA-Z][a-zA-Z0-9-]*' <<<"$1" | sed 's/^[ ,]//' | sort -u; }
  names() { grep -qE -- "(^|[^a-zA-Z0-9-])$1([^a-zA-Z0-9-]|\$)" <<<"$page_text"; }
  missing=()
  for option in $(options_of "$help"); do
    names "$option" || missing+=("pnkit $option")
  done
  for sub in $subcommands; do
    grep -qE "^\.SS $sub\$" <<<"$page_text" || missing+=("subcommand $sub")
    sub_help=$("$native_pnkit" "$sub" --help </dev/null 2>&1 || true)
    for option in $(options_of "$sub_help"); do
      names "$option" || missing+=("$sub $option")
    done
  done
  if [ ${#missing[@]} -eq 0 ]; then
    pass "pnkit.1 names every subcommand ($(tr '\n' ' ' <<<"$subcommands")) and option"
  else
    fail "pnkit.1 lacks: ${missing[*]}"
  fi
fi

rm -f -- "$native_dir"/pnxfer_*.deb
(cd "$native_dir" && cpack -G DEB </dev/null >"$work/cpack-deb.log" 2>&1) ||
  { cat "$work/cpack-deb.log" >&2; exit 1; }
arch=$(dpkg --print-architecture)
deb=$native_dir/pnxfer_${version}_${arch}.deb
[ -f "$deb" ] || { echo "test_package: cpack made no $deb" >&2; ls "$native_dir" >&2; exit 1; }
echo "test_package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# Control fields.
for field in Package:pnxfer "Version:$version" "Architecture:$arch"; do
  value=$(dpkg-deb -f "$deb" "${field%%:*}")
  if [ "$value" = "${field#*:}" ]; then pass "control ${field%%:*}: $value"
  else fail "control ${field%%:*}: '$value', expected '${field#*:}'"; fi
done
for field in Maintainer Description Depends Section Installed-Size; do
  value=$(dpkg-deb -f "$deb" "$field")
  if [ -n "$value" ]; then pass "control $field: $(head -n 1 <<<"$value")"
  else fail "control $field present"; fi
done
# dpkg-shlibdeps has found the C library at least.
dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>=' && pass "Depends from dpkg-shlibdeps" ||
  fail "Depends names libc6 with a version"

# Contents: exactly these files.
expected_files="./usr/bin/pnxfer"
[ -z "$have_pnkit" ] || expected_files+=$'\n'"./usr/bin/pnkit"
expected_files+=$'\n'"./usr/share/doc/pnxfer/LICENSE"
expected_files+=$'\n'"./usr/share/doc/pnxfer/README.md"
expected_files+=$'\n'"./usr/share/doc/pnxfer/copyright"
expected_files+=$'\n'"./usr/share/doc/pnxfer/sample.res"
for program in "${programs[@]}"; do
  expected_files+=$'\n'"./usr/share/man/man1/$program.1.gz"
done
expected_files=$(LC_ALL=C sort <<<"$expected_files")
deb_files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort)
check_files "package files" "$expected_files" "$deb_files"
bad_owner=$(dpkg-deb -c "$deb" | awk '$2 != "root/root"' | head -n 3)
[ -z "$bad_owner" ] && pass "every file owned by root/root" || fail "owners: $bad_owner"

# The files as packed: pages compressed with gzip -9n and clean, programs
# stripped, the sample unchanged.
dpkg-deb -x "$deb" "$work/deb"
for program in "${programs[@]}"; do
  gz=$work/deb/usr/share/man/man1/$program.1.gz
  [ -f "$gz" ] || continue
  if gzip -t "$gz" 2>/dev/null && ! file "$gz" | grep -q ', was "'; then
    pass "$program.1.gz compressed without a name"
  else
    fail "$program.1.gz compressed with gzip -n"
  fi
  warnings=$(zcat "$gz" | groff -man -ww -z 2>&1 || echo "groff exit status $?")
  [ -z "$warnings" ] && pass "$program.1.gz formats cleanly" || fail "$program.1.gz: $warnings"
  file "$work/deb/usr/bin/$program" | grep -q ', stripped' && pass "$program stripped" ||
    fail "$program stripped"
done
check_same "packed sample.res" "$repo/samples/sample.res" "$work/deb/usr/share/doc/pnxfer/sample.res"
check_same "packed copyright" "$repo/LICENSE" "$work/deb/usr/share/doc/pnxfer/copyright"

# What the build's own pnxfer writes: the reference for the installed one
# and for the Windows one.
run_in "$work/native" "$work/native.out" "$native_dir/pnxfer" sample.res sample.nrv
[ "$(cat "$work/native.out.status")" = 0 ] ||
  { echo "test_package: $native_dir/pnxfer failed on the sample:" >&2; cat "$work/native.out.err" >&2; exit 1; }
if [ -n "$have_pnkit" ]; then
  run_in "$work/native" "$work/native.info" "$native_pnkit" info sample.res
  run_in "$work/native" "$work/native.version" "$native_pnkit" --version
  run_in "$work/native" "$work/native.jitter" "$native_pnkit" jitter --band 12k:20M sample.res
  run_in "$work/native" "$work/native.spot" "$native_pnkit" spot sample.res
fi

# Installed.
"${sudo[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=300 --reinstall "$deb" \
  </dev/null >"$work/apt-install.log" 2>&1 || { cat "$work/apt-install.log" >&2; exit 1; }
installed_here=1
dpkg-query -W -f='${Status} ${Version}\n' pnxfer | grep -q "install ok installed $version" &&
  pass "apt-get install ./$(basename "$deb")" || fail "pnxfer $version installed"

for program in "${programs[@]}"; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] && pass "$program on the PATH in /usr/bin" ||
    fail "$program in /usr/bin (found '$(command -v "$program" || true)')"
done
run_in "$work/installed" "$work/installed.out" /usr/bin/pnxfer sample.res sample.nrv
if [ "$(cat "$work/installed.out.status")" = 0 ]; then
  pass "installed pnxfer converts the sample: $(cat "$work/installed.out")"
else
  fail "installed pnxfer converts the sample: $(cat "$work/installed.out.err")"
fi
check_same "installed pnxfer writes the build's output" "$work/native/sample.nrv" "$work/installed/sample.nrv"
check_same "installed pnxfer prints the build's summary" "$work/native.out" "$work/installed.out"
run_in "$work/installed-doc" "$work/installed-doc.out" /usr/bin/pnxfer \
  /usr/share/doc/pnxfer/sample.res sample.nrv
[ "$(cat "$work/installed-doc.out.status")" = 0 ] &&
  pass "installed pnxfer converts /usr/share/doc/pnxfer/sample.res" ||
  fail "installed pnxfer converts /usr/share/doc/pnxfer/sample.res"
# Usage text, status 1; no --version for pnxfer.
status=0
/usr/bin/pnxfer </dev/null >"$work/usage.out" 2>"$work/usage.err" || status=$?
[ "$status" = 1 ] && head -n 1 "$work/usage.err" | grep -q '^Usage: pnxfer <input.res> <output.nrv>$' &&
  pass "installed pnxfer without arguments: usage, status 1" || fail "installed pnxfer usage"

if [ -n "$have_pnkit" ]; then
  run_in "$work/installed" "$work/installed.version" /usr/bin/pnkit --version
  check_same "installed pnkit --version" "$work/native.version" "$work/installed.version"
  run_in "$work/installed" "$work/installed.info" /usr/bin/pnkit info sample.res
  if [ "$(cat "$work/installed.info.status")" = 0 ] && [ -s "$work/installed.info" ]; then
    pass "installed pnkit info sample.res ($(wc -l <"$work/installed.info") lines)"
  else
    fail "installed pnkit info sample.res: $(cat "$work/installed.info.err")"
  fi
  check_same "installed pnkit info prints the build's" "$work/native.info" "$work/installed.info"
fi

for program in "${programs[@]}"; do
  where=$(man -w "$program" 2>/dev/null || true)
  [ "$where" = "/usr/share/man/man1/$program.1.gz" ] && pass "man -w $program: $where" ||
    fail "man -w $program: '$where'"
  MANWIDTH=80 man -P cat "$program" </dev/null 2>/dev/null | grep -q "$version" &&
    pass "man $program shows $version" || fail "man $program shows $version"
done

"${sudo[@]}" apt-get remove -y -qq -o DPkg::Lock::Timeout=300 pnxfer \
  </dev/null >"$work/apt-remove.log" 2>&1 || { cat "$work/apt-remove.log" >&2; exit 1; }
installed_here=
left=$(for f in $deb_files; do [ -e "${f#.}" ] && echo "${f#.}"; done || true)
[ -z "$left" ] && pass "apt-get remove pnxfer leaves none of its files" ||
  fail "files left after removal: $left"

# ---------------------------------------------------------------------------
echo "=== test_package: Windows build and zip"

configure_and_build "$windows_dir" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake"
rm -f -- "$windows_dir"/pnxfer-*-win64.zip
(cd "$windows_dir" && cpack -G ZIP </dev/null >"$work/cpack-zip.log" 2>&1) ||
  { cat "$work/cpack-zip.log" >&2; exit 1; }
zip=$windows_dir/pnxfer-$version-win64.zip
[ -f "$zip" ] || { echo "test_package: cpack made no $zip" >&2; ls "$windows_dir" >&2; exit 1; }
echo "test_package: $(basename "$zip"), $(stat -c %s "$zip") bytes"

top=pnxfer-$version-win64
expected_entries="$top/LICENSE.txt"$'\n'"$top/README.txt"$'\n'"$top/sample.res"
for program in "${programs[@]}"; do
  expected_entries+=$'\n'"$top/$program.exe"$'\n'"$top/$program-manual.txt"
done
expected_entries=$(LC_ALL=C sort <<<"$expected_entries")
zip_entries=$(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort)
check_files "zip entries" "$expected_entries" "$zip_entries"
unzip -l "$zip" | sed 's/^/      /'

unzip -q "$zip" -d "$work/zip"
unpacked=$work/zip/$top
for text in README.txt LICENSE.txt; do
  # Every line ends in CR LF, and the text is the source's.
  if [ -s "$unpacked/$text" ] && perl -ne 'exit 1 if /(?<!\r)\n/' "$unpacked/$text"; then
    pass "$text: every line ends in CR LF"
  else
    fail "$text: every line ends in CR LF"
  fi
done
check_same "README.txt is README.md" "$repo/README.md" <(unix_lines "$unpacked/README.txt")
# The manual pages as text that Notepad shows as it is: CR LF line ends,
# printable ASCII only (no overstriking, no escape sequences), the page laid
# out from the configured source.
for program in "${programs[@]}"; do
  manual=$unpacked/$program-manual.txt
  if [ -s "$manual" ] && perl -ne 'exit 1 if /(?<!\r)\n/' "$manual"; then
    pass "$program-manual.txt: every line ends in CR LF"
  else
    fail "$program-manual.txt: every line ends in CR LF"
  fi
  if LC_ALL=C grep -q $'[^\r -~]' "$manual"; then
    fail "$program-manual.txt: a byte that is not printable ASCII, first in line $(LC_ALL=C grep -n -m1 $'[^\r -~]' "$manual" | cut -d: -f1)"
  else
    pass "$program-manual.txt: printable ASCII only"
  fi
  page_head=$(sed -n '/[^ \r]/{s/\r$//;p;q}' "$manual")
  case "$page_head" in
    "${program^^}(1)"*) pass "$program-manual.txt begins with the page's heading" ;;
    *) fail "$program-manual.txt begins with '$page_head'" ;;
  esac
  grep -q "^NAME" "$manual" && grep -q "$version" "$manual" &&
    pass "$program-manual.txt holds the NAME section and the version $version" ||
    fail "$program-manual.txt holds the NAME section and the version $version"
done
check_same "LICENSE.txt is LICENSE" "$repo/LICENSE" <(unix_lines "$unpacked/LICENSE.txt")
check_same "zipped sample.res" "$repo/samples/sample.res" "$unpacked/sample.res"
for program in "${programs[@]}"; do
  file "$unpacked/$program.exe" | grep -q 'PE32+ executable (console) x86-64' &&
    pass "$program.exe: a 64-bit console program" || fail "$program.exe: $(file -b "$unpacked/$program.exe")"
done

# The same wine as the Windows tests, in a prefix of its own (as
# tools/test_windows.sh sets one up).
wine=$(sed -n 's/^PNXFER_WINE:[A-Z]*=//p' "$windows_dir/CMakeCache.txt" 2>/dev/null || true)
if [ -z "$wine" ] || [ ! -x "$wine" ]; then
  wine=$(command -v wine64 || true)
  [ -n "$wine" ] || { [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64; } || true
fi
[ -n "$wine" ] || { echo "test_package: wine not found (tools/install_deps.sh all installs it)" >&2; exit 1; }
WINEPREFIX=$work/wine-prefix
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
mkdir "$WINEPREFIX"
wine_started=1
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1

# The programs run from the unpacked folder, on the sample beside them.
run_in "$work/windows" "$work/windows.out.raw" "$wine" "$unpacked/pnxfer.exe" sample.res sample.nrv
unix_lines "$work/windows.out.raw" >"$work/windows.out"
[ "$(cat "$work/windows.out.raw.status")" = 0 ] && pass "pnxfer.exe converts the sample under wine" ||
  fail "pnxfer.exe converts the sample under wine: $(cat "$work/windows.out.raw.err")"
check_same "pnxfer.exe writes the native output byte for byte" "$work/native/sample.nrv" "$work/windows/sample.nrv"
check_same "pnxfer.exe prints the native summary" "$work/native.out" "$work/windows.out"
if [ -n "$have_pnkit" ]; then
  run_in "$work/windows" "$work/windows.version.raw" "$wine" "$unpacked/pnkit.exe" --version
  check_same "pnkit.exe --version" "$work/native.version" <(unix_lines "$work/windows.version.raw")
  run_in "$work/windows" "$work/windows.info.raw" "$wine" "$unpacked/pnkit.exe" info sample.res
  [ "$(cat "$work/windows.info.raw.status")" = 0 ] && pass "pnkit.exe info sample.res under wine" ||
    fail "pnkit.exe info sample.res under wine: $(cat "$work/windows.info.raw.err")"
  check_same "pnkit.exe info prints the native text" "$work/native.info" <(unix_lines "$work/windows.info.raw")
  # Figures of the analysis, the same digits on both platforms.
  for sub in jitter spot; do
    args=("$sub" sample.res)
    [ "$sub" = jitter ] && args=(jitter --band 12k:20M sample.res)
    run_in "$work/windows" "$work/windows.$sub.raw" "$wine" "$unpacked/pnkit.exe" "${args[@]}"
    check_same "pnkit.exe $sub prints the native figures" "$work/native.$sub" \
      <(unix_lines "$work/windows.$sub.raw")
  done
fi

echo
if [ "$failures" -ne 0 ]; then
  echo "test_package: $failures checks failed ($((SECONDS - start)) s)" >&2
  exit 1
fi
echo "test_package: passed in $((SECONDS - start)) s"
