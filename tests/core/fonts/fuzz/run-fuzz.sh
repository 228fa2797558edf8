#!/bin/sh
# Fuzzes the font readers with libFuzzer, each target for a bounded time:
#   tests/core/fonts/fuzz/run-fuzz.sh FUZZ_BIN_DIR [seconds per target] [work folder]
# The targets come from the shared fuzz build (build/test/fuzz-tree/bin).
# Seeds are small subsets of Debian's DejaVu, Latin Modern and URW fonts,
# made with fontTools. Findings (crash-*, leak-*, timeout-*) are left in the
# work folder and make the script fail.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
bin=$1
seconds=${2:-45}
work=${3:-$root/build/fuzz}
py=/usr/bin/python3
if [ ! -x "$bin/fuzz_ttf" ]; then
  echo "the fuzz build was skipped (no clang): fuzzing skipped"
  exit 77
fi
mkdir -p "$work/seeds-ttf" "$work/seeds-cff" "$work/corpus-ttf" "$work/corpus-cff"

subset() {  # source, output, unicodes
  $py -m fontTools.subset "$1" --output-file="$2" --unicodes="$3" --glyph-names \
    --notdef-outline --layout-features= 2>/dev/null
}
letters=20-7E
subset /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$work/seeds-ttf/dejavu.ttf" $letters
subset /usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf "$work/seeds-ttf/dejavu-bold.ttf" 41-46
lm=/usr/share/texmf/fonts/opentype/public/lm
urw=/usr/share/fonts/opentype/urw-base35
subset $lm/lmroman10-regular.otf "$work/seeds-ttf/lmroman.otf" $letters
subset $lm/lmroman10-italic.otf "$work/seeds-ttf/lmitalic.otf" 41-50
subset $urw/NimbusSans-Regular.otf "$work/seeds-ttf/nimbus.otf" $letters
subset $urw/C059-Bold.otf "$work/seeds-ttf/c059.otf" 41-50
for otf in "$work"/seeds-ttf/*.otf; do
  $py -c 'import sys; from fontTools.ttLib import TTFont
open(sys.argv[2], "wb").write(TTFont(sys.argv[1]).reader["CFF "])' \
    "$otf" "$work/seeds-cff/$(basename "$otf" .otf).cff"
done
# A small CID-keyed set (two font DICTs, FDSelect in ranges), behind the
# selector byte of Pagelift's font target.
tail -c +2 "$root/tests/filters/pagelift/fuzz/regress/cff-cid-keyed" \
  > "$work/seeds-cff/cid-keyed.cff"

for target in ttf cff; do
  echo "fuzz_$target: $seconds s"
  "$bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/corpus-$target" "$work/seeds-$target"
done

# Type 1 glyphs to quadratic outlines, to the OpenType CFF table and whole
# fonts. Seeds (flag byte, then pieces of a length byte and charstring
# bytes: glyph A, glyph B, Subrs): a plain box, also as an OpenType
# conversion (flag 2); a flex through Subrs 0-2 with a seac of A and a
# grave in B.
mkdir -p "$work/corpus-t1ttf" "$work/seeds-t1ttf"
printf '\000\017\213\370\210\015\213\213\025\357\213\005\213\357\005\011\016\000' \
  > "$work/seeds-t1ttf/plain"
printf '\002\017\213\370\210\015\213\213\025\357\213\005\213\357\005\011\016\000' \
  > "$work/seeds-t1ttf/plain-otf"
printf '\001\007\213\370\210\015\313\213\006\011\213\370\210\215\216\217\214\301\014\006\016\010\216\213\213\014\020\014\021\014\021\014\041\013\004\213\214\014\020\013\004\213\215\014\020\013' \
  > "$work/seeds-t1ttf/flex-seac"
if [ -x "$bin/fuzz_t1ttf" ]; then
  echo "fuzz_t1ttf: $seconds s"
  "$bin/fuzz_t1ttf" -max_total_time="$seconds" -max_len=4000 -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/corpus-t1ttf" "$work/seeds-t1ttf"
fi
