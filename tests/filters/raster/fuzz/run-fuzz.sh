#!/bin/sh
# Runs one raster reader's fuzz target for a bounded time.
#   run-fuzz.sh <fuzzer> <png|gif|pcx> <work folder> [seconds]
# Seeds are made with ImageMagick and netpbm when they are installed, and
# the PNG target also takes a few small pictures that Debian ships; the
# corpus grows in <work folder>/corpus. A finding fails the run and leaves
# its input in <work folder>. Inputs that once failed stay in fuzz/regress
# and are run first.
set -eu
fuzzer=$1 format=$2 work=$3 seconds=${4:-30}
if [ ! -x "$fuzzer" ]; then
  echo "the fuzz build was skipped (no clang): fuzzing skipped"
  exit 77
fi
regress=$(cd "$(dirname "$0")" && pwd)/regress
mkdir -p "$work/corpus" "$work/seeds"
for f in "$regress"/$format-*; do [ -f "$f" ] && cp "$f" "$work/seeds/"; done
cd "$work"
if command -v convert >/dev/null 2>&1; then
  convert -size 13x7 -seed 5 plasma:fractal seeds/base.png
  case $format in
  png)
    convert seeds/base.png PNG24:seeds/rgb.png
    convert seeds/base.png -colors 16 PNG8:seeds/pal.png
    convert seeds/base.png -alpha set -channel A -fx 'i/w' +channel PNG64:seeds/rgba16.png
    convert seeds/base.png -colorspace gray -depth 1 -interlace PNG seeds/gray1i.png
    convert seeds/base.png -alpha set -colorspace gray -define png:color-type=4 seeds/ga.png
    convert seeds/base.png -alpha set -channel A -threshold 50% +channel -colors 8 PNG8:seeds/trns.png
    ;;
  gif)
    convert seeds/base.png -colors 4 seeds/c4.gif
    convert seeds/base.png -colors 200 -interlace GIF seeds/c200i.gif
    convert -delay 10 seeds/base.png \( seeds/base.png -flop -colors 8 \) -loop 2 seeds/anim.gif
    rm seeds/base.png
    ;;
  pcx)
    if command -v ppmtopcx >/dev/null 2>&1; then
      convert seeds/base.png -colors 2 -depth 8 ppm:- | ppmtopcx -planes=1 > seeds/p1.pcx 2>/dev/null
      convert seeds/base.png -colors 16 -depth 8 ppm:- | ppmtopcx -planes=4 > seeds/p4.pcx 2>/dev/null
      convert seeds/base.png -colors 200 -depth 8 ppm:- | ppmtopcx -8bit > seeds/p8.pcx 2>/dev/null
      convert seeds/base.png -depth 8 ppm:- | ppmtopcx -24bit > seeds/p24.pcx 2>/dev/null
    fi
    rm seeds/base.png
    ;;
  esac
fi
if [ "$format" = png ]; then
  # Real pictures from other makers: palettes with transparency, text
  # chunks, gamma and colour profiles that the seeds above lack.
  find /usr/share -name '*.png' -size -6k 2>/dev/null | LC_ALL=C sort | head -n 40 | {
    i=0
    while IFS= read -r f; do
      i=$((i + 1))
      cp "$f" "seeds/real-$i.png" 2>/dev/null || true
    done
  }
fi
exec "$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -close_fd_mask=3 \
  -print_final_stats=1 corpus seeds
