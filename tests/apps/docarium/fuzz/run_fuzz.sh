#!/bin/sh
# Runs the organizer's reader fuzz target (built by the shared fuzz build)
# for a bounded time.
#   run_fuzz.sh FUZZ_BIN_DIR WORK_DIR [SECONDS]
set -eu
bin=$1 work=$2 secs=${3:-20}
mkdir -p "$work/corpus"
if [ ! -x "$bin/fuzz_docarium" ]; then
  echo "the fuzz build was skipped (no clang): fuzzing skipped"
  exit 77
fi
# Seeds: a small index in both postings forms with a keyword file, and a
# keyword file alone with escapes and target lists.
python3 - "$work/corpus" <<'PY'
import struct, sys
def index(files, words):
    lo = min(len(w) for w in words); hi = max(len(w) for w in words)
    head = b"WX" + bytes([lo, hi])
    names_at = len(head) + 4 * (hi - lo + 2) + 2 + 3 * (len(files) + 1)
    names, offs = b"", []
    for f in files:
        offs.append(names_at + len(names)); names += f
    offs.append(names_at + len(names))
    blocks_at = names_at + len(names)
    recs, supers, post, order = b"", [], b"", []
    for n in range(lo, hi + 2):
        supers.append(blocks_at + len(recs))
        for w in sorted(x for x in words if len(x) == n):
            order.append((len(recs), w)); recs += w + b"\0" * 5
    post_at = blocks_at + len(recs)
    recs = bytearray(recs)
    for at, w in order:
        recs[at + len(w):at + len(w) + 4] = struct.pack(">I", post_at + len(post))
        d = words[w]
        post += bytes([len(w)]) + struct.pack(">I", len(d))[1:] + w + d
    body = head + b"".join(struct.pack(">I", s) for s in supers) + struct.pack(">H", len(files))
    body += b"".join(struct.pack(">I", o)[1:] for o in offs) + names + bytes(recs) + post
    return body
ix = index([b"a.pdf", b"doc/b.pdf"], {b"\\x": struct.pack(">4H", 1, 3, 2, 9),
                                      b"word": struct.pack(">4H", 0x8002, 7, 8, 0x8001),
                                      b"{env}": b""})
ddf = b"[Keywords]\nword=p1#p2#\na#3Db=\n#2eTVX.Help=first\n"
open(sys.argv[1] + "/seed-index", "wb").write(struct.pack("<H", len(ix)) + ix + ddf)
open(sys.argv[1] + "/seed-keywords", "wb").write(b"\0\0" + ddf + b"ab#zzcd=x\nabc#=y#z\n")
PY
cd "$work"
exec "$bin/fuzz_docarium" -max_total_time="$secs" -max_len=4096 -timeout=20 -print_final_stats=1 corpus
