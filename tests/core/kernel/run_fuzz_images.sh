#!/bin/sh
# Builds the fax, JPEG and PK fuzz target with clang (libFuzzer, ASan, UBSan)
# and runs it for a bounded time, seeded with streams of our test tools.
#   run_fuzz_images.sh SOURCE_DIR WORK_DIR [SECONDS]
# Exit 77 (skipped) when clang or its fuzzer runtime is missing.
set -eu
src=$1
work=$2/images
secs=${3:-20}
command -v clang++ >/dev/null 2>&1 || { echo "clang++ is not installed: fuzzing skipped"; exit 77; }
mkdir -p "$work/corpus"
k=$src/core/kernel
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$k/include" "$src/tests/core/kernel/fuzz_images.cpp" "$k/codec_fax.cpp" "$k/codec_dct.cpp" "$k/codec_pk.cpp" \
    "$k/codec_text.cpp" -ljpeg -o "$work/fuzz_images" || {
  echo "clang++ cannot build a fuzzer here: fuzzing skipped"
  exit 77
}
# Seeds: a small JPEG (selector 1), a Group 3 stream of 16 columns (selector 0)
# and a PK packet with a repeated row (selector 0x80).
if command -v cjpeg >/dev/null 2>&1; then
  printf 'P5\n8 8\n255\n' > "$work/g.pgm"
  head -c 64 /dev/zero | tr '\000' '\200' >> "$work/g.pgm"
  { printf '\001\021'; cjpeg -grayscale "$work/g.pgm"; } > "$work/corpus/seed-dct"
fi
printf '\000\021\020\000\000\001\250\000\001\001\300' > "$work/corpus/seed-fax"
printf '\200\366\330\012A\000\000\000\010\004\003\000\000\056\042\365' > "$work/corpus/seed-pk"
cd "$work"
exec ./fuzz_images -max_total_time="$secs" -max_len=8192 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 corpus
