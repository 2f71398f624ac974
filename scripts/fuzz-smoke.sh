#!/usr/bin/env bash
# The fuzzing part of the test command: replays every seed and regression input of fuzz/corpus/<target>/, then
# runs each target for a short time (FUZZ_SMOKE_SECONDS, default 15) on a scratch copy of its corpus. Any crash,
# leak, sanitizer report or hang (10 s per input) fails it; the input that did it is kept under the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SMOKE_SECONDS:-15}
build=$(scripts/fuzz-build.sh)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
for program in "$build"/fuzz/corvane-fuzz-*; do
  name=${program##*/corvane-fuzz-}
  corpus="fuzz/corpus/$name"
  echo "== $name: replaying $(find "$corpus" -type f | wc -l) inputs"
  find "$corpus" -type f -print0 | xargs -0 "$program" -timeout=10 -rss_limit_mb=2048 >"$artifacts/$name-replay.log" 2>&1 ||
    { tail -40 "$artifacts/$name-replay.log"; echo "FAILED: replay of $corpus"; exit 1; }
  scratch=$(mktemp -d)
  cp -r "$corpus/." "$scratch/"
  echo "== $name: fuzzing for $seconds s"
  if ! "$program" "$scratch" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$artifacts/$name-" -print_final_stats=1 >"$artifacts/$name-run.log" 2>&1; then
    tail -60 "$artifacts/$name-run.log"
    rm -rf "$scratch"
    echo "FAILED: $name (inputs kept in $artifacts)"
    exit 1
  fi
  grep -E "stat::number_of_executed_units" "$artifacts/$name-run.log" | sed "s/^/   /" || true
  rm -rf "$scratch"
done
echo "fuzz smoke: every target passed"
