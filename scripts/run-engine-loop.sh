#!/usr/bin/env bash
# Builds examples/engine-loop against an installed Corvane package and plays it by itself (--autoplay) under a
# virtual display: once against a fresh sandbox server (a guest login, one credit for its purchase, the logout)
# and once against a server that is down (an error the player can read). Fails when a line is missing or repeated.
#   scripts/run-engine-loop.sh <build folder for the game> <install prefix>
# The game finds the SDK library by its run path and the package's sandbox server is used: no LD_LIBRARY_PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
prefix=$(cd "$2" && pwd)
unset LD_LIBRARY_PATH
scripts/configure.sh "$build" -S examples/engine-loop -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$build"
game="$build/EngineLoop.app/engine-loop"

work=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
server_bin="$prefix/bin/corvane-sandbox"
# The server sells for this game: its bundle id and its product's price, as a studio configures its own server.
"$server_bin" --port 0 --data "$work/server" --config examples/engine-loop/sandbox-settings.json \
  >"$work/server.log" 2>&1 &
server_pid=$!
url=
for _ in $(seq 1 100); do
  url=$(sed -n 's/^listening on //p' "$work/server.log" | head -n 1)
  [ -n "$url" ] && break
  sleep 0.1
done
if [ -z "$url" ]; then
  echo "the sandbox server did not start:" >&2
  cat "$work/server.log" >&2
  exit 1
fi

# Xvfb has no GPU: SDL draws with its software renderer.
play() {
  CORVANE_HOME="$work/home" SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 \
    timeout 300 xvfb-run -a -s "-screen 0 1024x1024x24" "$game" --autoplay --server "$1"
}
# Exactly `count` lines of this kind.
expect_kind() {
  local file=$1 kind=$2 count=$3 found
  found=$(grep -c "\"kind\":\"$kind\"" "$file" || true)
  if [ "$found" != "$count" ]; then
    echo "engine-loop: expected $count \"$kind\" line(s), got $found:" >&2
    cat "$file" >&2
    exit 1
  fi
}

mkdir -p "$work/home"
play "$url" | tee "$work/played.jsonl"
expect_kind "$work/played.jsonl" login 1
expect_kind "$work/played.jsonl" credit 1
expect_kind "$work/played.jsonl" logout 1
expect_kind "$work/played.jsonl" error 0

# A port nobody listens on: the server is down.
play "http://127.0.0.1:9" | tee "$work/down.jsonl"
expect_kind "$work/down.jsonl" error 1
expect_kind "$work/down.jsonl" login 0
echo "engine-loop: logged in, credited once, logged out; a server that is down shows its error"
