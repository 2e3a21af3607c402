#!/usr/bin/env bash
# A 20-screen article's first publication and its update on the local WordPress, over the REST
# API and over XML-RPC on the same blog, three rounds each, with the REST/XML-RPC ratios.
# Needs the peers (scripts/peers/wordpress.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/peers/wordpress.sh start >/dev/null
set -a; eval "$(scripts/peers/wordpress.sh env)"; set +a
cmake --build build-release -j2 --target publishArticle >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for _ in 1 2 3; do
  for how in xmlrpc rest; do
    rm -rf "${work:?}"/*
    build-release/publishArticle "$work" "$how" | grep '^ours' | tee -a "$work.results"
  done
done
awk '
  /^ours \(xmlrpc\): 20 images/ { x1 += $5; n1++ }
  /^ours \(rest\): 20 images/   { r1 += $5; m1++ }
  /^ours \(xmlrpc\): update/    { x2 += $8; n2++ }
  /^ours \(rest\): update/      { r2 += $8; m2++ }
  END {
    printf "first publication: xmlrpc %.0f ms, rest %.0f ms (mean of %d): rest/xmlrpc %.2f\n", x1/n1, r1/m1, n1, (r1/m1)/(x1/n1)
    printf "update:            xmlrpc %.0f ms, rest %.0f ms (mean of %d): rest/xmlrpc %.2f\n", x2/n2, r2/m2, n2, (r2/m2)/(x2/n2)
  }' "$work.results"
rm -f "$work.results"
