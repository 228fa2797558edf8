#!/bin/sh
# Runs the DVI page target (built by the shared fuzz build) for a bounded
# time: seeds are pages made by hand. Paths are absolute: opening a DVI
# file makes its folder the current one.
#   run_fuzz.sh FUZZ_BIN_DIR WORK_DIR [SECONDS]
set -eu
bin=$1
work=$2/dvi
secs=${3:-30}
mkdir -p "$work/corpus"
if [ ! -x "$bin/fuzz_dvi" ]; then
  echo "the fuzz build was skipped (no clang): fuzzing skipped"
  exit 77
fi
# Seeds: a packet (rule, push, character, pop) then characters, rules,
# moves and pushes; specials of each family; a virtual character.
printf '\016\204\000\000\000\100\000\000\000\100\215\101\216\253\101\102\204\000\001\000\000\000\002\000\000\215\217\001\000\216C' > "$work/corpus/seed-page"
printf '\000\357\024color push rgb 1 0 0A\357\011color popB\357\022ps: 0 0 moveto 1 0' > "$work/corpus/seed-color"
printf '\000\357\027html:<a href="#x">AB\357\011html:</a>\357\021background Yellow' > "$work/corpus/seed-link"
printf '\010\253\101\216\215\216\216\216\216\354\101\101\254\101\357\005src:3' > "$work/corpus/seed-vf"
printf '\000\357\013:3:12:a.texAB\357\013src:4 a.texC\357\023om:lines="a.tex",3;D\357\030html:<a name="a@line.3">E' > "$work/corpus/seed-source"
# A figure special whose file name is longer than 255 bytes.
{ printf '\000\362\000\000\001\054psfile='; head -c 293 /dev/zero | tr '\000' d; } > "$work/corpus/seed-longfigure"
cd "$work"
exec "$bin/fuzz_dvi" -max_total_time="$secs" -max_len=2048 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus"
