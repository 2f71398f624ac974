#!/usr/bin/env bash
# Plays an example game built against an installed package, as a studio would run it: no LD_LIBRARY_PATH, the
# package's own sandbox server. The game's --autoplay transcript (one JSON object per line) must show a guest login,
# exactly one credit for its purchase and the logout against the running server, and with the server down a readable
# error. With --window a further round plays in the game's window (Game.app/Game --window) under a virtual display,
# the player clicking through the window's input.
# usage: scripts/play-example.sh APP_EXECUTABLE PREFIX [SANDBOX_CONFIG] [--window]
set -euo pipefail
app=$1
prefix=$2
config=${3:-}
window_round=${4:-}
unset LD_LIBRARY_PATH
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-play.XXXXXX")
server_pid=""
trap 'if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT

fail() {
  echo "play-example: $1" >&2
  for file in "$work"/*.log "$work"/*.jsonl; do
    [ -f "$file" ] && { echo "--- $(basename "$file")" >&2; tail -n 40 "$file" >&2; }
  done
  exit 1
}

config_flag=()
[ -n "$config" ] && config_flag=(--config "$config")
"$prefix/bin/corvane-sandbox" --port 0 --data "$work/server-data" "${config_flag[@]}" >"$work/server.log" 2>&1 &
server_pid=$!
url=""
for _ in $(seq 1 100); do
  url=$(sed -n 's/^listening on \(http:\/\/[^ ]*\).*/\1/p' "$work/server.log" | head -n 1)
  [ -n "$url" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$url" ] || fail "the sandbox server did not start"

# A round against the running server, in a home folder of its own.
CORVANE_HOME="$work/home" "$app" --server "$url" --autoplay >"$work/round.jsonl" 2>"$work/round.log" ||
  fail "the round against $url failed"
count() { grep -c "\"kind\":\"$1\"" "$work/$2" || true; }
[ "$(count login round.jsonl)" -eq 1 ] || fail "not exactly one guest login"
[ "$(count credit round.jsonl)" -eq 1 ] || fail "not exactly one credit signal"
[ "$(count logout round.jsonl)" -eq 1 ] || fail "no logout"
[ "$(count error round.jsonl)" -eq 0 ] || fail "an error in the round against the running server"

# The same round in a window: Xvfb has no GPU, so SDL draws with its software renderer.
if [ "$window_round" = "--window" ]; then
  CORVANE_HOME="$work/home-window" SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 \
    timeout 300 xvfb-run -a -s "-screen 0 1024x1024x24" "$app" --server "$url" --autoplay --window \
    >"$work/window.jsonl" 2>"$work/window.log" || fail "the round in a window against $url failed"
  [ "$(count window window.jsonl)" -eq 1 ] || fail "no window opened for --window"
  [ "$(count login window.jsonl)" -eq 1 ] || fail "not exactly one guest login in the window"
  [ "$(count credit window.jsonl)" -eq 1 ] || fail "not exactly one credit signal in the window"
  [ "$(count logout window.jsonl)" -eq 1 ] || fail "no logout in the window"
  [ "$(count error window.jsonl)" -eq 0 ] || fail "an error in the round in a window"
fi

# The server down: the port it listened on, closed.
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=""
if CORVANE_HOME="$work/home-down" "$app" --server "$url" --autoplay >"$work/down.jsonl" 2>"$work/down.log"; then
  fail "the round against a server that is down reported success"
fi
grep -q '"kind":"error".*"message":"[^"]' "$work/down.jsonl" || fail "no readable error with the server down"
echo "play-example: $(basename "$app"): a guest login, one credit, the logout${window_round:+ (also in a window)};" \
  "a readable error with the server down"
