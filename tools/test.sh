#!/usr/bin/env bash
# Builds pnxfer and pnkit and runs the whole test suite, as CI does:
#   1. the native build and its tests (build/)
#   2. pnkit's report of the sample rendered by headless Chromium
#      (tools/test_report.sh)
#   3. the Windows build, the same tests under wine, and the native and the
#      Windows outputs compared byte for byte (build-windows/)
#   4. the Debian package and the Windows zip built, installed and run
#      (build-pkg/, build-pkg-windows/; tools/test_package.sh)
#   5. the whole suite with AddressSanitizer and UBSan (build-asan/)
#   6. both fuzz targets for 120 s, failing on any finding (build-fuzz/)
#
#   tools/test.sh          all six, installing what is missing
#   tools/test.sh quick    the native build and its tests alone
#
# PNXFER_JOBS=N sets the number of parallel build and test jobs (default:
# the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-all}"
case "$mode" in
  all) tools/install_deps.sh all ;;
  quick) tools/install_deps.sh test ;;
  *) echo "usage: $0 [quick]" >&2; exit 2 ;;
esac

step() { echo; echo "=== test.sh: $* ($(date -u +%H:%M:%S))"; }

step "native build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPNXFER_BUILD_TESTS=ON
cmake --build build -j"${PNXFER_JOBS:-$(nproc)}"
ctest --test-dir build --output-on-failure --no-tests=error -j"${PNXFER_JOBS:-$(nproc)}"
[ "$mode" = quick ] && exit 0

step "pnkit's report rendered by headless Chromium"
tools/test_report.sh build

step "Windows build, tests under wine, outputs compared"
tools/test_windows.sh build

step "packages: Debian package installed and run, Windows zip run under wine"
tools/test_package.sh

step "AddressSanitizer and UBSan"
tools/test_sanitize.sh

step "fuzzing"
tools/fuzz.sh 120

step "all passed"
