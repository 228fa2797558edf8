#!/bin/sh
# Time and EPS size of Dotlift and Framelift against ImageMagick's EPS
# level 2 with run-length compression, on a large synthetic photo and a
# large synthetic screenshot (as PNG, and as GIF of 256 colours).
#   bench/raster/run-bench.sh [folder of the programs] [work folder]
# The programs should come from a release build (make run builds build/run).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bindir=${1:-$here/../../build/run/bin}
case $bindir in /*) ;; *) bindir=$(pwd)/$bindir ;; esac
work=${2:-/tmp/tilvex-raster-bench}
header=$here/../../data/raster/tvximage.pro
mkdir -p "$work"
cd "$work"

if [ ! -f photo.png ]; then
  # Smooth shading with fine grain, as a photograph has: few runs.
  convert -size 4000x3000 -seed 11 plasma:fractal -blur 0x2 -attenuate 0.4 +noise Gaussian \
    PNG24:photo.png
fi
if [ ! -f screen.png ]; then
  # Flat areas, frames and text, as a screenshot has: long runs.
  set -- -fill '#3c6eb4' -draw 'rectangle 0,0 2559,40' -fill white \
    -draw 'rectangle 300,80 2500,1400' -fill '#d0d0d0' -draw 'rectangle 0,41 280,1439' \
    -fill black -pointsize 16
  i=0
  while [ $i -lt 60 ]; do
    y=$((110 + i * 21))
    set -- "$@" -draw "text 320,$y 'Line $i of a window full of text, with numbers 0123456789.'" \
      -draw "text 20,$y 'Item $i'"
    i=$((i + 1))
  done
  convert -size 2560x1440 xc:'#ececec' "$@" PNG24:screen.png
fi

for img in photo screen; do
  [ -f $img.gif ] || convert $img.png -colors 256 $img.gif
done

# Best of three wall-clock times, in seconds.
best() {
  b=0
  for _ in 1 2 3; do
    s=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t=$((($(date +%s%N) - s) / 1000000))
    if [ "$b" = 0 ] || [ "$t" -lt "$b" ]; then b=$t; fi
  done
  printf '%d.%03d' $((b / 1000)) $((b % 1000))
}
size() { stat -c %s "$1"; }

printf '| image | program | time (s) | EPS size (bytes) |\n|---|---|---|---|\n'
for img in photo screen; do
  t=$(best "$bindir/Dotlift" "-p$header" "$img.png" "$img.dotlift.eps")
  printf '| %s | Dotlift (ASCII85, run-length) | %s | %s |\n' "$img" "$t" "$(size "$img.dotlift.eps")"
  t=$(best "$bindir/Dotlift" "-p$header" -b "$img.png" "$img.dotlift-bin.eps")
  printf '| %s | Dotlift -b (binary, run-length) | %s | %s |\n' "$img" "$t" "$(size "$img.dotlift-bin.eps")"
  t=$(best convert "$img.png" -compress RLE "eps2:$img.im.eps")
  printf '| %s | ImageMagick eps2, RLE | %s | %s |\n' "$img" "$t" "$(size "$img.im.eps")"
  t=$(best "$bindir/Framelift" "-p$header" -b "$img.gif" "$img.framelift-bin.eps")
  printf '| %s.gif | Framelift -b (binary, run-length) | %s | %s |\n' "$img" "$t" \
    "$(size "$img.framelift-bin.eps")"
  t=$(best convert "$img.gif" -compress RLE "eps2:$img.gif.im.eps")
  printf '| %s.gif | ImageMagick eps2, RLE | %s | %s |\n' "$img" "$t" "$(size "$img.gif.im.eps")"
done
