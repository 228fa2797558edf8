#!/bin/sh
# Runs the page-drawing target (built by the shared fuzz build) for a
# bounded time on seeds that tex makes: a page of text, rules, colours,
# links and source specials, and two short pages.
#   run_fuzz.sh FUZZ_BIN_DIR WORK_DIR [SECONDS]
set -eu
bin=$1
work=$2/pagedraw
secs=${3:-30}
if [ ! -x "$bin/fuzz_pagedraw" ]; then
  echo "the fuzz build was skipped (no clang): fuzzing skipped"
  exit 77
fi
if ! command -v tex >/dev/null 2>&1; then
  echo "tex is not installed: no seeds, fuzzing skipped"
  exit 77
fi
mkdir -p "$work/corpus" "$work/seeds"
cd "$work/seeds"
cat > page.tex <<'TEX'
\hsize=3in \parindent=0pt \nopagenumbers
Some words {\bf in bold} and $x^2+y$.\par
\special{color push rgb 1 0 0}Red\special{color pop}
\special{html:<a href="#here">}a link\special{html:</a>}
\vrule width 1in height 2pt\par
\special{html:<a name="here">}\special{html:</a>}The end.
\bye
TEX
printf 'One\\par\\vfill\\eject\nTwo\\par\\bye\n' > two.tex
for f in page two; do
  tex --src-specials -interaction=batchmode "$f.tex" >/dev/null 2>&1 || true
  [ -f "$f.dvi" ] && cp "$f.dvi" "$work/corpus/seed-$f"
done
cd "$work"
exec "$bin/fuzz_pagedraw" -max_total_time="$secs" -max_len=4096 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus"
