#!/usr/bin/env bash
# Long fuzzing campaigns. Each target fuzzes its growing corpus (build folder, seeded from fuzz/corpus/<target>/)
# until it has run FUZZ_RUNS inputs (default 10 million) or FUZZ_SECONDS have passed (default 3600), whichever
# comes first. Crashes, leaks and hangs stop a target and leave the input in <build>/fuzz-artifacts/: minimise it
# (the program with -minimize_crash=1), add it to fuzz/corpus/<target>/ as regression-<what>, and fix the reader.
# Usage: scripts/run-fuzz.sh [target...]   (target names as in fuzz/corpus/, default all)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${FUZZ_RUNS:-10000000}
seconds=${FUZZ_SECONDS:-3600}
build=$(scripts/fuzz-build.sh)
# A smaller quarantine than the default 256 MB: less memory churn per run, and a use after free is still
# caught for the 64 MB of blocks freed most recently.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:quarantine_size_mb=64
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The targets that read files write one per input, atomically with fsync; on a memory file system that costs
# nothing, and the readers behind it are what is being fuzzed.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build"/fuzz/corvane-fuzz-*; do targets+=("${program##*/corvane-fuzz-}"); done
fi
status=0
for name in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  # Inputs up to 64 KB, except the envelope: there every 117 bytes are one RSA private operation, and once
  # inputs grow past a few blocks a run is nearly all RSA for the same block reader; 4 KB is 35 blocks.
  max_len=65536
  if [ "$name" = sandbox-envelope ]; then max_len=4096; fi
  echo "== $name: up to $runs runs or $seconds s, inputs up to $max_len bytes"
  if "$build/fuzz/corvane-fuzz-$name" "$corpus" "fuzz/corpus/$name" -runs="$runs" -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" -artifact_prefix="$artifacts/$name-" -print_final_stats=1 \
      >"$artifacts/$name-campaign.log" 2>&1; then
    echo "   $(grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec' "$artifacts/$name-campaign.log" | tr '\n' ' ')"
  else
    status=1
    tail -40 "$artifacts/$name-campaign.log"
    echo "   FAILED: $name (see $artifacts)"
  fi
done
exit $status
