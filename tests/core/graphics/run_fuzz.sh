#!/bin/sh
# Builds the graphics fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) over the kernel, the search library, the
# graphics module and the TeX metric readers, and runs each for a bounded
# time: the graphics operators, then the outline and metric readers.
#   run_fuzz.sh SOURCE_DIR WORK_DIR [SECONDS]
# Exit 77 (skipped) when clang or its fuzzer runtime is missing.
set -eu
src=$1
work=$2/graphics
secs=${3:-30}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ is not installed: fuzzing skipped"
  exit 77
fi
mkdir -p "$work/corpus" "$work/corpus-outlines" "$work/obj"
flags="-std=c++17 -g -O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
       -I$src/core/kernel/include -I$src/core/graphics/include -I$src/findel/include
       -I$src/findel -I$src/platform/include -I$src/core/fonts/include -DFINDEL_NO_AUTOLOAD"
objs=""
for f in "$src"/core/kernel/*.cpp "$src"/core/kernel/rt/*.cpp "$src"/core/graphics/*.cpp \
         "$src"/findel/*.cpp "$src"/platform/*.cpp "$src"/core/fonts/appfont.cpp; do
  # The target answers the start-up code search itself: the library's
  # own function is compiled under another name.
  extra=""
  [ "$f" = "$src/findel/search.cpp" ] && extra="-DKRVSearch=KRVSearch_library"
  o="$work/obj/$(echo "$f" | sed "s|$src/||; s|/|_|g").o"
  if [ ! -f "$o" ] || [ "$f" -nt "$o" ]; then
    # shellcheck disable=SC2086
    if ! clang++ $flags $extra -c "$f" -o "$o"; then
      echo "clang++ cannot build $f here: the build failed"
      exit 1
    fi
  fi
  objs="$objs $o"
done
for target in fuzz_graphics fuzz_outlines; do
  # shellcheck disable=SC2086
  if ! clang++ $flags -fsanitize=fuzzer -DFUZZ_SOURCE_DIR="\"$src\"" \
      "$src/tests/core/graphics/$target.cpp" $objs -lz -ljpeg -lcurl -lpthread -lrt -o "$work/$target"; then
    echo "clang++ cannot link a fuzzer here (libclang-rt-14-dev missing?): the build failed"
    exit 1
  fi
done
# Seeds: short drawings in the token vocabulary.
printf '\001\001\137\005\005\141\145' > "$work/corpus/seed-line"
printf '\000\000\012\000\015\137\146\151\153' > "$work/corpus/seed-arc"
# Seeds of the readers: a charstring with flex, a subroutine and seac; a
# small sfnt (simple, off-curve and composite glyphs); a virtual font; a
# real TFM when the TeX tree has one.
printf '\000\213\357\015\225\237\005\251\263\275\307\321\333\010\011\213\214\014\020\225\220\025\213\215\014\020\225\220\025\213\215\014\020\225\220\025\213\215\014\020\225\220\025\213\215\014\020\225\220\025\213\215\014\020\225\220\025\213\215\014\020\225\220\025\213\215\014\020\275\213\213\216\213\014\020\014\021\014\021\014\041\214\012\213\213\213\214\215\014\006\016' > "$work/corpus-outlines/seed-type1"
printf '\001\000\001\000\000\000\006\000\000\000\000\000\000\147\154\171\146\000\000\000\000\000\000\000\154\000\000\000\124\150\145\141\144\000\000\000\000\000\000\000\300\000\000\000\066\150\150\145\141\000\000\000\000\000\000\000\370\000\000\000\044\150\155\164\170\000\000\000\000\000\000\001\034\000\000\000\020\154\157\143\141\000\000\000\000\000\000\001\054\000\000\000\024\155\141\170\160\000\000\000\000\000\000\001\100\000\000\000\006\000\001\000\000\000\000\000\000\000\000\000\002\000\000\001\001\001\000\000\000\144\377\316\000\000\000\000\000\144\000\000\001\000\000\000\000\000\000\000\000\000\003\000\000\000\000\001\000\000\000\000\144\000\000\377\234\000\000\000\000\000\144\000\000\377\377\000\000\000\000\000\000\000\000\000\013\000\001\000\012\000\024\040\000\000\001\000\000\000\000\000\000\000\000\000\000\137\017\074\365\000\000\003\350\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\001\000\000\000\000\000\001\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\004\001\364\000\000\001\364\000\000\001\364\000\000\001\364\000\000\000\000\000\000\000\000\000\000\000\000\000\036\000\000\000\100\000\000\000\124\000\000\120\000\000\004\000\000' > "$work/corpus-outlines/seed-sfnt"
printf '\002\367\312\000\000\000\000\000\000\240\000\000\363\000\000\000\000\000\000\020\000\000\000\240\000\000\000\005\143\155\162\061\060\001\101\000\200\000\200\362\000\000\000\001\000\000\001\054\000\010\000\000\101\370' > "$work/corpus-outlines/seed-vf"
tfm=$(kpsewhich cmr10.tfm 2>/dev/null || true)
if [ -n "$tfm" ]; then
  { printf '\002'; cat "$tfm"; } > "$work/corpus-outlines/seed-tfm"
fi
cd "$work"
./fuzz_graphics -max_total_time="$secs" -max_len=400 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 corpus
exec ./fuzz_outlines -max_total_time="$secs" -max_len=4096 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 corpus-outlines
