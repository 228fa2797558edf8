#!/bin/sh
# Runs the system on bundled samples: a PostScript job on the system's own
# interpreter, file look-ups in the TeX tree through the shared search
# library, a PNG picture turned into an EPS figure, and then the editor on a
# copy of a small LaTeX document (when there is a display).
set -eu
build=${1:-build/run}
"$build/bin/Inkrun" data/samples/sample.ps
"$build/bin/KRVWhich" '<tfm>cmr10' '<tex>article.cls' '<bib>xampl' '<PostScript header>tvximage.pro'
out="$build/sample.eps"
"$build/bin/Dotlift" data/samples/sample.png "$out"
echo "EPS figure written: $out"
head -n 8 "$out"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  work=$(mktemp -d)
  cp data/samples/sample.tex "$work/"
  echo "Starting the editor on $work/sample.tex"
  "$build/bin/quillet" "$work/sample.tex"
else
  echo "No display: the editor is not started (run $build/bin/quillet file.tex on one)."
fi
