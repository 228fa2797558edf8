#!/bin/sh
# Runs the shell's fuzz target over zip archives and registry texts (built
# by the shared fuzz build) for a bounded time.
#   run_fuzz.sh FUZZ_BIN_DIR WORK_DIR [SECONDS]
set -eu
bin=$1
work=$2
secs=${3:-20}
mkdir -p "$work/corpus"
if [ ! -x "$bin/fuzz_shell" ]; then
  echo "the fuzz build was skipped (no clang): fuzzing skipped"
  exit 77
fi
# Seeds: a registry text, and a zip with a folder, a file and a bad name.
printf '\001Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\T]\r\n"A"="b"\r\n@=-12\r\nx\n' > "$work/corpus/seed-reg"
/usr/bin/python3 - "$work/corpus/seed-zip" <<'PY'
import io, sys, zipfile
b = io.BytesIO()
z = zipfile.ZipFile(b, "w")
z.writestr("a/", "")
z.writestr("a/b.txt", "bee" * 20)
z.writestr("../c.txt", "sea")
z.close()
open(sys.argv[1], "wb").write(b"\000" + b.getvalue())
PY
cd "$work"
exec "$bin/fuzz_shell" -max_total_time="$secs" -max_len=8192 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 corpus
