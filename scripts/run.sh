#!/usr/bin/env bash
# Installs what is needed, builds the program in Release and runs it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DKELPICS_BUILD_TESTS=OFF
cmake --build build-release -j2
for prog in build-release/kelpics-editor build-release/kelpics; do
  if [ -x "$prog" ]; then exec "$prog" "$@"; fi
done
echo "The core library is built (build-release/libkelpics_core.a); the command-line tool and the" >&2
echo "editor window are not part of this build yet." >&2
exit 1
