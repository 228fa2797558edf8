#!/bin/sh
# Seeds of the channel's message reader: a connect header, then one of each
# message the toolkit's client writes.  seeds.sh CORPUS_DIR
python3 - "$1/seed" <<'PY'
import struct, sys
name = lambda t: struct.pack("<I", len(t)) + t
b = bytes([7]) + bytes([10]) + name(b"CommandLine")
b += bytes([4]) + name(b"Topics") + bytes([7]) + name(b"Other")
b += bytes([3]) + name(b"item") + bytes([20]) + name(b"data")
b += bytes([2]) + name(b"bytes[3]") + bytes([20])
b += bytes([1, 17]) + name(b"open a.bib\0") + bytes([11])
open(sys.argv[1], "wb").write(b)
PY
