#!/bin/sh
# Runs the document writer's fuzz targets (built by the shared fuzz build)
# for a bounded time: the writer, then the charstring passes with the Type 1
# and CFF program writers.
#   run_fuzz.sh FUZZ_BIN_DIR WORK_DIR [SECONDS]
set -eu
bin=$1
work=$2/writer
secs=${3:-30}
mkdir -p "$work/corpus"
if [ ! -x "$bin/fuzz_writer" ]; then
  echo "the fuzz build was skipped (no clang): fuzzing skipped"
  exit 77
fi
# Seeds: objects in each output kind (the first byte chooses it).
printf '\003\030\007\010\016\031\033\034\031' > "$work/corpus/seed-pdf"
printf '\001\022\026\011\012\013\014' > "$work/corpus/seed-svg"
printf '\005\027\036\042\043\054\055' > "$work/corpus/seed-ps"
# Drawing: a clipped fill and images of each kind, in PDF and in SVG.
printf '\000\056\057\077\071\072\073\074\075\076\062\056\067\063' > "$work/corpus/seed-draw-pdf"
printf '\001\056\060\061\065\066\055\077\071\071\076' > "$work/corpus/seed-draw-svg"
# Shadings, marks, frames and link texts, encrypted PDF and SVG.
printf '\006\101\102\103\104\120\123\122' > "$work/corpus/seed-shade-pdf"
printf '\007\112\105\114\111\110\114\115\107\116\117\121\106\101\102' > "$work/corpus/seed-svg-marks"
# A link's extra keys with actions, nesting and raw syntax after the first byte.
printf '\003/Border [0 0 1 [3]] /A << /S /Launch >> /BS << /W 2 /S /D >> /C [1 0 .5] endobj' \
  > "$work/corpus/seed-link-keys"
# Many Gouraud shadings in SVG: a page's content in tens of thousands of
# chunks, released in turn, until the page's time is spent.
printf '\001\022\022\376\377\377' > "$work/corpus/seed-many-shadings"
i=0
while [ $i -lt 46 ]; do printf '\353' >> "$work/corpus/seed-many-shadings"; i=$((i + 1)); done
cd "$work"
"$bin/fuzz_writer" -max_total_time="$secs" -max_len=300 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 corpus
# Seeds: a plain glyph, and Subrs that return, call themselves and start a
# flex, with a glyph that calls them and a seac.
mkdir -p "$work/corpus-t2"
printf '\000\213\370\210\015\213\213\025\357\213\005\016\213\370\210\015\016' \
  > "$work/corpus-t2/seed-plain"
printf '\003\001\013\002\214\012\003\213\214\252\213\370\210\015\213\012\214\012\216\012\213\213\213\314\361\014\006' \
  > "$work/corpus-t2/seed-subrs"
exec "$bin/fuzz_t2" -max_total_time="$(( secs / 2 + 1 ))" -max_len=4000 -rss_limit_mb=2048 \
  -timeout=20 -print_final_stats=1 corpus-t2
