#!/usr/bin/python3
"""charpath of every glyph of ten fonts, ours against Ghostscript.

    bench/outlines/compare_gs.py [--build DIR] [--ms N] [--rounds N] [--jobs N]

Builds bench_outlines in release form (DIR, default build/bench) when it is
missing. The fonts: six URW Type 1 fonts and cmr10 and cmbx10 of
texlive-base, all written as PFA, and DejaVu Sans and Serif as Type 42
(ttftotype42). Each side loads a font, then draws the outline of every
CharStrings glyph, 256 glyphs to a path (ours by glyph name through
PS_charpath, Ghostscript by charpath of 256 codes through an Encoding made
for each 256 glyphs), for at least --ms milliseconds of processor time
measured inside the process (Ghostscript: usertime), and reports the time
of one pass. The table shows, per font, the median over --rounds rounds of
our time over Ghostscript's, and the geometric mean of the ratios.
"""
import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
URW = "/usr/share/fonts/type1/urw-base35/"
URW_FONTS = ["NimbusRoman-Regular", "NimbusRoman-Bold", "NimbusSans-Regular",
             "NimbusMonoPS-Regular", "URWBookman-Light", "C059-Roman"]
DEJAVU = "/usr/share/fonts/truetype/dejavu/"

GS_PROGRAM = """
/ms @MS@ def
/glyphsof { /CharStrings get [ exch { pop } forall ] } bind def
/chunks { % font -> [fonts of 256 glyphs each]
  dup glyphsof /names exch def /base exch def
  [ 0 256 names length 1 sub {
      /at exch def
      base length 1 add dict base { 1 index /FID eq { pop pop } { 2 index 3 1 roll put } ifelse } forall
      dup /Encoding 256 array
        0 1 255 { dup at add names length lt { dup at add names exch get } { /.notdef } ifelse
                  2 index 3 1 roll put } for put
      /BenchChunk exch definefont 10 scalefont
  } for ]
} bind def
/codes 256 string def 0 1 255 { codes exch dup put } for
/bench { % file-name ->
  dup (r) file cvx exec
  FontDirectory { exch pop dup /FontName get fname eq { /thefont exch def } { pop } ifelse } forall
  thefont chunks /fonts exch def
  /passes 0 def usertime /t0 exch def
  { fonts { setfont newpath 100 100 moveto codes true charpath newpath } forall
    /passes passes 1 add def usertime t0 sub ms ge { exit } if } loop
  (RESULT ) print usertime t0 sub passes div == flush
} def
"""


def prepare(work):
    fonts = []
    for name in URW_FONTS:
        t1 = URW + name + ".t1"
        if not os.path.exists(t1):
            continue
        data = open(t1, "rb").read()
        at = data.index(b"eexec") + 5
        while data[at:at + 1] in (b"\r", b"\n"):
            at += 1
        end = data.index(b"0000000000000000", at)
        body = data[at:end].hex().upper()
        pfa = data[:at] + b"\n".join(body[i:i + 64].encode() for i in range(0, len(body), 64))
        path = os.path.join(work, name + ".pfa")
        open(path, "wb").write(pfa + b"\n" + data[end:])
        fonts.append((path, name))
    for name in ("cmr10", "cmbx10"):
        found = subprocess.run(["kpsewhich", name + ".pfb"], capture_output=True, text=True).stdout.strip()
        path = os.path.join(work, name + ".pfa")
        if found and subprocess.run(["t1ascii", found, path]).returncode == 0:
            fonts.append((path, name.upper()))
    for name in ("DejaVuSans", "DejaVuSerif"):
        path = os.path.join(work, name + ".t42")
        if subprocess.run(["ttftotype42", DEJAVU + name + ".ttf", path]).returncode == 0:
            fonts.append((path, name))
    return fonts


def ours(bench, fonts, ms):
    out = subprocess.run([bench, "-ms", str(ms)] + [f for f, _ in fonts], capture_output=True,
                         text=True, check=True).stdout.split("\n")
    return {line.split()[0]: float(line.split()[2]) for line in out if line.strip()}


def ghostscript(path, fontname, ms):
    program = GS_PROGRAM.replace("@MS@", str(ms)) + "/fname /%s def (%s) bench\n" % (fontname, path)
    r = subprocess.run(["gs", "-q", "-dNODISPLAY", "-dBATCH", "-dNOPAUSE", "-dNOSAFER", "-"],
                       input=program, capture_output=True, text=True)
    for line in r.stdout.split("\n"):
        if line.startswith("RESULT "):
            return float(line.split()[1])
    sys.exit("Ghostscript failed on %s:\n%s%s" % (path, r.stdout, r.stderr))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    ap.add_argument("--ms", type=int, default=300)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--work", default="/tmp/tilvex-outlines-bench")
    ap.add_argument("--jobs", type=int, default=4)
    args = ap.parse_args()
    bench = os.path.join(os.path.abspath(args.build), "bin", "bench_outlines")
    if not os.path.exists(bench):
        subprocess.run(["cmake", "-S", ROOT, "-B", args.build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DTILVEX_TESTS=OFF", "-DTILVEX_BENCH=ON"], check=True)
        subprocess.run(["cmake", "--build", args.build, "--target", "bench_outlines", "-j", str(args.jobs)],
                       check=True)
    if not shutil.which("gs"):
        sys.exit("Ghostscript (gs) is not installed")
    os.makedirs(args.work, exist_ok=True)
    fonts = prepare(args.work)
    ratios = {f: [] for f, _ in fonts}
    times = {f: ([], []) for f, _ in fonts}
    for _ in range(args.rounds):
        mine = ours(bench, fonts, args.ms)
        for path, name in fonts:
            theirs = ghostscript(path, name, args.ms)
            ratios[path].append(mine[path] / theirs)
            times[path][0].append(mine[path])
            times[path][1].append(theirs)
    print("%-28s %10s %10s %8s" % ("font", "ours ms", "gs ms", "ratio"))
    logs = []
    for path, _ in fonts:
        r = statistics.median(ratios[path])
        logs.append(math.log(r))
        print("%-28s %10.2f %10.2f %8.2f" % (os.path.basename(path), statistics.median(times[path][0]),
                                             statistics.median(times[path][1]), r))
    print("geometric mean of the ratios: %.2f" % math.exp(sum(logs) / len(logs)))


if __name__ == "__main__":
    main()
