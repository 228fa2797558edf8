#!/bin/sh
# Pages of shfills drawn by the page tool (pspages, the screen driver
# without antialiasing) against Ghostscript's ppmraw device, both at 72 dpi
# on a letter page and writing their PPM file, for the worst cases of the
# painters: a function-based shading and a large radial one at smoothness
# 0, one shfill a page (each page has its own time limit), ten pages of
# the first and four of the second. Whole processes on both sides, each less its own
# run of an empty page (its set-up), in alternating pairs (ours, ours empty,
# Ghostscript, Ghostscript empty): the median and spread of the processor
# time of one shfill and of the ratios per pair (ours / Ghostscript's;
# below 1 is faster). shfill_time adds the interpreter's own share (fills
# counted, not drawn), which has no peer.
#   bench/shading/run-bench.sh [folder of pspages and shfill_time] [pairs, at least 5]
# Both come from a release build with -DTILVEX_BENCH=ON.
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
. "$src/bench/include/pairs.sh"
echo "command: $0 $*"
bindir=${1:-build/bench/bin}
runs=${2:-5}
[ "$runs" -ge 5 ] || runs=5
case $bindir in /*) ;; *) bindir=$(pwd)/$bindir ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
PAIRS_TIME=$work/time.txt
echo "load: $(uptime | sed 's/.*load average: //')"
echo 'showpage' > "$work/empty.ps"
ours() { run_times "$bindir/pspages" -r 72 -aa 0 -page 612 792 -o "$work/ours.ppm" "$1"; }
gs_page() {
  run_times gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=ppmraw -r72 -dDEVICEWIDTHPOINTS=612 \
    -dDEVICEHEIGHTPOINTS=792 -dFIXEDMEDIA -sOutputFile="$work/gs.ppm" "$1"
}
bench() {
  shfills=$2
  # showpage sets the smoothness back: each page sets it again.
  printf '%s { 0 setsmoothness %s shfill showpage } repeat\n' "$shfills" "$3" > "$work/page.ps"
  ours "$work/page.ps" > /dev/null
  gs_page "$work/page.ps" > /dev/null
  : > "$work/pairs.txt"
  i=0
  while [ "$i" -lt "$runs" ]; do
    o=$(ours "$work/page.ps")
    oe=$(ours "$work/empty.ps")
    g=$(gs_page "$work/page.ps")
    ge=$(gs_page "$work/empty.ps")
    # Processor seconds of one shfill on each side, and their ratio.
    echo "$o $oe $g $ge" | awk -v n="$shfills" '{o = ($2 - $4) / n; g = ($6 - $8) / n
      if (o <= 0) o = 0.0005; if (g <= 0) g = 0.0005; printf "%.4f %.4f %.3f\n", o, g, o / g}' \
      >> "$work/pairs.txt"
    i=$((i + 1))
  done
  interp=$("$bindir/shfill_time" "$3" "$shfills")
  echo "$1 ($runs pairs): ours $(summary "$work/pairs.txt" 1) s, Ghostscript" \
    "$(summary "$work/pairs.txt" 2) s, ratio $(summary "$work/pairs.txt" 3);" \
    "interpreter's share $(echo "$interp" | cut -d' ' -f1) s in $(echo "$interp" | cut -d' ' -f2) fills"
}
bench "function-based, 2x2 samples" 10 \
  "<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [612 0 0 792 0 0] /Function << /FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /BitsPerSample 8 /Size [2 2] /DataSource <FF0000 00FF00 0000FF FFFFFF> >> >>"
bench "radial over the page" 4 \
  "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [306 396 0 306 396 500] /Extend [true true] /Function << /FunctionType 2 /Domain [0 1] /N 1 /C0 [1 0 0] /C1 [0 0 1] >> >>"
