#!/bin/sh
# Runs the line classifier's and word-list lookup's fuzz target (built by
# the shared fuzz build) for a bounded time.
#   run_fuzz.sh FUZZ_BIN_DIR WORK_DIR [SECONDS]
set -eu
bin=$1
work=$2
secs=${3:-30}
mkdir -p "$work/corpus"
if [ ! -x "$bin/fuzz_text" ]; then
  echo "the fuzz build was skipped (no clang): fuzzing skipped"
  exit 77
fi
# Seeds: LaTeX lines for the classifier, a small word list for the lookup.
printf '\000\134\000\044\003\000\000\000\000\000\000\000\000\000\000\000\007\001\003\042\001\002"a\001x\000\\begin{x} caf\\'"'"'e don'"'"'t % c' > "$work/corpus/seed-line"
printf '\001\002\001\003\003\000\000\003\000\011\000\000\000aa\000\000\000\000\000\000\000\000\000\000\000\000\000\000ab\ncd\nef\n' > "$work/corpus/seed-list"
cd "$work"
exec "$bin/fuzz_text" -max_total_time="$secs" -max_len=4096 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 corpus
