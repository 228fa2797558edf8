#!/bin/sh
# Seed of the file-database target: an ls-R with a root line and folders
# (one ignored), an aliases file and an aliases.ini with all three
# sections.  seeds.sh CORPUS_DIR
python3 - "$1/seed" <<'PY'
import struct, sys
lsr = (b"% ls-R -- filename database.\n:x:/tex:\n./:\nls-R\n\n./fonts/tfm:\ncmr10.tfm\n"
       b"cmbx10.tfm\n\n./.git:\nHEAD\n\n/usr/share/texlive/texmf-dist/tex/latex/base:\narticle.cls\n")
aliases = b"% aliases\ncmr10.tfm  cmroman.tfm\n# comment\narticle.cls\tart.cls\n"
ini = b"[TeXFonts]\ncmr10=cmroman\n[Truncated]\nlongname.sty=longna~1.sty\n[Aliases]\nart.cls=article.cls\n"
open(sys.argv[1], "wb").write(struct.pack("<HH", len(lsr), len(aliases)) + lsr + aliases + ini)
PY
