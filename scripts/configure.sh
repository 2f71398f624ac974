#!/usr/bin/env bash
# Configures a Ninja build folder with the given CMake options, unless it was last configured with exactly these:
# then the build itself re-runs CMake when a CMakeLists.txt or a globbed folder changed, and a second run of a
# command with nothing changed skips the configure step.
# Usage: scripts/configure.sh BUILD_DIR [-S SOURCE_DIR] [cmake options...]   (source folder default: the project)
set -euo pipefail
build=$1
shift
source_dir=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "-S" ]; then
  source_dir=$(cd "$2" && pwd)
  shift 2
fi
stamp="$build/.configured-with"
wanted=$(printf '%s\n' "$source_dir" "$@")
if [ -f "$build/build.ninja" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  exit 0
fi
rm -f "$stamp"
# Other options than last time (another compiler, say) start the cache afresh: CMake cannot switch a compiler in
# place.
fresh=()
[ -f "$build/CMakeCache.txt" ] && fresh=(--fresh)
cmake "${fresh[@]}" -S "$source_dir" -B "$build" -G Ninja "$@"
printf '%s\n' "$wanted" >"$stamp"
