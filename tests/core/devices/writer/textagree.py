#!/usr/bin/python3
"""Word-by-word agreement of two PDF files' text, as pdftotext reads them.

    textagree.py ours.pdf theirs.pdf

Both texts are NFKC-normalised (ligatures become their letters) and split
into words; the agreement is the share of the second file's words that the
longest matching runs cover. Prints "agreement=R words=N".
"""
import difflib
import subprocess
import sys
import unicodedata


def words(pdf):
    text = subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], capture_output=True,
                          check=True).stdout.decode("utf-8", "replace")
    return unicodedata.normalize("NFKC", text).split()


def main():
    ours, theirs = words(sys.argv[1]), words(sys.argv[2])
    matcher = difflib.SequenceMatcher(None, ours, theirs, autojunk=False)
    same = sum(block.size for block in matcher.get_matching_blocks())
    print("agreement=%.4f words=%d" % (same / max(1, len(theirs)), len(theirs)))


if __name__ == "__main__":
    main()
