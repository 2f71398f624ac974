#!/usr/bin/env bash
# Configures and builds the libFuzzer targets for campaigns (clang, ASan+UBSan, -O1) in their own build folder and
# prints that folder. Used by run-fuzz.sh and fuzz-smoke.sh; the test command runs the targets of its own build
# instead. Only the fuzz targets and the libraries they link are built. Usage: scripts/fuzz-build.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${CORVANE_FUZZ_BUILD_DIR:-build-fuzz}}
# -O1 keeps the targets fast enough for millions of runs while the sanitizers still see every fault.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_TESTS=OFF \
  -DCORVANE_BUILD_FUZZ=ON >&2
cmake --build "$build" -j "$(nproc)" --target corvane_fuzzers >&2
echo "$build"
