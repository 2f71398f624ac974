#!/usr/bin/env bash
# The sandbox server killed with SIGKILL at random moments under mixed load (guests, Apple binds, orders paid on
# the web page) and restarted on the same data, many rounds: runs the kill/restart test of the server's suite with
# more and longer rounds. It fails when an acknowledged account, binding or credit is missing, a credit is doubled
# or the database fails its integrity check; it prints how many of each were checked.
# Usage: bench/sandbox_kill_restart.sh [build dir] [rounds] [longest round in ms]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-test}
rounds=${2:-50}
round_ms=${3:-3000}
cmake --build "$build" --target tests_sandbox_server -j2 > /dev/null
SANDBOX_KILL_ROUNDS=$rounds SANDBOX_ROUND_MS=$round_ms timeout 3600 \
  "$build/tests/sandbox_server/tests_sandbox_server" --gtest_filter='KillRestartTest.*' 2>&1 | grep -v '^sandbox: '
