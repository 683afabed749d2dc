#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UBSan in build-asan and
# runs the whole test suite there; fails on any test failure or sanitizer
# report (every check halts: -fno-sanitize-recover=all).
#
# g++ is used, as Debian's GoogleTest library is built with it.  gcc leaves
# float-cast-overflow out of -fsanitize=undefined, so it is added here: a
# double converted to an integer out of range is undefined behaviour too.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_deps.sh test

build=${PNXFER_ASAN_BUILD_DIR:-build-asan}
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPNXFER_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=float-cast-overflow"
cmake --build "$build" -j"${PNXFER_JOBS:-$(nproc)}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"${PNXFER_JOBS:-$(nproc)}"
