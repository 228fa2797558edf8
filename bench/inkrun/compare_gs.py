#!/usr/bin/python3
"""Inkrun against Ghostscript, one PostScript program per class of work.

    bench/inkrun/compare_gs.py [--build DIR] [--runs N] [--wall] [CLASS ...]

Builds Inkrun in release form (DIR, default build/run) when it is missing,
then runs every program of bench/inkrun/classes/ (and an empty file, for
start-up) as whole processes, Inkrun and `gs -q -dNODISPLAY -dBATCH
-dNOPAUSE -dNOSAFER` in pairs, the order alternating between rounds. A
round's ratio is Inkrun's time over Ghostscript's; the table shows the
median ratio of each class and the median times. The time is the child's
processor time (user + system), steadier than wall-clock time on a busy
machine; --wall measures wall-clock time instead. The column "net" is the
ratio of the median times less each interpreter's median start-up time:
the work itself, without Ghostscript's longer start-up. A program that fails
under either interpreter stops the benchmark.
"""
import argparse
import glob
import os
import random
import shutil
import statistics
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CLASSES = os.path.join(HERE, "classes")
GS = ["gs", "-q", "-dNODISPLAY", "-dBATCH", "-dNOPAUSE", "-dNOSAFER"]

# Filter inputs, encoded by Ghostscript so that both interpreters decode
# the same bytes.
ENCODE = b"""
/buf 65536 string def
/enc { % filter-name output-name
  (w) file dup 3 -1 roll filter (raw.txt) (r) file
  { dup buf readstring exch 3 index exch writestring not { exit } if } loop
  closefile closefile closefile
} def
/ASCII85Encode (raw.a85) enc
/LZWEncode (raw.lzw) enc
/FlateEncode (raw.fl) enc
"""


def make_inputs(work):
    """Writes the scanner's token file and the filters' data once."""
    rnd = random.Random(46)
    if not os.path.exists(os.path.join(work, "tokens.txt")):
        words = ["moveto", "lineto", "curveto", "/Helvetica", "/F1", "(text of a line)",
                 "<48656c6c6f>", "{ dup mul }", "[ 1 2 3 ]", "% a comment\n", "true", "null"]
        parts = []
        size = 0
        while size < 6_000_000:
            p = rnd.choice([str(rnd.randint(-99999, 99999)),
                            "%.3f" % rnd.uniform(-1000, 1000), rnd.choice(words)])
            parts.append(p)
            size += len(p) + 1
        with open(os.path.join(work, "tokens.txt"), "w") as f:
            f.write(" ".join(parts))
    if not os.path.exists(os.path.join(work, "raw.fl")):
        lines = []
        for _ in range(60000):
            lines.append("%d %d moveto (%s) show %.2f setgray\n" % (
                rnd.randint(0, 600), rnd.randint(0, 800),
                " ".join(rnd.choice(["a", "word", "of", "text", "line", "page"])
                         for _ in range(rnd.randint(1, 6))),
                rnd.random()))
        with open(os.path.join(work, "raw.txt"), "w") as f:
            f.write("".join(lines))
        subprocess.run(GS + ["-"], input=ENCODE, cwd=work, check=True)
        # Flate must round-trip here, so a broken encoding is not timed.
        with open(os.path.join(work, "raw.fl"), "rb") as f:
            with open(os.path.join(work, "raw.txt"), "rb") as g:
                if zlib.decompress(f.read()) != g.read():
                    sys.exit("the Flate input does not decode to raw.txt")


def run_once(argv, work, wall):
    """Runs one process, its output kept for a failure; its time in seconds."""
    with open(os.path.join(work, "stderr.txt"), "w+b") as err:
        start = time.monotonic()
        proc = subprocess.Popen(argv, cwd=work, stdout=err, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        elapsed = time.monotonic() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            err.seek(0)
            sys.exit("%s failed (status %d):\n%s" % (" ".join(argv), proc.returncode,
                                                      err.read()[-2000:].decode(errors="replace")))
    return elapsed if wall else usage.ru_utime + usage.ru_stime


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "run"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--wall", action="store_true")
    ap.add_argument("--work", default="/tmp/tilvex-inkrun-bench")
    ap.add_argument("classes", nargs="*")
    args = ap.parse_args()

    args.build = os.path.abspath(args.build)
    inkrun = os.path.join(args.build, "bin", "Inkrun")
    if not os.path.exists(inkrun):
        subprocess.run(["cmake", "-S", ROOT, "-B", args.build, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DTILVEX_TESTS=OFF"], check=True)
        subprocess.run(["cmake", "--build", args.build, "--target", "Inkrun"], check=True)
    if not shutil.which("gs"):
        sys.exit("Ghostscript (gs) is not installed")

    os.makedirs(args.work, exist_ok=True)
    make_inputs(args.work)
    names = args.classes or sorted(f[:-3] for f in os.listdir(CLASSES) if f.endswith(".ps"))
    programs = [("start-up", os.path.join(args.work, "empty.ps"))]
    open(programs[0][1], "w").close()
    programs += [(n, os.path.join(CLASSES, n + ".ps")) for n in names]

    # A shared block of this benchmark's own, so the runs read this build's settings.
    os.environ["TILVEX_FDL_SUFFIX"] = "-bench-gs-%d" % os.getpid()
    print("%-15s %6s %6s %10s %10s" % ("class", "ratio", "net", "inkrun ms", "gs ms"))
    start_up = None
    try:
        run_once([inkrun, programs[0][1]], args.work, args.wall)  # makes the shared block
        for name, path in programs:
            ratios, ink_t, gs_t = [], [], []
            for i in range(args.runs):
                pair = [(False, [inkrun, path]), (True, GS + [path])]
                if i % 2:
                    pair.reverse()
                t = {}
                for is_gs, argv in pair:
                    t[is_gs] = run_once(argv, args.work, args.wall)
                ink_t.append(t[False])
                gs_t.append(t[True])
                ratios.append(t[False] / max(t[True], 1e-6))
            ink, gs = statistics.median(ink_t), statistics.median(gs_t)
            if start_up is None:
                start_up = (ink, gs)
                net = "-"
            else:
                net = "%.2f" % ((ink - start_up[0]) / max(gs - start_up[1], 1e-6))
            print("%-15s %6.2f %6s %10.1f %10.1f" % (
                name, statistics.median(ratios), net, ink * 1000, gs * 1000), flush=True)
    finally:
        uid = os.getuid()
        suffix = os.environ["TILVEX_FDL_SUFFIX"]
        # The block's name holds the installation's hash before the suffix.
        for p in (glob.glob("/dev/shm/tilvex-fdl-mem-%d-*%s" % (uid, suffix)) +
                  glob.glob("/dev/shm/tilvex-fdl-lock-%d-*%s" % (uid, suffix))):
            os.remove(p)


if __name__ == "__main__":
    main()
