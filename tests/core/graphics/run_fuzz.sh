#!/bin/sh
# Builds the graphics and the document writer's fuzz targets with clang
# (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) over the
# kernel, the search library, the graphics module and the writer, and runs
# each for a bounded time.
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
mkdir -p "$work/corpus" "$work/obj"
flags="-std=c++17 -g -O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
       -I$src/core/kernel/include -I$src/core/graphics/include -I$src/findel/include
       -I$src/core/devices/writer/include -I$src/findel -I$src/platform/include -DFINDEL_NO_AUTOLOAD"
objs=""
writer=""
for f in "$src"/core/kernel/*.cpp "$src"/core/kernel/rt/*.cpp "$src"/core/graphics/*.cpp \
         "$src"/findel/*.cpp "$src"/platform/*.cpp "$src"/core/devices/writer/*.cpp; do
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
  case "$f" in
    "$src"/core/devices/*) writer="$writer $o" ;;
    *) objs="$objs $o" ;;
  esac
done
# shellcheck disable=SC2086
if ! clang++ $flags -fsanitize=fuzzer -DFUZZ_SOURCE_DIR="\"$src\"" \
    "$src/tests/core/graphics/fuzz_graphics.cpp" $objs -lz -ljpeg -lcurl -lpthread -lrt -o "$work/fuzz_graphics"; then
  echo "clang++ cannot link a fuzzer here (libclang-rt-14-dev missing?): the build failed"
  exit 1
fi
# shellcheck disable=SC2086
if ! clang++ $flags -fsanitize=fuzzer -DFUZZ_SOURCE_DIR="\"$src\"" \
    "$src/tests/core/devices/writer/fuzz_writer.cpp" $objs $writer -lz -ljpeg -lcurl -lpthread -lrt \
    -o "$work/fuzz_writer"; then
  echo "clang++ cannot link the writer's fuzzer: the build failed"
  exit 1
fi
# Seeds: short drawings in the token vocabulary; for the writer, objects
# in each output kind.
printf '\001\001\137\005\005\141\145' > "$work/corpus/seed-line"
printf '\000\000\012\000\015\137\146\151\153' > "$work/corpus/seed-arc"
mkdir -p "$work/writer-corpus"
printf '\003\030\007\010\016\031\033\034\031' > "$work/writer-corpus/seed-pdf"
printf '\001\022\026\011\012\013\014' > "$work/writer-corpus/seed-svg"
printf '\005\027\036\042\043\054\055' > "$work/writer-corpus/seed-ps"
cd "$work"
./fuzz_graphics -max_total_time="$secs" -max_len=400 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 corpus
exec ./fuzz_writer -max_total_time="$secs" -max_len=300 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 writer-corpus
