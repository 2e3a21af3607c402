#!/usr/bin/env bash
# Formats the C++ files of the tree with clang-format and the .clang-format beside this
# folder, in place.
#   scripts/format.sh          formats every tracked .cpp and .h file
#   scripts/format.sh FILE...  formats only those files
#   scripts/format.sh --check  changes nothing; fails and names the files that are not formatted
set -euo pipefail
cd "$(dirname "$0")/.."

CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi

files=()
if [ $# -gt 0 ]; then
  files=("$@")
else
  while IFS= read -r -d '' f; do files+=("$f"); done < <(git ls-files -z -- '*.cpp' '*.h')
fi
[ ${#files[@]} -eq 0 ] && exit 0

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
if [ "$check" = 1 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$jobs" "$CLANG_FORMAT" --style=file --dry-run --Werror
else
  printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$jobs" "$CLANG_FORMAT" --style=file -i
fi
