#!/bin/sh
# Runs the .bib scan's fuzz target (built by the shared fuzz build) for a
# bounded time.
#   run_fuzz.sh FUZZ_BIN_DIR WORK_DIR [SECONDS]
set -eu
bin=$1
work=$2
secs=${3:-20}
mkdir -p "$work/corpus"
if [ ! -x "$bin/fuzz_bibscan" ]; then
  echo "the fuzz build was skipped (no clang): fuzzing skipped"
  exit 77
fi
printf '@misc{a}\n@book{d'"'"'A=1, title = {T\n two} # "x\r\n y", %% c\n}\n%% @misc{old}\n' \
  > "$work/corpus/seed-forms"
printf '@string{s = "q"}\n@comment{%% x}\n@misc( k(1) , t = s)\ntext\n' > "$work/corpus/seed-kinds"
cd "$work"
exec "$bin/fuzz_bibscan" -max_total_time="$secs" -max_len=4096 -timeout=20 -print_final_stats=1 corpus
