#!/usr/bin/env bash
# Checks a built package as a user meets it: lintian (no errors; the warnings left are
# explained in packaging/lintian-warnings.txt), the AppStream data and the desktop entry
# validated, then installed with apt-get, both programs run from the installed paths (the
# editor under an Xvfb of its own until its window shows), and removed with nothing left.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(realpath "$1")
fail() { echo "check-package: $*" >&2; exit 1; }
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# lintian: errors fail; each warning must be one the project has explained.
lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
cat "$work/lintian"
if grep -q '^E: ' "$work/lintian"; then fail "lintian reports errors"; fi
while read -r line; do
  tag=$(echo "$line" | awk '{print $3}')
  grep -q "^$tag:" packaging/lintian-warnings.txt || fail "lintian warning not explained: $line"
done < <(grep '^W: ' "$work/lintian" || true)

# The files inside, validated with the desktop's own tools.
dpkg-deb -x "$deb" "$work/root"
appstreamcli validate --no-net --explain "$work/root/usr/share/metainfo/com.kelpics.editor.metainfo.xml"
desktop-file-validate "$work/root/usr/share/applications/kelpics-editor.desktop"
version=$(dpkg-deb -f "$deb" Version)

# Installed as a user installs it.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=600 "$deb" >"$work/apt" 2>&1 ||
  { cat "$work/apt"; fail "apt-get install failed"; }
files=$(dpkg -L kelpics)
[ "$(/usr/bin/kelpics --version)" = "kelpics $version" ] || fail "kelpics --version is not $version"
[ "$(/usr/bin/kelpics-editor --version)" = "kelpics-editor $version" ] || fail "kelpics-editor --version is not $version"
/usr/bin/kelpics --help >/dev/null || fail "kelpics --help failed"
{ man -w kelpics >/dev/null && man -w kelpics-editor >/dev/null; } || fail "the manual pages are not found"
for size in 16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256; do
  [ -f /usr/share/icons/hicolor/$size/apps/kelpics-editor.png ] || fail "no $size icon"
done
bash -c 'source /usr/share/bash-completion/bash_completion 2>/dev/null; source /usr/share/bash-completion/completions/kelpics;
  COMP_WORDS=(kelpics ma); COMP_CWORD=1; COMP_LINE="kelpics ma"; COMP_POINT=10; _kelpics; [ "${COMPREPLY[*]}" = mark ]' ||
  fail "bash completion does not complete \"kelpics ma\""

# The editor from its installed path, in a data folder of its own, until its window shows.
export KELPICS_DATA_DIR="$work/data"
# shellcheck disable=SC2016  # expanded by the inner shell
scripts/with-display.sh bash -c '
  /usr/bin/kelpics-editor >"'"$work"'/editor.log" 2>&1 & pid=$!
  for i in $(seq 1 150); do
    if xwininfo -root -tree 2>/dev/null | grep -q "\"KelPics Editor"; then kill $pid; wait $pid || true; exit 0; fi
    kill -0 $pid 2>/dev/null || break
    sleep 0.2
  done
  kill $pid 2>/dev/null || true; cat "'"$work"'/editor.log"; exit 1' || fail "the installed editor did not show its window"

# Removed: none of its files stays.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q kelpics >"$work/apt" 2>&1 || { cat "$work/apt"; fail "removal failed"; }
left=""
while read -r f; do
  [ -f "$f" ] && left="$left $f"
done <<<"$files"
[ -z "$left" ] || fail "files left after removal:$left"
dpkg -s kelpics >/dev/null 2>&1 && fail "the package is still known to dpkg"
echo "check-package: $deb ($version) passed"
