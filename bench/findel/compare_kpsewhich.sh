#!/bin/sh
# Whole-process look-ups: KRVWhich (warm shared block) against kpsewhich,
# in alternating pairs of N runs each (default 20), median and spread.
# Usage: bench/findel/compare_kpsewhich.sh [build dir] [runs a side] [pairs]
set -eu
echo "command: $0 $*"
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/bench}
case $build in /*) ;; *) build=$(pwd)/$build ;; esac
n=${2:-20}
export TILVEX_FDL_SUFFIX=-bench-$$
# The block's name holds the installation's hash between the user and the suffix.
trap 'rm -f /dev/shm/tilvex-fdl-mem-"$(id -u)"-*"$TILVEX_FDL_SUFFIX" /dev/shm/tilvex-fdl-lock-"$(id -u)"-*"$TILVEX_FDL_SUFFIX"' EXIT
# A loop's status is its last step's: a failing look-up is caught here
# (KRVWhich answers on standard error).
"$build/bin/KRVWhich" '<tfm>cmr10' 2>&1 | grep -q 'cmr10\.tfm' || { echo "KRVWhich finds no cmr10.tfm" >&2; exit 1; }
python3 "$here/../include/pairs.py" --pairs "${3:-5}" --label "$n look-ups of cmr10.tfm, s" \
  --ours "i=0; while [ \$i -lt $n ]; do '$build/bin/KRVWhich' '<tfm>cmr10' >/dev/null 2>&1; i=\$((i+1)); done" \
  --peer "i=0; while [ \$i -lt $n ]; do kpsewhich cmr10.tfm >/dev/null; i=\$((i+1)); done"
