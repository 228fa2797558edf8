#!/bin/sh
# Runs the fax, JPEG and PK fuzz target (built by the shared fuzz build) for
# a bounded time, seeded with streams of our test tools.
#   run_fuzz_images.sh FUZZ_BIN_DIR WORK_DIR [SECONDS]
set -eu
bin=$1
work=$2/images
secs=${3:-20}
mkdir -p "$work/corpus"
if [ ! -x "$bin/fuzz_images" ]; then
  echo "the fuzz build was skipped (no clang): fuzzing skipped"
  exit 77
fi
# Seeds: a small JPEG (selector 1), a Group 3 stream of 16 columns (selector 0)
# and a PK packet with a repeated row (selector 0x80).
if command -v cjpeg >/dev/null 2>&1; then
  printf 'P5\n8 8\n255\n' > "$work/g.pgm"
  head -c 64 /dev/zero | tr '\000' '\200' >> "$work/g.pgm"
  { printf '\001\021'; cjpeg -grayscale "$work/g.pgm"; } > "$work/corpus/seed-dct"
fi
printf '\000\021\020\000\000\001\250\000\001\001\300' > "$work/corpus/seed-fax"
printf '\200\366\330\012A\000\000\000\010\004\003\000\000\056\042\365' > "$work/corpus/seed-pk"
cd "$work"
exec "$bin/fuzz_images" -max_total_time="$secs" -max_len=8192 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 corpus
