#!/usr/bin/python3
"""The page check: real PostScript pages drawn by our screen driver
(pspages) and by Ghostscript at 144 dpi without antialiasing, compared by
the rule of tests/core/devices/screen_page.cpp (page_diff). A page fails
when our drawing ends with an error, or when more than 0.2% of its pixels
differ beyond a one-pixel edge shift.

The corpus is made here from Debian's packages, a group at a time:
  eps     EPS figures of the TeX tree from a dozen producers, and figures
          whose prologs store into globaldict and define resources (cairo,
          Illustrator- and Acrobat-style), drawn as the page process draws
          a document (pspages -onedoc); poppler's EPS of text in a
          two-byte composite font
  groff   first pages of groff's own manuals
  magick  ImageMagick conversions (ASCII85 with RunLength, DCT, LZW, Flate)
  dvips   dvips pages of LaTeX documents typeset here, one with a METAFONT
          bitmap font (PK glyphs through dvips' own font dictionaries), one
          of well over a hundred fonts, one on A4 paper, one of running text
          in the EC fonts' bitmaps whose ink is also weighed (INKED)
  dvi     the DVI files of LaTeX documents typeset here drawn by our DVI
          reader (DVIHOST), against the dvips pages of the same files: a
          figure found on the figure path, landscape pages on their paper,
          a magnified page, a magnified A4 page without a papersize
          special on the system's paper, a page of verbatim code

  page_check.py PSPAGES PAGE_DIFF WORKDIR GROUP [DVIHOST]

Pages are whole multiples of 9 points: the screen driver maps 1/1000
inches to pixels by an integer ratio, exact for such pages. Colours go
through Ghostscript's fast colour (-dUseFastColor), the formulas we use.
"""
import gzip
import math
import os
import re
import shutil
import struct
import subprocess
import sys

LIMIT = 0.2  # percent of a page's pixels
# pspages' options for a figure drawn as the page process draws a
# document: in a page bracket of a process that holds one document.
ONE_DOCUMENT = ["-onedoc"]
PAGE_DIFF = None
# Pages of text in METAFONT bitmaps shrunk to the screen: their ink must be
# Ghostscript's within this (percent), without and with antialiasing, or
# the text reads thinner or bolder than in every previewer.
INK_LIMIT = 8
INKED = {"ectext"}
# Pages of bitmap text whose glyphs stand on the pixels Ghostscript's
# character cache gives them, from the bitmaps dvips chose: at most this
# share of their pixels (percent) differs at all without antialiasing,
# where the page rule forgives a glyph one pixel off. (What is left is
# dvips's own rounding of positions to its 600 dpi pixels.)
# A page of typewriter code in outline glyphs stands on Ghostscript's whole
# pixels too, each glyph one bitmap wherever it recurs (placed within their
# pixels, stems were 1 or 2 pixels wide by place: 0.93%); what is left
# is the two rasterisers' hinting.
EXACT = {"ectext": 0.12, "bigbitmaps": 0.085, "verbatim": 0.7}

# Figures of the TeX tree and what they exercise.
EPS = [
    ("tulip.eps", "Photoshop: Level 2 image over ASCII85, processcolors"),
    ("dccpaper-by.eps", "Illustrator 8: Level 2 procsets, currentscreen, CMYK"),
    ("ul_p.eps", "Illustrator 8 with a DOS binary header"),
    ("tulip-wordmark.eps", "CorelDRAW: currentscreen"),
    ("cmp-logo.eps", "FreeHand: version"),
    ("UScrest-top.eps", "jpeg2ps: DCTDecode on currentfile, code after it"),
    ("eszterhazy-logo-en.eps", "cairo: thin fills, figure clips"),
    ("beamericonarticle.eps", "GIMP: an image of a few pixels"),
    ("TUD-black.eps", "Ghostscript's epswrite"),
    ("USlogo.eps", "dvips"),
    ("UScrest.eps", "ImageMagick"),
]

# Small documents typeset here: maths (minus signs, fraction bars, rules
# thinner than a pixel) and a METAFONT font that dvips sends as bitmaps.
MATHS_TEX = r"""\documentclass{article}
\begin{document}
\section{Thin shapes}
Minus signs $a-b$, $-x$, $x^{-1}$ and bars $\frac{1}{2}$, $\overline{xy}$,
$\sqrt{x-1}$ at ten points:
\[ \sum_{i=1}^{n} (x_i - \bar{x})^2 = \frac{a - b}{c - d} - \int_0^1 f(t)\,dt \]
\setlength{\unitlength}{1pt}
\begin{picture}(200,60)
\put(0,0){\line(1,0){200}}\put(0,0){\line(0,1){50}}
\linethickness{0.2pt}\put(10,10){\line(1,0){180}}\put(10,20){\line(1,0){180}}
\linethickness{0.1pt}\put(10,30){\line(1,0){180}}\put(20,5){\line(0,1){40}}
\put(10,40){\rule{180pt}{0.3pt}}\put(100,5){\rule{0.25pt}{40pt}}
\end{picture}
\end{document}
"""

# Running text in the EC fonts, which T1 encoding takes without lmodern:
# METAFONT bitmaps at 600 dpi for dvips and the DVI reader alike.
EC_TEXT_TEX = r"""\documentclass{article}
\usepackage[T1]{fontenc}
\pagestyle{empty}
\begin{document}
\section{Bitmap text}
The quick brown fox jumps over the lazy dog: text set in the EC fonts,
which \LaTeX\ takes from METAFONT bitmaps when no outline font stands in.
{\bfseries Bold words}, \emph{emphasis}, {\small small text} and
{\large larger text} all go through the same glyph masks.
\end{document}
"""

BITMAP_TEX = r"""\documentclass{article}
\font\logo=logo10 at 20pt
\begin{document}
A font of METAFONT's own, sent by dvips as bitmaps: {\logo METAFONT}.
\end{document}
"""


# Every Latin Modern T1 font at two sizes: more fonts than a first table
# holds, each downloaded by dvips.
def many_fonts_tex():
    found = subprocess.run(["kpsewhich", "ec-lmr10.tfm"], stdout=subprocess.PIPE,
                           universal_newlines=True).stdout.strip()
    if not found:
        return None
    names = sorted(n[:-4] for n in os.listdir(os.path.dirname(found))
                   if n.startswith("ec-lm") and n.endswith(".tfm"))
    lines = ["\\font\\x=%s at %s\\x %s Word\\par" % (n, size, n) for n in names for size in ("9pt", "11pt")]
    return ("\\documentclass{article}\n\\pagestyle{empty}\n\\begin{document}\n" + "\n".join(lines) +
            "\n\\end{document}\n")


# An A4 page whose last line stands below a letter page's bottom.
A4_TEX = r"""\documentclass{article}
\usepackage[a4paper,margin=1cm]{geometry}
\pagestyle{empty}
\begin{document}
First line.\vfill
Bottom line of A4.
\end{document}
"""


def run(args, cwd=None, **kw):
    return subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True, errors="replace", **kw)


def page_size(points):
    return 9 * math.ceil(points / 9 - 1e-9)


def eps_page(source, out):
    """The figure (without a DOS binary header) on a page of its bounding
    box: the page's width and height."""
    data = open(source, "rb").read()
    if data[:4] == b"\xc5\xd0\xd3\xc6":
        start, length = struct.unpack("<II", data[4:12])
        data = data[start:start + length]
    m = re.search(rb"%%BoundingBox:\s*(-?[\d.]+)\s+(-?[\d.]+)\s+(-?[\d.]+)\s+(-?[\d.]+)", data)
    llx, lly, urx, ury = (float(v) for v in m.groups())
    with open(out, "wb") as f:
        f.write(b"%%!PS\n%g %g translate\n" % (-llx, -lly))
        f.write(data)
        f.write(b"\nshowpage\n")
    return page_size(urx - llx), page_size(ury - lly)


def twelve_bit_eps(out):
    """A Level 2 colour image of 12 bits per component: gradients that the
    high bits of each sample draw."""
    w = h = 30
    bits = "".join(format((x * 128 + y * 8 + c * 1000) % 4096, "012b")
                   for y in range(h) for x in range(w) for c in range(3))
    data = int(bits, 2).to_bytes(len(bits) // 8, "big").hex()
    with open(out, "w") as f:
        f.write("%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 144 144\n"
                "/DeviceRGB setcolorspace 144 144 scale\n"
                "<< /ImageType 1 /Width %d /Height %d /BitsPerComponent 12 /Decode [0 1 0 1 0 1]\n"
                "   /ImageMatrix [%d 0 0 -%d 0 %d] /DataSource currentfile /ASCIIHexDecode filter >>\n"
                "image\n%s>\nshowpage\n" % (w, h, w, h, h, data))
    return out


def procedure_images_eps(out):
    """Images whose procedures answer their rows, side by side: gray rows
    computed sample by sample, RGB rows read by readhexstring, 4-bit gray
    rows read by readstring from the file itself."""
    rgb = bytes((x * 4 + c * 80 + y * 3) & 255 for y in range(60) for x in range(60) for c in range(3))
    gray4 = bytes(((x * 2) & 15) << 4 | ((y + x) & 15) for y in range(90) for x in range(45))
    with open(out, "wb") as f:
        f.write(b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 432 144\n"
                b"gsave 144 144 scale /row 120 string def /y 0 def\n"
                b"120 120 8 [120 0 0 -120 0 120] { 0 1 119 { row exch dup 2 mul y add 255 and put } for"
                b" /y y 1 add def row } bind image grestore\n"
                b"gsave 144 0 translate 144 144 scale /rgb 180 string def\n"
                b"60 60 8 [60 0 0 -60 0 60] { currentfile rgb readhexstring pop } bind false 3 colorimage\n")
        for y in range(60):
            f.write(rgb[y * 180:(y + 1) * 180].hex().encode() + b"\n")
        f.write(b"grestore\ngsave 288 0 translate 144 144 scale /g 45 string def\n"
                b"90 90 4 [90 0 0 -90 0 90] { currentfile g readstring pop } bind image\n")
        f.write(gray4)
        f.write(b"\ngrestore\nshowpage\n")
    return out


# A drawing that producers write as EPS here: fills, a clip, dashes, curves
# and text in two faces.
PRODUCER_SVG = """<svg xmlns="http://www.w3.org/2000/svg" width="216" height="144" viewBox="0 0 216 144">
<defs><clipPath id="c"><circle cx="150" cy="60" r="45"/></clipPath></defs>
<rect x="10" y="10" width="80" height="50" fill="#c33"/>
<g clip-path="url(#c)"><rect x="100" y="20" width="100" height="30" fill="#36c"/>
<rect x="100" y="60" width="100" height="40" fill="#3a3"/></g>
<path d="M10 80 L200 80" stroke="#000" stroke-width="3" stroke-dasharray="12 6"/>
<path d="M20 100 C60 60 100 140 140 100 S200 90 205 130" fill="none" stroke="#a50"
 stroke-width="4" stroke-linejoin="round"/>
<text x="12" y="132" font-family="serif" font-size="18">Cairo text</text>
<text x="120" y="132" font-family="sans-serif" font-weight="bold" font-size="14">Sans</text>
</svg>
"""


# A LaTeX page that pdftocairo writes as EPS with its fonts embedded.
CAIRO_TEX = r"""\documentclass{article}
\pagestyle{empty}
\begin{document}
\section*{Figures from cairo}
Running text in Computer Modern, {\bfseries bold}, \emph{italic} and
$\sum_{i=1}^{n} x_i^2 = \int_0^1 f(t)\,dt$.
\end{document}
"""

# Prologs in the manner of Illustrator's and Acrobat's: their procedure
# sets go to globaldict and into the ProcSet category, under global
# allocation; their fonts are defined in global VM. The drawing uses them
# from the setup on.
ILLUSTRATOR_STYLE_EPS = """%!PS-Adobe-3.1 EPSF-3.0
%%Creator: a prolog in the manner of Adobe Illustrator
%%BoundingBox: 0 0 216 144
%%BeginProlog
%%BeginResource: procset Adobe_AGM_Utils 1.0 0
userdict /Adobe_AGM_Utils 40 dict dup begin put
/bdf {bind def} bind def
/xdf {exch def} bdf
/ps_level /languagelevel where {pop systemdict /languagelevel get exec} {1} ifelse def
/level2 ps_level 2 ge def
end
%%EndResource
%%BeginResource: procset Adobe_AGM_Core 2.0 0
Adobe_AGM_Utils begin
currentglobal true setglobal
globaldict begin
/Adobe_AGM_Core 40 dict def
/AGMCORE_gput {globaldict 3 1 roll put} bind def
/AGMCORE_gget {globaldict exch get} bind def
end
Adobe_AGM_Core begin
/AGMCORE_rect {4 2 roll moveto 1 index 0 rlineto 0 exch rlineto neg 0 rlineto closepath} bdf
/AGMCORE_cmykfill {setcmykcolor fill} bdf
/AGMCORE_label {/AGMCORE_font AGMCORE_gget exch scalefont setfont moveto show} bdf
end
/Adobe_AGM_Core Adobe_AGM_Core /ProcSet defineresource pop
% A font of the procedure set's own, kept for every page of the document.
/AGMCORE_Marks 10 dict begin
  /FontType 3 def /FontMatrix [.001 0 0 .001 0 0] def /FontBBox [0 0 1000 1000] def
  /Encoding 256 array def 0 1 255 {Encoding exch /.notdef put} for Encoding 65 /box put
  /BuildChar {pop pop 1000 0 0 0 1000 1000 setcachedevice 100 100 800 800 rectfill} def
currentdict end /Font defineresource pop
setglobal
end
%%EndResource
%%EndProlog
%%BeginSetup
Adobe_AGM_Utils begin
/Adobe_AGM_Core /ProcSet findresource begin
/AGMCORE_font /Times-Roman findfont AGMCORE_gput
%%EndSetup
12 12 90 60 AGMCORE_rect 0 .8 .8 0 AGMCORE_cmykfill
110 30 96 90 AGMCORE_rect .7 .2 0 0 AGMCORE_cmykfill
newpath 20 100 moveto 60 140 100 80 200 120 curveto 4 setlinewidth 0 0 0 1 setcmykcolor stroke
(Illustrator) 20 80 18 AGMCORE_label
/AGMCORE_Marks findfont 16 scalefont setfont 120 10 moveto (AAA) show
%%PageTrailer
end end
%%Trailer
"""

ACROBAT_STYLE_EPS = """%!PS-Adobe-3.0 EPSF-3.0
%%Creator: a prolog in the manner of Adobe Acrobat
%%BoundingBox: 0 0 216 144
%%BeginProlog
%%BeginResource: procset Adobe_PDF_Basic 1.0 0
currentglobal true setglobal
/Adobe_PDF_Basic 40 dict dup begin
/bd {bind def} bind def
/q {gsave} bd /Q {grestore} bd
/re {4 2 roll moveto 1 index 0 rlineto 0 exch rlineto neg 0 rlineto closepath} bd
/f {fill} bd /S {stroke} bd /rg {setrgbcolor} bd /g {setgray} bd /w {setlinewidth} bd
/Tf {exch Adobe_PDF_FontCache exch get exch scalefont setfont} bd
/Td {moveto} bd /Tj {show} bd
end /ProcSet defineresource pop
globaldict /Adobe_PDF_FontCache known not {globaldict /Adobe_PDF_FontCache 8 dict put} if
setglobal
%%EndResource
%%EndProlog
%%BeginSetup
/Adobe_PDF_Basic /ProcSet findresource begin
currentglobal true setglobal
/Helvetica findfont dup length dict begin
  {1 index /FID ne {def} {pop pop} ifelse} forall
  /Encoding StandardEncoding 256 array copy dup 39 /quotesingle put def
  currentdict
end /Helvetica-PDFEnc exch definefont
Adobe_PDF_FontCache exch /F1 exch put
setglobal
%%EndSetup
q 1 0 0 rg 10 10 80 50 re f Q
q .1 .3 .8 rg 100 20 100 100 re f Q
q 3 w 0 g 10 130 moveto 200 70 lineto S Q
q 0 g /F1 16 Tf 12 80 Td (Acrobat's text) Tj Q
%%Trailer
end
"""


def prolog_eps(work):
    """The figures whose prologs store into global VM: cairo's EPS of a
    LaTeX page through pdftocairo, and the Illustrator- and Acrobat-style
    ones written above: (title, path) of each made."""
    made = []
    tex = os.path.join(work, "cairotext.tex")
    with open(tex, "w") as f:
        f.write(CAIRO_TEX)
    r = run(["pdflatex", "-interaction=batchmode", "cairotext.tex"], cwd=work)
    out = os.path.join(work, "cairotext.eps")
    if r.returncode == 0:
        r = run(["pdftocairo", "-eps", os.path.join(work, "cairotext.pdf"), out])
    made.append(("cairo through pdftocairo -eps (LaTeX fonts)", out if r.returncode == 0 else None))
    for name, text in [("illustrator-style", ILLUSTRATOR_STYLE_EPS), ("acrobat-style", ACROBAT_STYLE_EPS)]:
        path = os.path.join(work, name + ".eps")
        with open(path, "w") as f:
            f.write(text)
        made.append((name.split("-")[0].capitalize() + "-style prolog (globaldict, ProcSet, global fonts)", path))
    return made


def producer_eps(work):
    """The drawing as cairo writes EPS, through librsvg and through
    poppler, and as Ghostscript's eps2write does (a PDF reader in
    PostScript): (title, path) of each made."""
    svg = os.path.join(work, "producer.svg")
    with open(svg, "w") as f:
        f.write(PRODUCER_SVG)
    pdf = os.path.join(work, "producer.pdf")
    made = []
    for title, out, args in [
            ("cairo through rsvg-convert", "rsvg.eps", ["rsvg-convert", "-f", "eps", "-o"]),
            ("cairo through pdftocairo -eps", "pdftocairo.eps", ["pdftocairo", "-eps"]),
            ("Ghostscript's eps2write", "eps2write.eps",
             ["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=eps2write"])]:
        out = os.path.join(work, out)
        if args[0] == "rsvg-convert":
            r = run(args + [out, svg])
        else:
            run(["rsvg-convert", "-f", "pdf", "-o", pdf, svg])
            r = run(args + [pdf, out] if args[0] == "pdftocairo" else args + ["-sOutputFile=" + out, pdf])
        made.append((title, out if r.returncode == 0 and os.path.exists(out) else None))
    return made


# Text that cairo sets in a two-byte composite font (letters outside its
# one-byte Latin font), which poppler's EPS shows with xyshow.
TWO_BYTE_SVG = """<svg xmlns="http://www.w3.org/2000/svg" width="216" height="72" viewBox="0 0 216 72">
<text x="10" y="30" font-family="DejaVu Sans" font-size="20">Greek \u03b1\u03b2\u03b3\u03b4</text>
<text x="10" y="60" font-family="DejaVu Serif" font-size="16">\u0416\u0418\u0428 and \u2211 \u221e</text>
</svg>
"""


def two_byte_eps(work):
    """poppler's EPS (pdftops -eps) of cairo's PDF of text in a two-byte
    font: (title, path or None)."""
    svg, pdf = os.path.join(work, "twobyte.svg"), os.path.join(work, "twobyte.pdf")
    out = os.path.join(work, "twobyte.eps")
    with open(svg, "w", encoding="utf-8") as f:
        f.write(TWO_BYTE_SVG)
    r = run(["rsvg-convert", "-f", "pdf", "-o", pdf, svg])
    if r.returncode == 0:
        r = run(["pdftops", "-eps", pdf, out])
    return ("poppler's pdftops -eps: two-byte text (xyshow)", out if r.returncode == 0 else None)


def group_eps(work):
    pages = []
    title, source = two_byte_eps(work)
    if source:
        out = source[:-4] + ".ps"
        pages.append((title, out, eps_page(source, out), None))
    else:
        pages.append((title, None, None, "the producer failed"))
    for title, source in producer_eps(work):
        if not source:
            pages.append((title, None, None, "the producer failed"))
            continue
        out = source[:-4] + ".ps"
        pages.append((title, out, eps_page(source, out), None))
        if "cairo" in title:
            pages.append((title + ", one document", out, eps_page(source, out), None, ONE_DOCUMENT))
    for title, source in prolog_eps(work):
        if not source:
            pages.append((title, None, None, "the producer failed"))
            continue
        out = source[:-4] + ".ps"
        pages.append((title + ", one document", out, eps_page(source, out), None, ONE_DOCUMENT))
    source = twelve_bit_eps(os.path.join(work, "twelve-bits.eps"))
    out = os.path.join(work, "twelve-bits.ps")
    pages.append(("12 bits per component (image dictionary)", out, eps_page(source, out), None))
    source = procedure_images_eps(os.path.join(work, "procedure-images.eps"))
    out = os.path.join(work, "procedure-images.ps")
    pages.append(("images from procedures (computed, readhexstring, readstring)", out, eps_page(source, out), None))
    for name, why in EPS:
        found = run(["kpsewhich", name]).stdout.strip()
        if not found:
            pages.append((name, None, None, "not found in the TeX tree"))
            continue
        out = os.path.join(work, name[:-4] + ".ps")
        pages.append((name + " (" + why + ")", out, eps_page(found, out), None))
    return pages


def group_groff(work):
    pages = []
    for manual in ["groff", "eqn"]:
        source = "/usr/share/man/man1/%s.1.gz" % manual
        if not os.path.exists(source):  # images that leave out /usr/share/man
            print("%-60s skipped: %s is not installed" % (manual + "(1)", source))
            continue
        out = os.path.join(work, manual + ".ps")
        with gzip.open(source, "rt", errors="replace") as f:
            text = f.read()
        r = subprocess.run(["groff", "-man", "-Tps", "-dpaper=letter", "-P-pletter"], input=text,
                           stdout=open(out, "w"), stderr=subprocess.DEVNULL, universal_newlines=True)
        if r.returncode != 0:
            raise SystemExit("groff failed on " + source)
        pages.append((manual + "(1), first page", out, (612, 792), None))
    return pages


def group_magick(work):
    conversions = [
        ("rose-rle", ["rose:", "-scale", "400%", "-compress", "RLE", "eps2:%s"]),
        ("logo-dct", ["logo:", "-scale", "50%", "-compress", "JPEG", "eps2:%s"]),
        ("granite-lzw", ["granite:", "-scale", "200%", "-compress", "LZW", "eps2:%s"]),
        ("rose-flate", ["rose:", "-scale", "300%", "-compress", "Zip", "eps3:%s"]),
    ]
    pages = []
    for name, args in conversions:
        eps = os.path.join(work, name + ".eps")
        r = run(["convert"] + [a % eps if "%s" in a else a for a in args])
        if r.returncode != 0:
            raise SystemExit("convert failed for %s: %s" % (name, r.stdout))
        out = os.path.join(work, name + ".ps")
        pages.append(("ImageMagick " + name, out, eps_page(eps, out), None))
    return pages


def latex_dvips(work, name, source, paper="letter"):
    tex = os.path.join(work, name + ".tex")
    if isinstance(source, str) and os.path.isabs(source):
        shutil.copy(source, tex)
    else:
        open(tex, "w").write(source)
    r = run(["latex", "-interaction=nonstopmode", name + ".tex"], cwd=work)
    if r.returncode != 0:
        raise SystemExit("latex failed on %s:\n%s" % (name, r.stdout[-2000:]))
    out = os.path.join(work, name + ".ps")
    r = run(["dvips", "-q"] + (["-t", paper] if paper else []) + ["-o", out, name + ".dvi"], cwd=work)
    if r.returncode != 0 or not os.path.exists(out):
        raise SystemExit("dvips failed on %s:\n%s" % (name, r.stdout[-2000:]))
    return out


def group_dvips(work):
    base = "/usr/share/texlive/texmf-dist/tex/latex/base/"
    docs = [("sample2e", base + "sample2e.tex"), ("small2e", base + "small2e.tex"),
            ("maths", MATHS_TEX), ("bitmapfont", BITMAP_TEX),
            ("ectext", EC_TEXT_TEX)]
    pages = []
    many = many_fonts_tex()
    if many:
        docs.append(("manyfonts", many))
    for name, source in docs:
        if os.path.isabs(source) and not os.path.exists(source):
            pages.append((name, None, None, source + " is missing"))
            continue
        pages.append(("dvips " + name + ", first page", latex_dvips(work, name, source), (612, 792), None))
    pages.append(("dvips a4, A4 paper", latex_dvips(work, "a4", A4_TEX, "a4"),
                  (page_size(595.276), page_size(841.89)), None))
    return pages


# METAFONT's logo font at its design size: the bitmaps dvips makes for
# the page (600 dpi) are those our DVI reader finds.
LOGO_TEX = r"""\documentclass{article}
\font\logo=logo10
\pagestyle{empty}
\begin{document}
A font of METAFONT's own, drawn from its bitmaps: {\logo METAFONT}.
\end{document}
"""


# Colours that outlive their page: a page colour and a text colour pushed
# on the first page and still in force on the second.
COLOUR_PAGES_TEX = r"""\documentclass{article}
\usepackage[dvips]{xcolor}
\begin{document}
\pagecolor{yellow!30}
First page. \color{blue}Blue text that runs on
\newpage
to the second page, on the same page colour.
\end{document}
"""


# Bitmap fonts above their design sizes: dvips draws them from bitmaps
# made for the size (logo10 at 1200 dpi, ecrm1000 at 864), not from the
# design size's scaled up; the design sizes' bitmaps are there too.
BIG_BITMAPS_TEX = r"""\documentclass{article}
\font\logo=logo10 at 20pt
\font\ec=ecrm1000 at 14.4pt
\pagestyle{empty}
\begin{document}
A font of METAFONT's own above its design size: {\logo METAFONT}.

\ec EC text magnified: bitmap glyphs at a size of their own.
\end{document}
"""


# Literal PostScript as dvips runs it: "ps:" code in dvips's page space
# (1/Resolution inch, y down, from the DVI origin) at fixed places and at
# the current point, "ps::[begin]" code whose translation moves the text
# up to "ps::[end]", a '"' figure drawn in black within red text, a
# figure cut to the width and height its special gives, and graphicx's
# turns and scales.
PS_SPECIALS_TEX = r"""\documentclass{article}
\usepackage[dvips]{color}
\usepackage[dvips]{graphicx}
\pagestyle{empty}
\begin{document}
Fixed places\special{ps: 0 0 moveto 600 0 rlineto 0 -150 rlineto -600 0 rlineto closepath fill}
and a square\special{ps: gsave currentpoint translate 600 -60 moveto 60 0 rlineto 0 60 rlineto
-60 0 rlineto closepath fill grestore} after the text.

\special{ps::[begin] gsave 0 1800 translate 0 0 moveto 100 0 rlineto 0 100 rlineto closepath fill}Text
moved down with the code\rule{2pt}{2pt}\special{ps::[end] grestore}, and back.

{\color{red}Red text, a figure\special{" 0 0 moveto 36 0 rlineto 0 18 rlineto closepath fill} in black.}

\special{ps:: 0 3000 moveto 600 0 rlineto 0 60 rlineto -600 0 rlineto closepath fill}%
A bar of half an inch\special{ps: currentpoint newpath moveto SDict begin Resolution end 2 div 0
rlineto 0 30 rlineto closepath fill} by the resolution.

\rotatebox{30}{Turned} and \scalebox{2}{Scaled} text.

\vspace*{1in}A figure cut to its given width and height:\special{psfile=square.eps hsize=36 vsize=18}
\end{document}
"""

SQUARE_EPS = """%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 72 72
0 0 moveto 72 0 rlineto 0 72 rlineto -72 0 rlineto closepath fill
"""


# A figure of the TeX tree that graphicx names without a folder: dvips
# finds it on its figure path, not beside the document.
TREE_FIGURE = "USlogo.eps"
TREE_FIGURE_TEX = r"""\documentclass{article}
\usepackage[dvips]{graphicx}
\pagestyle{empty}
\begin{document}
A figure of the \TeX\ tree: \includegraphics[width=2in]{USlogo}
\end{document}
"""

# Turned pages, drawn on their own paper: a landscape special beside a
# papersize one, which dvips passes over (the size is the paper as it
# lies), and a landscape special alone, which turns the default paper.
LANDSCAPE_PAPER_TEX = r"""\documentclass{article}
\special{landscape}\special{papersize=11in,8.5in}
\pagestyle{empty}\textwidth=8.5in
\begin{document}
A landscape special and a papersize special: the paper is eleven inches wide, its text upright,
and the lines run on well past the width of a portrait page to its right edge.

A second paragraph of wide lines: on a portrait page they would stand beyond the paper, and on
a turned page whose size was swapped once more the text would run off at the right as well.
\end{document}
"""

LANDSCAPE_ONLY_TEX = LANDSCAPE_PAPER_TEX.replace(r"\special{papersize=11in,8.5in}", "").replace(
    "A landscape special and a papersize special", "A landscape special alone")

# A magnified document: dvips draws its figures (a "psfile" one and a '"'
# one) at the magnification, as its text.
MAGNIFIED_TEX = r"""\mag=1440
\documentclass{article}
\usepackage[dvips]{graphicx}
\pagestyle{empty}
\begin{document}
A page magnified by 1.44: a figure \includegraphics[width=1truein]{square.eps} and
code\special{" 0 0 moveto 72 0 rlineto 0 36 rlineto closepath fill} grow with it.
\end{document}
"""

# A magnified A4 document without a papersize special (the class's option
# sets TeX's lengths only): dvips takes the system's paper, and so do we
# (PAPERSIZE), else its footnote at the foot of the page is lost.
A4_CLASS_TEX = r"""\mag=1200
\documentclass[a4paper]{article}
\pagestyle{empty}
\begin{document}
A page of A4 magnified by 1.2, without a papersize special.\footnote{A footnote at the foot of
the page, below where a letter page ends.}
\end{document}
"""

# A page of verbatim code in the typewriter font.
VERBATIM_LINES = [r"static int parse_line(const char *s, size_t n, struct entry *out) {",
                  r"    for (size_t i = 0; i < n && s[i] != '\0'; i++) {",
                  r"        if (isspace((unsigned char)s[i])) continue;",
                  r"        out->value = strtol(s + i, &end, 10); /* the first number */",
                  r"        if (end == s + i) return -1;", r"    }", r"    return 0;", r"}"]
VERBATIM_TEX = ("\\documentclass{article}\n\\pagestyle{empty}\n\\begin{document}\n\\begin{verbatim}\n" +
                "\n".join(VERBATIM_LINES * 7) + "\n\\end{verbatim}\n\\end{document}\n")

# The documents drawn on the paper their specials give, else on the
# system's paper (given to dvips with -t and to us by PAPERSIZE); none:
# the papersize special's.
OWN_PAPER = {"landpaper": None, "landonly": "letter", "a4class": "a4"}


def group_dvi(work):
    """(title, DVI path, page from 1) of each page: our drawing of the
    DVI file against dvips and Ghostscript."""
    base = "/usr/share/texlive/texmf-dist/tex/latex/base/"
    docs = [("sample2e", base + "sample2e.tex", [1, 3]), ("logofont", LOGO_TEX, [1]),
            ("ectext", EC_TEXT_TEX, [1]),
            ("colourpages", COLOUR_PAGES_TEX, [1, 2]), ("psspecials", PS_SPECIALS_TEX, [1]),
            ("bigbitmaps", BIG_BITMAPS_TEX, [1]), ("treefigure", TREE_FIGURE_TEX, [1]),
            ("landpaper", LANDSCAPE_PAPER_TEX, [1]), ("landonly", LANDSCAPE_ONLY_TEX, [1]),
            ("magnified", MAGNIFIED_TEX, [1]), ("a4class", A4_CLASS_TEX, [1]),
            ("verbatim", VERBATIM_TEX, [1])]
    with open(os.path.join(work, "square.eps"), "w") as f:
        f.write(SQUARE_EPS)
    pages = []
    for name, source, numbers in docs:
        if os.path.isabs(source) and not os.path.exists(source):
            pages.append((name, None, None, source + " is missing"))
            continue
        if name == "treefigure" and not run(["kpsewhich", TREE_FIGURE]).stdout.strip():
            pages.append((name, None, None, TREE_FIGURE + " is not in the TeX tree"))
            continue
        latex_dvips(work, name, source, OWN_PAPER.get(name, "letter"))
        dvi = os.path.join(work, name + ".dvi")
        for n in numbers:
            pages.append(("DVI %s, page %d" % (name, n), dvi, n, None))
    return pages


GROUPS = {"eps": group_eps, "groff": group_groff, "magick": group_magick, "dvips": group_dvips,
          "dvi": group_dvi}


def samples(path):
    """The samples of a PPM picture."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        m = re.compile(rb"\s*(#[^\n]*\n)*\s*(\S+)").match(data, at)
        fields.append(m.group(2))
        at = m.end()
    return data[at + 1:]


def darkness(path):
    """The ink of a PPM picture: how far its samples lie below white."""
    pixels = samples(path)
    return 255 * len(pixels) - sum(pixels)


def differing(ours, theirs):
    """The percentage of the pixels of two pictures of one size that differ."""
    a, b = samples(ours), samples(theirs)
    n = sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])
    return 100.0 * n / (len(a) // 3)


def compare(draw, base):
    """DRAW(aa, ours, theirs) draws the page by us and by Ghostscript
    (None, or why it failed). The page passes the page rule without
    antialiasing; one of the EXACT documents also has at most its
    share of pixels differing, and one of the INKED documents our ink
    within INK_LIMIT of Ghostscript's, without and with antialiasing."""
    ours, theirs = base + "-ours.ppm", base + "-gs.ppm"
    failed = draw(0, ours, theirs)
    if failed:
        return False, failed
    d = run([PAGE_DIFF, ours, theirs, str(LIMIT), base + "-faults.ppm"])
    text = d.stdout.strip().splitlines()[-1]
    name = os.path.basename(base).split("-")[0]
    if d.returncode == 0 and name in EXACT:
        exact = differing(ours, theirs)
        text += "; %.3f%% of the pixels differ" % exact
        if exact > EXACT[name]:
            return False, text + " (beyond %g%%)" % EXACT[name]
    if d.returncode != 0 or name not in INKED:
        return d.returncode == 0, text
    for aa in (0, 1):
        if aa:  # the binary pair is the page's own
            ours, theirs = base + "-aa-ours.ppm", base + "-aa-gs.ppm"
            failed = draw(aa, ours, theirs)
            if failed:
                return False, failed
        a, b = darkness(ours), darkness(theirs)
        text += "; ink %s %+.1f%%" % ("antialiased" if aa else "binary", 100.0 * (a - b) / b)
        if abs(a - b) > b * INK_LIMIT / 100:
            return False, text + " (Ghostscript's beyond %d%%)" % INK_LIMIT
    return True, text


def gs_args(aa):
    alpha = "4" if aa else "1"
    return ["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ppmraw", "-r144", "-dFIXEDMEDIA",
            "-dUseFastColor", "-dTextAlphaBits=" + alpha, "-dGraphicsAlphaBits=" + alpha]


def check_dvi(dvi_host, dvi, page):
    """Page PAGE of the DVI file drawn by us and, through dvips's file
    beside it, by Ghostscript, on a letter page, or for the OWN_PAPER
    documents on the page's paper as our page view takes it (dvi_host
    says it, grown to whole multiples of 9 points). dvips places its
    page from the top of its paper: Ghostscript's is lifted to the top of
    the grown page. A page dvips turned (Orientation: Landscape) is drawn
    on the portrait paper and turned back."""
    ps = os.path.splitext(dvi)[0] + ".ps"
    name = os.path.basename(os.path.splitext(dvi)[0])
    own = name in OWN_PAPER
    system = dict(os.environ, PAPERSIZE=OWN_PAPER[name]) if OWN_PAPER.get(name) else None

    def draw(aa, ours, theirs):
        r = run([dvi_host, "-aa", str(aa)] + (["-paper"] if own else []) + [ours, dvi, str(page - 1)],
                env=system)
        if r.returncode != 0:
            return "our drawing stopped: " + r.stdout[-300:]
        media, turned = ["-sPAPERSIZE=letter"], False
        if own:
            w, h, pw, ph = re.search(r"page (\S+) (\S+) paper (\S+) (\S+)", r.stdout).groups()
            turned = b"%%Orientation: Landscape" in open(ps, "rb").read(4000)
            if turned:
                w, h = h, w
            lift = 0 if turned else float(h) - float(ph)
            media = ["-dDEVICEWIDTHPOINTS=" + w, "-dDEVICEHEIGHTPOINTS=" + h, "-c",
                     "<< /BeginPage { pop 0 %g translate } >> setpagedevice" % lift, "-f"]
        g = run(gs_args(aa) + ["-dFirstPage=%d" % page, "-dLastPage=%d" % page,
                               "-sOutputFile=" + theirs] + media + [ps])
        if g.returncode != 0 or not os.path.exists(theirs):
            return "Ghostscript failed: " + g.stdout[-500:]
        if turned and run(["convert", theirs, "-rotate", "-90", theirs]).returncode != 0:
            return "convert could not turn Ghostscript's page"
        return None
    return compare(draw, "%s-%d" % (os.path.splitext(dvi)[0], page))


def check(pspages, path, size, options):
    w, h = size

    def draw(aa, ours, theirs):
        r = run([pspages, "-first", "-aa", str(aa), "-r", "144", "-page", str(w), str(h)] + options +
                ["-o", ours, path])
        if r.returncode != 0:
            lines = [l for l in r.stdout.splitlines() if "Error:" in l or "ERROR" in l]
            return "our drawing stopped: " + (lines[0] if lines else "exit %d" % r.returncode)
        g = run(gs_args(aa) + ["-dDEVICEWIDTHPOINTS=%d" % w, "-dDEVICEHEIGHTPOINTS=%d" % h,
                               "-dFirstPage=1", "-dLastPage=1", "-sOutputFile=" + theirs, path])
        if g.returncode != 0 or not os.path.exists(theirs):
            return "Ghostscript failed: " + g.stdout[-500:]
        return None
    return compare(draw, os.path.splitext(path)[0] + "".join(options))


def main():
    if len(sys.argv) not in (5, 6) or sys.argv[4] not in GROUPS or (sys.argv[4] == "dvi") != (len(sys.argv) == 6):
        raise SystemExit(__doc__)
    global PAGE_DIFF
    pspages, PAGE_DIFF, work, group = sys.argv[1:5]
    for tool in ["gs", "kpsewhich", "groff", "convert", "latex", "pdflatex", "dvips", "rsvg-convert", "pdftocairo"]:
        if not shutil.which(tool):
            print("SKIPPED: %s is not installed" % tool)
            return 0
    work = os.path.join(work, group)
    os.makedirs(work, exist_ok=True)
    failed = 0
    for entry in GROUPS[group](work):
        title, path, size, missing = entry[:4]
        options = entry[4] if len(entry) > 4 else []
        if missing:
            print("%-60s FAILED: %s" % (title, missing))
            failed += 1
            continue
        if group == "dvi":
            ok, text = check_dvi(sys.argv[5], path, size)
        else:
            ok, text = check(pspages, path, size, options)
        print("%-60s %s: %s" % (title, "ok" if ok else "FAILED", text))
        failed += not ok
    print("%d of the %s pages failed" % (failed, group) if failed else "every %s page passed" % group)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
