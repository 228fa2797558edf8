#!/bin/sh
# Time and EPS size of Dotlift and Framelift (binary, run-length) against
# ImageMagick's EPS level 2 with run-length compression, on a large
# synthetic photo and a large synthetic screenshot (as PNG, and as GIF of
# 256 colours): whole processes in alternating pairs, median and spread.
#   bench/raster/run-bench.sh [folder of the programs] [work folder] [pairs]
# The programs should come from a release build (make run builds build/run).
set -eu
echo "command: $0 $*"
here=$(cd "$(dirname "$0")" && pwd)
bindir=${1:-$here/../../build/run/bin}
case $bindir in /*) ;; *) bindir=$(pwd)/$bindir ;; esac
work=${2:-/tmp/tilvex-raster-bench}
npairs=${3:-5}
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

size() { stat -c %s "$1"; }
# ImageMagick's own program, not a wrapper that a PATH may put before it.
im=$(command -v convert-im6.q16 || command -v convert)
pairs() { python3 "$here/../include/pairs.py" --pairs "$npairs" --label "$1" --ours "$2" --peer "$3"; }

for img in photo screen; do
  pairs "$img.png: Dotlift -b against convert, s" \
    "'$bindir/Dotlift' '-p$header' -b $img.png $img.dotlift-bin.eps" \
    "$im $img.png -compress RLE eps2:$img.im.eps"
  pairs "$img.gif: Framelift -b against convert, s" \
    "'$bindir/Framelift' '-p$header' -b $img.gif $img.framelift-bin.eps" \
    "$im $img.gif -compress RLE eps2:$img.gif.im.eps"
  "$bindir/Dotlift" "-p$header" "$img.png" "$img.dotlift.eps" >/dev/null 2>&1
  echo "$img EPS sizes: Dotlift $(size "$img.dotlift.eps"), Dotlift -b $(size "$img.dotlift-bin.eps")," \
    "convert $(size "$img.im.eps"); Framelift -b $(size "$img.framelift-bin.eps")," \
    "convert of the GIF $(size "$img.gif.im.eps")"
done
