#!/usr/bin/env bash
# Starts the sandbox server in the background, runs Demo.app against it, and stops the server afterwards.
# Usage: scripts/demo-session.sh BUILD_DIR [demo flags...]
set -euo pipefail
build=$1
shift
server_bin=$(find "$build" -type f -name corvane-sandbox -perm -u+x | head -n 1)
if [ -z "$server_bin" ]; then
  echo "corvane-sandbox was not built" >&2
  exit 1
fi
data=${CORVANE_SANDBOX_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/corvane/sandbox-server}
mkdir -p "$data"
log=$(mktemp)
server_pid=""
trap 'if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi; rm -f "$log"' EXIT

# Starts the server on the port given; sets url once it listens, leaves it empty when it could not.
start_server() {
  url=""
  : >"$log"
  # The tour asks the same address for a second code within seconds, faster than the 30 s a player must wait.
  "$server_bin" --port "$1" --data "$data" --config "$(dirname "$0")/../demo/sandbox-demo.json" >"$log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 100); do
    url=$(sed -n 's/^listening on \(http:\/\/[^ ]*\).*/\1/p' "$log" | head -n 1)
    [ -n "$url" ] && return
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

# The SDK's built-in default address is port 8600, and a run stores the address it was given; the country list
# of a first run goes to the built-in one. So the server takes port 8600 when it is free, and any port otherwise.
start_server 8600
if [ -z "$url" ]; then
  echo "port 8600 is taken; the sandbox server takes a free port (the first run's country list will not reach it)"
  start_server 0
fi
if [ -z "$url" ]; then
  echo "the sandbox server did not start:" >&2
  cat "$log" >&2
  exit 1
fi
echo "sandbox server at $url (data in $data)"
status=0
"$build/Demo.app/Demo" --server "$url" "$@" || status=$?
echo "--- sandbox server log ---"
cat "$log"
exit $status
