#!/usr/bin/python3
"""Builds the documentation organizer's data from Debian's TeX documentation.

From texdoc's catalogue data (Data.tlpdb.lua) and the documents installed
below the doc folders of the TeX trees (texmf-dist's and Debian's
/usr/share/texmf) it writes, into the output folder:
  Docarium.ini     the catalogue: one [DOC] row per package's main document,
                   and the viewer templates of [Extensions]
  <doc>.ddf        beside each catalogued document's relative name: the
                   keyword "<package>" pointing at its first page
  command.Index    the word index over a bounded sample of the PDFs, read
                   with pdftotext: TeX commands, environments and words

  mkdocindex.py OUT [--packages NAME,...] [--index-sample N] [--max-pages P]
                    [--tlpdb FILE] [--doc-root DIR]... [--seed S] [--own DIR]
Packages are named as the TeX tree names them: by texdoc's catalogue data
(etex's manual lies in etex/base), else by the folder below the category.
With --own, the documents of DIR (our help pages and their keyword files)
are copied into OUT and the rows of DIR/catalogue.ini come first. Without
texdoc's data or the doc folder, the data hold only those.
  mkdocindex.py --main NAME...   prints each package's main document
"""
import argparse
import os
import random
import re
import struct
import subprocess
import sys

TLPDB = "/usr/share/texlive/texmf-dist/scripts/texdoc/Data.tlpdb.lua"
DOC_ROOTS = ["/usr/share/texlive/texmf-dist/doc", "/usr/share/texmf/doc"]


def read_tlpdb(path):
    """Details of documents and each package's document list."""
    meta, docs = {}, {}
    section, package = None, None
    entry = re.compile(r'^\s*\["(.*?)"\] = \{(.*)\},\s*$')
    field = re.compile(r'\["(\w+)"\] = "((?:[^"\\]|\\.)*)"')
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("local "):
                section = line.split()[1]
                continue
            if section == "s_meta":
                m = entry.match(line)
                if m:
                    meta[m.group(1)] = dict(field.findall(m.group(2)))
            elif section == "tlp_doclist":
                m = re.match(r'^  \["(.*?)"\] = \{\s*$', line)
                if m:
                    package = m.group(1)
                    docs[package] = []
                    continue
                m = re.match(r'^\s+"texmf-dist/doc/(.*)",\s*$', line)
                if m and package:
                    docs[package].append(m.group(1))
    return meta, docs


def score(package, rel, meta):
    """How likely a document is the package's main one (higher is better)."""
    base = os.path.basename(rel)
    stem, ext = os.path.splitext(base)
    ext = ext.lower()
    details = meta.get(rel, {}).get("details", "").lower()
    lang = meta.get(rel, {}).get("lang", "")
    s = {".pdf": 30, ".html": 20, ".htm": 20, ".md": 5, ".txt": 5}.get(ext, 0)
    name = package.lower()
    if stem.lower() == name:
        s += 12
    elif stem.lower() in (name + "-doc", name + "doc", name + "-manual", name + "-en",
                          name + "-user", name + "-guide", name + "-documentation"):
        s += 10
    elif stem.lower().startswith(name):
        s += 4
    if "package documentation" in details or "user" in details or "manual" in details:
        s += 8
    elif "documentation" in details:
        s += 6
    elif details:
        s += 1
    if "readme" in details or stem.lower().startswith("readme"):
        s += 2 if not ext else -3  # a readme only beats files that are no documents
    if "source" in details or "example" in details or "test" in details:
        s -= 8
    if lang and not lang.startswith("en"):
        s -= 15
    return s


def find_doc(rel, doc_roots):
    """The installed path of a name below doc/, or None."""
    for root in doc_roots:
        if os.path.isfile(os.path.join(root, rel)):
            return os.path.join(root, rel)
    return None


def folder_documents(package, doc_roots):
    """The files of category/package folders of that name."""
    out = []
    for root in doc_roots:
        # A package of its own right below doc/ (Debian's bibtool).
        if os.path.isdir(os.path.join(root, package)):
            out += [os.path.join(package, f) for f in sorted(os.listdir(os.path.join(root, package)))
                    if os.path.isfile(os.path.join(root, package, f))]
        for top in sorted(os.listdir(root)) if os.path.isdir(root) else []:
            folder = os.path.join(root, top, package)
            if os.path.isdir(folder):
                out += [os.path.join(top, package, f) for f in sorted(os.listdir(folder))
                        if os.path.isfile(os.path.join(folder, f))]
    return out


def main_document(package, meta, docs, doc_roots):
    """The relative name of the package's main document, or None."""
    cands = [r for r in docs.get(package, []) if find_doc(r, doc_roots)]
    if not cands:
        cands = folder_documents(package, doc_roots)
    if not cands:
        return None
    cands.sort(key=lambda r: (-score(package, r, meta), len(r), r))
    return cands[0]


def installed_packages(docs, doc_roots):
    """The packages with installed documentation: those of texdoc's data
    that have a document installed, then the folders below a category that
    hold no document of theirs, named by the folder."""
    out, claimed = set(), set()
    for package, rels in docs.items():
        found = [r for r in rels if find_doc(r, doc_roots)]
        if found:
            out.add(package)
            claimed.update(os.path.dirname(r) for r in found)
    for root in doc_roots:
        for top in sorted(os.listdir(root)) if os.path.isdir(root) else []:
            path = os.path.join(root, top)
            if not os.path.isdir(path):
                continue
            if top not in claimed and any(os.path.isfile(os.path.join(path, f)) for f in os.listdir(path)):
                out.add(top)
            for p in sorted(os.listdir(path)):
                folder = os.path.join(top, p)
                if not os.path.isdir(os.path.join(root, folder)):
                    continue
                if not any(c == folder or c.startswith(folder + "/") for c in claimed):
                    out.add(p)
    return sorted(out)


def encode_key(keyword):
    """A keyword as an INI key: '#' escapes for bytes the INI file cannot hold."""
    out = ""
    for ch in keyword.encode("utf-8"):
        c = chr(ch)
        if c.isalnum() and ch < 128 or c in "-_.+":
            out += c
        else:
            out += "#%02x" % ch
    return out


COMMAND = re.compile(rb"\\[A-Za-z]+")
ENVIRONMENT = re.compile(rb"\\begin\{([A-Za-z*]+)\}")
WORD = re.compile(rb"[A-Za-z]{3,40}")


def page_words(pdf, max_pages):
    """The words of each page: {word: [pages]}."""
    try:
        text = subprocess.run(["pdftotext", "-q", "-l", str(max_pages), "-enc", "Latin1", pdf, "-"],
                              capture_output=True, timeout=120).stdout
    except (OSError, subprocess.TimeoutExpired):
        return {}
    found = {}
    for number, page in enumerate(text.split(b"\f"), 1):
        words = set(COMMAND.findall(page)) | set(WORD.findall(page))
        words |= {b"{" + e for e in ENVIRONMENT.findall(page)}
        for w in words:
            if len(w) <= 255 and b"@" not in w:
                found.setdefault(w, []).append(number)
    return found


def postings(groups):
    """The smaller of the pair and run forms for [(file, [pages])]."""
    pair = b"".join(struct.pack(">HH", f, p) for f, pages in groups for p in pages)
    run = b"".join(struct.pack(">H", 0x8000 | f) + b"".join(struct.pack(">H", p) for p in pages)
                   for f, pages in groups)
    return pair if len(pair) <= len(run) else run


def write_index(path, files, words):
    """command.Index: files [name bytes], words {word bytes: [(file, [pages])]}."""
    lo = min(len(w) for w in words) if words else 1
    hi = max(len(w) for w in words) if words else 1
    head = b"WX" + bytes([lo, hi])
    names_at = len(head) + 4 * (hi - lo + 2) + 2 + 3 * (len(files) + 1)
    names, offsets = b"", []
    for f in files:
        offsets.append(names_at + len(names))
        names += f
    offsets.append(names_at + len(names))
    if offsets[-1] >= 1 << 24:
        raise SystemExit("mkdocindex: file names do not fit 24-bit offsets")
    blocks_at = names_at + len(names)
    records, supers, order = bytearray(), [], []
    for n in range(lo, hi + 2):
        supers.append(blocks_at + len(records))
        for w in sorted(x for x in words if len(x) == n):
            order.append((len(records), w))
            records += w + b"\0" * 5
    data_at = blocks_at + len(records)
    data = bytearray()
    for at, w in order:
        records[at + len(w):at + len(w) + 4] = struct.pack(">I", data_at + len(data))
        d = postings(words[w])
        data += bytes([len(w)]) + struct.pack(">I", len(d))[1:] + w + d
    with open(path, "wb") as f:
        f.write(head + b"".join(struct.pack(">I", s) for s in supers))
        f.write(struct.pack(">H", len(files)))
        f.write(b"".join(struct.pack(">I", o)[1:] for o in offsets) + names)
        f.write(bytes(records) + bytes(data))


def own_documents(own, out):
    """Copies our documents into out; the rows of own/catalogue.ini."""
    rows = []
    for top, _, names in os.walk(own):
        for n in names:
            rel = os.path.relpath(os.path.join(top, n), own)
            if rel == "catalogue.ini":
                continue
            os.makedirs(os.path.dirname(os.path.join(out, rel)), exist_ok=True)
            with open(os.path.join(top, n), "rb") as src, open(os.path.join(out, rel), "wb") as dst:
                dst.write(src.read())
    with open(os.path.join(own, "catalogue.ini"), encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith(("[", ";")):
                label, rel = line.rstrip("\n").split("=", 1)
                rows.append((label, rel))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out", nargs="?")
    ap.add_argument("--packages", default="")
    ap.add_argument("--index-sample", type=int, default=40)
    ap.add_argument("--max-pages", type=int, default=30)
    ap.add_argument("--tlpdb", default=TLPDB)
    ap.add_argument("--doc-root", action="append")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--main", nargs="*")
    ap.add_argument("--own", default="")
    a = ap.parse_args()
    roots = [r for r in (a.doc_root or DOC_ROOTS) if os.path.isdir(r)]
    installed = os.path.isfile(a.tlpdb) and bool(roots)
    meta, docs = read_tlpdb(a.tlpdb) if installed else ({}, {})
    if a.main is not None:
        for p in a.main:
            print("%s\t%s" % (p, main_document(p, meta, docs, roots) or "-"))
        return
    if not a.out:
        ap.error("the output folder is missing")
    packages = [p for p in a.packages.split(",") if p] or (installed_packages(docs, roots) if installed else [])
    os.makedirs(a.out, exist_ok=True)
    rows, keys = own_documents(a.own, a.out) if a.own else [], {}
    packages_rows = []
    for p in packages:
        rel = main_document(p, meta, docs, roots)
        if not rel or len(rel) > 255 or "=" in rel:
            continue
        label = rel.split("/")[0] + ">" + p + ">" + os.path.basename(rel)
        packages_rows.append((label, rel))
        keys.setdefault(rel, []).append(p)
    # By label, so that each category's packages stand together.
    rows += sorted(packages_rows, key=lambda r: (r[0].lower(), r[0]))
    for rel, names in keys.items():
        # As the organizer names it: everything before the name's last '.'.
        ddf = os.path.join(a.out, (rel[:rel.rfind(".")] if "." in rel else rel) + ".ddf")
        os.makedirs(os.path.dirname(ddf), exist_ok=True)
        with open(ddf, "w", encoding="utf-8") as f:
            f.write("[Keywords]\n")
            for n in names:
                f.write("%s=page=1\n" % encode_key(n))
    with open(os.path.join(a.out, "Docarium.ini"), "w", encoding="utf-8") as f:
        f.write("[Setup]\nTrace=0\nRoot=\n[DOC]\n")
        for label, rel in rows:
            f.write("%s=%s\n" % (label, rel))
        # HTML pages and text files have no template: the desktop's default
        # application opens them.
        f.write("[Extensions]\npdf=xdg-open ^.pdf\n")
    pdfs = set()
    for root in roots if installed else []:
        for top, _, names in os.walk(root, followlinks=True):
            pdfs |= {os.path.relpath(os.path.join(top, n), root) for n in names if n.endswith(".pdf")}
    pdfs = sorted(pdfs)
    random.Random(a.seed).shuffle(pdfs)
    files, words = [], {}
    # The sample in name order: the organizer files each under its folders.
    for rel in sorted(pdfs[:a.index_sample]):
        found = page_words(find_doc(rel, roots), a.max_pages)
        if not found:
            continue
        files.append(rel.encode("utf-8"))
        for w, pages in found.items():
            words.setdefault(w, []).append((len(files), pages))
    write_index(os.path.join(a.out, "command.Index"), files, words)
    print("mkdocindex: %d documents, %d keyword files, %d indexed PDFs, %d words"
          % (len(rows), len(keys), len(files), len(words)))


if __name__ == "__main__":
    main()
