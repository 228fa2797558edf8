#!/usr/bin/python3
"""Pages of real multi-page PostScript drawn by pspages (screen-driver
pages, 144 pixels an inch) against Ghostscript's ppmraw device at the same
resolution: milliseconds a page and their ratio (ours / Ghostscript's;
below 1 is faster), with the set-up of each program reported apart.

  compare_gs.py [--pspages build/run/bin/pspages] [--work DIR] [--aa 0|1] [--png]

The documents are made here: bash's manual through groff (about 100
pages), and a LaTeX document of 100 pages (text, sections, maths, a table)
through latex and dvips. pspages times each page from its start to its
next page begun; Ghostscript's time a page is its whole run less its run
of one empty page (its set-up), over the pages. The same is measured in
processor time (user and system, from the kernel's accounts of each run),
for both programs alike: on a loaded machine it moves far less than
the clock does. --png keeps our pages as PNG images in the work folder.
No display is needed. Take pspages from a release build.
"""
import argparse
import gzip
import os
import random
import statistics
import subprocess
import sys
import time


def make_groff(work):
    out = os.path.join(work, "bash-manual.ps")
    if not os.path.exists(out):
        with gzip.open("/usr/share/man/man1/bash.1.gz", "rt", errors="replace") as f:
            text = f.read()
        subprocess.run(["groff", "-man", "-Tps", "-dpaper=letter", "-P-pletter"], input=text,
                       stdout=open(out, "w"), stderr=subprocess.DEVNULL, universal_newlines=True,
                       check=True)
    return out


def make_latex(work, pages=100):
    out = os.path.join(work, "report.ps")
    if os.path.exists(out):
        return out
    rnd = random.Random(53)
    words = ("page view figure interpreter glyph outline bitmap driver document section "
             "measure result table value system drawing pixel screen device matrix curve "
             "stroke fill image colour font text line paragraph number example").split()

    def sentence():
        w = [rnd.choice(words) for _ in range(rnd.randint(8, 18))]
        return " ".join(w).capitalize() + "."

    body = []
    for s in range(pages):
        body.append("\\section{%s}" % " ".join(rnd.choice(words) for _ in range(3)).title())
        for p in range(4):
            body.append(" ".join(sentence() for _ in range(6)))
            body.append("")
        body.append("\\[ \\sum_{i=1}^{n} (x_i - \\bar{x})^2 = \\frac{a_%d - b}{c - d} \\]" % s)
        body.append("\\begin{tabular}{|l|r|}\\hline %s & %d \\\\ \\hline\\end{tabular}" % (rnd.choice(words), s))
        body.append("\\newpage")
    tex = os.path.join(work, "report.tex")
    open(tex, "w").write("\\documentclass{article}\n\\begin{document}\n" + "\n".join(body) +
                         "\n\\end{document}\n")
    subprocess.run(["latex", "-interaction=batchmode", "report.tex"], cwd=work, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["dvips", "-q", "-t", "letter", "-o", out, "report.dvi"], cwd=work, check=True)
    return out


def timed(args, **kw):
    """Runs args; answers (stdout, exit status, seconds of clock, seconds of processor)."""
    t0 = time.monotonic()
    p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         universal_newlines=True, **kw)
    out = p.stdout.read()
    _, status, use = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return out, p.returncode, time.monotonic() - t0, use.ru_utime + use.ru_stime


def ours(pspages, doc, aa, png_dir):
    args = [pspages, "-r", "144", "-aa", str(aa), "-page", "612", "792"]
    if png_dir:
        args += ["-o", os.path.join(png_dir, os.path.basename(doc)[:-3] + "-%d.png")]
    out, status, wall, cpu = timed(args + [doc], env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
    setup, pages = 0.0, []
    for line in out.splitlines():
        f = line.split()
        if f[:1] == ["setup"]:
            setup = float(f[1])
        elif f[:1] == ["page"] and len(f) == 3:
            pages.append(float(f[2]))
    if status != 0:
        print("  (pspages exit status %d)" % status)
    return setup, pages, wall, cpu


def gs_run(doc, aa):
    bits = "4" if aa else "1"
    args = ["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ppmraw", "-r144",
            "-dDEVICEWIDTHPOINTS=612", "-dDEVICEHEIGHTPOINTS=792", "-dFIXEDMEDIA",
            "-dTextAlphaBits=" + bits, "-dGraphicsAlphaBits=" + bits, "-sOutputFile=/dev/null"]
    _, _, wall, cpu = timed(args + [doc])
    return wall, cpu


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--pspages", default="build/run/bin/pspages")
    ap.add_argument("--work", default="/tmp/tilvex-page-bench")
    ap.add_argument("--aa", type=int, default=0)
    ap.add_argument("--png", action="store_true")
    ap.add_argument("--runs", type=int, default=3)
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    docs = [make_groff(a.work), make_latex(a.work)]
    empty = os.path.join(a.work, "empty.ps")
    open(empty, "w").write("%!PS\nshowpage\n")
    print("%-16s %6s %10s %10s %8s %12s %12s %10s %10s %8s" % (
        "document", "pages", "ours_ms", "gs_ms", "ratio", "ours_setup", "gs_setup", "ours_cpu",
        "gs_cpu", "cpu_ratio"))
    for doc in docs:
        runs = []
        for i in range(a.runs):
            runs.append(ours(a.pspages, doc, a.aa, a.work if a.png and i == 0 else None))
        setup = statistics.median(r[0] for r in runs)
        n = min(len(r[1]) for r in runs)
        page_ms = statistics.median(statistics.mean(r[1]) for r in runs)
        ours_cpu_all = statistics.median(r[3] for r in runs)
        ours_cpu_setup = statistics.median(ours(a.pspages, empty, a.aa, None)[3] for _ in range(a.runs))
        gs_runs = [gs_run(doc, a.aa) for _ in range(a.runs)]
        gs_empty = [gs_run(empty, a.aa) for _ in range(a.runs)]
        gs_all = statistics.median(r[0] for r in gs_runs)
        gs_setup = statistics.median(r[0] for r in gs_empty)
        gs_page = (gs_all - gs_setup) * 1000 / max(n, 1)
        ours_cpu = (ours_cpu_all - ours_cpu_setup) * 1000 / max(n, 1)
        gs_cpu = (statistics.median(r[1] for r in gs_runs) -
                  statistics.median(r[1] for r in gs_empty)) * 1000 / max(n, 1)
        print("%-16s %6d %10.2f %10.2f %8.2f %12.1f %12.1f %10.2f %10.2f %8.2f" % (
            os.path.basename(doc)[:-3], n, page_ms, gs_page, page_ms / gs_page, setup,
            gs_setup * 1000, ours_cpu, gs_cpu, ours_cpu / gs_cpu))
    return 0


if __name__ == "__main__":
    sys.exit(main())
