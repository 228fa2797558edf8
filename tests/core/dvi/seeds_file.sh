#!/bin/sh
# Seeds of the whole-file DVI target: two pages that plain TeX makes (when
# TeX is installed) and a page made by hand.  seeds_file.sh CORPUS_DIR
set -eu
corpus=$1
tex_dir=$corpus/../tex
mkdir -p "$tex_dir"
if command -v tex >/dev/null 2>&1 && [ ! -s "$corpus/seed-tex" ]; then
  printf '%s\n' 'Fuzz \hrule seed\special{color push rgb 1 0 0}A\special{color pop}' \
    '\vfill\eject Page \kern3pt two $x^2$\bye' > "$tex_dir/seed.tex"
  (cd "$tex_dir" && tex -interaction=batchmode seed.tex >/dev/null 2>&1) || true
  if [ -s "$tex_dir/seed.dvi" ]; then cp "$tex_dir/seed.dvi" "$corpus/seed-tex"; fi
fi
# Preamble, one page with a character, postamble with one font, post-postamble.
python3 - "$corpus/seed-hand" <<'PY'
import sys
u = lambda n, v: v.to_bytes(n, 'big', signed=v < 0)
pre = bytes([247, 2]) + u(4, 25400000) + u(4, 473628672) + u(4, 1000) + bytes([0])
bop = len(pre)
page = bytes([139]) + b''.join(u(4, 1 if i == 0 else 0) for i in range(10)) + u(4, -1)
page += bytes([171, 65, 140])
post = len(pre) + len(page)
fnt = bytes([243, 0]) + u(4, 0) + u(4, 655360) + u(4, 655360) + bytes([0, 5]) + b'cmr10'
body = pre + page + bytes([248]) + u(4, bop) + u(4, 25400000) + u(4, 473628672) + u(4, 1000)
body += u(4, 1000) + u(4, 1000) + u(2, 1) + u(2, 1) + fnt + bytes([249]) + u(4, post) + bytes([2])
body += bytes([223]) * (4 + (-len(body) - 4) % 4)
open(sys.argv[1], 'wb').write(body)
PY
