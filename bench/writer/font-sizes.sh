#!/bin/sh
# Embedded font sizes: a 10-page LaTeX document made into PostScript by
# dvips and written to PDF through the export test host (fonts shown as
# text by the tests' start-up code), against dvipdfmx on the same DVI.
# Prints the bytes of every font program stream as stored in each file
# (Type 1 text, and CFF under PDF_CompressFonts) and the ratios (ours /
# dvipdfmx's; below 1 is smaller).
#   bench/writer/font-sizes.sh [export_host] [work folder]
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
host=${1:-build/rel/bin/export_host}
work=${2:-/tmp/tilvex-writer-fonts}
case $host in /*) ;; *) host=$(pwd)/$host ;; esac
mkdir -p "$work"
cd "$work"
cat > doc.tex <<'TEX'
\documentclass{article}
\begin{document}
\newcount\n \n=0
\loop\ifnum\n<30 \advance\n by 1
\section{Part \the\n}
Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod
tempor incididunt ut labore et dolore magna aliqua: \emph{ut enim ad minim
veniam}, \textbf{quis nostrud} exercitation ullamco laboris nisi ut aliquip
ex ea commodo consequat. $E = mc^2$ and $\sum_{i=1}^n i = \frac{n(n+1)}{2}$,
$\int_0^\infty e^{-x^2}\,dx = \frac{\sqrt\pi}{2}$. \texttt{typewriter text}
and \textsf{sans serif} and {\small small} and {\large large} letters.
\par Duis aute irure dolor in reprehenderit in voluptate velit esse cillum
dolore eu fugiat nulla pariatur. Excepteur sint occaecat cupidatat non
proident, sunt in culpa qui officia deserunt mollit anim id est laborum.
\par Sed ut perspiciatis unde omnis iste natus error sit voluptatem
accusantium doloremque laudantium, totam rem aperiam, eaque ipsa quae ab
illo inventore veritatis et quasi architecto beatae vitae dicta sunt.
\repeat
\end{document}
TEX
latex -interaction=nonstopmode doc.tex > /dev/null
dvips -q -o doc.ps doc.dvi
pages=$(sed -n 's/^%%Pages: *//p' doc.ps | head -1)
init=$src/tests/core/devices/writer/textfonts.ps
"$host" -device PDF -init "$init" -out ours.pdf doc.ps > /dev/null
"$host" -device PDF -set PDF_CompressFonts 1 -init "$init" -out ours-cff.pdf doc.ps > /dev/null
dvipdfmx -q -o theirs.pdf doc.dvi
for f in ours.pdf ours-cff.pdf theirs.pdf; do qpdf --check "$f" > /dev/null; done
# The stored bytes of the font program streams of a PDF.
fontbytes() {
  /usr/bin/python3 - "$1" <<'PY'
import re, subprocess, sys
pdf = sys.argv[1]
fonts = subprocess.run(["pdffonts", pdf], capture_output=True, text=True).stdout.splitlines()[2:]
files = set()
def show(n):
    return subprocess.run(["mutool", "show", pdf, str(n)], capture_output=True, text=True).stdout
for line in fonts:
    obj = int(line.split()[-2])
    text = show(obj)
    m = re.search(r"/FontDescriptor (\d+) 0 R", text)
    if m:
        text = show(m.group(1))
    m = re.search(r"/FontFile[23]? (\d+) 0 R", text)
    if m:
        files.add(int(m.group(1)))
total = 0
for n in files:
    m = re.search(r"/Length (\d+)", show(n))
    total += int(m.group(1))
print(len(fonts), total)
PY
}
set -- $(fontbytes ours.pdf); n1=$1 b1=$2
set -- $(fontbytes ours-cff.pdf); n2=$1 b2=$2
set -- $(fontbytes theirs.pdf); n3=$1 b3=$2
printf '%-16s %6s %6s %10s\n' writer pages fonts bytes
printf '%-16s %6s %6s %10d\n' ours-type1 "$pages" "$n1" "$b1"
printf '%-16s %6s %6s %10d\n' ours-cff "$pages" "$n2" "$b2"
printf '%-16s %6s %6s %10d\n' dvipdfmx "$pages" "$n3" "$b3"
printf 'ratios: type1 %.2f, cff %.2f\n' "$(echo "$b1 / $b3" | bc -l)" "$(echo "$b2 / $b3" | bc -l)"
