#!/bin/sh
# Runs the system on bundled samples: a PostScript job on the system's own
# interpreter, file look-ups in the TeX tree through the shared search
# library, and a PNG picture turned into an EPS figure.
set -eu
build=${1:-build/run}
"$build/bin/Inkrun" data/samples/sample.ps
"$build/bin/KRVWhich" '<tfm>cmr10' '<tex>article.cls' '<bib>xampl' '<PostScript header>tvximage.pro'
out="$build/sample.eps"
"$build/bin/Dotlift" data/samples/sample.png "$out"
echo "EPS figure written: $out"
head -n 8 "$out"
