#!/usr/bin/env bash
# The short check of one fuzz target (a test of the test command): replays every seed and regression input of its
# corpus, then fuzzes for FUZZ_SMOKE_SECONDS (default 5) from a fixed seed on a scratch copy of the corpus. Any
# crash, leak, sanitizer report or hang (10 s per input) fails it; the input that did it is kept in the artifacts
# folder. Usage: scripts/fuzz-smoke-target.sh PROGRAM CORPUS ARTIFACTS_DIR
set -euo pipefail
program=$1
corpus=$2
artifacts=$3
seconds=${FUZZ_SMOKE_SECONDS:-5}
name=${program##*/corvane-fuzz-}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$artifacts"
echo "== $name: replaying $(find "$corpus" -type f | wc -l) inputs"
find "$corpus" -type f -print0 | xargs -0 "$program" -timeout=10 -rss_limit_mb=2048 >"$artifacts/$name-replay.log" 2>&1 ||
  { tail -40 "$artifacts/$name-replay.log"; echo "FAILED: replay of $corpus"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r "$corpus/." "$scratch/"
echo "== $name: fuzzing for $seconds s"
# A fixed seed keeps the short run repeatable; long campaigns (scripts/run-fuzz.sh) explore freely.
if ! "$program" "$scratch" -seed="${FUZZ_SMOKE_SEED:-1}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -artifact_prefix="$artifacts/$name-" -print_final_stats=1 >"$artifacts/$name-run.log" 2>&1; then
  tail -60 "$artifacts/$name-run.log"
  echo "FAILED: $name (inputs kept in $artifacts)"
  exit 1
fi
grep -E "stat::number_of_executed_units" "$artifacts/$name-run.log" | sed "s/^/   /" || true
