#!/bin/sh
# Seeds of the table-of-contents target: entries as latex writes them,
# with and without hyperref's anchors.  seeds_toc.sh CORPUS_DIR
set -eu
corpus=$1
cat > "$corpus/seed-hyperref" <<'TOC'
\contentsline {part}{\numberline {I}Part}{1}{part.1}%
\contentsline {section}{\numberline {1}Intro $x^2$ \& more}{1}{section.1}%
\contentsline {subsection}{\numberline {1.1}\texorpdfstring {$y$}{y} and \hspace {1em}z}{2}{subsection.1.1}%
TOC
cat > "$corpus/seed-plain" <<'TOC'
\babel@toc {english}{}\relax
\contentsline {chapter}{\numberline {1}One}{3}%
\contentsline {paragraph}{Deep \{brace\} \textbf {bold}}{iv}%
TOC
