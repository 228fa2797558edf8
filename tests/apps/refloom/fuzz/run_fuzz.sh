#!/bin/sh
# Builds the .bib scan's fuzz target with clang (libFuzzer, ASan, UBSan) and
# runs it for a bounded time; exit 77 (skipped) without clang's fuzzer.
#   run_fuzz.sh SOURCE_DIR WORK_DIR [SECONDS]
set -eu
src=$1 work=$2 secs=${3:-20}
command -v clang++ >/dev/null 2>&1 || { echo "no clang++: fuzzing skipped"; exit 77; }
mkdir -p "$work/corpus"
r=$src/apps/refloom
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$r" -I"$r/include" "$src/tests/apps/refloom/fuzz/fuzz_bibscan.cpp" "$r/bibscan.cpp" \
  -o "$work/fuzz_bibscan" || { echo "clang++ cannot build a fuzzer here: skipped"; exit 77; }
printf '@misc{a}\n@book{d'"'"'A=1, title = {T\n two} # "x\r\n y", %% c\n}\n%% @misc{old}\n' \
  > "$work/corpus/seed-forms"
printf '@string{s = "q"}\n@comment{%% x}\n@misc( k(1) , t = s)\ntext\n' > "$work/corpus/seed-kinds"
cd "$work"
exec ./fuzz_bibscan -max_total_time="$secs" -max_len=4096 -timeout=20 -print_final_stats=1 corpus
