#!/usr/bin/env bash
# Load test of the sandbox server's "/users/login" (silent re-login) with wrk: starts a release build of
# corvane-sandbox on a free port, creates a guest, seals one realistic re-login envelope with the development public
# key, and posts it as fast as wrk can. Reports requests/s and p99; it never fails on a figure.
# Usage: bench/sandbox_login.sh [build dir] [duration, e.g. 20s] [connections] [server executable] [mode]
# (a given executable is run as it is, so that two builds can be compared one after the other)
# Modes: "plain" (HTTP, the default) or "tls" (HTTPS with the server's development authority), each on kept-alive
# connections; "plain-close" and "tls-close" open a connection per request, so "tls-close" measures handshakes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
duration=${2:-20s}
connections=${3:-32}
exe=${4:-}
mode=${5:-plain}
case "$mode" in
  plain | tls | plain-close | tls-close) ;;
  *) echo "mode must be plain, tls, plain-close or tls-close" >&2; exit 2 ;;
esac
tls_flags=()
curl_flags=()
if [[ $mode == tls* ]]; then tls_flags=(--tls); fi
export SANDBOX_CLOSE=""
per_client=$connections
# Closed connections linger a moment after their answer and still count against the limit per address.
if [[ $mode == *-close ]]; then SANDBOX_CLOSE=1; per_client=8192; fi
command -v wrk > /dev/null || scripts/install-deps.sh wrk

if [ -z "$exe" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF > /dev/null
  cmake --build "$build" --target corvane-sandbox -j2 > /dev/null
  exe=$(find "$build" -name corvane-sandbox -type f -perm -u+x | head -1)
fi

work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2> /dev/null && wait "$server_pid" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/out"
"$exe" --port 0 --data "$work/data" "${tls_flags[@]}" --quiet --threads $((connections + 8)) --max-connections 16384 --max-connections-per-client "$per_client" > "$work/out" 2> "$work/err" &
server_pid=$!
exec 3< "$work/out"
read -r line <&3
base=${line#listening on }
echo "server: $base"
if [[ $mode == tls* ]]; then curl_flags=(--cacert "$work/data/tls/authority.pem"); fi

# RSA PKCS #1 v1.5 in 117-byte pieces, then Base64 on one line: the "envkeydata" of the SDK.
seal() {
  printf '%s' "$1" > "$work/plain"
  rm -f "$work"/piece.*
  split -b 117 -a 3 "$work/plain" "$work/piece."
  : > "$work/cipher"
  for piece in "$work"/piece.*; do
    openssl pkeyutl -encrypt -pubin -inkey dev-keys/sandbox-rsa1024-public.pem \
      -pkeyopt rsa_padding_mode:pkcs1 -in "$piece" >> "$work/cipher"
  done
  base64 -w0 "$work/cipher"
}

common="gameid=1001&lang=en-US&sdkver=3.0&devid=6F1C2B0E-4C55-4E0B-9F39-0D9E8A7B1C22&pkgbnd=com.corvane.demo&"
common+="idfa=00000000-0000-0000-0000-000000000000&os=1&osver=17.4&exmodel=iPhone15,2&creqtime=1718000000&dtorid=3&"
common+="versioncode=1.0.0&fcmtoken=0&attributiontoken=0&caid=a1b2c3d4e5f60718293a4b5c6d7e8f90-0f1e2d3c4b5a6978&"
guest=$(curl -s "${curl_flags[@]}" -X POST -H 'Content-Type: application/x-www-form-urlencoded' \
  --data-binary "envkeydata=$(seal "${common}type=reg&")" "$base/users/create")
field() { sed -n "s/.*\"$1\":\"\([^\"]*\)\".*/\1/p" <<< "$guest"; }
uid=$(field uid)
username=$(field username)
token=$(field token)
[ -n "$token" ] || { echo "could not create a guest: $guest" >&2; exit 1; }

export SANDBOX_BODY="envkeydata=$(seal "${common}type=login&username=${username}&uid=${uid}&")"
export SANDBOX_TOKEN="$token"
echo "envelope: $(( ${#SANDBOX_BODY} - 11 )) Base64 characters; $mode; wrk -t2 -c$connections -d$duration"
wrk -t2 -c"$connections" -d"$duration" --latency -s bench/sandbox_login.lua "$base/users/login"
