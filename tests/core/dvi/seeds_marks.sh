#!/bin/sh
# Seeds of the first-page marks target: specials as hyperref's default
# driver writes them.  seeds_marks.sh CORPUS_DIR
set -eu
corpus=$1
cat > "$corpus/seed-out" <<'MARK'
ps:SDict begin [/Count -2/Dest (chapter.1) cvn/Title (\376\377\000I\000n\000t\000r\000o) /OUT pdfmark end
MARK
cat > "$corpus/seed-docinfo" <<'MARK'
ps:SDict begin [/Producer (dvips + Distiller)/Title (\376\377\000M\000y)/Author <FEFF0041> /DOCINFO pdfmark end
MARK
cat > "$corpus/seed-groups" <<'MARK'
ps:[/View [/XYZ H.V] /Action << /S /GoTo /D [(x)] >> /Page 2 /Title (a\)b\\c \200) /OUT pdfmark
MARK
