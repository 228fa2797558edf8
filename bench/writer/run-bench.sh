#!/bin/sh
# The document writer against ps2pdf: a multi-page LaTeX document (text,
# tables, a picture and an EPS figure) made by latex and dvips, written to
# PDF through the export test host (showpage ends a page) and by ps2pdf.
# Whole processes on both sides, each run once before the clock (files in
# the page cache), then alternating pairs, ours first: the median and
# spread of each side's processor and wall time, of the ratios per pair
# (ours / ps2pdf's; below 1 is faster), and the sizes.
#   bench/writer/run-bench.sh [export_host] [work folder] [pairs, at least 5]
# Use an export_host from a Release build (it lives with the tests).
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
. "$src/bench/include/pairs.sh"
echo "command: $0 $*"
host=${1:-build/rel/bin/export_host}
work=${2:-/tmp/tilvex-writer-bench}
runs=${3:-5}
[ "$runs" -ge 5 ] || runs=5
case $host in /*) ;; *) host=$(pwd)/$host ;; esac
mkdir -p "$work"
cd "$work"
cat > fig.eps <<'EPS'
%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 144 72
newpath 0 0 moveto 144 72 lineto 144 0 lineto closepath 0.2 0.4 0.8 setrgbcolor fill
newpath 36 36 30 0 360 arc 1 0 0 setrgbcolor 3 setlinewidth stroke
EPS
cat > doc.tex <<'TEX'
\documentclass{article}
\usepackage{graphicx}
\begin{document}
\section{Introduction}
A document with text, tables and figures, repeated to fill pages.
\newcount\n \n=0
\loop\ifnum\n<40 \advance\n by 1
\subsection{Part \the\n}
Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod
tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam,
quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo
consequat. $E = mc^2$ and $\sum_{i=1}^n i = \frac{n(n+1)}{2}$.
\begin{center}
\begin{tabular}{|l|r|r|}\hline
Item & Count & Price \\\hline
Apples & 12 & 3.50 \\
Pears & 7 & 2.25 \\\hline
\end{tabular}
\end{center}
\begin{center}
\setlength{\unitlength}{1mm}
\begin{picture}(60,30)
\put(0,0){\line(1,0){60}}\put(0,0){\line(0,1){30}}
\put(10,5){\circle{8}}\put(30,15){\vector(1,1){10}}
\thicklines\put(0,0){\line(2,1){50}}\put(35,2){\framebox(20,8){Box}}
\end{picture}
\includegraphics[width=4cm]{fig.eps}
\end{center}
\repeat
\end{document}
TEX
latex -interaction=nonstopmode doc.tex > /dev/null
dvips -q -o doc.ps doc.dvi
pages=$(sed -n 's/^%%Pages: *//p' doc.ps | head -1)
# Start-up code for the host: a Type 1 font's Flex code restores a save
# from inside a procedure made after it, which the interpreter refuses;
# such a restore is left undone here rather than ending the run.
{
  echo "%!PS"
  echo "%%Pages: $pages"
  echo "userdict /restore { count 1 sub userdict /PSBench.Count 3 -1 roll put { restore } stopped"
  echo "  { count PSBench.Count sub { pop } repeat } if } bind put userdict /PSBench.Count 0 put"
  cat doc.ps
} > run.ps
PAIRS_TIME=$work/time.txt
ours() { run_times "$host" -device PDF -pages "$pages" -out ours.pdf run.ps; }
theirs() { run_times ps2pdf doc.ps theirs.pdf; }
ours > /dev/null
theirs > /dev/null
: > pairs.txt
i=0
while [ "$i" -lt "$runs" ]; do
  o=$(ours)
  t=$(theirs)
  echo "$o $t" | awk '{printf "%s %s %s %s %.3f %.3f\n", $1, $2, $3, $4, $2 / $4, $1 / $3}' >> pairs.txt
  i=$((i + 1))
done
qpdf --check ours.pdf > /dev/null
so=$(stat -c %s ours.pdf)
st=$(stat -c %s theirs.pdf)
echo "load: $(uptime | sed 's/.*load average: //')"
echo "$pages pages, $runs pairs; seconds as median [lowest..highest]"
echo "ours   processor $(summary pairs.txt 2)  wall $(summary pairs.txt 1)  $so bytes"
echo "ps2pdf processor $(summary pairs.txt 4)  wall $(summary pairs.txt 3)  $st bytes"
printf 'ratios: processor %s, wall %s, size %.2f\n' "$(summary pairs.txt 5)" "$(summary pairs.txt 6)" \
  "$(echo "$so / $st" | bc -l)"
