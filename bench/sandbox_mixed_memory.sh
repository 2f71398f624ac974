#!/usr/bin/env bash
# The sandbox server's memory over a long mixed load: the mixed-load test of the server's suite (12 clients on
# kept-alive connections running whole player sessions: guest, silent logins, bind codes and binds, orders and
# receipt verifications) with many more rounds, in an optimised build without sanitizers, so that what is
# measured is the server's own memory. Prints the resident memory and the heap in use through the run; it fails
# only when an answer is not the expected one.
# Usage: bench/sandbox_mixed_memory.sh [build dir] [rounds per client]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release-tests}
rounds=${2:-400}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=ON -DCORVANE_SANITIZE=OFF > /dev/null
cmake --build "$build" --target tests_sandbox_server -j "$(nproc)" > /dev/null
SANDBOX_LOAD_ROUNDS=$rounds timeout 3600 "$build/tests/sandbox_server/tests_sandbox_server" \
  --gtest_filter='MixedLoadTest.*' 2>&1 | grep -v '^sandbox: '
