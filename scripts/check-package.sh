#!/usr/bin/env bash
# Checks an installed Corvane package as a studio receives it:
#   - the SDK library exports the public API alone (every defined dynamic symbol is in namespace corvane, or the
#     type information or virtual table of one of its classes);
#   - the test kit's library exports the kit's API alone (namespace corvane::testing): nothing of the sandbox
#     server, cpp-httplib, SQLite or the JSON library it holds;
#   - no installed file holds a path of the tree it was built from (each FORBIDDEN folder, absolute).
# usage: scripts/check-package.sh PREFIX FORBIDDEN...
set -euo pipefail
prefix=$1
shift
status=0

library="$prefix/lib/Corvane.framework/Corvane"
if [[ ! -f "$library" ]]; then
  echo "check-package: no SDK library at $library" >&2
  exit 1
fi
exported=$(nm -D --defined-only --demangle "$library" | cut -d' ' -f3-)
outside=$(grep -Ev '^((typeinfo|typeinfo name|vtable|VTT) for )?corvane::' <<<"$exported" || true)
if [[ -n "$outside" ]]; then
  echo "check-package: $library exports symbols outside the public API:" >&2
  head -n 20 <<<"$outside" >&2
  status=1
fi

kit="$prefix/lib/libCorvaneTesting.so"
if [[ ! -f "$kit" ]]; then
  echo "check-package: no test kit library at $kit" >&2
  status=1
else
  kit_exported=$(nm -D --defined-only --demangle "$kit" | cut -d' ' -f3-)
  kit_outside=$(grep -Ev '^((typeinfo|typeinfo name|vtable|VTT) for )?corvane::testing::' <<<"$kit_exported" || true)
  if [[ -n "$kit_outside" ]]; then
    echo "check-package: $kit exports symbols outside the kit's API:" >&2
    head -n 20 <<<"$kit_outside" >&2
    status=1
  fi
fi

while IFS= read -r -d '' file; do
  for folder in "$@"; do
    # grep reads to the end (no -q), so strings never dies of a closed pipe under pipefail.
    if strings -a "$file" | grep -F -- "$folder" >/dev/null; then
      echo "check-package: $file names the build's folder $folder:" >&2
      strings -a "$file" | grep -F -- "$folder" | head -n 3 >&2
      status=1
    fi
  done
done < <(find "$prefix" -type f -print0)

if [[ $status -eq 0 ]]; then
  echo "check-package: $(wc -l <<<"$exported") public symbols exported, $(wc -l <<<"$kit_exported") by the test kit;" \
    "no installed file names the build's folders"
fi
exit $status
