#!/bin/sh
# Builds the shell's archive and registry-text fuzz target with clang
# (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and runs it for
# a bounded time.
#   run_fuzz.sh SOURCE_DIR WORK_DIR [SECONDS]
# Exit 77 (skipped) when clang is missing.
set -eu
src=$1
work=$2
secs=${3:-20}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ is not installed: fuzzing skipped"
  exit 77
fi
mkdir -p "$work/corpus" "$work/obj"
q=$src/apps/quillet
flags="-std=c++17 -g -O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined $(wx-config --cxxflags base)"
inc="-I$q/include -I$src/core/kernel/include -I$src/findel/include"
objs=""
for f in "$q/unzip.cpp" "$q/registry.cpp" "$src/tests/apps/quillet/fuzz/fuzz_shell.cpp"; do
  o="$work/obj/$(basename "$f").o"
  if [ ! -f "$o" ] || [ "$f" -nt "$o" ]; then
    clang++ $flags $inc -c "$f" -o "$o" || { echo "clang++ cannot build the fuzz target: the build failed"; exit 1; }
  fi
  objs="$objs $o"
done
if ! clang++ -fsanitize=fuzzer,address,undefined $objs $(wx-config --libs base) -o "$work/fuzz_shell"; then
  echo "clang++ cannot link a fuzzer here (libclang-rt-14-dev missing?): the build failed"
  exit 1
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
exec ./fuzz_shell -max_total_time="$secs" -max_len=8192 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 corpus
