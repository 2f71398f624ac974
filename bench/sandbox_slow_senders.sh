#!/usr/bin/env bash
# The fast client's answer time while 256 slow senders hang on: starts a release build of corvane-sandbox on a
# free port and runs bench/sandbox_slow_senders.cpp against it (256 connections from eight loopback addresses,
# each trickling its request a byte a second, and a client that sends whole requests meanwhile). Reports the
# fast client's answer times and how many slow senders were still held open; it never fails on a figure.
# Usage: bench/sandbox_slow_senders.sh [build dir] [slow senders] [fast requests] [trickle|hold] [server executable]
# ("hold": the slow senders send the start of their request and then nothing.)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
slow=${2:-256}
fast=${3:-40}
mode=${4:-trickle}
exe=${5:-}

if [ -z "$exe" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF > /dev/null
  cmake --build "$build" --target corvane-sandbox -j2 > /dev/null
  exe=$(find "$build" -name corvane-sandbox -type f -perm -u+x | head -1)
fi
client="$build/bench-slow-senders-client"
mkdir -p "$build"
c++ -O2 -std=c++17 -pthread bench/sandbox_slow_senders.cpp -o "$client"

work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2> /dev/null && wait "$server_pid" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/out"
"$exe" --port 0 --data "$work/data" --quiet > "$work/out" 2> "$work/err" &
server_pid=$!
exec 3< "$work/out"
read -r line <&3
base=${line#listening on }
echo "server: $base ($exe)"
"$client" "${base##*:}" "$slow" "$fast" "$mode"
