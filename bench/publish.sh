#!/usr/bin/env bash
# Publishing 20 screens to the local WordPress: ours next to Python's xmlrpc.client making the
# same calls, three rounds each, with peak memory. Needs the peers (scripts/peers/wordpress.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/peers/wordpress.sh start >/dev/null
set -a; eval "$(scripts/peers/wordpress.sh env)"; set +a
cmake --build build-release -j2 --target publishArticle >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for _ in 1 2 3; do
  rm -rf "${work:?}"/*
  /usr/bin/time -f "ours: peak RSS %M KiB, %e s" build-release/publishArticle "$work" 2>&1 | grep -E '^(ours|images)'
  folder=$(ls -d "$work"/Project*/)
  /usr/bin/time -f "python: peak RSS %M KiB, %e s" python3 bench/publish_python.py "$folder" 2>&1
done
