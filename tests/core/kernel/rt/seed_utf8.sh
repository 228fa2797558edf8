#!/bin/sh
# Seeds of the UTF-8 target (the first byte picks the room for units): text
# of every length of sequence, overlong forms, surrogates alone and paired
# as the encoder writes them, past U+10FFFF, cut short, stray bytes.
#   seed_utf8.sh CORPUS_DIR
printf '\020a\303\251\342\202\254\360\237\230\200z' > "$1/seed-text"
printf '\010\300\200\340\200\257\360\200\200\257' > "$1/seed-overlong"
printf '\010\355\240\200\355\277\277\355\240\275\355\270\200' > "$1/seed-surrogates"
printf '\010\364\220\200\200\370\210\200\200\200\376\377' > "$1/seed-beyond"
printf '\002a\342\202' > "$1/seed-cut"
printf '\010\200\277x\302(' > "$1/seed-stray"
