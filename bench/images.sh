#!/usr/bin/env bash
# The image benchmarks, side by side with ImageMagick, on every picture of the shared images:
#   1. storing a screen as whole processes (hyperfine): our store (full-size BMP, Lanczos
#      reduction to fit 480 x 800, three encodes in memory, the choice, the files written)
#      against one ImageMagick `convert` doing the same work; and our time per step in process;
#   2. bytes: our chosen web image against the smallest of ImageMagick's JPEG q80, 256-colour
#      Floyd-Steinberg GIF and PNG of the same reduced picture; GIF PSNR of both against it;
#   3. the Lanczos reduction of the 1920 x 1080 screen shot to 480 x 270.
#
# Usage: bench/images.sh [build-dir]     (default build-release; Release, benchmarks on)
#   KELPICS_IMAGES   the pictures (default tests/data/images)
#   BENCH_BIN        a storeScreen_bench already built (skips the build)
#   RUNS             hyperfine runs per command (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-release}
IMAGES=$(cd "${KELPICS_IMAGES:-tests/data/images}" && pwd)
RUNS=${RUNS:-10}
scripts/install-deps.sh --bench
if [ -z "${BENCH_BIN:-}" ]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DKELPICS_BUILD_TESTS=OFF -DKELPICS_BUILD_BENCH=ON >/dev/null
  cmake --build "$BUILD" -j2 --target storeScreen_bench >/dev/null
  BENCH_BIN=$BUILD/storeScreen_bench
fi
BENCH_BIN=$(realpath "$BENCH_BIN")
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
mean_ms() { python3 -c "import json,sys; print('%.1f' % (json.load(open(sys.argv[1]))['results'][int(sys.argv[2])]['mean'] * 1000))" "$1" "$2"; }

echo "== 1. Storing a screen: whole processes (hyperfine, $RUNS runs, mean ms)"
printf '%-38s %9s %9s %8s\n' picture ours convert ratio
ours_total=0; im_total=0
for f in "$IMAGES"/*.png; do
  n=$(basename "$f" .png)
  mkdir -p "$OUT/$n/ours" "$OUT/$n/im"
  hyperfine -N -w 2 -r "$RUNS" --export-json "$OUT/$n.json" \
    "$BENCH_BIN --store $f $OUT/$n/ours" \
    "convert $f ( +clone -alpha set -write BMP:$OUT/$n/im/full.bmp +delete ) -filter Lanczos -resize '480x800>' ( +clone -dither FloydSteinberg -colors 256 -write $OUT/$n/im/o.gif +delete ) -quality 80 -write $OUT/$n/im/o.jpg -quality 85 $OUT/$n/im/o.png" \
    >/dev/null 2>&1
  ours=$(mean_ms "$OUT/$n.json" 0); im=$(mean_ms "$OUT/$n.json" 1)
  ours_total=$(python3 -c "print($ours_total + $ours)"); im_total=$(python3 -c "print($im_total + $im)")
  printf '%-38s %9s %9s %7.1fx\n' "$n" "$ours" "$im" "$(python3 -c "print($im / $ours)")"
done
printf '%-38s %9.1f %9.1f %7.1fx\n' total "$ours_total" "$im_total" "$(python3 -c "print($im_total / $ours_total)")"

echo
echo "== 1b. Our steps in process (Google Benchmark, ms)"
KELPICS_IMAGES=$IMAGES "$BENCH_BIN" --benchmark_min_time=0.2 2>/dev/null | grep -E '^(Decode|FullSizeBmp|Lanczos|Jpeg|Gif|Png|WholeStore)/'

echo
echo "== 2. Bytes of the web image and GIF quality (same reduced picture for both)"
printf '%-38s %8s %8s %8s | %8s %8s %8s | %-4s %8s %8s | %8s %8s\n' picture imJPEG imGIF imPNG \
  ourJPEG ourGIF ourPNG pick ours imMin psnrOur psnrIM
for f in "$IMAGES"/*.png; do
  n=$(basename "$f" .png)
  d=$OUT/$n/bytes; mkdir -p "$d"
  line=$("$BENCH_BIN" --report "$f" "$d")
  pick=$(sed -E 's/.* -> ([a-z]+) ([0-9]+)$/\1/' <<<"$line"); ours=$(sed -E 's/.* -> ([a-z]+) ([0-9]+)$/\2/' <<<"$line")
  convert "$d/reduced.png" -quality 80 "$d/im.jpg"
  convert "$d/reduced.png" -dither FloydSteinberg -colors 256 "$d/im.gif"
  convert "$d/reduced.png" -quality 85 "$d/im.png"
  mapfile -t im < <(stat -c %s "$d/im.jpg" "$d/im.gif" "$d/im.png"); ij=${im[0]} ig=${im[1]} ip=${im[2]}
  mapfile -t our < <(stat -c %s "$d/web.jpg" "$d/web.gif" "$d/web.png"); oj=${our[0]} og=${our[1]} op=${our[2]}
  imMin=$(printf '%s\n' "$ij" "$ig" "$ip" | sort -n | head -1)
  po=$(compare -metric PSNR "$d/reduced.png" "$d/web.gif" null: 2>&1 || true)
  pi=$(compare -metric PSNR "$d/reduced.png" "$d/im.gif" null: 2>&1 || true)
  printf '%-38s %8s %8s %8s | %8s %8s %8s | %-4s %8s %8s | %8s %8s\n' "$n" "$ij" "$ig" "$ip" "$oj" "$og" "$op" \
    "$pick" "$ours" "$imMin" "$po" "$pi"
done

echo
echo "== 3. Lanczos 1920 x 1080 -> 480 x 270"
bigs=("$IMAGES"/*1920x1080*.png)
big=${bigs[0]}
convert "$big" "$OUT/big.mpc"   # ImageMagick's own pixel cache: reading it costs next to nothing
hyperfine -N -w 2 -r "$RUNS" --export-json "$OUT/lanczos.json" \
  "convert $OUT/big.mpc -filter Lanczos -resize 480x270 null:" "convert $OUT/big.mpc null:" >/dev/null 2>&1
with=$(mean_ms "$OUT/lanczos.json" 0); without=$(mean_ms "$OUT/lanczos.json" 1)
echo "ImageMagick: $with ms with the resize, $without ms without: $(python3 -c "print('%.1f' % ($with - $without))") ms for the resize (all cores)"
MAGICK_THREAD_LIMIT=1 hyperfine -N -w 2 -r "$RUNS" --export-json "$OUT/lanczos1.json" \
  "convert $OUT/big.mpc -filter Lanczos -resize 480x270 null:" "convert $OUT/big.mpc null:" >/dev/null 2>&1
with=$(mean_ms "$OUT/lanczos1.json" 0); without=$(mean_ms "$OUT/lanczos1.json" 1)
echo "ImageMagick: $with ms with the resize, $without ms without: $(python3 -c "print('%.1f' % ($with - $without))") ms for the resize (one thread)"
echo "ours (in process):"
KELPICS_IMAGES=$IMAGES "$BENCH_BIN" --benchmark_filter='Lanczos/desktop' --benchmark_min_time=0.5 2>/dev/null | grep -E '^Lanczos/'
