#!/usr/bin/env bash
# Builds the Debian package kelpics_VERSION_amd64.deb with CPack in build-package/ (Release,
# Debian's hardening flags, binaries stripped, dependencies from dpkg-shlibdeps) and prints its
# path. `scripts/package.sh --check` then runs scripts/check-package.sh on it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DKELPICS_BUILD_TESTS=OFF -DKELPICS_BUILD_BENCH=OFF >/dev/null
cmake --build build-package -j2
(cd build-package && cpack -G DEB >/dev/null)
# shellcheck disable=SC2012  # the newest by time; the names are cpack's own
deb=$(ls -t build-package/kelpics_*_amd64.deb | head -n 1)
echo "$deb"
if [ "${1:-}" = "--check" ]; then
  scripts/check-package.sh "$deb"
fi
