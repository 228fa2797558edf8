#!/bin/sh
# Builds the line classifier's and word-list lookup's fuzz target with clang
# (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and runs it for a
# bounded time.
#   run_fuzz.sh SOURCE_DIR WORK_DIR [SECONDS]
# Exit 77 (skipped) when clang or its fuzzer runtime is missing.
set -eu
src=$1
work=$2
secs=${3:-30}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ is not installed: fuzzing skipped"
  exit 77
fi
mkdir -p "$work/corpus" "$work/obj"
k=$src/core/kernel
e=$src/core/edit
flags="-std=c++17 -g -O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
inc="-I$k/include -I$e/include -I$src/findel/include -I$src/findel -I$src/platform/include -DFINDEL_NO_AUTOLOAD"
# One object a source, so that a second run builds only what changed.
objs=""
for f in "$k"/*.cpp "$k"/rt/*.cpp "$src"/findel/*.cpp "$src"/platform/*.cpp "$e/hilite.cpp" \
         "$e/spell.cpp" "$e/codes.cpp" "$src/tests/core/edit/fuzz/fuzz_text.cpp"; do
  o="$work/obj/$(echo "$f" | sed 's|/|_|g').o"
  if [ ! -f "$o" ] || [ "$f" -nt "$o" ]; then
    clang++ $flags $inc -c "$f" -o "$o" || { echo "clang++ cannot build the fuzz target: skipped"; exit 77; }
  fi
  objs="$objs $o"
done
if ! clang++ -fsanitize=fuzzer,address,undefined $objs -lz -ljpeg -lpthread -lrt -o "$work/fuzz_text"; then
  echo "clang++ cannot link a fuzzer here (libclang-rt-14-dev missing?): fuzzing skipped"
  exit 77
fi
# Seeds: LaTeX lines for the classifier, a small word list for the lookup.
printf '\000\134\000\044\003\000\000\000\000\000\000\000\000\000\000\000\007\001\003\042\001\002"a\001x\000\\begin{x} caf\\'"'"'e don'"'"'t % c' > "$work/corpus/seed-line"
printf '\001\002\001\003\003\000\000\003\000\011\000\000\000aa\000\000\000\000\000\000\000\000\000\000\000\000\000\000ab\ncd\nef\n' > "$work/corpus/seed-list"
cd "$work"
exec ./fuzz_text -max_total_time="$secs" -max_len=4096 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 corpus
