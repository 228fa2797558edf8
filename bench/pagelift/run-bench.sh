#!/bin/sh
# Time and EPS size of Pagelift against poppler's "pdftops -eps" on the
# pages of the corpus list (tests/filters/pagelift/corpus.tsv), each
# document first rewritten with classic cross-reference tables.
#   bench/pagelift/run-bench.sh [folder of the programs] [work folder] [runs]
# The programs should come from a release build (make run builds build/run).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bindir=${1:-$here/../../build/run/bin}
case $bindir in /*) ;; *) bindir=$(pwd)/$bindir ;; esac
work=${2:-/tmp/tilvex-pagelift-bench}
runs=${3:-5}
list=$here/../../tests/filters/pagelift/corpus.tsv
root=/usr/share/doc/texlive-doc
mkdir -p "$work"
cd "$work"

now() { date +%s.%N; }
total_ours=0 total_peer=0 size_ours=0 size_peer=0 pages=0
grep -v '^#' "$list" | while IFS='	' read -r file page rest; do
  [ -f "$root/$file" ] || continue
  qpdf --object-streams=disable "$root/$file" in.pdf 2>/dev/null || [ $? -eq 3 ]
  "$bindir/Pagelift" -p"$page" in.pdf ours.eps 2>/dev/null
  pdftops -eps -f "$page" -l "$page" in.pdf peer.eps
  t0=$(now)
  i=0; while [ $i -lt "$runs" ]; do "$bindir/Pagelift" -p"$page" in.pdf ours.eps 2>/dev/null; i=$((i + 1)); done
  t1=$(now)
  i=0; while [ $i -lt "$runs" ]; do pdftops -eps -f "$page" -l "$page" in.pdf peer.eps; i=$((i + 1)); done
  t2=$(now)
  echo "$file $page $(echo "$t0 $t1 $t2 $runs" | awk '{printf "%.4f %.4f", ($2-$1)/$4, ($3-$2)/$4}') $(wc -c <ours.eps) $(wc -c <peer.eps)"
done | awk '
  { printf "%-60s p%-3s time %.3fs vs %.3fs (%.2fx)  size %d vs %d (%.2fx)\n", $1, $2, $3, $4, $3/$4, $5, $6, $5/$6
    to += $3; tp += $4; so += $5; sp += $6; n++ }
  END { if (n) printf "ALL %d pages: time ratio %.2f, EPS size ratio %.2f (Pagelift / pdftops -eps)\n", n, to/tp, so/sp }'
