#!/bin/sh
# Seeds of the settings target: a record with nothing set, one with
# information and an outline of three levels, one with an encryption
# request.
#   seed_settings.sh CORPUS_DIR
options() {
  printf 'TWS\001\022\000'
  i=0
  while [ $i -lt 18 ]; do
    if [ $i -eq 11 ]; then printf '\011\000\000\000'; else printf '\001\000\000\000'; fi
    i=$((i + 1))
  done
}
{ options; printf '\000\000\000\000\000\000'; } > "$1/seed-empty"
{ options; printf '\000\002\000\003\000\000\000Tit\003\001\000\000\000K'
  printf '\003\000\000\000\000\002\000\000\000\376\377\005\000\000\000intro'
  printf '\001\001\000\000\000b\001\000\000\000c\002\000\000\000\000\001\000\000\000d'; } > "$1/seed-outline"
{ options; printf '\003\003\000\000\000own\004\000\000\000user\374\377\377\377\000\000\000\000\000'; } \
  > "$1/seed-request"
