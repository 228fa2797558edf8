#!/bin/sh
# Runs the channel's message reader target (built by the shared fuzz build)
# for a bounded time.
#   run_fuzz.sh FUZZ_BIN_DIR WORK_DIR [SECONDS]
set -eu
bin=$1 work=$2 secs=${3:-20}
mkdir -p "$work/corpus"
if [ ! -x "$bin/fuzz_channel_wire" ]; then
  echo "the fuzz build was skipped (no clang): fuzzing skipped"
  exit 77
fi
# Seed: a connect header, then one of each message the client writes.
python3 - "$work/corpus/seed" <<'PY'
import struct, sys
name = lambda t: struct.pack("<I", len(t)) + t
b = bytes([7]) + bytes([10]) + name(b"CommandLine")
b += bytes([4]) + name(b"Topics") + bytes([7]) + name(b"Other")
b += bytes([3]) + name(b"item") + bytes([20]) + name(b"data")
b += bytes([2]) + name(b"bytes[3]") + bytes([20])
b += bytes([1, 17]) + name(b"open a.bib\0") + bytes([11])
open(sys.argv[1], "wb").write(b)
PY
cd "$work"
exec "$bin/fuzz_channel_wire" -max_total_time="$secs" -max_len=4096 -timeout=20 -print_final_stats=1 corpus
