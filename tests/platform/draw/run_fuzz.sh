#!/bin/sh
# Builds the drawing layer's fuzz target with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) and runs it for a bounded
# time on seeds it makes: a small TrueType font from fontTools.
#   run_fuzz.sh SOURCE_DIR WORK_DIR [SECONDS]
# Exit 77 (skipped) when clang is missing.
set -eu
src=$1
work=$2/draw
secs=${3:-20}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ is not installed: fuzzing skipped"
  exit 77
fi
mkdir -p "$work/corpus"
flags="-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I$src/platform/include -I$src/platform/draw $(pkg-config --cflags cairo cairo-ft freetype2 fontconfig)"
# shellcheck disable=SC2086
if ! clang++ $flags "$src/tests/platform/draw/fuzz_draw.cpp" "$src/platform/draw/draw.cpp" \
    "$src/platform/draw/draw_font.cpp" $(pkg-config --libs cairo cairo-ft freetype2 fontconfig) \
    -o "$work/fuzz_draw"; then
  echo "clang++ cannot build the draw fuzzer here: the build failed"
  exit 1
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
exec ./fuzz_draw -max_total_time="$secs" -max_len=4096 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 corpus
