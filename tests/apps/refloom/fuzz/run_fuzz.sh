#!/bin/sh
# Runs one of the .bib fuzz targets (built by the shared fuzz build) for a
# bounded time.
#   run_fuzz.sh FUZZ_BIN_DIR WORK_DIR SECONDS TARGET
set -eu
bin=$1
work=$2
secs=${3:-20}
target=${4:-fuzz_bibscan}
mkdir -p "$work/corpus"
if [ ! -x "$bin/$target" ]; then
  echo "the fuzz build was skipped (no clang): fuzzing skipped"
  exit 77
fi
printf '@misc{a}\n@book{d'"'"'A=1, title = {T\n two} # "x\r\n y", %% c\n}\n%% @misc{old}\n' \
  > "$work/corpus/seed-forms"
printf '@string{s = "q"}\n@comment{%% x}\n@misc( k(1) , t = s)\ntext\n' > "$work/corpus/seed-kinds"
# What once crashed or aborted btparse: a quoted text where "=" belongs,
# NUL bytes, keys it reads otherwise than BibTeX.
printf '@P{6,n"%%s%%s%%n"}\n@misc{x\\y, t={50%% off}}\n' > "$work/corpus/seed-formats"
printf '@misc{k, title={a\000b}}\n@misc{{Ukey, t={c}}\n' > "$work/corpus/seed-nul"
cd "$work"
# btparse keeps copies of empty strings that it never frees.
export LSAN_OPTIONS="suppressions=$(dirname "$0")/../lsan.supp:print_suppressions=0"
exec "$bin/$target" -error_exitcode=1 -max_total_time="$secs" -max_len=4096 -timeout=20 -print_final_stats=1 corpus
