#!/usr/bin/env bash
# Runs a Qt test program under Wine with its log in a file, then prints the
# log: under Wine its own output to a pipe does not arrive.
#   run_qt_test.sh WINE_RUN TEST_EXE LOG [ARGS...]
set -uo pipefail
run=$1 exe=$2 log=$3
shift 3
rm -f "$log"
"$run" "$exe" -o "Z:${log//\//\\},txt" "$@"
code=$?
[[ -f $log ]] && cat "$log" || echo "run_qt_test: $exe wrote no log" >&2
exit $code
