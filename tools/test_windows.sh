#!/usr/bin/env bash
# Cross-builds pnxfer for Windows x86-64 with mingw-w64 and runs the whole
# test suite against the Windows executables under wine, in a wine prefix of
# its own that is removed afterwards.
#
#   tools/test_windows.sh [<native-build-dir>]
#
# With a native build directory, the native and the Windows pnxfer then
# convert the same fixture files and their outputs are compared byte for byte
# (tools/compare_platforms.sh), and a folder of files named and titled in many
# scripts goes through every command of both programs on both builds
# (tools/compare_names.sh), in the same wine prefix.
#
# One persistent wine server serves the whole run.  A Windows process whose
# connection to its server breaks ends at once with status 0 and no output;
# the end-to-end cases and the comparison run such a run once more and print
# a WINE-LOST line for it (tests/cli/run_cli_tests.sh), which the summary
# here repeats, and a server that went away during the tests is reported.
#
# Runs unattended: as root, with no standard input and no display.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/wine_env.sh
. tools/wine_env.sh
repo=$(pwd)
build_dir=${PNXFER_WINDOWS_BUILD_DIR:-$repo/build-windows}
native_dir=${1:-}
if [ -n "$native_dir" ]; then
  native_dir=$(cd "$native_dir" && pwd)
fi

for tool in x86_64-w64-mingw32-g++-posix wineserver wineboot cmake ninja ctest; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "test_windows: $tool not found (tools/install_deps.sh all installs it)" >&2
    exit 1
  fi
done

# A fresh prefix, quiet wine, no window system.  mscoree and mshtml are
# turned off so that setting up the prefix does not look for Mono and Gecko.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/pnxfer-wine.XXXXXX")
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

cleanup() {
  local status=$?
  # Ends the server of this prefix only, and with it every wine process in
  # the prefix.
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
  rm -rf -- "$WINEPREFIX"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

start=$SECONDS

# The server first, persistent and detached from every pipe: a server that
# the first wine process starts stays attached to that process's output (a
# ctest or ninja waiting on it hangs), and a server that goes away between
# tests makes each test wait for wine's helper processes to start again.
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1
server_pid=$(wine_server_pid)
if [ -z "$server_pid" ]; then
  echo "test_windows: no wine server runs for the prefix $WINEPREFIX" >&2
  exit 1
fi
echo "test_windows: wine prefix ready in $((SECONDS - start)) s (wine server pid $server_pid)"

# After a step under wine: says so loudly when the server went away (every
# wine process of the prefix then ended at once, with no output) and starts
# a persistent one again, so that the steps after it do not race one that
# ends a few seconds after its last client; and repeats the WINE-LOST lines
# of runs that wine lost and that ran again.
check_wine() {
  local step=$1 log=${2:-}
  local now
  now=$(wine_server_pid)
  if [ "$now" != "$server_pid" ]; then
    echo "test_windows: WINE: the prefix's wine server (pid $server_pid) went away during $step;" \
         "a persistent one started again" >&2
    wineserver -p </dev/null >/dev/null 2>&1
    server_pid=$(wine_server_pid)
  fi
  if [ -n "$log" ] && [ -f "$log" ] && grep -q '^WINE-LOST' "$log"; then
    echo "test_windows: WINE-LOST: runs during $step that wine lost, each run once more:"
    grep '^WINE-LOST' "$log" | sed 's/^/  /'
  fi
}

cmake -S "$repo" -B "$build_dir" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release </dev/null
cmake --build "$build_dir" -j"${PNXFER_JOBS:-$(nproc)}" </dev/null

# Only the system's own DLLs: everything else is linked in.
for exe in "$build_dir/pnxfer.exe" "$build_dir/pnkit/cli/pnkit.exe"; do
  imports=$(x86_64-w64-mingw32-objdump -p "$exe" |
            sed -n 's/^[[:space:]]*DLL Name: //p')
  for dll in $imports; do
    case "${dll,,}" in
      kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | advapi32.dll | user32.dll) ;;
      *) echo "test_windows: $(basename "$exe") needs $dll, which Windows does not bring" >&2
         exit 1 ;;
    esac
  done
  echo "test_windows: $(basename "$exe") imports $(tr '\n' ' ' <<<"$imports")"
done

ctest_status=0
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error \
      -j"${PNXFER_JOBS:-$(nproc)}" </dev/null || ctest_status=$?
check_wine "the tests" "$build_dir/Testing/Temporary/LastTest.log"
[ "$ctest_status" -eq 0 ] || exit "$ctest_status"

if [ -n "$native_dir" ]; then
  compare_log=$build_dir/compare_platforms.log
  compare_status=0
  PNXFER_WINE_READY=1 "$repo/tools/compare_platforms.sh" "$native_dir" "$build_dir" </dev/null |
    tee "$compare_log" || compare_status=$?
  check_wine "the platform comparison" "$compare_log"
  [ "$compare_status" -eq 0 ] || exit "$compare_status"
  PNXFER_WINE_READY=1 "$repo/tools/compare_names.sh" "$native_dir" "$build_dir" </dev/null
  check_wine "the comparison of names"
fi

echo "test_windows: passed in $((SECONDS - start)) s"
