#!/bin/sh
# Runs the codec and charstring fuzz targets (built by the shared fuzz build)
# for a bounded time each.
#   run_fuzz.sh FUZZ_BIN_DIR WORK_DIR [SECONDS]
set -eu
bin=$1
work=$2
secs=${3:-30}
if [ ! -x "$bin/fuzz_codecs" ]; then
  echo "the fuzz build was skipped (no clang): fuzzing skipped"
  exit 77
fi
mkdir -p "$work/corpus"
# Seeds: one well-formed stream per codec, so the fuzzer starts inside the formats.
seed() { printf "$2" > "$work/corpus/seed-$1"; }
seed ahx '\000\021<41 42 4a4B4>'
seed a85 '\001\021<~87cURD]j7BEbo7z!<~>'
seed rle '\002\021\002ABC\376Z\200'
seed lzw '\003\021\200\013\030\154\100\200\200'
seed eex '\006\021d9d66f633b99e3a2'
seed pfb '\007\021\200\001\003\000\000\000abc\200\002\002\000\000\000\001\002\200\003'
if [ -x /usr/bin/python3 ]; then
  /usr/bin/python3 -c "
import zlib, sys
w = sys.argv[1]
open(w + '/seed-flate', 'wb').write(b'\x04\x11' + zlib.compress(b'abcabcabc' * 20))
open(w + '/seed-pred', 'wb').write(b'\x05\x11\x07\x05\x02\x03' + zlib.compress(bytes(range(256)) * 3))
" "$work/corpus"
fi
# The charstring walk: seeds behind its selector byte (form, cipher, lead
# bytes). Type 1 plain: 0 500 hsbw 10 10 rmoveto 100 0 rlineto closepath
# endchar, div and a 32-bit number; Type 2: stems, a hint mask, the 16-bit
# and the fixed forms, flex; Type 1 enciphered behind four lead bytes.
mkdir -p "$work/corpus-charstring"
cs() { printf "$2" > "$work/corpus-charstring/seed-$1"; }
cs t1 '\000\213\370\210\015\225\225\025\357\213\005\011\016\226\227\014\014\377\000\001\000\000'
cs t2 '\001\237\251\022\225\237\003\023\300\034\022\064\377\000\001\200\000\225\014\043\016'
cs t1-enciphered '\026\161\224\144\305\270\031\076\304\044\157\126\267\105\243\057\234'
cd "$work"
"$bin/fuzz_codecs" -max_total_time="$secs" -max_len=8192 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 corpus
exec "$bin/fuzz_charstring" -max_total_time="$secs" -max_len=4096 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 corpus-charstring
