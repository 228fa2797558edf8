#!/bin/sh
# Decoding time of our fax and JPEG decoders against Ghostscript's
# /CCITTFaxDecode and /DCTDecode filters on the same files, as ratios
# (ours / Ghostscript's; below 1 is faster). Ghostscript's start-up is
# measured alone and taken off.
#   bench/images/run-bench.sh [folder of decode_time] [work folder] [runs]
# decode_time comes from a release build with -DTILVEX_BENCH=ON.
set -eu
bindir=${1:-build/bench/bin}
case $bindir in /*) ;; *) bindir=$(pwd)/$bindir ;; esac
work=${2:-/tmp/tilvex-images-bench}
runs=${3:-20}
mkdir -p "$work"
cd "$work"
now() { date +%s.%N; }
# A page of text at fax resolution, and a photograph-like picture.
pbmtext -builtin fixed < /usr/share/common-licenses/GPL-3 2>/dev/null | pnmenlarge 3 > page.pbm
w=$(head -c 64 page.pbm | sed -n 2p | cut -d' ' -f1)
python3 -c "
import math
w, h = 2400, 1600
rows = bytearray()
for y in range(h):
    for x in range(w):
        rows += bytes(((x * 255 // w) ^ (y & 31), int(127 + 120 * math.sin(x / 37.0 + y / 53.0)) & 255, (x * y) >> 8 & 255))
open('photo.ppm', 'wb').write(b'P6\n%d %d\n255\n' % (w, h) + rows)
"
cjpeg -quality 85 photo.ppm > photo.jpg
gs_time() {  # PostScript that reads one decode of the file, run $runs times
  cat > prog.ps <<PS
/buf 65536 string def
$runs { $1 { dup buf readstring exch pop not { exit } if } loop closefile } repeat
PS
  t0=$(now); gs -q -dNODISPLAY -dBATCH -dNOPAUSE -dNOSAFER prog.ps; t1=$(now)
  printf '%s\n' '/buf 1 string def' > prog0.ps
  t2=$(now); gs -q -dNODISPLAY -dBATCH -dNOPAUSE -dNOSAFER prog0.ps; t3=$(now)
  echo "$t0 $t1 $t2 $t3 $runs" | awk '{printf "%.6f", (($2-$1)-($4-$3))/$5}'
}
# The bitmap's samples as a Group 4 stream, by Ghostscript's encoder.
h=$(head -c 64 page.pbm | sed -n 2p | cut -d' ' -f2)
cat > enc.ps <<PS
/in (page.pbm) (r) file def
in 64 string readline pop pop in 64 string readline pop pop
/out (page.g4) (w) file << /K -1 /Columns $w /Rows $h /BlackIs1 true >> /CCITTFaxEncode filter def
/buf 65536 string def
{ in buf readstring exch out exch writestring not { exit } if } loop out closefile
PS
gs -q -dNODISPLAY -dBATCH -dNOPAUSE -dNOSAFER enc.ps
ours_fax=$("$bindir/decode_time" fax page.g4 -1 "$w" "$runs" | cut -d' ' -f1)
peer_fax=$(gs_time "(page.g4) (r) file << /K -1 /Columns $w /Rows $h >> /CCITTFaxDecode filter")
ours_dct=$("$bindir/decode_time" dct photo.jpg "$runs" | cut -d' ' -f1)
peer_dct=$(gs_time "(photo.jpg) (r) file /DCTDecode filter")
echo "CCITT G4 ${w}x$h: ours $ours_fax s, Ghostscript $peer_fax s, ratio $(echo "$ours_fax $peer_fax" | awk '{printf "%.2f", $1/$2}')"
echo "DCT 2400x1600 RGB: ours $ours_dct s, Ghostscript $peer_dct s, ratio $(echo "$ours_dct $peer_dct" | awk '{printf "%.2f", $1/$2}')"
