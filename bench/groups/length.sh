# Sourced by bench/run: the exact length, with decoding for contrast (length_*, decode_*).

status "exact length ..."
export SDL_AUDIODRIVER=dummy
for kind in cbr vbr_xing vbr_noxing; do
    song=length_$kind.mp3
    cat "$song" > /dev/null
    ours=(); refs=()
    for ((r = 0; r < runs; r++)); do
        out=$("$bin/zembrot_bench_length" "$song")
        ours+=("$(field seconds <<<"$out")")
        length_ms=$(field length_ms <<<"$out")
        t0=$(now); cat "$song" > /dev/null; t1=$(now)
        refs+=("$(elapsed "$t0" "$t1")")
    done
    o=$(echo "${ours[*]}" | median); f=$(echo "${refs[*]}" | median)
    row "length_$kind" "$o" "$f" "$(ratio "$o" "$f")" "<=2" s
    # For contrast: decoding the whole file; and the length checked against the decoded samples.
    t0=$(now); mpg123 -q -t "$song"; t1=$(now)
    decode_s=$(elapsed "$t0" "$t1")
    rate=$(mpg123 -t -n 1 -v "$song" 2>&1 | awk '/^MPEG/ {print $6; exit}')
    decoded_bytes=$(mpg123 -q -s "$song" | wc -c)
    decoded_ms=$(( decoded_bytes / 4 * 1000 / rate ))
    match=no; [[ $decoded_ms == "$length_ms" ]] && match=yes
    echo "INFO name=length_$kind length_ms=$length_ms decoded_ms=$decoded_ms match=$match mpg123_decode_s=$decode_s cat_s=$f"
    row "decode_${kind}_mpg123" "$decode_s" "$f" "$(ratio "$decode_s" "$f")" "contrast" s
done
