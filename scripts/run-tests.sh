#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors, and runs every test:
# the suites, each fuzz target's corpus and short run, then checks the installed package and plays a game built
# against it.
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

# The package as a studio receives it, built as a studio gets it (optimised, no sanitizers, file names relative to
# the tree) in a folder of its own and installed into a fresh prefix outside the tree: it exports the public API
# alone and names no folder of this tree (scripts/check-package.sh); a game outside the tree builds against it and
# plays from its app bundle against the package's own sandbox server, without LD_LIBRARY_PATH, headless and in its
# window under a virtual display (scripts/play-example.sh).
package_build=${CORVANE_PACKAGE_BUILD_DIR:-build-package}
scripts/configure.sh "$package_build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang-14 \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCORVANE_RELATIVE_FILE_NAMES=ON -DCORVANE_BUILD_TESTS=OFF \
  -DCORVANE_BUILD_FUZZ=OFF -DCORVANE_BUILD_BENCH=OFF
cmake --build "$package_build" -j "$(nproc)" --target CorvanePackage CorvaneTesting CorvaneLauncher CorvaneWindowHost \
  corvane-sandbox corvane_resources
scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvane-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cmake --install "$package_build" --prefix "$scratch/prefix" >/dev/null
scripts/check-package.sh "$scratch/prefix" "$PWD"
cmake -S examples/hello-game -B "$scratch/hello-game" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/hello-game"
scripts/play-example.sh "$scratch/hello-game/HelloGame.app/HelloGame" "$scratch/prefix" examples/hello-game/sandbox.json \
  --window
# A game whose engine owns its loop, against the same package: it logs in, buys, and meets a server that is down.
scripts/run-engine-loop.sh "$scratch/engine-loop" "$scratch/prefix"

# Tests a studio builds against the installed package with the test kit (find_package(Corvane COMPONENTS
# Testing)), each a CMake project run from its build folder: the kit's own consumer first. A suite is one line:
# its source folder, then the command that runs it inside its build folder (a program, or ctest).
kit_suite() {
  local source=$1 build
  build="$scratch/kit-$(basename "$(dirname "$source")")-$(basename "$source")"
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
  cmake --build "$build"
  (cd "$build" && "${@:2}")
}
kit_suite testing/consumer ./kit_consumer
# The examples' own test suites: GoogleTest programs, each test in a process of its own.
kit_suite examples/hello-game/tests ctest --output-on-failure -j "$(nproc)"
