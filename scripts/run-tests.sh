#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The house format first: it fails in seconds, before the long build.
scripts/check-format.sh
build=${CORVANE_TEST_BUILD_DIR:-build-test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_WERROR=ON \
  -DCORVANE_BUILD_TESTS=ON -DCORVANE_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
# LeakSanitizer is on: objects that live for the process are reachable from their static pointers, so a leak it
# reports is memory that nothing can reach any more.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300
# The fuzz targets: every seed and regression input replayed, then a short run of each. The fuzz build (its own
# folder, clang) is most of what this adds; 5 s per target keeps the whole step near five minutes on two cores.
FUZZ_SMOKE_SECONDS=${FUZZ_SMOKE_SECONDS:-5} scripts/fuzz-smoke.sh

# A game outside the tree builds against the installed package and runs.
cmake --install "$build" --prefix "$build/install" >/dev/null
# The installed library carries the sanitizers of this build, so the game links their runtime too.
cmake -S examples/hello-game -B "$build/hello-game" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_PREFIX_PATH="$PWD/$build/install" -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$build/hello-game"
# The package installs no run path into the game (a studio's app bundle decides where frameworks live).
LD_LIBRARY_PATH="$PWD/$build/install/lib/Corvane.framework:$PWD/$build/install/lib" "$build/hello-game/hello-game"
