#!/usr/bin/env bash
# Peak memory of reading a project file: `kelpics show` (the tool opens the project as the
# editor does) on generated index.xml files of hostile shapes, beside xmllint reading the same
# file into a tree (--noout) and streaming it (--stream), under /usr/bin/time -v.
#   one-marks     one screen, a million boxes in its marks element (39 MB)
#   spread-marks  2,000 screens of 500 boxes each (a million boxes)
#   place-marks   one screen, a million place marks
#   screens       a million screens
#   text          24 screens, each with an annotation of 9.5 MB
#   attributes    one box with 20,000 attributes
#   doctype       a document type whose one declaration names a million elements (7.9 MB)
# Usage: bench/projectMemory.sh [kelpics binary]   (default build-release/kelpics; a Release build)
#   SHAPES   the shapes to run (default all)
set -euo pipefail
cd "$(dirname "$0")/.."
KELPICS=$(realpath "${1:-build-release/kelpics}")
SHAPES=${SHAPES:-"one-marks spread-marks place-marks screens text attributes doctype"}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
DATA=$WORK/data
"$KELPICS" --data-dir "$DATA" new "Memory" >/dev/null
FILE=$DATA/Project1/index.xml

make_file() {
  python3 - "$1" "$FILE" <<'PY'
import sys
shape, path = sys.argv[1], sys.argv[2]
head = open(path).read().split("<kel_instruction")[0]
out = open(path, "w")
out.write(head + '<kel_instruction Heading="Memory" Tags="" LastModified="000A955A_00000000">\n')
def screen(i, inner, text=""):
    sid = "%040X" % (i + 1)
    out.write('<kel_screen Id="%s" Caption="Screen %d">%s<kel_pic Width="480" Height="300" WebImage="" Id="%s">\n'
              '<place_marks/>\n' % (sid, i, text, sid))
    inner()
    out.write('</kel_pic>\n</kel_screen>\n')
def boxes(n):
    def write():
        out.write('<marks>\n')
        per = min(n, 1000)
        chunk = '<box X="0.1" Y="0.1" W="0.1" H="0.1"/>\n' * per
        for _ in range(n // per): out.write(chunk)
        out.write('</marks>\n')
    return write
if shape == "one-marks":
    screen(0, boxes(1000000))
elif shape == "spread-marks":
    for i in range(2000): screen(i, boxes(500))
elif shape == "place-marks":
    def places():
        out.write('<place_marks>\n')
        chunk = '<place_mark X="1" Y="1"/>\n' * 1000
        for _ in range(1000): out.write(chunk)
        out.write('</place_marks>\n')
    screen(0, places)
elif shape == "screens":
    chunk = ''.join('<kel_screen Id="%040X" Caption=""/>\n' % i for i in range(1000))
    for _ in range(1000): out.write(chunk)
elif shape == "text":
    text = ("Type the words of the annotation here. " * 250000)[:9500000]
    for i in range(24): screen(i, lambda: None, text)
elif shape == "attributes":
    def many():
        out.write('<marks><box X="0.1" Y="0.1" W="0.1" H="0.1" ' +
                  ' '.join('a%d="1"' % i for i in range(20000)) + '/></marks>\n')
    screen(0, many)
out.write('</kel_instruction>\n</project>\n')
out.close()
if shape == "doctype":
    text = open(path).read()
    names = '|'.join('a%d' % i for i in range(1000000))
    open(path, "w").write(text.replace('<project', '<!DOCTYPE project [<!ELEMENT x (' + names + ')>]>\n<project', 1))
PY
}

peak() {  # peak resident memory in MB and seconds of the command
  /usr/bin/time -v "$@" >/dev/null 2>"$WORK/time" || true
  awk '/Maximum resident/ {kb=$6} /Elapsed/ {t=$8} END {printf "%7.1f MB %8s", kb/1024, t}' "$WORK/time"
}

printf "%-13s %8s  %-22s %-22s %-22s\n" shape size "kelpics show" "xmllint --noout" "xmllint --stream"
for shape in $SHAPES; do
  make_file "$shape"
  size=$(du -m "$FILE" | cut -f1)
  printf "%-13s %5s MB  %-22s %-22s %-22s\n" "$shape" "$size" "$(peak "$KELPICS" --data-dir "$DATA" show "$FILE")" \
    "$(peak xmllint --noout "$FILE")" "$(peak xmllint --stream --noout "$FILE")"
done
