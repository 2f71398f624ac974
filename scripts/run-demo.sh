#!/usr/bin/env bash
# Builds the demo app, starts the sandbox server in the background and runs the demo against it.
# Extra arguments go to the demo (for example --reset, --lang ko, or --window to play in a desktop window).
#   scripts/run-demo.sh --gallery DIR   draws every panel state into DIR (PNG files and an index.html) instead.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${CORVANE_DEMO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
if [ "${1:-}" = "--gallery" ]; then
  if [ -z "${2:-}" ]; then
    echo "usage: scripts/run-demo.sh --gallery DIR" >&2
    exit 2
  fi
  out=$2
  [[ "$out" = /* ]] || out="$caller/$out"
  exec "$build/tools/gallery/corvane-gallery" --out "$out" --app "$build/Demo.app" "${@:3}"
fi
exec scripts/demo-session.sh "$build" "$@"
