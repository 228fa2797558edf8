#!/usr/bin/python3
"""Writes texdoc-50.tsv: for 50 package folders picked at random below the
installed documentation, the main document our generator catalogues and the
first answer of `texdoc -l -M`, with the reason where they differ.

  make_texdoc_table.py GENERATOR OUT.tsv
"""
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(sys.argv[1])))
import mkdocindex  # noqa: E402

ROOT = os.path.realpath(mkdocindex.DOC_ROOT)


def texdoc_first(name):
    out = subprocess.run(["texdoc", "-l", "-M", name], capture_output=True, text=True).stdout
    for line in out.splitlines():
        f = line.split("\t")
        if len(f) >= 3:
            return os.path.relpath(os.path.realpath(f[2]), ROOT), (f[4] if len(f) > 4 else "")
    return "-", ""


def main():
    meta, docs = mkdocindex.read_tlpdb(mkdocindex.TLPDB)
    names = mkdocindex.installed_packages(mkdocindex.DOC_ROOT)
    picked = sorted(random.Random(41).sample(names, 50))
    rows = ["# package\tours\ttexdoc\tverdict\treason"]
    for p in picked:
        ours = mkdocindex.main_document(p, meta, docs, mkdocindex.DOC_ROOT) or "-"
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
