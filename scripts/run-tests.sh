#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors, and runs every test:
# the suites, each fuzz target's corpus and short run, and a game built against the installed package.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The house format first: it fails in seconds, before the long build.
scripts/check-format.sh
build=${CORVANE_TEST_BUILD_DIR:-build-test}
# One build, one compiler: clang compiles the libraries once for the tests and the fuzz targets alike (the fuzz
# targets need clang's libFuzzer and coverage instrumentation).
scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCORVANE_SANITIZE=ON -DCORVANE_WERROR=ON -DCORVANE_BUILD_TESTS=ON -DCORVANE_BUILD_FUZZ=ON -DCORVANE_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
# LeakSanitizer is on: objects that live for the process are reachable from their static pointers, so a leak it
# reports is memory that nothing can reach any more.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Every test case in a process of its own, and each fuzz target's replay and 5 s run (FUZZ_SMOKE_SECONDS) among
# them; the longest start first (ctest remembers how long each took), so both cores stay busy to the end.
FUZZ_SMOKE_SECONDS=${FUZZ_SMOKE_SECONDS:-5} ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300

# A game outside the tree builds against the installed package and runs.
cmake --install "$build" --prefix "$build/install" >/dev/null
# The installed library carries the sanitizers of this build, so the game links their runtime too, from the same
# compiler.
scripts/configure.sh "$build/hello-game" -S examples/hello-game -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_PREFIX_PATH="$PWD/$build/install" \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$build/hello-game"
# The package installs no run path into the game (a studio's app bundle decides where frameworks live).
LD_LIBRARY_PATH="$PWD/$build/install/lib/Corvane.framework:$PWD/$build/install/lib" "$build/hello-game/hello-game"
# A game whose engine owns its loop, against the same package: it logs in, buys, and meets a server that is down.
scripts/run-engine-loop.sh "$build" "$build/install"
