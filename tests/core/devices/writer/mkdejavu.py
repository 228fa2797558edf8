#!/usr/bin/python3
# Makes dejavu.ps, the test start-up code's DejaVuSans: a font drawn from
# its TrueType file (FontInfo's TTFFile) with StandardEncoding's names of
# printable ASCII and their advance widths (Metrics, 1000 units an em).
# Run offline with fontTools; the output is kept beside the tests.
import sys
from fontTools.ttLib import TTFont

path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
font = TTFont(path)
cmap = font.getBestCmap()
hmtx = font["hmtx"]
scale = 1000.0 / font["head"].unitsPerEm
out = ["%!PS", "% Made by mkdejavu.py from " + path + ".",
       "/DejaVuSans <<", "  /FontName /DejaVuSans /FontType 42 /PaintType 0",
       "  /FontMatrix [0.001 0 0 0.001 0 0]",
       "  /FontInfo << /TTFFile (" + path + ") /FontMatrix [0.001 0 0 0.001 0 0] >>",
       "  /Encoding StandardEncoding", "  /Metrics <<"]
post = font["post"]
for code in range(32, 127):
    glyph = cmap.get(code)
    if glyph is None:
        continue
    out.append("    /%s %d" % (glyph, round(hmtx[glyph][0] * scale)))
out += ["  >>", ">> definefont pop", ""]
sys.stdout.write("\n".join(out))
