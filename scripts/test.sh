#!/usr/bin/env bash
# Installs what is needed, builds the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD=${KELPICS_TEST_BUILD_DIR:-build-asan}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DKELPICS_SANITIZE=ON -DKELPICS_BUILD_TESTS=ON
cmake --build "$BUILD" -j2
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$BUILD" --output-on-failure -j2 "$@"
