#!/bin/sh
# Fuzzes the font readers with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer), each target for a bounded time:
#   tests/core/fonts/fuzz/run-fuzz.sh [seconds per target, default 45] [work folder]
# Seeds are small subsets of Debian's DejaVu, Latin Modern and URW fonts,
# made with fontTools. Findings (crash-*, leak-*, timeout-*) are left in the
# work folder (default build/fuzz) and make the script fail.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
seconds=${1:-45}
work=${2:-$root/build/fuzz}
py=/usr/bin/python3
mkdir -p "$work/seeds-ttf" "$work/seeds-cff" "$work/corpus-ttf" "$work/corpus-cff"

fonts=$root/core/fonts
sources="$fonts/ttf_build.cpp $fonts/ttf_read.cpp $fonts/cff_read.cpp $fonts/cff_type2.cpp $fonts/font_data.cpp"
flags="-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I$fonts/include -I$root/core/kernel/include -I$root/findel/include"
for target in ttf cff; do
  # shellcheck disable=SC2086
  clang++ $flags $sources "$here/fuzz_targets.cpp" "$here/fuzz_stubs.cpp" \
    "$here/fuzz_$target.cpp" -o "$work/fuzz_$target"
done

subset() {  # source, output, unicodes
  $py -m fontTools.subset "$1" --output-file="$2" --unicodes="$3" --glyph-names \
    --notdef-outline --layout-features= 2>/dev/null
}
letters=20-7E
subset /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$work/seeds-ttf/dejavu.ttf" $letters
subset /usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf "$work/seeds-ttf/dejavu-bold.ttf" 41-46
lm=/usr/share/texmf/fonts/opentype/public/lm
urw=/usr/share/fonts/opentype/urw-base35
subset $lm/lmroman10-regular.otf "$work/seeds-ttf/lmroman.otf" $letters
subset $lm/lmroman10-italic.otf "$work/seeds-ttf/lmitalic.otf" 41-50
subset $urw/NimbusSans-Regular.otf "$work/seeds-ttf/nimbus.otf" $letters
subset $urw/C059-Bold.otf "$work/seeds-ttf/c059.otf" 41-50
for otf in "$work"/seeds-ttf/*.otf; do
  $py -c 'import sys; from fontTools.ttLib import TTFont
open(sys.argv[2], "wb").write(TTFont(sys.argv[1]).reader["CFF "])' \
    "$otf" "$work/seeds-cff/$(basename "$otf" .otf).cff"
done

for target in ttf cff; do
  echo "fuzz_$target: $seconds s"
  "$work/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/corpus-$target" "$work/seeds-$target"
done
