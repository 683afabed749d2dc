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
# Runs unattended: as root, with no standard input and no display.
set -euo pipefail
cd "$(dirname "$0")/.."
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
echo "test_windows: wine prefix ready in $((SECONDS - start)) s"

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

ctest --test-dir "$build_dir" --output-on-failure --no-tests=error \
      -j"${PNXFER_JOBS:-$(nproc)}" </dev/null

if [ -n "$native_dir" ]; then
  PNXFER_WINE_READY=1 "$repo/tools/compare_platforms.sh" "$native_dir" "$build_dir" </dev/null
  PNXFER_WINE_READY=1 "$repo/tools/compare_names.sh" "$native_dir" "$build_dir" </dev/null
fi

echo "test_windows: passed in $((SECONDS - start)) s"
