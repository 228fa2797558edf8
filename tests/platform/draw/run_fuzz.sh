#!/bin/sh
# Runs the drawing layer's fuzz target (built by the shared fuzz build)
# for a bounded time on seeds it makes: a small TrueType font from
# fontTools.
#   run_fuzz.sh FUZZ_BIN_DIR WORK_DIR [SECONDS]
set -eu
bin=$1
work=$2/draw
secs=${3:-20}
mkdir -p "$work/corpus"
if [ ! -x "$bin/fuzz_draw" ]; then
  echo "the fuzz build was skipped (no clang): fuzzing skipped"
  exit 77
fi
if [ ! -f "$work/corpus/seed-ttf" ]; then
  /usr/bin/python3 - "$work/corpus/seed-ttf" <<'PY'
import sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
def box(w):
    p = TTGlyphPen(None)
    p.moveTo((50, 0)); p.lineTo((w - 50, 0)); p.lineTo((w - 50, 700)); p.lineTo((50, 700)); p.closePath()
    return p.glyph()
fb = FontBuilder(2048, isTTF=True)
fb.setupGlyphOrder([".notdef", "A"])
fb.setupCharacterMap({0x41: "A"})
fb.setupGlyf({".notdef": box(500), "A": box(1400)})
fb.setupHorizontalMetrics({".notdef": (500, 50), "A": (1400, 50)})
fb.setupHorizontalHeader(ascent=1900, descent=-500)
fb.setupNameTable({"familyName": "Seed", "styleName": "Regular"})
fb.setupOS2()
fb.setupPost()
fb.save(sys.argv[1])
PY
fi
cd "$work"
exec "$bin/fuzz_draw" -max_total_time="$secs" -max_len=4096 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 corpus
