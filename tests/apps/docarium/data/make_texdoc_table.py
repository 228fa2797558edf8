#!/usr/bin/python3
"""Writes texdoc-50.tsv: for 50 packages picked at random among those the
generator catalogues, the main document it picks and the first answer of
`texdoc -l -M`, with the reason where they differ.

  make_texdoc_table.py GENERATOR OUT.tsv
"""
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(sys.argv[1])))
import mkdocindex  # noqa: E402

ROOTS = [os.path.realpath(r) for r in mkdocindex.DOC_ROOTS if os.path.isdir(r)]
ROOT = ROOTS[0]


def below_doc(path):
    """A path relative to the doc folder that holds it."""
    real = os.path.realpath(path)
    for root in ROOTS:
        if real.startswith(root + "/"):
            return os.path.relpath(real, root)
    return real


def texdoc_first(name):
    out = subprocess.run(["texdoc", "-l", "-M", name], capture_output=True, text=True).stdout
    for line in out.splitlines():
        f = line.split("\t")
        if len(f) >= 3:
            return below_doc(f[2]), (f[4] if len(f) > 4 else "")
    return "-", ""


def main():
    meta, docs = mkdocindex.read_tlpdb(mkdocindex.TLPDB)
    names = mkdocindex.installed_packages(docs, ROOTS)
    picked = sorted(random.Random(41).sample(names, 50))
    rows = ["# package\tours\ttexdoc\tverdict\treason"]
    for p in picked:
        ours = mkdocindex.main_document(p, meta, docs, ROOTS) or "-"
        theirs, details = texdoc_first(p)
        if ours == theirs:
            verdict, reason = "same", "same main document"
        elif theirs == "-":
            verdict, reason = "differs", "texdoc finds nothing for the name"
        elif sum(os.path.isdir(os.path.join(ROOT, c, p)) for c in os.listdir(ROOT)) > 1:
            verdict, reason = "differs", "the folder name is a package of several categories"
        elif theirs.split("/")[1:2] != [p]:
            verdict, reason = "differs", "texdoc ranks a document of another package first"
        elif ours == "-":
            verdict, reason = "differs", "the catalogue has no document of the package"
        else:
            mine = meta.get(ours, {}).get("details", "")
            verdict = "differs"
            reason = "texdoc ranks '%s' (%s) above '%s' (%s)" % (
                os.path.basename(theirs), details or "no details", os.path.basename(ours),
                mine or "no details")
        rows.append("\t".join([p, ours, theirs, verdict, reason]))
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(rows) + "\n")
    same = sum(1 for r in rows[1:] if "\tsame\t" in r)
    print("%d of %d agree" % (same, len(rows) - 1))


main()
