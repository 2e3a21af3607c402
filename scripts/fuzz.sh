#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs one of them for a while.
#   scripts/fuzz.sh [target] [libFuzzer options]   (default: projectFiles_fuzz -max_total_time=60)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
command -v clang++ >/dev/null || apt-get install -y -q clang libclang-rt-dev
CXX=clang++ cmake -S fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELPICS_BUILD_TESTS=OFF
cmake --build build-fuzz -j2
target=${1:-projectFiles_fuzz}
shift || true
mkdir -p build-fuzz/corpus-"$target"
opts=("$@")
[ ${#opts[@]} -eq 0 ] && opts=(-max_total_time=60)
exec build-fuzz/"$target" build-fuzz/corpus-"$target" "${opts[@]}"
