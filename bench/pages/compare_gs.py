#!/usr/bin/python3
"""Pages of real multi-page PostScript drawn by pspages (screen-driver
pages, 144 pixels an inch) against Ghostscript's ppmraw device and
mutool draw (on the PDF of the same pages) at the same resolution:
milliseconds a page and the ratio ours / peer (below 1 is faster).

  compare_gs.py [--pspages build/run/bin/pspages] [--work DIR] [--aa 0|1]
                [--runs 5] [--no-output] [--baseline OTHER/pspages]

The documents are made here: bash's manual through groff (about 100
pages), a LaTeX document of 100 pages (text, sections, maths, a table)
through latex and dvips, and two font-heavy manuals through pdftops from
the PDFs Debian installs: bzip2's (38 pages, pdfTeX's Type 1 fonts),
valgrind's (397 pages, FOP's) and LuaTeX's (324 pages, TrueType fonts as
Type 42 descendants of composite fonts, six full-page pictures of 2480 x
3507 RGB samples); a manual that is not installed is left out, said. Every figure is of whole processes on both sides,
in alternating pairs (ours, Ghostscript, mutool, then ours again), each
side less its own run of one empty page (its set-up), divided by the
pages; the ratio is taken per pair and reported as median and spread
(least-most) over the runs, in processor time (user and system, from the
kernel's accounts: on a loaded machine it moves far less than the clock)
and in wall time. Each side writes a PPM file a page into the work
folder; --no-output draws without writing (ours without -o, Ghostscript
and mutool to /dev/null). --baseline runs another build's pspages in the
same pairs, right after ours, and adds its milliseconds a page and the
ratio ours / baseline. No display is needed. Take pspages from a
release build.
"""
import argparse
import gzip
import os
import random
import shutil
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


def make_pdftops(work, name, pdf_gz):
    """The pages pdftops makes of an installed PDF, or None without it."""
    out = os.path.join(work, name + ".ps")
    if os.path.exists(out):
        return out
    if not os.path.exists(pdf_gz) or not shutil.which("pdftops"):
        print("%s left out: %s or pdftops is missing" % (name, pdf_gz))
        return None
    pdf = pdf_gz
    if pdf_gz.endswith(".gz"):
        pdf = os.path.join(work, name + "-source.pdf")
        with gzip.open(pdf_gz, "rb") as f, open(pdf, "wb") as o:
            o.write(f.read())
    subprocess.run(["pdftops", pdf, out], check=True)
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


def ours(pspages, doc, aa, out_dir):
    args = [pspages, "-r", "144", "-aa", str(aa), "-page", "612", "792"]
    if out_dir:
        args += ["-o", os.path.join(out_dir, "ours-%d.ppm")]
    out, status, wall, cpu = timed(args + [doc], env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
    pages = sum(1 for line in out.splitlines() if line.split()[:1] == ["page"])
    if status != 0:
        print("  (pspages exit status %d)" % status)
    return wall, cpu, pages


def gs_run(doc, aa, out_dir):
    bits = "4" if aa else "1"
    target = os.path.join(out_dir, "gs-%d.ppm") if out_dir else "/dev/null"
    args = ["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ppmraw", "-r144",
            "-dDEVICEWIDTHPOINTS=612", "-dDEVICEHEIGHTPOINTS=792", "-dFIXEDMEDIA",
            "-dTextAlphaBits=" + bits, "-dGraphicsAlphaBits=" + bits, "-sOutputFile=" + target]
    _, _, wall, cpu = timed(args + [doc])
    return wall, cpu


def mutool_run(pdf, aa, out_dir):
    target = os.path.join(out_dir, "mu-%d.ppm") if out_dir else "/dev/null"
    _, _, wall, cpu = timed(["mutool", "draw", "-q", "-r", "144", "-A", "8" if aa else "0",
                             "-F", "ppm", "-o", target, pdf])
    return wall, cpu


def spread(values):
    return "%.2f (%.2f-%.2f)" % (statistics.median(values), min(values), max(values))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--pspages", default="build/run/bin/pspages")
    ap.add_argument("--work", default="/tmp/tilvex-page-bench")
    ap.add_argument("--aa", type=int, default=0)
    ap.add_argument("--no-output", action="store_true")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--baseline", help="another build's pspages, measured in the same pairs")
    a = ap.parse_args()
    a.runs = max(a.runs, 5)
    os.makedirs(a.work, exist_ok=True)
    out_dir = None if a.no_output else os.path.join(a.work, "out")
    if out_dir:
        os.makedirs(out_dir, exist_ok=True)
    docs = [make_groff(a.work), make_latex(a.work),
            make_pdftops(a.work, "bzip2-manual", "/usr/share/doc/bzip2/manual.pdf.gz"),
            make_pdftops(a.work, "valgrind-manual", "/usr/share/doc/valgrind/valgrind_manual.pdf.gz"),
            make_pdftops(a.work, "luatex-manual", "/usr/share/doc/texlive-doc/luatex/base/luatex.pdf")]
    docs = [d for d in docs if d]
    empty = os.path.join(a.work, "empty.ps")
    open(empty, "w").write("%!PS\nshowpage\n")
    mutool = shutil.which("mutool") and shutil.which("ps2pdf")
    empty_pdf = empty[:-3] + ".pdf"
    if mutool and not os.path.exists(empty_pdf):
        subprocess.run(["ps2pdf", empty, empty_pdf], check=True)
    print("command: %s" % " ".join(sys.argv))
    print("%-12s %5s %9s %9s %9s  %-20s %-20s %-20s%s" % (
        "document", "pages", "ours_ms", "gs_ms", "mu_ms", "cpu ours/gs", "cpu ours/mutool",
        "wall ours/gs", "  base_ms   cpu ours/base" if a.baseline else ""))
    for doc in docs:
        pdf = doc[:-3] + ".pdf"
        if mutool and not os.path.exists(pdf):
            subprocess.run(["ps2pdf", doc, pdf], check=True)
        # Warm both sides alike: fonts and files read once before the clock.
        ours(a.pspages, doc, a.aa, None)
        if a.baseline:
            ours(a.baseline, doc, a.aa, None)
        gs_run(doc, a.aa, None)
        rows = []
        for _ in range(a.runs):
            o_wall, o_cpu, n = ours(a.pspages, doc, a.aa, out_dir)
            oe_wall, oe_cpu, _ = ours(a.pspages, empty, a.aa, None)
            if a.baseline:
                b_cpu = ours(a.baseline, doc, a.aa, out_dir)[1] - ours(a.baseline, empty, a.aa, None)[1]
            g_wall, g_cpu = gs_run(doc, a.aa, out_dir)
            ge_wall, ge_cpu = gs_run(empty, a.aa, None)
            m_cpu = None
            if mutool:
                m_cpu = mutool_run(pdf, a.aa, out_dir)[1] - mutool_run(empty_pdf, a.aa, None)[1]
            n = max(n, 1)
            per = lambda whole, setup: max(whole - setup, 1e-6) * 1000 / n
            rows.append((per(o_cpu, oe_cpu), per(g_cpu, ge_cpu), per(m_cpu, 0) if mutool else None,
                         per(o_wall, oe_wall) / per(g_wall, ge_wall), n,
                         per(b_cpu, 0) if a.baseline else None))
        n = rows[0][4]
        ours_ms = statistics.median(r[0] for r in rows)
        gs_ms = statistics.median(r[1] for r in rows)
        mu = [r[2] for r in rows if r[2]]
        base = ""
        if a.baseline:
            base = "  %7.2f   %s" % (statistics.median(r[5] for r in rows),
                                   spread([r[0] / r[5] for r in rows]))
        print("%-12s %5d %9.2f %9.2f %9s  %-20s %-20s %-20s%s" % (
            os.path.basename(doc)[:-3], n, ours_ms, gs_ms,
            "%.2f" % statistics.median(mu) if mu else "-",
            spread([r[0] / r[1] for r in rows]),
            spread([r[0] / r[2] for r in rows if r[2]]) if mu else "-",
            spread([r[3] for r in rows]), base), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
