#!/bin/sh
# Builds Pagelift's fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for a bounded time:
#   run-fuzz.sh SOURCE_DIR BIN_DIR WORK_DIR [SECONDS]
# The reader's target needs the kernel, the search library and the settings
# beside it, so it is built into BIN_DIR. Exit 77 (skipped) without clang.
set -eu
src=$1 bin=$2 work=$3 secs=${4:-20}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ is not installed: fuzzing skipped"
  exit 77
fi
mkdir -p "$work/obj" "$work/corpus-reader" "$work/corpus-jpx" "$work/seeds-reader" "$work/seeds-jpx"
here=$src/tests/filters/pagelift/fuzz
cc="clang++"
command -v ccache >/dev/null 2>&1 && cc="ccache clang++"
flags="-std=c++17 -g -O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
  -I$src/core/kernel/include -I$src/findel/include -I$src/findel -I$src/platform/include
  -I$src/filters/pagelift -I/usr/include/openjpeg-2.5 -DFINDEL_BUILD"
sources="$(ls "$src"/core/kernel/*.cpp "$src"/core/kernel/rt/*.cpp "$src"/findel/*.cpp "$src"/platform/*.cpp)
  $src/filters/pagelift/pdf_reader.cpp $src/filters/pagelift/eps_page.cpp
  $src/filters/pagelift/pdf_fonts.cpp $src/filters/pagelift/content_copy.cpp
  $src/filters/pagelift/jpx_decode.cpp $src/filters/pagelift/pl_output.cpp"
# shellcheck disable=SC2086
if ! printf '%s\n' $sources | xargs -P 4 -I{} sh -c \
    'o="$0/obj/$(echo "{}" | tr / _).o"; [ "$o" -nt "{}" ] || '"$cc"' '"$(echo $flags)"' -c "{}" -o "$o"' "$work"; then
  echo "clang++ cannot build the fuzz targets here: fuzzing skipped"
  exit 77
fi
link="-fsanitize=fuzzer,address,undefined"
# shellcheck disable=SC2086
clang++ $link $flags "$here/fuzz_reader.cpp" "$work"/obj/*.o -lz -ljpeg -lopenjp2 -lpthread -lrt \
  -o "$bin/fuzz_pagelift_reader"
# shellcheck disable=SC2086
clang++ $link $flags "$here/fuzz_jpx.cpp" "$work/obj/$(echo "$src/filters/pagelift/jpx_decode.cpp" | tr / _).o" \
  -lopenjp2 -o "$work/fuzz_pagelift_jpx"

# Seeds: small PDF files with the constructs the reader knows, and JPEG 2000 files.
/usr/bin/python3 - "$work/seeds-reader" <<'PY'
import sys, zlib
def pdf(objs, extra=b''):
    out = b'%PDF-1.4\n'; offs = []
    for i, o in enumerate(objs, 1):
        offs.append(len(out)); out += b'%d 0 obj\n' % i + o + b'\nendobj\n'
    x = len(out)
    out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objs) + 1)
    for o in offs: out += b'%010d 00000 n \n' % o
    return out + b'trailer\n<< /Size %d /Root 1 0 R %s>>\nstartxref\n%d\n%%%%EOF\n' % (len(objs) + 1, extra, x)
def st(d, data): return b'<< ' + d + b' /Length %d >>\nstream\n' % len(data) + data + b'\nendstream'
base = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 90 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources 5 0 R >>']
content = b'q 1 0 0 rg 0 0 10 10 re f Q BT /F1 12 Tf (Hi) Tj [(a) -5 (b)] TJ ET /Im1 Do /Sh1 sh ' \
          b'BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI BI /W 1 /H 1 /F /AHx ID 7f> EI'
res = b'<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Times,Bold /Encoding << /Differences [32 /space] >> >> >> ' \
      b'/XObject << /Im1 6 0 R >> /Shading << /Sh1 << /ShadingType 2 /ColorSpace [/ICCBased 7 0 R] /Coords [0 0 1 0] /Function 8 0 R >> >> >>'
objs = base + [st(b'/Filter /FlateDecode', zlib.compress(content)), res,
               st(b'/Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray', b'\x00\x10\x20\x30'),
               st(b'/N 1', b'icc'), st(b'/FunctionType 4 /Domain [0 1] /Range [0 1]', b'{ dup 0.5 gt { 1 exch sub } if }')]
open(sys.argv[1] + '/page.pdf', 'wb').write(pdf(objs))
open(sys.argv[1] + '/plain.pdf', 'wb').write(pdf(base[:3] + [st(b'', b'0 0 m 1 1 l S'), b'<< >>']))
PY
if command -v opj_compress >/dev/null 2>&1; then
  printf 'P5\n4 4\n255\n0123456789abcdef' > "$work/g.pgm"
  printf 'P6\n2 2\n255\n0123456789ab' > "$work/c.ppm"
  opj_compress -i "$work/g.pgm" -o "$work/seeds-jpx/g.jp2" -n 1 >/dev/null
  opj_compress -i "$work/c.ppm" -o "$work/seeds-jpx/c.jp2" -n 1 >/dev/null
  opj_compress -i "$work/c.ppm" -o "$work/seeds-jpx/c.j2k" -n 1 >/dev/null
fi
cd "$work"
"$bin/fuzz_pagelift_reader" -max_total_time="$secs" -max_len=16384 -timeout=20 -rss_limit_mb=2048 \
  -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$work/" corpus-reader seeds-reader
"$work/fuzz_pagelift_jpx" -max_total_time="$secs" -timeout=20 -rss_limit_mb=2048 \
  -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$work/" corpus-jpx seeds-jpx
