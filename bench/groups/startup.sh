# Sourced by bench/run: start-up to the window mapped (startup, startup_bare_window).

status "start-up ..."
ours=(); refs=(); texts=()
"$bin/zembrot_bench_map_wait" "$exe" >/dev/null # a first start warms the caches
"$bin/zembrot_bench_map_wait" "$bin/zembrot_bench_minimal_window" >/dev/null
"$bin/zembrot_bench_map_wait" "$bin/zembrot_bench_minimal_window" --text >/dev/null
for ((r = 0; r < runs * 2; r++)); do
    ours+=("$("$bin/zembrot_bench_map_wait" "$exe" | field map_ms)")
    refs+=("$("$bin/zembrot_bench_map_wait" "$bin/zembrot_bench_minimal_window" | field map_ms)")
    texts+=("$("$bin/zembrot_bench_map_wait" "$bin/zembrot_bench_minimal_window" --text | field map_ms)")
done
o=$(echo "${ours[*]}" | median); f=$(echo "${refs[*]}" | median); t=$(echo "${texts[*]}" | median)
# Against the minimal window with one label of Chinese text: the font that
# text needs is part of any Chinese window's start.
row startup "$o" "$t" "$(ratio "$o" "$t")" "<=1.15" ms
# For contrast: the minimal window without text, which leaves that font out.
row startup_bare_window "$f" "$t" "$(ratio "$f" "$t")" "contrast" ms
