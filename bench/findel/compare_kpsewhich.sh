#!/bin/sh
# Whole-process lookups: KRVWhich (warm shared block) against kpsewhich.
# Usage: bench/findel/compare_kpsewhich.sh [build dir]
set -eu
build=${1:-build/bench}
n=200
export TILVEX_FDL_SUFFIX=-bench-$$
t0=$(date +%s.%N)
i=0; while [ $i -lt $n ]; do "$build/bin/KRVWhich" '<tfm>cmr10' 2>/dev/null; i=$((i+1)); done
t1=$(date +%s.%N)
i=0; while [ $i -lt $n ]; do kpsewhich cmr10.tfm >/dev/null; i=$((i+1)); done
t2=$(date +%s.%N)
echo "KRVWhich: $(echo "($t1-$t0)*1000/$n" | bc -l | cut -c1-6) ms per run"
echo "kpsewhich: $(echo "($t2-$t1)*1000/$n" | bc -l | cut -c1-6) ms per run"
# The block's name holds the installation's hash between the user and the suffix.
rm -f /dev/shm/tilvex-fdl-mem-"$(id -u)"-*"$TILVEX_FDL_SUFFIX" /dev/shm/sem.tilvex-fdl-cache-"$(id -u)"-*"$TILVEX_FDL_SUFFIX"
