# Sourced by bench/run: timing, figures and the rows of the table.

now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.6f", b - a}'; }
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else printf "%.6f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b + 0 == 0) print "-"; else printf "%.2f", a / b}'; }
field() { tr ' ' '\n' | sed -n "s/^$1=//p"; } # field NAME < "a=1 b=2"
status() { echo "  $*" >&2; }

rows=()
# row NAME OURS REF RATIO GOAL UNIT
row() { rows+=("$*"); }
