#!/bin/sh
# Seed of the package-index target: directives, packages with requirements
# (two requiring each other), a file-database part.  seeds_index.sh CORPUS_DIR
printf '%s\n' '% TEXMFNET Index' '%base=http://a.example/dist' '%mandatory=a,b' '%critical=c' \
  ':a:tex:1.5:2:1000:0-ff:b,c' ':b:tex\latex:0.25:3:2048:1234-abcd:a' './tex/latex/b:' 'b.sty' '' \
  ':c:dir:1:0:10:0-1:' ':short' > "$1/seed-index"
