#!/usr/bin/env bash
# Installs what is needed, builds the programs in Release and starts the editor window with
# the given arguments. Without a display the editor says how to run it (under xvfb-run).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DKELPICS_BUILD_TESTS=OFF
cmake --build build-release -j2 --target kelpics kelpics-editor
exec build-release/kelpics-editor "$@"
