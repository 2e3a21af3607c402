#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them (they are not part of the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --bench
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DKELPICS_BUILD_TESTS=OFF -DKELPICS_BUILD_BENCH=ON
cmake --build build-release -j2
for b in build-release/*_bench; do
  [ -x "$b" ] || continue
  echo "== $b"
  case "$b" in
    *editorWindow_bench) scripts/with-display.sh "$b" ;;  # the real window: needs a display
    *waylandCapture_bench) QT_QPA_PLATFORM=wayland scripts/with-wayland.sh "$b" ;;  # a Wayland session of its own
    # The capture window over a whole 1920 x 1080 screen of its own, without a window manager.
    *captureShot_bench) xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$b" ;;
    *) "$b" "$@" ;;
  esac
done
