#!/bin/sh
# Time of a shfill against Ghostscript's on the same page, as ratios (ours /
# Ghostscript's; below 1 is faster), for the worst cases of the painters: a
# function-based shading and a large radial one, both at smoothness 0.
# Ours paints into a driver that counts fills; Ghostscript draws a 72 dpi
# page into /dev/null, its start-up measured alone and taken off.
#   bench/shading/run-bench.sh [folder of shfill_time] [runs]
# shfill_time comes from a release build with -DTILVEX_BENCH=ON.
set -eu
bindir=${1:-build/bench/bin}
runs=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
gs_time() {
  printf '0 setsmoothness %s { %s shfill } repeat showpage\n' "$runs" "$1" > "$work/prog.ps"
  echo 'showpage' > "$work/prog0.ps"
  set -- -q -dBATCH -dNOPAUSE -dNOSAFER -sDEVICE=ppmraw -r72 -sOutputFile=/dev/null
  t0=$(now); gs "$@" "$work/prog.ps"; t1=$(now)
  t2=$(now); gs "$@" "$work/prog0.ps"; t3=$(now)
  echo "$t0 $t1 $t2 $t3 $runs" | awk '{printf "%.6f", (($2-$1)-($4-$3))/$5}'
}
bench() {
  ours=$("$bindir/shfill_time" "$2" "$runs")
  theirs=$(gs_time "$2")
  echo "$1: ours $(echo "$ours" | cut -d' ' -f1) s ($(echo "$ours" | cut -d' ' -f2) fills), Ghostscript $theirs s, ratio $(echo "$ours $theirs" | awk '{printf "%.2f", $1/$3}')"
}
bench "function-based, 2x2 samples" \
  "<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [612 0 0 792 0 0] /Function << /FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /BitsPerSample 8 /Size [2 2] /DataSource <FF0000 00FF00 0000FF FFFFFF> >> >>"
bench "radial over the page" \
  "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [306 396 0 306 396 500] /Extend [true true] /Function << /FunctionType 2 /Domain [0 1] /N 1 /C0 [1 0 0] /C1 [0 0 1] >> >>"
