#!/usr/bin/python3
"""Type 1 to TrueType and OpenType: Inkrun's converttoTTF against FontForge.

    bench/fonts/compare_fontforge.py [--build DIR] [--runs N] [--fonts N] [--flavour ttf|otf|both]

Builds Inkrun in release form (DIR, default build/run) when it is missing.
Takes N (default 20) Type 1 fonts of Debian's URW and Computer
Modern packages (one of each in turn; a font the runner cannot load is
skipped, said in the table) and converts each one, every glyph of it,
as a whole process: Inkrun running a PostScript job that loads the
font and calls converttoTTF with an encoding naming every glyph, and
`fontforge -lang=ff -c 'Open($1); Generate($2)'`, in N alternating pairs
(at least 5) after a first run of each. The time is the child's processor
time (user + system). Prints per font the median times, the ratio's
median and spread, the sizes and whether ots-sanitize accepts each
output; then the totals, the ratio of the totals taken per pair with its
spread (ours / FontForge's; below 1 is faster or smaller), and the command.
"""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "include"))
import pairs  # noqa: E402
URW = "/usr/share/fonts/type1/urw-base35/*.t1"
CM = "/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm/*.pfb"

# Loads the font, names every glyph in pages of 256 and converts it. The
# runner has no graphics module: the job takes StandardEncoding and the
# font loader from the graphics start-up code.
JOB = """
(%(startup)s) run
true setglobal /definefont { exch pop } def false setglobal
(%(pfa)s) .loadfontfile /F exch def
[ F /CharStrings get { pop } forall ] /names exch def
256 array 0 1 names length 1 sub 256 idiv { /p exch def
  /n names length p 256 mul sub def n 256 gt { /n 256 def } if
  dup p names p 256 mul n getinterval put } for
/enc exch def
/outf (%(out)s) (w) file def
(%(family)s) 400 0 0 enc outf F converttoTTF
outf closefile
"""


def first_run(command, cwd):
    """The run that warms a side: its status and output."""
    r = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return r.returncode, r.stdout.decode("latin-1")


def cpu_seconds(command, cwd):
    before = pairs.child_cpu()
    pairs.timed(command, cwd=cwd)
    return pairs.child_cpu() - before


def ots(path):
    if not os.path.exists(path) or os.path.getsize(path) == 0:
        return False
    r = subprocess.run(["ots-sanitize", path, path + ".ots"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    return r.returncode == 0


def fonts():
    """URW fonts and CM fonts in turns, so any first N hold both halves."""
    urw = sorted(glob.glob(URW))
    cm = sorted(glob.glob(CM))
    out = []
    for i in range(max(len(urw), len(cm))):
        out += urw[i:i + 1] + cm[i:i + 1]
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "run"))
    ap.add_argument("--runs", type=int, default=pairs.MINIMUM)
    ap.add_argument("--fonts", type=int, default=20)
    ap.add_argument("--flavour", default="ttf", choices=["ttf", "otf", "both"])
    args = ap.parse_args()
    if not shutil.which("fontforge"):
        sys.exit("fontforge is not installed (fontforge-nox)")
    inkrun = os.path.abspath(os.path.join(args.build, "bin", "Inkrun"))
    if not os.path.exists(inkrun):
        subprocess.run(["cmake", "-S", ROOT, "-B", args.build, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DTILVEX_TESTS=OFF"], check=True)
        subprocess.run(["cmake", "--build", args.build, "--target", "Inkrun"], check=True)
    work = tempfile.mkdtemp(prefix="tilvex-fonts-bench-")
    flavours = ["ttf", "otf"] if args.flavour == "both" else [args.flavour]
    print("command: %s" % " ".join(sys.argv))
    for flavour in flavours:
        print("== %s: %d fonts, %d alternating pairs, processor time" % (
            flavour, args.fonts, max(args.runs, pairs.MINIMUM)))
        print("%-28s %9s %9s %-20s %9s %9s  %s" % (
            "font", "ours s", "ff s", "ratio", "ours KB", "ff KB", "ots ours/ff"))
        totals = [0.0, 0.0, 0, 0]
        per_pair = None
        ok = [0, 0]
        done = 0
        for src in fonts():
            if done == args.fonts:
                break
            base = os.path.splitext(os.path.basename(src))[0]
            # The loader reads PFB and PFA; URW's .t1 files go through a PFA copy.
            pfa = src if src.endswith(".pfb") else os.path.join(work, base + ".pfa")
            if not os.path.exists(pfa):
                script = os.path.join(ROOT, "tests/core/devices/writer/cffcheck.py")
                subprocess.run(["/usr/bin/python3", script, "pfa", src, pfa], check=True,
                               stdout=subprocess.DEVNULL)
            ours = os.path.join(work, base + "-ours." + flavour)
            theirs = os.path.join(work, base + "-ff." + flavour)
            job = os.path.join(work, base + "-" + flavour + ".ps")
            with open(job, "w") as f:
                f.write(JOB % {"startup": os.path.join(ROOT, "data/vm/DIDediz.ps"), "pfa": pfa,
                              "out": ours, "family": base})
            ours_argv = [inkrun, job]
            ff_argv = ["fontforge", "-lang=ff", "-c", "Open($1); Generate($2)", src, theirs]
            code, text = first_run(ours_argv, work)
            if code != 0:
                # A font the runner's loader refuses is left out, and said.
                print("%-28s skipped: %s" % (base, text.strip().splitlines()[-3:]))
                continue
            code, text = first_run(ff_argv, work)
            if code != 0:
                sys.exit("fontforge failed on %s:\n%s" % (src, text))
            a, b = pairs.alternate(lambda: cpu_seconds(ours_argv, work), lambda: cpu_seconds(ff_argv, work),
                                   args.runs, warm=False)
            if per_pair is None:
                per_pair = ([0.0] * len(a), [0.0] * len(b))
            per_pair = ([x + y for x, y in zip(per_pair[0], a)], [x + y for x, y in zip(per_pair[1], b)])
            times = [statistics.median(a), statistics.median(b)]
            done += 1
            sizes = [os.path.getsize(ours), os.path.getsize(theirs)]
            good = [ots(ours), ots(theirs)]
            ok = [ok[0] + good[0], ok[1] + good[1]]
            totals = [totals[0] + times[0], totals[1] + times[1],
                      totals[2] + sizes[0], totals[3] + sizes[1]]
            print("%-28s %9.3f %9.3f %-20s %9.1f %9.1f  %s/%s" % (
                base, times[0], times[1], pairs.spread(pairs.ratios(a, b)), sizes[0] / 1024, sizes[1] / 1024,
                "ok" if good[0] else "FAIL", "ok" if good[1] else "FAIL"), flush=True)
        n = done
        if not n:
            sys.exit("no font was converted")
        print("total: time %.2f s / %.2f s (sums of the medians), ratio of the totals per pair %s, "
              "size %.0f KB / %.0f KB = %.2f, ots accepts %d/%d ours, %d/%d FontForge's" % (
                  totals[0], totals[1], pairs.spread(pairs.ratios(*per_pair)), totals[2] / 1024,
                  totals[3] / 1024, totals[2] / totals[3], ok[0], n, ok[1], n))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
