# Sourced by bench/run: idle and playing CPU, and memory while playing
# (play_cpu_*, idle_cpu_*, rss_*).

status "idle and playing, ${window_s}-second windows ..."
frames_in_window=$(( window_s * 1000 / 24 ))
idles=(); plays=(); idle_ticks=(); play_ticks=()
play_runs=$slow_runs
for ((r = 0; r < play_runs; r++)); do
    launch
    c0=$(cpu_ns "$app"); s0=$(cpu_stat_ticks "$app")
    sleep "$window_s"
    c1=$(cpu_ns "$app"); s1=$(cpu_stat_ticks "$app")
    open_song "$work/play_small.mp3"
    p0=$(fd_pos "$app" "$work/play_small.mp3")
    c2=$(cpu_ns "$app"); s2=$(cpu_stat_ticks "$app"); t2=$(thread_cpu_ns "$app")
    sleep 5
    rss_small=$(rss_kib "$app")
    sleep $((window_s - 5 > 0 ? window_s - 5 : 0))
    c3=$(cpu_ns "$app"); s3=$(cpu_stat_ticks "$app"); t3=$(thread_cpu_ns "$app")
    p1=$(fd_pos "$app" "$work/play_small.mp3")
    # Where the playing time went, thread by thread (the audio thread decodes).
    threads=$(join <(echo "$t2") <(echo "$t3") | awk '{d = ($3 - $2) / 1e6; if (d >= 0.5) printf " %s_ms=%.1f", $1, d}')
    # Read ahead 128 KiB (8 s) at a time: a short window may not see the position move.
    (( p1 > p0 || window_s < 10 )) || { echo "$0: the song did not advance while playing ($p0 -> $p1)" >&2; exit 1; }
    (( c3 - c2 > c1 - c0 )) || { echo "$0: no more CPU playing than idle: not playing?" >&2; exit 1; }
    quit_app
    idles+=($(( c1 - c0 ))); plays+=($(( c3 - c2 )))
    idle_ticks+=($(( s1 - s0 ))); play_ticks+=($(( s3 - s2 )))
    echo "INFO name=window_run$r idle_ms=$(( (c1 - c0) / 1000000 )) playing_ms=$(( (c3 - c2) / 1000000 )) idle_stat_ms=$(( (s1 - s0) * 1000 / tck )) playing_stat_ms=$(( (s3 - s2) * 1000 / tck )) song_pos=$p0..$p1 rss_kib=$rss_small$threads"
done
refs=()
for ((r = 0; r < runs; r++)); do
    TIMEFORMAT='%3U %3S'
    t=$( { time mpg123 -q -s -n "$frames_in_window" play_small.mp3 > /dev/null; } 2>&1 )
    refs+=("$(awk '{printf "%.6f", ($1 + $2) * 1000}' <<<"$t")")
done
idle_ms=$(echo "${idles[*]}" | median | awk '{printf "%.3f", $1 / 1e6}')
play_ms=$(echo "${plays[*]}" | median | awk '{printf "%.3f", $1 / 1e6}')
cost_ms=$(awk -v p="$play_ms" -v i="$idle_ms" 'BEGIN {printf "%.3f", p - i}')
f=$(echo "${refs[*]}" | median)
decode_ref=$f
row "play_cpu_${window_s}s" "$cost_ms" "$f" "$(ratio "$cost_ms" "$f")" "<=1.5" "ms"
row "idle_cpu_${window_s}s" "$(awk -v i="$idle_ms" -v w="$window_s" 'BEGIN {printf "%.3f", i / (w * 10)}')" - - "<=0.5" "%core"

status "memory with a ${play_small_mib} MiB and a ${play_big_mib} MiB song ..."
launch
open_song "$work/play_big.mp3"
sleep 4
rss_big=$(rss_kib "$app")
quit_app
row "rss_${play_big_mib}MiB_vs_${play_small_mib}MiB" "$(awk -v k="$rss_big" 'BEGIN {printf "%.1f", k / 1024}')" \
    "$(awk -v k="$rss_small" 'BEGIN {printf "%.1f", k / 1024}')" "$(ratio "$rss_big" "$rss_small")" "ours-ref<=8" MiB
