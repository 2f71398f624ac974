#!/usr/bin/env bash
# Configures and builds the libFuzzer targets (clang, ASan+UBSan) in their own build folder and prints that folder.
# Used by fuzz-smoke.sh (the test command) and run-fuzz.sh (long campaigns). Only the libraries the targets need
# are built. Usage: scripts/fuzz-build.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${CORVANE_FUZZ_BUILD_DIR:-build-fuzz}}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# -O1 keeps the targets fast enough for millions of runs while the sanitizers still see every fault.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_TESTS=OFF \
  -DCORVANE_BUILD_FUZZ=ON "${launcher[@]}" >&2
cmake --build "$build" -j "$(nproc)" --target corvane_fuzzers >&2
echo "$build"
