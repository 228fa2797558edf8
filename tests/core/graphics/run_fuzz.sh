#!/bin/sh
# Runs the graphics fuzz target (built by the shared fuzz build) for a
# bounded time.
#   run_fuzz.sh FUZZ_BIN_DIR WORK_DIR [SECONDS]
set -eu
bin=$1
work=$2/graphics
secs=${3:-30}
mkdir -p "$work/corpus"
if [ ! -x "$bin/fuzz_graphics" ]; then
  echo "the fuzz build was skipped (no clang): fuzzing skipped"
  exit 77
fi
# Seeds: short drawings in the token vocabulary.
printf '\001\001\137\005\005\141\145' > "$work/corpus/seed-line"
printf '\000\000\012\000\015\137\146\151\153' > "$work/corpus/seed-arc"
cd "$work"
exec "$bin/fuzz_graphics" -max_total_time="$secs" -max_len=400 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 corpus
