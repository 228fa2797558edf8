#!/bin/sh
# Runs the engine's DVI reader target (built by the shared fuzz
# build) for a bounded time; seeds are DVI files made by tex with source
# specials, whole and cut short, one with SyncTeX records inside, a SyncTeX
# text and a TFM file.
#   run_fuzz.sh FUZZ_BIN_DIR WORK_DIR [SECONDS]
set -eu
bin=$1
work=$2/kernset_dvi
secs=${3:-30}
mkdir -p "$work/corpus" "$work/tex"
if [ ! -x "$bin/fuzz_kernset_dvi" ]; then
  echo "the fuzz build was skipped (no clang): fuzzing skipped"
  exit 77
fi
cd "$work/tex"
printf 'Hello \\special{color push rgb 1 0 0}\\special{src:1 a.tex}world.\\vfill\\eject Two\\font\\x=cmbx10 \\x bold\\bye\n' > seed.tex
if tex -interaction=batchmode -src-specials seed.tex > /dev/null 2>&1; then
  cp seed.dvi "$work/corpus/seed-dvi"
  head -c 300 seed.dvi > "$work/corpus/seed-cut"
fi
# SyncTeX records inside a special, so that one input holds both.
printf 'Hello world\\special{^^JInput:1:./sync.tex^^J\\string{1^^Jg1,1:0,0^^Jk1,1:2000000,0:200000^^J\\string}1^^J}\\bye\n' > sync.tex
if tex -interaction=batchmode sync.tex > /dev/null 2>&1; then
  cp sync.dvi "$work/corpus/seed-sync-dvi"
fi
printf 'Input:1:./a.tex\nx1,12,5:100,200\nk1,13:1,2:3\n' > "$work/corpus/seed-synctex"
if tfm=$(kpsewhich cmr10.tfm); then cp "$tfm" "$work/corpus/seed-tfm"; fi
printf '\367\002\001\203\222\300\034;\000\000\000\000\000\213' > "$work/corpus/seed-pre"
cd "$work"
exec "$bin/fuzz_kernset_dvi" -max_total_time="$secs" -max_len=4096 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus"
