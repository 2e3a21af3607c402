#!/usr/bin/env bash
# A 100-screen publication to the local WordPress, one upload after another on a new connection
# each (as before) next to four at once on kept-alive connections, over XML-RPC and REST.
# Needs the peers (scripts/peers/wordpress.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/peers/wordpress.sh start >/dev/null
set -a; eval "$(scripts/peers/wordpress.sh env)"; set +a
build=${BUILD:-build-release}
cmake --build "$build" -j2 --target publishUploads >/dev/null
for way in xmlrpc rest; do
  "$build"/publishUploads "${SCREENS:-100}" "$way"
done
