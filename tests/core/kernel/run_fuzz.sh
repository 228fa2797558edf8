#!/bin/sh
# Runs the codec fuzz target (built by the shared fuzz build) for a bounded time.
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
cd "$work"
exec "$bin/fuzz_codecs" -max_total_time="$secs" -max_len=8192 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 corpus
