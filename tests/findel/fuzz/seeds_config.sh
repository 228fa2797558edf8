#!/bin/sh
# Seeds of the settings target: real definitions with variables, brace
# groups and search paths, and a chain of variables that double.
#   seeds_config.sh CORPUS_DIR
printf '[memory]\nTEXMF={$TEXMFHOME,!!/usr/share/texlive/texmf-dist}\nTEXMFHOME=~/texmf\nTEXINPUTS=.;$TEXMF/tex/{latex,generic,}//\nV=${TEXMFHOME}/x\n' > "$1/seed-paths"
printf '[memory]\nA=$B$B\nB=${C}${C}\nC=$D$D\nD={a,{b,c}}\nE=$A;$E\n' > "$1/seed-chain"
