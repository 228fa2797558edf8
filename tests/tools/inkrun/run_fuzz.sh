#!/bin/sh
# Runs the runner's DVI reading target (built by the shared fuzz build)
# for a bounded time. Seeds: a file made by tex when it is installed, and
# small files with fonts, specials and a page index made here.
#   run_fuzz.sh FUZZ_BIN_DIR WORK_DIR [SECONDS]
set -eu
bin=$1
work=$2/inkrun-dvi
secs=${3:-5}
mkdir -p "$work/corpus"
if [ ! -x "$bin/fuzz_inkrun_dvi" ]; then
  echo "the fuzz build was skipped (no clang): fuzzing skipped"
  exit 77
fi
cd "$work"
if command -v tex >/dev/null 2>&1; then
  printf 'A\\special{ps: 1}\\vrule B\\eject\\count0=3 C\\bye\n' > seed.tex
  tex -interaction=batchmode seed.tex >/dev/null 2>&1 || true
  [ -f seed.dvi ] && cp seed.dvi corpus/seed-tex
fi
/usr/bin/python3 - <<'PY'
import struct
def dvi(index):
    out = bytearray(b'\xf7\x02' + struct.pack('>III', 25400000, 473628672, 1000) + b'\x01c')
    pages = []
    last = -1
    for n in range(2):
        pages.append(len(out))
        out += b'\x8b' + struct.pack('>10ii', n + 1, *([0] * 9), last)
        last = pages[-1]
        out += b'\xf3\x05' + struct.pack('>IiiBB', 1, 655360, 655360, 0, 5) + b'cmr10'
        out += b'\xb0\x8dA\xef\x04ps:1\x84' + struct.pack('>ii', 9, 9) + b'\x8e\xeb\x05\x8c'
    q = len(out)
    out += b'\xf8' + struct.pack('>iIIIiiHH', last, 25400000, 473628672, 1000, 9, 9, 1, 2)
    out += b'\xf3\x05' + struct.pack('>IiiBB', 1, 655360, 655360, 0, 5) + b'cmr10'
    if index:
        body = b'PageIndex=' + b''.join(struct.pack('>ii', n + 1, p) for n, p in enumerate(pages))
        body += struct.pack('>ii', 0, q)
        out += b'\xef' + bytes([len(body)]) + body
    out += b'\xf9' + struct.pack('>i', q) + b'\x02' + b'\xdf' * 4
    return bytes(out)
open('corpus/seed-walked', 'wb').write(dvi(False))
open('corpus/seed-indexed', 'wb').write(dvi(True))
PY
exec "$bin/fuzz_inkrun_dvi" -max_total_time="$secs" -max_len=4096 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus"
