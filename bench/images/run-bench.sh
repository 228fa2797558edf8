#!/bin/sh
# Decoding time of our fax and JPEG decoders against Ghostscript's
# /CCITTFaxDecode and /DCTDecode filters on the same files, as ratios
# (ours / Ghostscript's; below 1 is faster). The same work timed inside
# each process on both sides (RUNS decodes on the monotonic clock; in
# Ghostscript, realtime around the same loop), in alternating pairs.
#   bench/images/run-bench.sh [folder of decode_time] [work folder] [runs] [pairs]
# decode_time comes from a release build with -DTILVEX_BENCH=ON.
set -eu
echo "command: $0 $*"
pairs=$(cd "$(dirname "$0")/../include" && pwd)/pairs.py
bindir=${1:-build/bench/bin}
case $bindir in /*) ;; *) bindir=$(pwd)/$bindir ;; esac
work=${2:-/tmp/tilvex-images-bench}
runs=${3:-20}
npairs=${4:-5}
mkdir -p "$work"
cd "$work"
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
gs_prog() {  # $1: a decode of the file; $2: the program. It prints seconds a decode.
  cat > "$2" <<PS
/buf 65536 string def
realtime
$runs { $1 { dup buf readstring exch pop not { exit } if } loop closefile } repeat
realtime exch sub $runs div 1000 div ==
PS
}
gs_run="gs -q -dNODISPLAY -dBATCH -dNOPAUSE -dNOSAFER"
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
gs_prog "(page.g4) (r) file << /K -1 /Columns $w /Rows $h >> /CCITTFaxDecode filter" fax.ps
python3 "$pairs" --reported --pairs "$npairs" --label "CCITT G4 ${w}x$h, seconds a decode" \
  --ours "'$bindir/decode_time' fax page.g4 -1 $w $runs" --peer "$gs_run fax.ps"
gs_prog "(photo.jpg) (r) file /DCTDecode filter" dct.ps
python3 "$pairs" --reported --pairs "$npairs" --label "DCT 2400x1600 RGB, seconds a decode" \
  --ours "'$bindir/decode_time' dct photo.jpg $runs" --peer "$gs_run dct.ps"
