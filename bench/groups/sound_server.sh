# Sourced by bench/run: playing through a sound server of the run's own, against
# two other players, and how soon a pause is silent (server_play_*, pause_to_silence).

# A PulseAudio server of the run's own with a null sink; ours and two other
# players play the same song through it in turn; their CPU time over the same
# window after two seconds of start-up, read from /proc like the window's.
status "through a sound server, ${window_s}-second windows ..."
srv=$work/server
mkdir -p "$srv/run"
export XDG_RUNTIME_DIR=$srv/run PULSE_RUNTIME_PATH=$srv/run/pulse PULSE_CLIENTCONFIG=$srv/client.conf
echo "autospawn = no" > "$PULSE_CLIENTCONFIG"
unset SDL_AUDIODRIVER PULSE_SERVER
# As root it needs --system=false.
pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false --disallow-exit \
    -L module-null-sink -L module-native-protocol-unix >"$srv/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "$0: the sound server did not start ($srv/server.log)" >&2; exit 1; }
# An idle null sink plays in two-second blocks; a quiet stream keeps it
# running at a few milliseconds, as a sound card is (its first block plays out first).
pacat --latency-msec=10 --format=s16le --rate=44100 --channels=2 --raw /dev/zero >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 40); do pactl list sinks | awk '/^[[:space:]]+Latency:/ {exit !($2 < 50000)}' && break; sleep 0.1; done
server_play_cpu() { # command...: CPU ns of window_s seconds of its playing
    "$@" >/dev/null 2>&1 &
    local p=$! c0 c1 streams
    pids+=("$p")
    sleep 2
    c0=$(cpu_ns "$p")
    sleep "$window_s"
    c1=$(cpu_ns "$p")
    streams=$(pactl list short sink-inputs | wc -l) # the quiet stream and the player's
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
    (( streams >= 2 )) || { echo "$0: $1 did not play through the server" >&2; exit 1; }
    echo $((c1 - c0))
}
ours=(); ffplays=(); mpvs=()
for ((r = 0; r < slow_runs; r++)); do
    ours+=("$(server_play_cpu "$bin/zembrot_bench_play" play_small.mp3 $((window_s + 10)))")
    ffplays+=("$(server_play_cpu ffplay -nodisp -autoexit -loglevel quiet play_small.mp3)")
    mpvs+=("$(server_play_cpu mpv --no-video --no-config --really-quiet play_small.mp3)")
done
o=$(echo "${ours[*]}" | median | awk '{printf "%.3f", $1 / 1e6}')
ff=$(echo "${ffplays[*]}" | median | awk '{printf "%.3f", $1 / 1e6}')
mp=$(echo "${mpvs[*]}" | median | awk '{printf "%.3f", $1 / 1e6}')
echo "INFO name=server_play runs_ms ours=${ours[*]} ffplay=${ffplays[*]} mpv=${mpvs[*]} (ns)"
row "server_play_cpu_${window_s}s" "$o" "$decode_ref" "$(ratio "$o" "$decode_ref")" "contrast" ms
row "server_play_vs_ffplay_${window_s}s" "$o" "$ff" "$(ratio "$o" "$ff")" "<1" ms
row "server_play_vs_mpv_${window_s}s" "$o" "$mp" "$(ratio "$o" "$mp")" "<1" ms

status "pause to silence ..."
pauses=()
for ((r = 0; r < runs; r++)); do
    parec --device=null.monitor --format=s16le --rate=44100 --channels=2 --latency-msec=10 --raw > "$srv/rec.raw" &
    rec=$!
    pids+=("$rec")
    sleep 0.5
    out=$("$bin/zembrot_bench_play" play_small.mp3 --pause "$srv/rec.raw")
    kill "$rec"; wait "$rec" 2>/dev/null || true
    pauses+=("$(field pause_to_silence_ms <<<"$out")")
done
rm -f "$srv/rec.raw"
echo "INFO name=pause_to_silence runs_ms=${pauses[*]}"
row pause_to_silence "$(echo "${pauses[*]}" | median)" - - "<=200" ms
