#!/usr/bin/env python3
"""What the windowed programs' binaries hold, read with nm.

The dialog host and the source editor link the shell without the editor's
part: no engine binding, DVI export, document writer or DVI rewriter in
them. The editor holds each of those, or the names below went stale and
the check would pass on anything. Every program has one application object
and one definition of each class of the names programs give their own.

Usage: program_symbols.py NM NAME=BINARY...
Programs named ferrow and codrel are held to the first rule, quillet is its
control; every program given is held to the second.
"""
import re
import subprocess
import sys

# Each group: what it is, then names of functions (exact) or prefixes (ending in '_').
WITHOUT_DOCUMENTS = [
    ("the engine binding", ["LoadTeXDLL"]),
    ("the DVI export", ["Export_DVI", "DVI_ExportEngineCopy"]),
    ("the DVI rewriter", ["DVI_RewritePage", "DVI_EngineCopyFor"]),
    ("the document writer", ["PDFWrite_", "PDFW_", "SVGWrite_"]),
]
LEAN = ("ferrow", "codrel")
CONTROL = "quillet"
# Class names several programs use, each for its own class.
PROGRAM_CLASSES = ("MyApp", "MyFrame")


def defined_symbols(nm, binary):
    """(type letter, demangled name) of every symbol the binary defines."""
    out = subprocess.run([nm, "-C", "--defined-only", binary], check=True,
                         stdout=subprocess.PIPE, universal_newlines=True).stdout
    symbols = []
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3:
            symbols.append((parts[1], parts[2]))
    return symbols


def function_name(name):
    return name.split("(", 1)[0]


def matches(name, pattern):
    return name.startswith(pattern) if pattern.endswith("_") else name == pattern


def group_hits(symbols, patterns):
    return sorted({function_name(n) for t, n in symbols if t in "Tt"
                   for p in patterns if matches(function_name(n), p)})


def one_of_each(program, symbols):
    faults = []
    apps = sorted({m.group(1) for t, n in symbols if t in "TtWw"
                   for m in [re.match(r"(\w+)::OnInit\(\)$", n)] if m and not m.group(1).startswith("wx")})
    if len(apps) != 1:
        faults.append(f"{program}: {len(apps)} application objects: {', '.join(apps) or 'none'}")
    for cls in PROGRAM_CLASSES:
        ctors = sorted({m.group(1) for t, n in symbols if t in "TtWw"
                        for m in [re.match(rf"{cls}::{cls}\((.*)\)$", n)] if m})
        if len(ctors) > 1:
            faults.append(f"{program}: {cls} defined {len(ctors)} ways: " + "; ".join(ctors))
    frames = [n for t, n in symbols if t in "BbDd" and n == "wxTheFrame"]
    if len(frames) > 1:
        faults.append(f"{program}: wxTheFrame defined {len(frames)} times")
    return faults


def main(argv):
    nm, programs = argv[1], dict(a.split("=", 1) for a in argv[2:])
    faults = []
    for program, binary in programs.items():
        symbols = defined_symbols(nm, binary)
        faults += one_of_each(program, symbols)
        for what, patterns in WITHOUT_DOCUMENTS:
            hits = group_hits(symbols, patterns)
            if program in LEAN and hits:
                faults.append(f"{program} holds {what}: " + ", ".join(hits[:5]))
            if program == CONTROL and not hits:
                faults.append(f"{program} holds no {what}: the names checked went stale")
    for f in faults:
        print("FAIL", f)
    if not faults:
        print("ok:", ", ".join(sorted(programs)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
