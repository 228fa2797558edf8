#!/bin/sh
# Runs one of the .bib fuzz targets (built by the shared fuzz build) for a
# bounded time.
#   run_fuzz.sh FUZZ_BIN_DIR WORK_DIR SECONDS TARGET
set -eu
bin=$1
work=$2
secs=${3:-20}
target=${4:-fuzz_bibscan}
mkdir -p "$work/corpus"
if [ ! -x "$bin/$target" ]; then
  echo "the fuzz build was skipped (no clang): fuzzing skipped"
  exit 77
fi
printf '@misc{a}\n@book{d'"'"'A=1, title = {T\n two} # "x\r\n y", %% c\n}\n%% @misc{old}\n' \
  > "$work/corpus/seed-forms"
printf '@string{s = "q"}\n@comment{%% x}\n@misc( k(1) , t = s)\ntext\n' > "$work/corpus/seed-kinds"
# What once crashed or aborted btparse: a quoted text where "=" belongs,
# NUL bytes, keys it reads otherwise than BibTeX.
printf '@P{6,n"%%s%%s%%n"}\n@misc{x\\y, t={50%% off}}\n' > "$work/corpus/seed-formats"
printf '@misc{k, title={a\000b}}\n@misc{{Ukey, t={c}}\n' > "$work/corpus/seed-nul"
# Entries another entry's line cuts short: after a field, after the key, in
# parentheses, and a value that takes the closing brace.
printf '@misc{a, t={x},\n  @book{b, t={y}}\n@misc{c\n@string(s = "z"\n@misc{d, t={w}\n\n@misc{e}\n' \
  > "$work/corpus/seed-unclosed"
# Entries at btparse's field limit, one past it (it would end the process)
# and past it after a concatenation; small entries of every kind; one big
# file of real size, within the length the fuzzer makes.
fields() {
  printf '@misc{k%s' "$1"
  i=0
  while [ "$i" -lt "$1" ]; do printf ',f%d={v}%s' "$i" "$2"; i=$((i + 1)); done
  printf '}\n@string{s = {after}}\n'
}
fields 96 '' > "$work/corpus/seed-fields-96"
fields 98 '' > "$work/corpus/seed-fields-98"
fields 97 ' # m' > "$work/corpus/seed-fields-97-concat"
printf '@article{a, author = {A. One and B. Two}, title = {T}, year = 2001}\n' > "$work/corpus/seed-article"
printf '@preamble{"\\def\\x{y}" # jan}\n@comment{free {text}}\n' > "$work/corpus/seed-preamble"
printf '@book(b, editor = "E", publisher = pub # { Press}, crossref = {a})\n' > "$work/corpus/seed-book"
: > "$work/corpus/seed-big"
i=0
while [ "$i" -lt 28 ]; do
  printf '@inproceedings{key%d,\n  author = {Author %d and Other, A.},\n  title = {A title %d},\n  booktitle = procs,\n  year = %d, pages = {%d--%d}\n}\n\n' \
    "$i" "$i" "$i" $((1990 + i)) "$i" $((i + 9)) >> "$work/corpus/seed-big"
  i=$((i + 1))
done
cd "$work"
# btparse keeps copies of empty strings that it never frees.
export LSAN_OPTIONS="suppressions=$(dirname "$0")/../lsan.supp:print_suppressions=0"
exec "$bin/$target" -error_exitcode=1 -max_total_time="$secs" -max_len=4096 -timeout=20 -print_final_stats=1 corpus
