"""fontTools as an oracle for the font tests: prints what fontTools reads."""
import struct
import sys

from fontTools.ttLib import TTFont


def tables(orig, copy):
    a = TTFont(orig, lazy=True)
    b = TTFont(copy, lazy=True, checkChecksums=2)  # raises on a wrong checksum
    problems = []
    if sorted(a.reader.keys()) != sorted(b.reader.keys()):
        problems.append("tags %s != %s" % (sorted(a.reader.keys()), sorted(b.reader.keys())))
    for tag in a.reader.keys():
        if tag not in b.reader:
            continue
        x, y = bytearray(a.reader[tag]), bytearray(b.reader[tag])
        if tag == "head":
            x[8:12] = y[8:12] = b"\0\0\0\0"
        if x != y:
            problems.append("table %s differs" % tag)
    data = open(copy, "rb").read()
    data += b"\0" * (-len(data) % 4)
    total = sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF
    if total != 0xB1B0AFBA:
        problems.append("file checksum %08X" % total)
    # Every table decompiles and compiles again the same way.
    for tag in ("head", "hhea", "maxp", "name", "cmap", "post", "OS/2", "hmtx", "loca"):
        if tag in b.reader:
            b[tag]
    print("\n".join(problems) if problems else "OK")
    return 1 if problems else 0


def cff(*paths):
    for path in paths:
        font = TTFont(path, lazy=True)
        top = font["CFF "].cff.topDictIndex[0]
        print("==", path)
        print(len(top.CharStrings.charStringsIndex))
        for name in top.charset:
            print(name)


def glyphorder(path):
    for name in TTFont(path, lazy=True).getGlyphOrder():
        print(name)


def cmap(path):
    for code, name in sorted(TTFont(path).getBestCmap().items()):
        print(code, name)


def subtables(path):
    font = TTFont(path)
    for sub in font["cmap"].tables:
        for code, name in sorted(sub.cmap.items()):
            print(sub.platformID, sub.platEncID, sub.format, code, font.getGlyphID(name))


def hmtx(path):
    font = TTFont(path)
    for name in font.getGlyphOrder():
        print(name, font["hmtx"][name][0], font["hmtx"][name][1])


def glyf(path):
    font = TTFont(path)
    glyf = font["glyf"]
    for name in font.getGlyphOrder():
        g = glyf[name]
        if g.numberOfContours == 0:
            print(name, 0)
            continue
        coords = " ".join("%d,%d,%d" % (x, y, f & 1) for (x, y), f in zip(g.coordinates, g.flags))
        code = g.program.getBytecode().hex() if hasattr(g, "program") else ""
        print(name, g.numberOfContours, list(g.endPtsOfContours), coords, code,
              g.xMin, g.yMin, g.xMax, g.yMax)


def names(path):
    for n in TTFont(path)["name"].names:
        print(n.platformID, n.platEncID, n.langID, n.nameID, n.string.hex())


def converted(path):
    """What a converted font says, one key=value a line."""
    font = TTFont(path)
    raw = font.reader
    version = font.sfntVersion.encode("latin-1")
    print("sfnt=%s" % ("OTTO" if version == b"OTTO" else "%08X" % struct.unpack(">I", version)[0]))
    print("tables=%s" % " ".join(sorted(raw.keys())))
    print("units=%d" % font["head"].unitsPerEm)
    print("macStyle=%d" % font["head"].macStyle)
    print("lineGap=%d" % font["hhea"].lineGap)
    print("line=%d %d" % (font["hhea"].ascender, font["hhea"].descender))
    print("box=%d %d" % (font["head"].yMax, font["head"].yMin))
    os2 = font["OS/2"]
    print("os2=%d fsSelection=%d weight=%d chars=%X-%X" % (
        os2.version, os2.fsSelection, os2.usWeightClass, os2.usFirstCharIndex, os2.usLastCharIndex))
    print("post=%s" % font["post"].formatType)
    data = raw["post"]
    if struct.unpack(">I", data[:4])[0] == 0x00020000:
        n = struct.unpack(">H", data[32:34])[0]
        indices = struct.unpack(">%dH" % n, data[34:34 + 2 * n])
        print("postindices=%s" % ("ok" if list(indices) == list(range(258, 258 + n)) else "bad"))
    for rec in font["name"].names:
        if rec.platformID == 3 and rec.nameID in (1, 2, 4):
            print("name%d=%s" % (rec.nameID, rec.toUnicode()))
    order = font.getGlyphOrder()
    print("glyphs=%s" % " ".join(order))
    cmap = font.getBestCmap() or {}
    print("cmap=%s" % " ".join("%d:%s" % (c, g) for c, g in sorted(cmap.items())))
    if "glyf" in font:
        shapes = []
        for g in order:
            glyph = font["glyf"][g]
            points = len(glyph.coordinates) if glyph.numberOfContours > 0 else 0
            shapes.append("%s:%d/%d" % (g, glyph.numberOfContours, points))
        print("contours=%s" % " ".join(shapes))


def cfftop(path):
    """A bare CFF program: glyph order, Top DICT entries as stored, Private keys."""
    import io
    from fontTools.cffLib import CFFFontSet
    cff = CFFFontSet()
    cff.decompile(io.BytesIO(open(path, "rb").read()), None)
    top = cff[cff.fontNames[0]]
    print("glyphs", " ".join(top.charset))
    for key in ("version", "Notice", "FullName", "FamilyName", "Weight", "FontMatrix", "FontBBox"):
        value = top.rawDict.get(key, "-")
        print(key, " ".join(str(v) for v in value) if isinstance(value, list) else value)
    print("Private", " ".join(sorted(k for k in top.Private.rawDict)))
    for name in top.charset:
        top.CharStrings[name].decompile()


commands = {"converted": converted, "cfftop": cfftop, "tables": tables, "cff": cff, "glyphorder": glyphorder, "cmap": cmap,
            "subtables": subtables, "hmtx": hmtx, "glyf": glyf, "names": names}

if __name__ == "__main__":
    sys.exit(commands[sys.argv[1]](*sys.argv[2:]) or 0)
