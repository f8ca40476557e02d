# Sourced by bench/run: the cut and its memory (cut_*, cutmem_*).

status "cut ..."
for i in 0 1; do
    song=cut$i.mp3
    label=${cut_labels[i]}
    bytes=$(stat -c %s "$song")
    length_ms=$(( bytes / 384 * 24 )) # whole 24-ms frames
    length_s=$(( length_ms / 1000 ))
    n=$runs; ((i == 1)) && n=$slow_runs
    cat "$song" > /dev/null # warm page cache
    for cut in mid10 first90; do
        if [[ $cut == mid10 ]]; then start=$(awk -v l="$length_s" 'BEGIN {print int(l * 0.45)}'); end=$(awk -v l="$length_s" 'BEGIN {print int(l * 0.55)}')
        else start=1; end=$(awk -v l="$length_s" 'BEGIN {print int(l * 0.9) + 1}'); fi
        ours=(); refs=(); pairs=(); olds=(); rss=()
        # Ours and the reference by turns, pair by pair: the figures here move by
        # a third between runs, so each pair gives a ratio and the median is taken.
        for ((r = 0; r < n; r++)); do
            rm -f out_ours.mp3 out_ref.mp3
            # Each timed step starts with no writeback left from the one before,
            # which would otherwise land in whichever comes next.
            sync
            out=$("$bin/zembrot_bench_cut" "$song" "$work/out_ours.mp3" "$length_ms" "$start" "$end")
            ours+=("$(field seconds <<<"$out")")
            rss+=("$(field maxrss_kib <<<"$out")")
            first=$(field first_byte <<<"$out"); count=$(field cut_bytes <<<"$out")
            # The least work the result needs: the range alone, copied and synced.
            sync
            t0=$(now)
            dd if="$song" of=out_ref.mp3 iflag=skip_bytes,count_bytes skip=$((first - 1)) count="$count" bs=1M conv=fsync status=none
            t1=$(now)
            refs+=("$(elapsed "$t0" "$t1")")
            pairs+=("$(ratio "${ours[-1]}" "${refs[-1]}")")
            cmp -s out_ours.mp3 out_ref.mp3 || { echo "$0: cut $label $cut: the two outputs differ" >&2; exit 1; }
            # For contrast, what the whole song's reading costs: cat, then the range.
            rm -f out_ref.mp3
            sync
            t0=$(now)
            cat "$song" > /dev/null
            dd if="$song" of=out_ref.mp3 iflag=skip_bytes,count_bytes skip=$((first - 1)) count="$count" bs=1M conv=fsync status=none
            t1=$(now)
            olds+=("$(elapsed "$t0" "$t1")")
        done
        rm -f out_ours.mp3 out_ref.mp3
        o=$(echo "${ours[*]}" | median); f=$(echo "${refs[*]}" | median); w=$(echo "${olds[*]}" | median)
        goal=-; ((i == 1)) && goal="<=1.25"
        row "cut_${label}_${cut}" "$o" "$f" "$(echo "${pairs[*]}" | median | awk '{printf "%.2f", $1}')" "$goal" s
        echo "INFO name=cut_${label}_${cut} pair_ratios=$(echo "${pairs[*]}" | tr ' ' ,) whole_song_cat_dd_s=$w"
        peak=$(awk -v k="$(echo "${rss[*]}" | tr ' ' '\n' | sort -n | tail -1)" 'BEGIN {printf "%.1f", k / 1024}')
        data=$(awk -v s="$bytes" -v c="$count" 'BEGIN {printf "%.1f", (s + c) / 1048576}')
        row "cutmem_${label}_${cut}" "$peak" "$data" "$(ratio "$peak" "$data")" "ours-ref<=16" MiB
    done
done
