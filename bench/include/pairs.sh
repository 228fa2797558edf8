# Alternating pairs for the benchmark scripts (sourced, POSIX sh): whole
# processes timed by /usr/bin/time, and the median and spread of a column.
# Set PAIRS_TIME to a scratch file before the first run.

# run_times COMMAND...: "wall processor" of one run in seconds (processor:
# user and system); exits the script when the command fails.
run_times() {
  /usr/bin/time -f '%e %U %S' -o "$PAIRS_TIME" "$@" > /dev/null 2>&1 || {
    echo "failed: $*" >&2
    exit 1
  }
  awk '{printf "%.3f %.3f\n", $1, $2 + $3}' "$PAIRS_TIME"
}

# summary FILE COLUMN: the median of a column and its spread, "M [LO..HI]".
summary() {
  awk -v c="$2" '{print $c}' "$1" | sort -g | awk '{a[NR] = $1}
    END {m = NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2
         printf "%.3f [%.3f..%.3f]", m, a[1], a[NR]}'
}
