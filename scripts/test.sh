#!/usr/bin/env bash
# Installs what is needed, configures the build and runs the house checks (scripts/check.sh:
# layers, clang-format, clang-tidy on the changed files, shellcheck), starts the test peers on
# 127.0.0.1 (a WordPress blog and an authenticating proxy), builds the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, runs it, and stops the peers it started; then builds the Debian
# package and checks it (lintian, AppStream, desktop entry, install, run, removal).
#   KELPICS_NO_PEERS=1 scripts/test.sh   runs without the peers (their tests are skipped)
#   KELPICS_NO_PACKAGE=1 scripts/test.sh leaves out the package
#   KELPICS_CHECK_FORMAT=0 scripts/test.sh leaves out the layout check (see scripts/check.sh)
# The test build treats warnings as errors (KELPICS_WERROR).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

BUILD=${KELPICS_TEST_BUILD_DIR:-build-asan}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DKELPICS_SANITIZE=ON -DKELPICS_BUILD_TESTS=ON -DKELPICS_WERROR=ON \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
KELPICS_TEST_BUILD_DIR=$BUILD scripts/check.sh

if [ "${KELPICS_NO_PEERS:-}" != "1" ]; then
  started=()
  stop_peers() {
    for p in "${started[@]}"; do
      if [ "$p" = wordpress-noxmlrpc ]; then scripts/peers/wordpress.sh stop --site noxmlrpc || true
      else scripts/peers/"$p".sh stop || true; fi
    done
  }
  trap stop_peers EXIT
  for p in wordpress proxy; do
    if ! scripts/peers/"$p".sh status >/dev/null 2>&1; then
      scripts/peers/"$p".sh start
      started+=("$p")
    fi
  done
  # The second blog: XML-RPC turned off, pretty permalinks.
  if ! scripts/peers/wordpress.sh status --site noxmlrpc >/dev/null 2>&1; then
    scripts/peers/wordpress.sh start --site noxmlrpc
    started+=(wordpress-noxmlrpc)
  fi
  set -a
  eval "$(scripts/peers/wordpress.sh env)"
  eval "$(scripts/peers/wordpress.sh env --site noxmlrpc)"
  eval "$(scripts/peers/proxy.sh env)"
  set +a
  export KELPICS_REQUIRE_PEERS=1
fi

cmake --build "$BUILD" -j2
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$BUILD" --output-on-failure -j2 "$@"
if [ "${KELPICS_NO_PACKAGE:-}" != "1" ]; then
  ASAN_OPTIONS='' UBSAN_OPTIONS='' scripts/package.sh --check
fi
