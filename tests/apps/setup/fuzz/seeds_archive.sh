#!/bin/sh
# Seeds of the archive target from real files of the TeX tree (a metric and
# a configuration file): their records and their tar packed by the target's
# encoder (first bytes 0 and 2), and both as .lzma files of xz (1 and 3).
#   seeds_archive.sh CORPUS_DIR
set -eu
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
be32() {  # a number as four bytes, high first
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)))"
}
n=0
for name in cmr10.tfm pdftexconfig.tex; do
  path=$(kpsewhich "$name" 2>/dev/null) || continue
  cp "$path" "$work/$name"
  size=$(wc -c < "$path")
  { be32 $((1600000000 + n)); be32 "$size"; printf "$(printf '\\%03o' ${#name})"; printf '%s' "$name"
    cat "$path"; } >> "$work/records"
  n=$((n + 1))
done
[ "$n" -gt 0 ] || { echo "no TeX files found: the archive target runs unseeded"; exit 0; }
(cd "$work" && tar -cf tar --format=ustar -b 1 $(ls | grep -v -e '^records$' -e '^tar$'))
{ printf '\000'; cat "$work/records"; } > "$out/seed-records"
{ printf '\002'; cat "$work/tar"; } > "$out/seed-tar"
# xz leaves the size in the header unknown; archives state it (little-endian).
lzma() {
  xz --format=lzma -c "$1" > "$work/packed"
  size=$(wc -c < "$1")
  head -c 5 "$work/packed"
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((size & 255)) $((size >> 8 & 255)) $((size >> 16 & 255)) $((size >> 24 & 255)))\000\000\000\000"
  tail -c +14 "$work/packed"
}
if command -v xz >/dev/null; then
  { printf '\001'; lzma "$work/records"; } > "$out/seed-records-lzma"
  { printf '\003'; lzma "$work/tar"; } > "$out/seed-tar-lzma"
fi
