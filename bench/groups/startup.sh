# Sourced by bench/run: start-up to the window mapped (startup, startup_text_window).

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
row startup "$o" "$f" "$(ratio "$o" "$f")" "<=1.3" ms
# For contrast: the same minimal window with one label of Chinese text.
row startup_text_window "$t" "$f" "$(ratio "$t" "$f")" "contrast" ms
