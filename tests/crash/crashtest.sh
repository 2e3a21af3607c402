#!/usr/bin/env bash
# Crash test of the command-line tool: kills it (SIGKILL) at random moments while it runs
# `new`, `add-screen` and `publish` (against a small XML-RPC blog on 127.0.0.1), and after each
# kill and the command that follows it checks that
#   - every XML file of the data folder still parses (strictly, Python's expat),
#   - every project file the list names exists, and every image a project file names exists,
#   - no temporary file of a killed save is left in the data folder or the project folders
#     that the following command wrote into.
# Usage: tests/crash/crashtest.sh [ROUNDS] [KELPICS]   (default 300 rounds, build-release/kelpics)
#   CRASH_MAX_DELAY_MS   kills land within this many milliseconds of a command's start (200)
# Prints the figures at the end; exits non-zero on the first broken state.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ROUNDS=${1:-300}
K=${2:-$here/../../build-release/kelpics}
[ -x "$K" ] || { echo "crashtest: no tool at $K" >&2; exit 2; }

# Debian's interpreter when there is one (a version manager's shim costs a second a call).
PY=python3
[ -x /usr/bin/python3 ] && PY=/usr/bin/python3
# Kills land within this many milliseconds of the start (commands take 50 to 300 ms).
MAX_DELAY_MS=${CRASH_MAX_DELAY_MS:-200}

work=$(mktemp -d)
D=$work/data
blog_pid=""
cleanup() {
  if [ -n "$blog_pid" ]; then kill "$blog_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$PY" "$here/fakeBlog.py" "$work/port" & blog_pid=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || { echo "crashtest: the blog did not start" >&2; exit 2; }
port=$(cat "$work/port")

# A small picture of our own (a PPM turned into PNG is not needed: the tool reads BMP).
"$PY" - "$work/shot.bmp" <<'PY'
import struct, sys
w, h = 64, 48
rows = b"".join(bytes([(x * 4) % 256, (y * 5) % 256, ((x ^ y) * 3) % 256]) * 1 for y in range(h) for x in range(w))
row = w * 3
pad = (4 - row % 4) % 4
data = b"".join(rows[(h - 1 - y) * row:(h - y) * row] + b"\0" * pad for y in range(h))
head = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
open(sys.argv[1], "wb").write(head + info + data)
PY

kel() { "$K" --data-dir "$D" "$@"; }
echo pw | kel profile-add --title Blog --home "http://127.0.0.1:$port/" --user crash --password-stdin >/dev/null
main=$(kel new "Crash test")
pub=$(kel new "Published")
kel add-screen "$pub" "$work/shot.bmp" --caption "One" >/dev/null
kel add-screen "$pub" "$work/shot.bmp" --caption "Two" >/dev/null

fail() {
  echo "crashtest: round $round ($op killed after ${delay} ms): $*" >&2
  exit 1
}

# Every XML file parses, every named project file and image exists; with "clean", no temporary
# file is left where the last complete command wrote.
check() {
  local where=()
  [ "${1:-}" = clean ] && where=("$D" "$(dirname "$main")" "$(dirname "$pub")")
  local fault
  fault=$("$PY" "$here/checkData.py" "$D" "${where[@]}") || fail "$fault"
}

run_op() {
  case "$1" in
    new) kel new "Round $round" ;;
    add-screen) kel add-screen "$main" "$work/shot.bmp" --caption "Round $round" ;;
    publish) kel publish "$pub" --category News ;;
  esac
}

ops=(new add-screen add-screen publish)
kills=0
finished_before_kill=0
for round in $(seq 1 "$ROUNDS"); do
  op=${ops[$((RANDOM % ${#ops[@]}))]}
  delay=$((RANDOM % MAX_DELAY_MS))
  run_op "$op" >/dev/null 2>&1 &
  pid=$!
  sleep "$(printf '0.%03d' "$delay")"
  if kill -9 "$pid" 2>/dev/null; then kills=$((kills + 1)); else finished_before_kill=$((finished_before_kill + 1)); fi
  wait "$pid" 2>/dev/null || true
  check
  # The next command runs to its end and clears what the killed one left.
  next=${ops[$((RANDOM % ${#ops[@]}))]}
  [ "$next" = new ] && next=add-screen
  op="$next (following)"
  run_op "$next" >/dev/null 2>"$work/err" || fail "the command after a kill failed: $(cat "$work/err")"
  check clean
done

screens=$(kel show "$main" | grep -c '^Screen ' || true)
projects=$(kel list | wc -l)
folders=$(find "$D" -mindepth 1 -maxdepth 1 -type d | wc -l)
orphans=$(find "$(dirname "$main")" -maxdepth 1 -type f \( -name '*.bmp' -o -name '*.png' -o -name '*.gif' -o -name '*.jpg' \) | wc -l)
echo "crashtest: $ROUNDS rounds, $kills kills ($finished_before_kill commands ended before their kill);" \
     "$projects projects listed, $folders project folders; $screens screens, $orphans image files in the main project"
echo "$ROUNDS passed, 0 failed"
