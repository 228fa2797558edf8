#!/bin/sh
# Runs one fuzz target of the shared fuzz build for a bounded time, in its
# own work folder (absolute: a target may change the current folder),
# after a seeding script has written its seeds.
#   run_target.sh TARGET FUZZ_BIN_DIR WORK_DIR SECONDS SEEDER [MAX_LEN]
# The seeder runs as `sh SEEDER CORPUS_DIR`. Exit 77: the fuzz build was
# skipped (no clang).
set -eu
target=$1 bin=$2 work=$3 secs=$4 seeder=$5 max=${6:-4096}
mkdir -p "$work/corpus"
if [ ! -x "$bin/$target" ]; then
  echo "the fuzz build was skipped (no clang): fuzzing skipped"
  exit 77
fi
sh "$seeder" "$work/corpus"
cd "$work"
exec "$bin/$target" -max_total_time="$secs" -max_len="$max" -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus"
