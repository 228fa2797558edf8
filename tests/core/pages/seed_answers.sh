#!/bin/sh
# Seeds of the answers target: a page begun, a reason, a font, a page drawn, a link, a target
# with its user's file.
#   seed_answers.sh CORPUS_DIR
printf '\000\026\000\000\000\000\000\000\000\003\000\000\000\000\000\000\000' > "$1/seed-page"
printf '\000\030\000\000\000\004\000\000\000\000\000\000\000\000\000\000\000why!' > "$1/seed-done"
printf '\000\027\000\000\000\005\000\000\000\000\000\000\000\000\000\000\000cmr10' > "$1/seed-font"
printf '\000\031\000\000\000\007\000\000\000\000\000\000\000\000\000\000\000612x792' > "$1/seed-drawn"
printf '\000\032\000\000\000\030\000\000\000\000\000\000\000\000\000\000\0004 0 12 1 9 2 8 -16777216' > "$1/seed-link"
printf '\000/d/b.svg\000/d/b_p2.svgz' > "$1/seed-target"
