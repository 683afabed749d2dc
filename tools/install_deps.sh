#!/usr/bin/env bash
# Installs the Debian packages that a build needs, when they are missing.
#   tools/install_deps.sh            compiler, CMake, Ninja, CLI11, nlohmann-json
#   tools/install_deps.sh test       ... and GoogleTest
#   tools/install_deps.sh all        ... and the Windows cross build with wine,
#                                    clang for the fuzzer and sanitizers,
#                                    Google Benchmark, hyperfine, jq, GNU time,
#                                    and what the package test needs (dpkg-dev,
#                                    groff, man-db, unzip, file), expat for
#                                    the chart tests, Chromium, ImageMagick,
#                                    pdftoppm and a font for the report test
set -euo pipefail

packages=(g++ cmake ninja-build libcli11-dev nlohmann-json3-dev)
case "${1:-}" in
  "") ;;
  test) packages+=(libgtest-dev googletest libexpat1-dev) ;;
  all) packages+=(libgtest-dev googletest g++-mingw-w64-x86-64-posix wine wine64
                  clang libclang-rt-dev libbenchmark-dev hyperfine jq time
                  dpkg-dev groff-base man-db unzip file
                  libexpat1-dev chromium imagemagick poppler-utils fonts-dejavu-core) ;;
  *) echo "usage: $0 [test|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
