#!/bin/sh
# The screen driver against Ghostscript: milliseconds per page into a
# bitmap for a text-heavy and a figure-heavy page at zoom 1 and 2 (144 and
# 288 pixels an inch), as ratios (ours / Ghostscript's; below 1 is
# faster). Ghostscript draws the page 21 times and once; the difference
# over 20 is its time a page, without its start-up.
#   bench/devices/compare_gs.sh [folder of bench_screen] [work folder]
# bench_screen comes from a release build with -DTILVEX_BENCH=ON.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bindir=${1:-build/bench/bin}
work=${2:-/tmp/tilvex-screen-bench}
mkdir -p "$work"
ours=$(ASAN_OPTIONS=detect_leaks=0 xvfb-run -a "$bindir/bench_screen" --benchmark_format=csv 2>/dev/null |
  awk -F, '/^"BM_/ { gsub(/"/, "", $1); print $1, $4 }')
now() { date +%s.%N; }
gs_ms() {  # kind resolution: milliseconds a page
  python3 "$here/pages.py" "$1" 1 > "$work/one.ps"
  python3 "$here/pages.py" "$1" 21 > "$work/many.ps"
  for f in one many; do
    t0=$(now)
    gs -q -dNOPAUSE -dBATCH -dNOSAFER -sDEVICE=ppmraw -r"$2" -dDEVICEWIDTHPOINTS=612 \
      -dDEVICEHEIGHTPOINTS=792 -dFIXEDMEDIA -dTextAlphaBits=4 -dGraphicsAlphaBits=4 \
      -sOutputFile=/dev/null "$work/$f.ps"
    eval "t_$f=\$(echo \"\$(now) - \$t0\" | bc -l)"
  done
  echo "($t_many - $t_one) * 1000 / 20" | bc -l
}
printf '%-18s %10s %10s %8s\n' page ours_ms gs_ms ratio
# "layer" is the text page on the drawing layer's own image surface,
# without the toolkit's bitmap (on X it lives in the display server).
for kind in text figure layer; do
  for zoom in 1 2; do
    case $kind in
      text) name=BM_TextPage/$zoom; page=text ;;
      figure) name=BM_FigurePage/$zoom; page=figure ;;
      layer) name=BM_TextPageLayer/$zoom; page=text ;;
    esac
    o=$(echo "$ours" | awk -v n="$name" '$1 == n { print $2 }')
    g=$(gs_ms $page $((144 * zoom)))
    printf '%-18s %10.2f %10.2f %8.2f\n' "$kind zoom $zoom" "$o" "$g" "$(echo "$o / $g" | bc -l)"
  done
done
