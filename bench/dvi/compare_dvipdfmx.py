#!/usr/bin/python3
"""DVI to PDF: the writer's export of DVI pages against dvipdfmx and against
dvips with Ghostscript's pdfwrite.

    bench/dvi/compare_dvipdfmx.py [--build DIR] [--host COMMAND] [--baseline COMMAND] [--runs N]
                                  [--pages N,N...] [--work DIR] [--no-gs] [--contents]

Builds bench_export in release form (DIR, default build/bench) when it is
missing. Typesets documents with Debian's latex: the tree's small2e (one
page) and sample2e, and generated documents of about N pages each
(default 10, 100 and 300: sections, paragraphs, lists, tables and some
mathematics; with --contents also a table of contents, a list of figures,
a figure a section and an index made by makeindex).
Each DVI file is written to letter-sized PDF pages by the programs' own
export (`bench_export`: the program's side without a window or toolkit,
its interpreter started and the file opened, asks a page process for
every page as Export to PDF does; --host names another program taking
the same arguments, such as an older build's `bench_jobs --export`;
--baseline names another build's export, timed in the same pairs, right
after ours, with the ratio ours / baseline;
compressed, fonts embedded in the CFF form with ToUnicode maps, as
dvipdfmx writes them) and by dvipdfmx, as whole processes in alternating
pairs (ours, dvipdfmx, then the other way round), both run once first so
files and fonts are cached alike; the times are medians of N pairs (at
least 5) and the ratio the median of the pairs' ratios with its spread, in
wall clock and the child's processor time. Prints the command, per document the
times and sizes with their ratios (ours / dvipdfmx's; below 1 is faster
or smaller), the share of
dvipdfmx's words that ours reads back (pdftotext, word by word, both
NFKC-normalised: page by page in order, and per page outside
mathematics, where the two read formulas in different orders), whether
every font is embedded, and the mean difference of the first pages'
pixels (pdftoppm, 72 dpi, grey, 0 to 255). Then, in pairs of their own,
the same export against `dvips -t letter | gs -sDEVICE=pdfwrite` (one
shell pipeline, the path ps2pdf takes): times, sizes and their ratios
(--no-gs leaves them out).
"""
import argparse
import os
import shlex
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "core", "devices", "writer"))
sys.path.insert(0, os.path.join(ROOT, "bench", "include"))
import pairs  # noqa: E402
import textagree  # noqa: E402

FLAGS = "0x4309"  # compression 9, embedded fonts, CFF programs, ToUnicode maps

PARAGRAPH = r"""
The quick brown fox jumps over the lazy dog while the committee discusses
the office's affine budget, the fjord's efficient ferries and the
difficult, ruffled flags. Typesetting a long document exercises the
fonts, the kerning and the ligatures of every line; \emph{emphasis},
\textbf{bold words} and \textsc{Small Capitals} appear now and then.
"""

MATH = r"""
The sum $\sum_{i=1}^{n} i = \frac{n(n+1)}{2}$ holds, and
\[ \int_0^1 x^2\,dx = \frac13, \qquad \sqrt{a^2+b^2} \le |a| + |b|. \]
"""


def long_document(pages, contents=False):
    body = []
    for s in range(pages):
        body.append("\\section{Section %d}\n" % (s + 1))
        if contents:
            body.append("\\index{section %d}\\index{topic!%d}\n" % (s + 1, s % 17))
            body.append("\\begin{figure}[ht]\\centering\\rule{3cm}{1cm}\\caption{Figure of section %d}"
                        "\\end{figure}\n" % (s + 1))
        body.append(PARAGRAPH * 3)
        body.append("\\begin{itemize}\\item First point.\\item Second point.\\end{itemize}\n")
        body.append("\\begin{tabular}{|l|r|}\\hline Item & Count\\\\\\hline Apples & 12\\\\\\hline"
                    "\\end{tabular}\n")
        body.append(MATH)
        body.append(PARAGRAPH * 2)
    if contents:
        return ("\\documentclass{article}\n\\usepackage{makeidx}\\makeindex\n\\begin{document}\n"
                "\\tableofcontents\\listoffigures\\newpage\n" + "".join(body) + "\\printindex\n\\end{document}\n")
    return ("\\documentclass{article}\n\\begin{document}\n" + "".join(body) +
            "\\end{document}\n")


def run(command, cwd):
    """Wall seconds and the child's processor seconds of one run."""
    before = pairs.child_cpu()
    wall = pairs.timed(command, cwd=cwd)
    return wall, pairs.child_cpu() - before


def all_embedded(pdf):
    out = subprocess.run(["pdffonts", pdf], capture_output=True, text=True, check=True).stdout
    lines = out.splitlines()[2:]
    return all(" yes " in line[line.find("  "):] for line in lines), len(lines)


# Characters that mark a word as part of a formula.
MATHS = set("=+<>|()[]/′ʹ0123456789\u0088") | {chr(c) for c in range(0x2200, 0x2300)}


def page_words(pdf, pages):
    """Per page, its words (pdftotext, NFKC-normalised)."""
    out = []
    for page in range(1, pages + 1):
        text = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), "-enc", "UTF-8", pdf, "-"],
                              capture_output=True, check=True).stdout.decode("utf-8", "replace")
        out.append(textagree.unicodedata.normalize("NFKC", text).split())
    return out


def page_bags_outside_maths(pages_words):
    """Per page, the words without maths characters, in any order."""
    import collections
    return [collections.Counter(w for w in words if not any(ch in MATHS for ch in w)) for words in pages_words]


def bag_agreement(ours, theirs):
    same = sum(sum((a & b).values()) for a, b in zip(ours, theirs))
    return same / max(1, sum(sum(b.values()) for b in theirs))


def agreement(ours, theirs):
    """The share of their words ours has in order, page by page (a whole
    long document at once is quadratic)."""
    import difflib
    same = total = 0
    for a, b in zip(ours, theirs):
        matcher = difflib.SequenceMatcher(None, a, b, autojunk=False)
        same += sum(m.size for m in matcher.get_matching_blocks())
    total = sum(len(b) for b in theirs)
    return same / max(1, total)


def first_page_difference(ours, theirs, work):
    pictures = []
    for pdf, name in ((ours, "ours"), (theirs, "theirs")):
        base = os.path.join(work, name)
        subprocess.run(["pdftoppm", "-r", "72", "-gray", "-f", "1", "-l", "1", pdf, base], check=True)
        path = [p for p in os.listdir(work) if p.startswith(name + "-") and p.endswith(".pgm")][0]
        with open(os.path.join(work, path), "rb") as f:
            data = f.read()
        os.remove(os.path.join(work, path))
        pictures.append(data[data.index(b"255\n") + 4:])
    a, b = pictures
    if len(a) != len(b):
        return float("nan")
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--pages", default="10,100,300")
    parser.add_argument("--baseline", help="another build's export program, timed in the same pairs")
    parser.add_argument("--work", default="/tmp/tilvex-dvipdfmx-bench")
    parser.add_argument("--host", help="the export program and its first arguments (default: bench_export)")
    parser.add_argument("--no-gs", action="store_true", help="no pairs against dvips and Ghostscript")
    parser.add_argument("--contents", action="store_true",
                        help="the long documents with a table of contents, a list of figures and an index")
    args = parser.parse_args()
    print("command: %s" % " ".join(sys.argv))
    tools = ("latex", "dvipdfmx", "pdftotext", "pdffonts", "pdftoppm") + (("makeindex",) if args.contents else ()) + (() if args.no_gs else ("dvips", "gs"))
    for tool in tools:
        if not shutil.which(tool):
            sys.exit("%s is not installed" % tool)
    host = shlex.split(args.host) if args.host else [os.path.join(os.path.abspath(args.build), "bin", "bench_export")]
    if not os.path.exists(host[0]):
        subprocess.run(["cmake", "-S", ROOT, "-B", args.build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DTILVEX_BENCH=ON", "-DTILVEX_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", args.build, "-j3", "--target", "bench_export"], check=True,
                       stdout=subprocess.DEVNULL)
    os.makedirs(args.work, exist_ok=True)
    for name in ("small2e", "sample2e"):
        source = subprocess.run(["kpsewhich", name + ".tex"], capture_output=True, text=True).stdout.strip()
        shutil.copy(source, os.path.join(args.work, name + ".tex"))
    lengths = [int(n) for n in args.pages.split(",") if n.strip()]
    for n in lengths:
        with open(os.path.join(args.work, "long%d.tex" % n), "w") as f:
            # A section takes about 6/7 of a page, with its figure 1.
            f.write(long_document(max(1, n if args.contents else n * 7 // 6), args.contents))
    baseline = shlex.split(args.baseline) if args.baseline else None
    print("%-10s %5s %9s %9s %6s %9s %9s %6s %8s %8s %7s %9s %6s" %
          ("document", "pages", "ours s", "dvipdfmx", "ratio", "ours KB", "dvipdfmx", "ratio",
           "text", "no-maths", "fonts", "embedded", "pixels"))
    for name in ["small2e", "sample2e"] + ["long%d" % n for n in lengths]:
        for _ in range(2):  # references settle
            subprocess.run(["latex", "-interaction=batchmode", name + ".tex"], cwd=args.work,
                           stdout=subprocess.DEVNULL, check=False)
            if os.path.exists(os.path.join(args.work, name + ".idx")):
                subprocess.run(["makeindex", "-q", name + ".idx"], cwd=args.work, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, check=False)
        dvi = name + ".dvi"
        ours_pdf, peer_pdf = os.path.join(args.work, name + "-ours.pdf"), os.path.join(args.work, name + "-peer.pdf")
        peer_argv = ["dvipdfmx", "-q", "-p", "letter", "-o", peer_pdf, dvi]
        base_pdf = os.path.join(args.work, name + "-base.pdf")
        based = []

        def ours_then_base():
            r = run(host + [dvi, ours_pdf, FLAGS], args.work)
            if baseline:
                based.append(run(baseline + [dvi, base_pdf, FLAGS], args.work))
            return r
        a, b = pairs.alternate(ours_then_base, lambda: run(peer_argv, args.work), args.runs)
        based = based[-len(a):]
        ours = [statistics.median(pairs.column(a, k)) for k in (0, 1)]
        peer = [statistics.median(pairs.column(b, k)) for k in (0, 1)]
        ratios = [pairs.ratios(a, b, k) for k in (0, 1)]
        info = subprocess.run(["pdfinfo", peer_pdf], capture_output=True, text=True).stdout.splitlines()
        pages = next((l.split()[-1] for l in info if l.startswith("Pages:")), "?")
        size_ours, size_peer = os.path.getsize(ours_pdf), os.path.getsize(peer_pdf)
        count = int(pages) if pages.isdigit() else 1
        ours_words, peer_words = page_words(ours_pdf, count), page_words(peer_pdf, count)
        text = agreement(ours_words, peer_words)
        plain = bag_agreement(page_bags_outside_maths(ours_words), page_bags_outside_maths(peer_words))
        embedded, fonts = all_embedded(ours_pdf)
        pixels = first_page_difference(ours_pdf, peer_pdf, args.work)
        print("%-10s %5s %9.3f %9.3f %6.2f %9.1f %9.1f %6.2f %8.4f %8.4f %7d %9s %6.2f" %
              (name, pages, ours[0], peer[0], ours[0] / peer[0], size_ours / 1024, size_peer / 1024,
               size_ours / size_peer, text, plain, fonts, "yes" if embedded else "NO", pixels))
        print("%-10s %5s %9.3f %9.3f %6.2f   (processor time)" %
              ("", "", ours[1], peer[1], ours[1] / peer[1] if peer[1] else float("nan")))
        print("%-10s per-pair ratio, wall %s, processor %s, %d pairs" % (
            "", pairs.spread(ratios[0]), pairs.spread(ratios[1]), len(a)), flush=True)
        if baseline:
            base = [statistics.median(pairs.column(based, k)) for k in (0, 1)]
            print("%-10s baseline %.3f s (processor %.3f s), %.1f KB; ours / baseline per pair: wall %s, processor "
                  "%s; the same bytes: %s" % (
                      "", base[0], base[1], os.path.getsize(base_pdf) / 1024,
                      pairs.spread(pairs.ratios(a, based, 0)), pairs.spread(pairs.ratios(a, based, 1)),
                      "yes" if open(ours_pdf, "rb").read() == open(base_pdf, "rb").read() else "NO"), flush=True)
        if not args.no_gs:
            against_gs(host, dvi, ours_pdf, args)


def against_gs(host, dvi, ours_pdf, args):
    """The same export against dvips piped into Ghostscript's pdfwrite, in
    pairs of their own."""
    gs_pdf = os.path.join(args.work, dvi[:-4] + "-gs.pdf")
    pipeline = ("dvips -q -t letter -o - %s | gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite "
                "-sPAPERSIZE=letter -dFIXEDMEDIA -sOutputFile=%s -" % (dvi, gs_pdf))
    a, b = pairs.alternate(lambda: run(host + [dvi, ours_pdf, FLAGS], args.work),
                           lambda: run(["sh", "-c", pipeline], args.work), args.runs)
    ours = [statistics.median(pairs.column(a, k)) for k in (0, 1)]
    peer = [statistics.median(pairs.column(b, k)) for k in (0, 1)]
    size_ours, size_peer = os.path.getsize(ours_pdf), os.path.getsize(gs_pdf)
    print("%-10s against dvips | gs pdfwrite: wall %.3f s against %.3f s, ratio %s; processor %.3f s against"
          " %.3f s, ratio %s; size %.1f KB against %.1f KB, %.2f; %d pairs" % (
              "", ours[0], peer[0], pairs.spread(pairs.ratios(a, b, 0)), ours[1], peer[1],
              pairs.spread(pairs.ratios(a, b, 1)), size_ours / 1024, size_peer / 1024,
              size_ours / size_peer, len(a)), flush=True)


if __name__ == "__main__":
    main()
