#!/bin/sh
# Time and EPS size of Pagelift against poppler's "pdftops -eps" on the
# pages of the corpus list (tests/filters/pagelift/corpus.tsv), each
# document first rewritten with classic cross-reference tables: whole
# processes in alternating pairs, page by page and over the whole list.
#   bench/pagelift/run-bench.sh [folder of the programs] [work folder] [pairs]
# The programs should come from a release build (make run builds build/run).
set -eu
echo "command: $0 $*"
here=$(cd "$(dirname "$0")" && pwd)
bindir=${1:-$here/../../build/run/bin}
case $bindir in /*) ;; *) bindir=$(pwd)/$bindir ;; esac
work=${2:-/tmp/tilvex-pagelift-bench}
npairs=${3:-5}
list=$here/../../tests/filters/pagelift/corpus.tsv
root=/usr/share/doc/texlive-doc
mkdir -p "$work"
cd "$work"
pairs() { python3 "$here/../include/pairs.py" --pairs "$npairs" --label "$1" --ours "$2" --peer "$3"; }

: >ours.sh
: >peer.sh
n=0 size_ours=0 size_peer=0
grep -v '^#' "$list" | {
  while IFS='	' read -r file page rest; do
    [ -f "$root/$file" ] || continue
    n=$((n + 1))
    qpdf --object-streams=disable "$root/$file" in$n.pdf 2>/dev/null || [ $? -eq 3 ]
    ours="'$bindir/Pagelift' -p$page in$n.pdf ours$n.eps 2>/dev/null"
    peer="pdftops -eps -f $page -l $page in$n.pdf peer$n.eps"
    echo "$ours" >>ours.sh
    echo "$peer" >>peer.sh
    pairs "$file p$page, s" "$ours" "$peer"
    o=$(wc -c <ours$n.eps) p=$(wc -c <peer$n.eps)
    echo "  EPS size $o vs $p ($(echo "$o $p" | awk '{printf "%.2f", $1/$2}'))"
    size_ours=$((size_ours + o)) size_peer=$((size_peer + p))
  done
  pairs "ALL $n pages, s" "sh ours.sh" "sh peer.sh"
  echo "ALL $n pages: EPS size ratio $(echo "$size_ours $size_peer" | awk '{printf "%.2f", $1/$2}') (Pagelift / pdftops -eps)"
}
