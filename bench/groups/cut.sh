# Sourced by bench/run: the cut and its memory (cut_*, cutmem_*), and the
# memory of a cut of 2.4 GB beside another cutter's (cutmem_2400MB_first90).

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
        ours=(); refs=(); pairs=(); olds=(); rss=(); idle=()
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
            idle+=("$(field idle_kib <<<"$out")")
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
        # The peak over the idle program's: what the cut itself costs.
        peak=$(awk -v k="$(echo "${rss[*]}" | tr ' ' '\n' | sort -n | tail -1)" 'BEGIN {printf "%.1f", k / 1024}')
        rest=$(awk -v k="$(echo "${idle[*]}" | tr ' ' '\n' | sort -n | tail -1)" 'BEGIN {printf "%.1f", k / 1024}')
        row "cutmem_${label}_${cut}" "$peak" "$rest" "$(ratio "$peak" "$rest")" "ours-ref<=64" MiB
    done
done

# A long recording (46 hours at 128 kbit/s, 2.67 GB) cut from its second 1 to
# 90 % of its length, 2.4 GB: our peak, the idle program's, and the peak of
# another cutter (mp3splt, which splits by frames) on the same range.
status "cut of 2.4 GB ..."
long_bytes=$(( quick ? 8 * MiB : 2670 * 1000 * 1000 / 384 * 384 )); long_label=2.4GB
((quick)) && long_label=7MiB
repeat cbr_unit.mp3 long.mp3 "$long_bytes" 0
long_ms=$(( long_bytes / 384 * 24 ))
long_end=$(( long_ms / 1000 * 9 / 10 ))
sync
out=$("$bin/zembrot_bench_cut" long.mp3 "$work/out_ours.mp3" "$long_ms" 1 "$long_end")
count=$(field cut_bytes <<<"$out")
[[ $(stat -c %s out_ours.mp3) == "$count" ]] || { echo "$0: the 2.4 GB cut was not saved whole" >&2; exit 1; }
peak=$(awk -v k="$(field maxrss_kib <<<"$out")" 'BEGIN {printf "%.1f", k / 1024}')
rest=$(awk -v k="$(field idle_kib <<<"$out")" 'BEGIN {printf "%.1f", k / 1024}')
rm -f out_ours.mp3
sync
mkdir -p splt
/usr/bin/time -o splt.time -f 'maxrss_kib=%M' mp3splt -q -d splt -o cut long.mp3 \
    "0.01" "$((long_end / 60)).$(printf %02d $((long_end % 60)))" >/dev/null 2>&1
other_kib=$(field maxrss_kib <splt.time)
other=$(awk -v k="$other_kib" 'BEGIN {printf "%.1f", k / 1024}')
other_bytes=$(stat -c %s splt/cut.mp3 2>/dev/null || echo 0)
rm -rf splt splt.time long.mp3
row "cutmem_${long_label}_first90" "$peak" "$other" "$(ratio "$peak" "$other")" "ours-idle<=64" MiB
echo "INFO name=cutmem_${long_label}_first90 ours_idle_mib=$rest ours_cut_bytes=$count mp3splt_cut_bytes=$other_bytes"
