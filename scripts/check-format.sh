#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what .clang-format makes of it; prints the files that do.
# Usage: scripts/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
# Pinned to one version: another clang-format may lay the same code out differently.
clang_format=${CLANG_FORMAT:-clang-format-14}
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.hpp' '*.cc')
[ ${#files[@]} -gt 0 ] || exit 0
if [ "${1:-}" = "--fix" ]; then
  "$clang_format" -i "${files[@]}"
  exit 0
fi
# Most runs find nothing: a few processes check every file; only a failure looks at the files one by one.
if printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 64 "$clang_format" --dry-run --Werror >/dev/null 2>&1; then
  echo "format: ${#files[@]} files clean"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  "$clang_format" --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  printf 'not formatted (run scripts/check-format.sh --fix):\n' >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "format: ${#files[@]} files clean"
