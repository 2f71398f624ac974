#!/usr/bin/env bash
# Builds the demo app, starts the sandbox server in the background and runs the demo against it.
# Extra arguments go to the demo (for example --reset, --lang ko, or --window to play in a desktop window).
#   scripts/run-demo.sh --gallery DIR   draws every panel state into DIR (PNG files and an index.html) instead.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${CORVANE_DEMO_BUILD_DIR:-build}
# The same compiler as the test build (clang compiles this code in about two thirds of g++'s time).
scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCORVANE_BUILD_TESTS=OFF
# Only what this run needs: the app with its resource bundle and the server, or the gallery.
targets=(Demo corvane_resources corvane-sandbox)
[ "${1:-}" = "--gallery" ] && targets=(corvane-gallery)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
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
