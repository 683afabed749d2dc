#!/usr/bin/env bash
# Builds pnxfer and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_deps.sh test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
