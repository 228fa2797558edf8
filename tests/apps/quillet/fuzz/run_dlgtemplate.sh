#!/bin/sh
# Runs the dialog template fuzz target (built by the shared fuzz build) for
# a bounded time, from seeds of both template forms and of face scripts.
#   run_dlgtemplate.sh FUZZ_BIN_DIR WORK_DIR [SECONDS]
set -eu
bin=$1
work=$2
secs=${3:-20}
mkdir -p "$work/corpus"
if [ ! -x "$bin/fuzz_dlgtemplate" ]; then
  echo "the fuzz build was skipped (no clang): fuzzing skipped"
  exit 77
fi
/usr/bin/python3 - "$work/corpus" <<'PY'
import struct, sys
def s(t):
    return t.encode("utf-16-le") + b"\0\0"
def pad(b):
    return b + b"\0" * (-len(b) % 4)
def template(ex, items, font=True):
    style = 0x80C80000 | (0x40 if font else 0)
    b = struct.pack("<HHIII", 1, 0xFFFF, 0, 0, style) if ex else struct.pack("<II", style, 0)
    b += struct.pack("<Hhhhh", len(items), 1, 2, 100, 50) + b"\0\0\0\0" + s("Seed")
    if font:
        b += struct.pack("<H", 9) + (struct.pack("<HBB", 400, 0, 1) if ex else b"") + s("Sans")
    for cls, title, ident, data in items:
        b = pad(b)
        b += struct.pack("<III", 0, 0, 0x50000000) if ex else struct.pack("<II", 0x50000000, 0)
        b += struct.pack("<hhhh", 1, 2, 30, 12)
        b += struct.pack("<I" if ex else "<H", ident)
        b += struct.pack("<HH", 0xFFFF, cls) if isinstance(cls, int) else s(cls)
        b += struct.pack("<HH", 0xFFFF, title) if isinstance(title, int) else s(title)
        b += struct.pack("<H", len(data)) + data
    return b
items = [("Button", "OK", 1, b""), (0x83, "", 0xFFFF, b"\1\2\3"), ("WX:Page", 7, 9, b""),
         (0x86, "x\u00e9", 3, b"")]
open(sys.argv[1] + "/seed-std", "wb").write(template(False, items))
open(sys.argv[1] + "/seed-ex", "wb").write(template(True, items))
open(sys.argv[1] + "/seed-nofont", "wb").write(template(False, items[:1], False))
faces = [("Static", "x\nTimes-Roman", 1001, b""), ("TVX:Button", "S100 w 0 100 h 0 100 m 100 100 r", 5, b""),
         ("TVX:Button", "S1001 12 F 72 105 s 255 0 0 c 10 10 m 5 5 r", 6, b""),
         ("TVX:Button", "s5 5 h 1e30 -1e30 m 1 2 q fs a t tail", 7, b"")]
open(sys.argv[1] + "/seed-faces", "wb").write(template(False, faces))
open(sys.argv[1] + "/seed-script", "wb").write(b"100 w 0 100 h 0 100 m 100 100 r 1001 9 F 72 s")
PY
cd "$work"
exec "$bin/fuzz_dlgtemplate" -max_total_time="$secs" -max_len=4096 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 corpus
