#!/usr/bin/env bash
# Builds the demo app, starts the sandbox server in the background and runs the demo against it.
# Extra arguments go to the demo (for example --reset or --lang ko).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${CORVANE_DEMO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
exec scripts/demo-session.sh "$build" "$@"
