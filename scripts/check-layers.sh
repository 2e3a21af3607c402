#!/usr/bin/env bash
# Checks the layers of the source folders: a file may include its own folder's headers and
# those of the folders below it, never one above. Prints every include that runs upward.
#   bottom -> top: platform model settings render publish projects editor cli (dialogs capture recorder gui) app
set -euo pipefail
cd "$(dirname "$0")/.."
layers=(platform model settings render publish projects editor cli dialogs capture recorder gui app)
rank() {
  local i
  for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}
bad=0
checked=0
for dir in "${layers[@]}"; do
  [ -d "$dir" ] || continue
  mine=$(rank "$dir")
  while IFS= read -r line; do
    target=$(sed -n 's/.*#include "\([a-z]*\)\/.*/\1/p' <<<"$line")
    [ -n "$target" ] || continue
    theirs=$(rank "$target")
    [ "$theirs" -ge 0 ] || continue
    checked=$((checked + 1))
    if [ "$theirs" -gt "$mine" ]; then
      echo "upward include: $line"
      bad=$((bad + 1))
    fi
  done < <(grep -H '#include "[a-z]*/' "$dir"/*.h "$dir"/*.cpp 2>/dev/null || true)
done
# Below the window nothing includes Qt: the core, the dialogs' and the capture's rules build
# without it.
while IFS= read -r line; do
  echo "Qt below the window: $line"
  bad=$((bad + 1))
done < <(grep -H '#include <Q' platform/* model/* settings/* render/* publish/* projects/* editor/* cli/* 2>/dev/null || true;
         for f in dialogs/*; do case "$f" in *Form.h|*Form.cpp) ;; *) grep -H '#include <Q' "$f" || true ;; esac; done;
         grep -H '#include <Q' capture/*Rules.h capture/*Rules.cpp 2>/dev/null || true)
echo "layers: $checked includes between folders checked, $bad upward or Qt below the window"
[ "$bad" -eq 0 ]
