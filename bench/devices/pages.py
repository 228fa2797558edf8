#!/usr/bin/python3
"""The benchmark's two pages as PostScript, for Ghostscript and for us: the
same text runs through our interpreter in bench_screen.cpp, which sets
the two side by side.

Text page: 60 lines of 80 characters of Nimbus Roman at 10 points.
Figure page: 400 filled circles and 400 stroked zigzags."""
import sys

LINES, CHARS = 60, 80
CIRCLES = 400


def text_line(i):
    return "".join(chr(ord("a") + (i * 7 + k) % 26) for k in range(CHARS))


def text_page():
    out = ["/NimbusRoman-Regular findfont 10 scalefont setfont"]
    for i in range(LINES):
        out.append("36 %d moveto (%s) show" % (756 - 12 * i, text_line(i)))
    return "\n".join(out) + "\nshowpage\n"


def figure_page():
    out = ["1.5 setlinewidth"]
    for i in range(CIRCLES):
        x, y = (i % 20) * 30 + 15, (i // 20) * 38 + 20
        out.append("%g %g %g setrgbcolor newpath %d %d 12 0 360 arc fill" %
                   ((i % 7) / 7.0, (i % 5) / 5.0, (i % 3) / 3.0, x, y))
        out.append("0 setgray newpath %d %d moveto" % (x - 12, y + 14) +
                   "".join(" %d %d rlineto" % (3, 4 if k % 2 == 0 else -4) for k in range(8)) +
                   " stroke")
    return "\n".join(out) + "\nshowpage\n"


if __name__ == "__main__":
    page = text_page() if sys.argv[1] == "text" else figure_page()
    copies = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    sys.stdout.write(page * copies)
