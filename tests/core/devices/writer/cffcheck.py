"""fontTools as the oracle of the CFF writer tests.

cffcheck.py parse FILE            glyph count, font name and glyph names
cffcheck.py outlines FILE REF TOL every glyph drawn by fontTools' Type 2
                                  interpreter against the reference outlines
                                  (lines "glyph NAME WIDTH", "M x y",
                                  "L x y", "C x1 y1 x2 y2 x3 y3")
cffcheck.py pfa FILE OUT            a .t1 font (binary eexec part) as PFA
Prints OK or the differences; exits 1 on a difference.
"""
import io
import sys

from fontTools.cffLib import CFFFontSet
from fontTools.pens.recordingPen import DecomposingRecordingPen


def load(path):
    cff = CFFFontSet()
    with open(path, "rb") as f:
        data = io.BytesIO(f.read())
    cff.decompile(data, None)
    return cff, cff[cff.fontNames[0]]


def parse(path):
    cff, top = load(path)
    names = top.charset
    for name in names:
        top.CharStrings[name].decompile()
    print(len(names), cff.fontNames[0])
    print(" ".join(names))
    return 0


def drawn(charstrings, name):
    class GlyphSet(dict):
        pass

    glyphs = GlyphSet()
    for n in charstrings.keys():
        glyphs[n] = charstrings[n]
    pen = DecomposingRecordingPen(glyphs)
    cs = charstrings[name]
    cs.draw(pen)
    out = []
    for op, args in pen.value:
        if op == "moveTo":
            out.append(("M", [args[0]]))
        elif op == "lineTo":
            out.append(("L", [args[0]]))
        elif op == "curveTo":
            out.append(("C", list(args)))
    return out, cs.width


def drop_lone_moves(items):
    out = []
    for i, item in enumerate(items):
        if item[0] == "M" and (i + 1 == len(items) or items[i + 1][0] == "M"):
            continue
        out.append(item)
    return out


def reference(path):
    glyphs = {}
    name = None
    for line in open(path):
        f = line.split()
        if not f:
            continue
        if f[0] == "glyph":
            name = f[1]
            glyphs[name] = (float(f[2]), [])
            continue
        pts = [(float(f[i]), float(f[i + 1])) for i in range(1, len(f), 2)]
        glyphs[name][1].append((f[0], pts))
    return glyphs


def outlines(path, ref_path, tol):
    _, top = load(path)
    ref = reference(ref_path)
    problems = []
    names = top.charset
    missing = set(ref) - set(names)
    if missing:
        problems.append("missing glyphs: %s" % " ".join(sorted(missing)))
    worst = 0.0
    for name in names:
        if name not in ref:
            continue
        width, want = ref[name]
        got, got_width = drawn(top.CharStrings, name)
        got = drop_lone_moves(got)
        want = drop_lone_moves(want)
        if abs(got_width - width) > tol:
            problems.append("%s: width %s != %s" % (name, got_width, width))
        if [g[0] for g in got] != [w[0] for w in want]:
            problems.append("%s: ops %s != %s" % (name, "".join(g[0] for g in got),
                                                  "".join(w[0] for w in want)))
            continue
        for (op, a), (_, b) in zip(got, want):
            for p, q in zip(a, b):
                d = max(abs(p[0] - q[0]), abs(p[1] - q[1]))
                worst = max(worst, d)
                if d > tol:
                    problems.append("%s: %s %s != %s" % (name, op, p, q))
                    break
    print("\n".join(problems[:20]) if problems else "OK %d %g" % (len(names), worst))
    return 1 if problems else 0


def pfa(path, out):
    # The eexec part in hexadecimal, straight after "eexec", as the
    # interpreter's loader reads it.
    t1 = open(path, "rb").read()
    start = t1.index(b"eexec") + 5
    while t1[start:start + 1] in (b"\r", b"\n"):
        start += 1
    # The cipher ends before the trailer's last 512 zeros: its own last
    # bytes may be zeros too (NimbusMonoPS-Italic's is), so the first run
    # of zeros is not where it ends.
    end, zeros = len(t1), 0
    while zeros < 512 and end > start:
        end -= 1
        zeros += t1[end:end + 1] == b"0"
    body = t1[start:end].hex().upper()
    lines = [body[i:i + 64] for i in range(0, len(body), 64)]
    open(out, "wb").write(t1[:start] + "\n".join(lines).encode() + b"\n" + t1[end:])
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "pfa":
        sys.exit(pfa(sys.argv[2], sys.argv[3]))
    if sys.argv[1] == "parse":
        sys.exit(parse(sys.argv[2]))
    sys.exit(outlines(sys.argv[2], sys.argv[3], float(sys.argv[4])))
