#!/bin/sh
# Seed of the catalogue target: settings with nested labels, a keyword
# section and a Root with %s.  seeds_catalogue.sh CORPUS_DIR
printf '%s\n' '[Setup]' 'Trace=0' 'Root=%s/doc/%%' '[DOC]' 'LaTeX>Guides>Intro=intro.pdf' \
  'LaTeX>Guides>Usage=usage.pdf' 'LaTeX>Classes=classes.pdf' '*Fonts=fonts.pdf' 'Empty=' \
  '[Keywords]' 'word=p1#p2#' 'intro=p3' > "$1/seed-ini"
