#!/bin/sh
# Runs Pagelift's fuzz targets (built by the shared fuzz build: the reader,
# the font converters, JPEG 2000) each for a bounded time:
#   run-fuzz.sh FUZZ_BIN_DIR WORK_DIR [SECONDS]
set -eu
bin=$1 work=$2 secs=${3:-20}
mkdir -p "$work/corpus-reader" "$work/corpus-jpx" "$work/corpus-fonts" "$work/seeds-reader" \
  "$work/seeds-jpx" "$work/seeds-fonts"
# Inputs that once failed run first, in both targets that read fonts.
for f in "$(dirname "$0")"/regress/*; do
  [ -f "$f" ] && cp "$f" "$work/seeds-fonts/" && cp "$f" "$work/seeds-reader/"
done
if [ ! -x "$bin/fuzz_pagelift_reader" ]; then
  echo "the fuzz build was skipped (no clang): fuzzing skipped"
  exit 77
fi
# Seeds: small PDF files with the constructs the reader knows (fonts of each
# kind among them), font programs behind their selector byte, and JPEG 2000
# files. The fonts are small subsets of Debian's DejaVu and URW fonts.
/usr/bin/python3 - "$work/seeds-reader" "$work/seeds-fonts" "$work" <<'PY'
import os, sys, zlib
fonts = {}
try:
    from fontTools import subset
    from fontTools.ttLib import TTFont
    def sub(src, out, text):
        o = subset.Options(); o.glyph_names = True; o.notdef_outline = True; o.layout_features = []
        f = TTFont(src); s = subset.Subsetter(o); s.populate(text=text); s.subset(f); f.save(out)
        return open(out, 'rb').read()
    w = sys.argv[3]
    fonts['ttf'] = sub('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', w + '/s.ttf', 'Hi')
    otf = sub('/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf', w + '/s.otf', 'Hi')
    fonts['cff'] = TTFont(w + '/s.otf').reader['CFF ']
except Exception as e:
    print('font seeds left out:', e)
for kind, data in fonts.items():
    lead = b'\x01' if kind == 'cff' else b'\x00'
    open(sys.argv[2] + '/' + kind, 'wb').write(lead + data)
    if kind == 'ttf': open(sys.argv[2] + '/cid', 'wb').write(b'\x02' + data)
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
t1 = b'%!PS-AdobeFont-1.0: X 1\n4 dict begin /FontName /X def /Encoding 256 array 0 1 255 ' \
     b'{1 index exch /.notdef put} for dup 65 /A put readonly def currentdict end\ncurrentfile eexec\n'
sec, tr = bytes(range(64)), b'0' * 64 + b'\ncleartomark\n'
open(sys.argv[1] + '/type1.pdf', 'wb').write(pdf(base[:3] + [
    st(b'', b'BT /F1 9 Tf (A) Tj ET'),
    b'<< /Font << /F1 << /Subtype /Type1 /BaseFont /X /FontDescriptor 6 0 R >> >> >>',
    b'<< /FontFile 7 0 R >>',
    st(b'/Length1 %d /Length2 %d /Length3 %d' % (len(t1), len(sec), len(tr)), t1 + sec + tr)]))
for kind, data in fonts.items():
    key = b'/FontFile3' if kind == 'cff' else b'/FontFile2'
    for packed in (False, True):
        body = zlib.compress(data) if packed else data
        extra = b'/Filter /FlateDecode ' if packed else b''
        open(sys.argv[1] + '/%s%d.pdf' % (kind, packed), 'wb').write(pdf(base[:3] + [
            st(b'', b'BT /F1 9 Tf (Hi) Tj ET'),
            b'<< /Font << /F1 << /Subtype /TrueType /BaseFont /X /FontDescriptor 6 0 R >> >> >>',
            b'<< ' + key + b' 7 0 R >>',
            st(extra + b'/Length1 %d' % len(data), body)]))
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
"$bin/fuzz_pagelift_fonts" -max_total_time="$secs" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
  -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$work/" corpus-fonts seeds-fonts
"$bin/fuzz_pagelift_jpx" -max_total_time="$secs" -timeout=20 -rss_limit_mb=2048 \
  -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$work/" corpus-jpx seeds-jpx
