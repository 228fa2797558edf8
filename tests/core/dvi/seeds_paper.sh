#!/bin/sh
# Seeds of the paper-file target: files as Debian and users write them.
#   seeds_paper.sh CORPUS_DIR
set -eu
corpus=$1
printf 'a4\n' > "$corpus/seed-a4"
printf '# the paper\n\n  Letter   # here\nlegal\n' > "$corpus/seed-comments"
printf '\tb5 a4' > "$corpus/seed-words"
printf '#only a comment' > "$corpus/seed-none"
