#!/usr/bin/python3
"""Images whose samples a PostScript procedure computes, drawn by pspages
against Ghostscript, as whole processes on both sides.

  bench/images/procimage_gs.py [--pspages build/run/bin/pspages] [--runs N] [--work DIR]
                               [--cases NAME,...] [--instructions]

Cases:
  start-up     an empty page: what every case below includes.
  written      a 300 x 300 colour image made here; its procedure computes
               each sample with for, roll, index, get, put and a procedure
               run per component. Both programs compute the same samples.
  computed, hex, binary
               a 2000 x 2000 gray image whose procedure answers a row
               string: changed in two places a row; read from the file
               by readhexstring; by readstring.
  device-sized the written case's procedure, its sample count taken
               from device space as stcinfo.ps takes it (a sample each
               8 device units over 4 inches): ours computes about 50
               times the samples of gs at 144 dpi.
  stcinfo      Ghostscript's stcinfo.ps as it is, both at 144 dpi. It sizes
               its image from device space: ours is 1/1000 inch, so it
               computes 1055 x 1163 samples here and 147 x 162 in gs.
  stcinfo-eq   stcinfo.ps sized to the same samples on both sides, 211 x 232:
               40 device units a sample for us (instead of 8), 5.6 for gs,
               both at 144 dpi.
The stcinfo cases need /usr/share/ghostscript/*/lib/stcinfo.ps.

With --instructions, each case is run once a side under callgrind and
the instructions of the whole process are printed instead (steady on a
loaded machine).

Runs alternate ours and gs in N pairs (at least 5), the order swapped
every pair, after a first run of each; each line gives the median and the
spread (lowest to highest) of the runs in clock and in processor seconds
(user + system, from the kernel's accounts: steadier on a loaded machine),
and the ratio ours / gs taken per pair, its median and spread (below 1 is
faster). Set-up is included on both sides. Take pspages from a release
build (cmake -DCMAKE_BUILD_TYPE=Release -DTILVEX_TESTS=OFF, target pspages).
"""
import argparse
import glob
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "include"))
import pairs  # noqa: E402

WRITTEN = r"""%!PS
/n 300 def
/mat [0.4306 0.3415 0.1784 0.2220 0.7067 0.0713 0.0202 0.1295 0.9394] def
/vop { 0 1 3 index length 1 sub
       { 3 index 1 index get 3 index 2 index get 3 index exec 4 index 3 1 roll put } for
       pop pop } bind def
/v [0 0 0] def /w [0 0 0] def
/row n 3 mul string def
/y 0 def
72 72 translate 400 400 scale
n n 8 [n 0 0 n 0 0]
{ 0 3 row length 3 sub {
    /i exch def
    v 0 i 3 idiv n div put v 1 y n div put v 2 0.5 put
    mat 0 3 getinterval aload pop w astore
    v {mul} vop
    0 exch {add} forall
    255 mul cvi 255 and row exch i exch put
    row i 1 add y 255 mul n div cvi put
    row i 2 add 128 put
  } for
  /y y 1 add def row } bind
false 3 colorimage
showpage
"""


# A gray image of SIDE x SIDE samples whose procedure answers a row.
SIDE = 2000
ROWS_HEAD = "%%!PS\n/n %d def\n/row n string def\n36 36 translate 540 540 scale\n" % SIDE
COMPUTED = ROWS_HEAD + r"""/y 0 def
0 1 n 1 sub { row exch dup 7 mul 255 and put } for
n n 8 [n 0 0 n 0 0] { row 0 y 255 and put row y 3 mul 255 and n 2 idiv exch put /y y 1 add def row } bind image
showpage
"""
# The written case's samples, as many as device space gives 4 inches at
# one sample each 8 device units.
DEVICE_SIZED = WRITTEN.replace("/n 300 def", "/n 288 0 dtransform abs exch abs add 8 div cvi def")


def row_data():
    return bytes((x * 3 + y) & 255 for y in range(SIDE) for x in range(SIDE))


def write_sources(work):
    """The cases' files in work: name -> path."""
    paths = {}
    for name, text in (("written", WRITTEN), ("computed", COMPUTED), ("device-sized", DEVICE_SIZED)):
        paths[name] = os.path.join(work, name + ".ps")
        with open(paths[name], "w") as f:
            f.write(text)
    data = row_data()
    paths["hex"] = os.path.join(work, "hex.ps")
    with open(paths["hex"], "w") as f:
        f.write(ROWS_HEAD + "n n 8 [n 0 0 n 0 0] { currentfile row readhexstring pop } bind image\n")
        for y in range(SIDE):
            f.write(data[y * SIDE:(y + 1) * SIDE].hex() + "\n")
        f.write("showpage\n")
    paths["binary"] = os.path.join(work, "binary.ps")
    with open(paths["binary"], "wb") as f:
        f.write((ROWS_HEAD + "n n 8 [n 0 0 n 0 0] { currentfile row readstring pop } bind image\n").encode())
        f.write(data + b"\nshowpage\n")
    return paths


def instructions(args):
    """The instructions callgrind counts for one run of args."""
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + args,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
    found = re.search(r"Collected : (\d+)", out)
    if not found:
        sys.exit("callgrind gave no count for " + " ".join(args))
    return int(found.group(1))


def timed(args):
    """Runs args (exit status 0 or 1); answers (clock seconds, processor seconds)."""
    before = pairs.child_cpu()
    clock = pairs.timed(args, allowed=(0, 1))
    return clock, pairs.child_cpu() - before


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--pspages", default=os.path.join(ROOT, "build/run/bin/pspages"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--work", default="/tmp/tilvex-procimage-bench")
    ap.add_argument("--instructions", action="store_true", help="count instructions with callgrind")
    ap.add_argument("--cases", help="the cases to run, by name, separated by commas (default: all)")
    a = ap.parse_args()
    if a.runs < pairs.MINIMUM:
        sys.exit("at least %d runs" % pairs.MINIMUM)
    if not os.access(a.pspages, os.X_OK):
        sys.exit(a.pspages + " is missing: build the target pspages in a release tree")
    os.makedirs(a.work, exist_ok=True)
    sources = write_sources(a.work)
    gs = ["gs", "-q", "-dBATCH", "-dNOPAUSE", "-dNOSAFER"]
    ours = [a.pspages, "-r", "144", "-first"]
    empty = os.path.join(a.work, "empty.ps")
    with open(empty, "w") as f:
        f.write("showpage\n")
    page = ["-sDEVICE=ppmraw", "-r144", "-sOutputFile=/dev/null"]
    cases = [(name, ours + [path], gs + page + [path])
             for name, path in [("start-up", empty)] + [(n, sources[n]) for n in
                                                         ("written", "computed", "hex", "binary", "device-sized")]]
    found = sorted(glob.glob("/usr/share/ghostscript/*/lib/stcinfo.ps"))
    if found:
        with open(found[-1]) as f:
            text = f.read()
        eq = {}
        for who, scale in (("ours", "40"), ("gs", "5.6")):
            eq[who] = os.path.join(a.work, "stcinfo-%s.ps" % who)
            with open(eq[who], "w") as f:
                f.write(text.replace("{exch 8}{3 1 roll}", "{exch %s}{3 1 roll}" % scale))
        cases.append(("stcinfo", ours + [found[-1]],
                      gs + ["-sDEVICE=ppmraw", "-r144", "-sOutputFile=/dev/null", found[-1]]))
        cases.append(("stcinfo-eq", ours + [eq["ours"]],
                      gs + ["-sDEVICE=ppmraw", "-r144", "-sOutputFile=/dev/null", eq["gs"]]))
    else:
        print("stcinfo.ps of Ghostscript not found: its cases are left out")
    if a.cases:
        cases = [c for c in cases if c[0] in a.cases.split(",")]
    print("command: %s" % " ".join(sys.argv))
    if a.instructions:
        print("%-12s %-16s %-16s %s" % ("case", "ours", "gs", "ratio"))
        for name, mine, theirs in cases:
            o, g = instructions(mine), instructions(theirs)
            print("%-12s %-16d %-16d %.2f" % (name, o, g, o / g), flush=True)
        return
    print("%-11s %-20s %-20s %-20s %-20s %-20s %s" % ("case", "ours clock s", "gs clock s", "ours cpu s",
                                                     "gs cpu s", "ratio clock", "ratio cpu"))
    for name, mine, theirs in cases:
        o, g = pairs.alternate(lambda: timed(mine), lambda: timed(theirs), a.runs)
        print("%-11s %-20s %-20s %-20s %-20s %-20s %s" % (
            name, pairs.spread(pairs.column(o, 0)), pairs.spread(pairs.column(g, 0)),
            pairs.spread(pairs.column(o, 1)), pairs.spread(pairs.column(g, 1)),
            pairs.spread(pairs.ratios(o, g, 0)), pairs.spread(pairs.ratios(o, g, 1))), flush=True)


if __name__ == "__main__":
    main()
