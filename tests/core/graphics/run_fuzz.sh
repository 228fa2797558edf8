#!/bin/sh
# Runs the graphics fuzz targets (built by the shared fuzz build) for a
# bounded time each: the operators, then shading and function dictionaries.
#   run_fuzz.sh FUZZ_BIN_DIR WORK_DIR [SECONDS]
set -eu
bin=$1
work=$2/graphics
secs=${3:-30}
mkdir -p "$work/corpus" "$work/corpus-shading"
if [ ! -x "$bin/fuzz_graphics" ]; then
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
cd "$work"
"$bin/fuzz_graphics" -max_total_time="$secs" -max_len=400 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 corpus
exec "$bin/fuzz_shading" -max_total_time="$secs" -max_len=1024 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 -artifact_prefix="$work/" corpus-shading
