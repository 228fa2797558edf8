#!/bin/sh
# Runs the system on bundled samples: look files up in the TeX tree through
# the shared search library, then turn a PNG picture into an EPS figure.
set -eu
build=${1:-build/run}
"$build/bin/KRVWhich" '<tfm>cmr10' '<tex>article.cls' '<bib>xampl' '<PostScript header>tvximage.pro'
out="$build/sample.eps"
"$build/bin/Dotlift" data/samples/sample.png "$out"
echo "EPS figure written: $out"
head -n 8 "$out"
