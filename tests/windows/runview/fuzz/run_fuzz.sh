#!/bin/sh
# Runs the console ring's and the clipboard reader's fuzz target (built by
# the shared fuzz build) for a bounded time.
#   run_fuzz.sh FUZZ_BIN_DIR WORK_DIR [SECONDS]
set -eu
bin=$1
work=$2
secs=${3:-20}
mkdir -p "$work/corpus"
if [ ! -x "$bin/fuzz_console" ]; then
  echo "the fuzz build was skipped (no clang): fuzzing skipped"
  exit 77
fi
# Seeds: latex's output with a colour escape and a wrapped UTF-8 line;
# clipboard units with a surrogate pair, a half pair and a zero.
printf '\000\030LaTeX Warning: x\n! Undefined control sequence.\n\0331,2,3Cblue\n' > "$work/corpus/seed-ring"
printf '\003\101\000\075\330\000\336\000\330\101\000\000\000\102\000' > "$work/corpus/seed-clip"
cd "$work"
# libFuzzer exits with 77 on a finding by default, which the test would
# take for a skip.
exec "$bin/fuzz_console" -max_total_time="$secs" -max_len=8192 -rss_limit_mb=2048 -timeout=20 \
  -error_exitcode=1 \
  -print_final_stats=1 corpus
