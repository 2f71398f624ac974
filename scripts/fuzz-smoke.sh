#!/usr/bin/env bash
# Every fuzz target's short check (scripts/fuzz-smoke-target.sh) on its own, two at a time: the campaign build
# (scripts/fuzz-build.sh) is built and its targets run for FUZZ_SMOKE_SECONDS each (default 15). The test command
# runs the same checks as tests of its build (ctest -L fuzz), 5 s a target.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(scripts/fuzz-build.sh)
export FUZZ_SMOKE_SECONDS=${FUZZ_SMOKE_SECONDS:-15}
printf '%s\0' "$build"/fuzz/corvane-fuzz-* |
  xargs -0 -P "$(nproc)" -I{} sh -c 'scripts/fuzz-smoke-target.sh "$1" "fuzz/corpus/${1##*/corvane-fuzz-}" "$2"' \
    _ {} "$build/fuzz-artifacts"
echo "fuzz smoke: every target passed"
