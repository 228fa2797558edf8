#!/bin/sh
# Runs the graphics fuzz targets (built by the shared fuzz build) for a
# bounded time each: the operators, the outline and TeX metric readers,
# then shading and function dictionaries, then the pictures of loadmetafile.
#   run_fuzz.sh FUZZ_BIN_DIR WORK_DIR [SECONDS]
set -eu
bin=$1
work=$2/graphics
secs=${3:-30}
mkdir -p "$work/corpus" "$work/corpus-shading" "$work/corpus-outlines" "$work/corpus-picture"
# Inputs that once failed run first in the outline readers' target.
for f in "$(dirname "$0")"/regress/*; do
  [ -f "$f" ] && cp "$f" "$work/corpus-outlines/"
done
if [ ! -x "$bin/fuzz_graphics" ] || [ ! -x "$bin/fuzz_outlines" ] || [ ! -x "$bin/fuzz_picture" ]; then
  echo "the fuzz build was skipped (no clang): fuzzing skipped"
  exit 77
fi
# Seeds: short drawings in the token vocabulary; an axial shading, a
# stitching function and a patch mesh.
printf '\001\001\137\005\005\141\145' > "$work/corpus/seed-line"
printf '\000\000\012\000\015\137\146\151\153' > "$work/corpus/seed-arc"
printf '\002\002\000\000\001\001\001\001\002\002\001\000\001\001\001\001\001' > "$work/corpus-shading/seed-axial"
printf '\002\003\001\000\003\002\001\001\001\001\001\001\001\001\001\001' > "$work/corpus-shading/seed-radial"
printf '\001\006\000\002\003\004\003\005\001\003\002\001\001\001\001\001\001\001\040\001\002\003' \
  > "$work/corpus-shading/seed-patch"
# Images from strings, procedures, a fax filter and a PK glyph file.
printf '\002\002\227\064\021\202' > "$work/corpus/seed-image"
printf '\004\002\061\064\234\203' > "$work/corpus/seed-fax-mask"
printf '\002\001\227\064\232\020\021\061\230\204' > "$work/corpus/seed-colorimage"
printf '\236\231\231\061\064\055\203' > "$work/corpus/seed-pk"
# Text in the procedure font and the two composite fonts.
printf '\202\004\206\205\004\004\136\020\211' > "$work/corpus/seed-show"
printf '\203\004\206\205\004\004\136\223\211\020\217' > "$work/corpus/seed-composite"
printf '\204\004\206\205\044\053\053\053\045\224\216' > "$work/corpus/seed-cshow"
# Seeds of the readers: a charstring with flex, a subroutine and seac; a
# small sfnt (simple, off-curve and composite glyphs); a virtual font; a
# real TFM when the TeX tree has one.
printf '\000\213\357\015\225\237\005\251\263\275\307\321\333\010\011\213\214\014\020\225\220\025\213\215\014\020\225\220\025\213\215\014\020\225\220\025\213\215\014\020\225\220\025\213\215\014\020\225\220\025\213\215\014\020\225\220\025\213\215\014\020\225\220\025\213\215\014\020\275\213\213\216\213\014\020\014\021\014\021\014\041\214\012\213\213\213\214\215\014\006\016' > "$work/corpus-outlines/seed-type1"
printf '\001\000\001\000\000\000\006\000\000\000\000\000\000\147\154\171\146\000\000\000\000\000\000\000\154\000\000\000\124\150\145\141\144\000\000\000\000\000\000\000\300\000\000\000\066\150\150\145\141\000\000\000\000\000\000\000\370\000\000\000\044\150\155\164\170\000\000\000\000\000\000\001\034\000\000\000\020\154\157\143\141\000\000\000\000\000\000\001\054\000\000\000\024\155\141\170\160\000\000\000\000\000\000\001\100\000\000\000\006\000\001\000\000\000\000\000\000\000\000\000\002\000\000\001\001\001\000\000\000\144\377\316\000\000\000\000\000\144\000\000\001\000\000\000\000\000\000\000\000\000\003\000\000\000\000\001\000\000\000\000\144\000\000\377\234\000\000\000\000\000\144\000\000\377\377\000\000\000\000\000\000\000\000\000\013\000\001\000\012\000\024\040\000\000\001\000\000\000\000\000\000\000\000\000\000\137\017\074\365\000\000\003\350\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\001\000\000\000\000\000\001\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\004\001\364\000\000\001\364\000\000\001\364\000\000\001\364\000\000\000\000\000\000\000\000\000\000\000\000\000\036\000\000\000\100\000\000\000\124\000\000\120\000\000\004\000\000' > "$work/corpus-outlines/seed-sfnt"
printf '\002\367\312\000\000\000\000\000\000\240\000\000\363\000\000\000\000\000\000\020\000\000\000\240\000\000\000\005\143\155\162\061\060\001\101\000\200\000\200\362\000\000\000\001\000\000\001\054\000\010\000\000\101\370' > "$work/corpus-outlines/seed-vf"
tfm=$(kpsewhich cmr10.tfm 2>/dev/null || true)
if [ -n "$tfm" ]; then
  { printf '\002'; cat "$tfm"; } > "$work/corpus-outlines/seed-tfm"
fi
# A 2 x 2 PNG with an alpha channel, one pixel clear and one half opaque.
printf '\211\120\116\107\015\012\032\012\000\000\000\015\111\110\104\122\000\000\000\002\000\000\000\002\010\006\000\000\000\162\266\015\044\000\000\000\025\111\104\101\124\170\332\143\140\070\301\360\237\001\004\376\203\320\011\206\006\000\052\117\005\016\026\054\262\111\000\000\000\000\111\105\116\104\256\102\140\202' > "$work/corpus-picture/seed-png"
cd "$work"
"$bin/fuzz_graphics" -max_total_time="$secs" -max_len=400 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 corpus
"$bin/fuzz_outlines" -max_total_time="$secs" -max_len=4096 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 corpus-outlines
"$bin/fuzz_shading" -max_total_time="$secs" -max_len=1024 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 -artifact_prefix="$work/" corpus-shading
exec "$bin/fuzz_picture" -max_total_time="$secs" -max_len=4096 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 -artifact_prefix="$work/" corpus-picture
