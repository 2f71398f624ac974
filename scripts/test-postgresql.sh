#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests, from the Debian packages: a new cluster in a temporary folder, on a
# free loopback port, its socket in the same folder. Nothing outside the folder is touched, and no running
# PostgreSQL is assumed.
#   scripts/test-postgresql.sh start STATE   starts it; STATE/address then holds its postgresql:// address
#   scripts/test-postgresql.sh stop STATE    stops it and removes its folder
# PostgreSQL refuses to run as root: as root the cluster belongs to the unprivileged user nobody.
set -euo pipefail
action=${1:?start or stop}
state=${2:?state folder}

bin_dir() {
  local dir
  for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ] && { echo "$dir"; return; }
  done
  echo "test-postgresql: no PostgreSQL server under /usr/lib/postgresql (scripts/install-deps.sh installs it)" >&2
  exit 1
}

as_owner() {
  if [ "$(id -u)" = 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

stop() {
  [ -f "$state/cluster" ] || return 0
  local cluster
  cluster=$(cat "$state/cluster")
  if [ -d "$cluster/data" ]; then
    as_owner "$(bin_dir)/pg_ctl" -D "$cluster/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$cluster"
  rm -f "$state/cluster" "$state/address"
}

start() {
  local bin cluster port attempt
  bin=$(bin_dir)
  stop  # a cluster left by an interrupted run
  mkdir -p "$state"
  cluster=$(mktemp -d "${TMPDIR:-/tmp}/corvane-postgresql.XXXXXX")
  echo "$cluster" >"$state/cluster"
  if [ "$(id -u)" = 0 ]; then chown nobody "$cluster"; fi
  as_owner "$bin/initdb" -D "$cluster/data" -U postgres --auth=trust --encoding=UTF8 --no-locale --no-sync \
    >"$cluster/initdb.log" 2>&1 || { cat "$cluster/initdb.log" >&2; exit 1; }
  # A port nobody listens on: PostgreSQL itself says whether it could take it, so a port taken in between
  # only costs another try.
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    port=$((20000 + RANDOM % 40000))
    if as_owner "$bin/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 60 \
      -o "-p $port -k $cluster -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300" \
      start >/dev/null 2>&1; then
      echo "postgresql://postgres@127.0.0.1:$port/postgres" >"$state/address"
      return 0
    fi
  done
  echo "test-postgresql: the server did not start:" >&2
  tail -20 "$cluster/server.log" >&2 || true
  exit 1
}

case "$action" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop STATE" >&2; exit 2 ;;
esac
