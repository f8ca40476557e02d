# Sourced by bench/run: the window's stalls while choosing and saving, warm
# and from a slow medium (stall_*, open_tagged_slow_cold), and its memory
# while it saves (savemem_*).

# The longest time the window's main thread stays away from its event loop
# (../shared's stall-watch method: /proc/PID/task/PID/syscall sampled every
# 2 ms) while a song without an info frame is chosen, while a cut of 90 %
# of it is saved, and (warm) while a second song is chosen as it plays,
# through the real controls. The reference: the same window idle for as long.
stall_watch() { # pid seconds: longest stretch away from poll, in ms, printed at the end (or on SIGTERM); run it in a subshell
    exec python3 - "$1" "$2" <<'PY'
import signal, sys, time
pid, seconds = int(sys.argv[1]), float(sys.argv[2])
stopped = False
def stop(*_):
    global stopped
    stopped = True
signal.signal(signal.SIGTERM, stop)
waits = {'7', '271', '232', '281'}  # poll, ppoll, epoll_wait, epoll_pwait (x86-64)
longest, since, end = 0.0, None, time.time() + seconds
while time.time() < end and not stopped:
    try:
        call = open(f'/proc/{pid}/task/{pid}/syscall').read().split()[0]
    except (OSError, IndexError):
        break
    now = time.time()
    if call in waits:
        if since is not None:
            longest = max(longest, now - since)
        since = None
    elif since is None:
        since = now
    time.sleep(0.002)
if since is not None:
    longest = max(longest, time.time() - since)
print(f'{longest * 1000:.1f}')
PY
}
# Names and times are typed at 30 ms a key: faster than anyone types, yet each
# key is taken before the next. Typed 2 ms apart, the keys queued up, and the
# longest stretch was Qt's file dialog working through them (its completion
# and list redrawn for each key, 40 ms of processor for a path), not the
# choosing or the saving.
type_delay_ms=30
visible_windows() { xdotool search --onlyvisible --pid "$app" 2>/dev/null | wc -l; }
file_dialog_up() { # a window of the app that is neither the main window nor a box (提示, 信息：)
    local w n
    for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
        n=$(xdotool getwindowname "$w" 2>/dev/null)
        [[ $n != Zembrot && $n != 提示* && $n != 信息* ]] && return 0
    done
    return 1
}
choose_song() { # song: 按钮2, the name typed, and the song open with no dialog left
    xdotool mousemove --window "$win" 298 21 click 1
    for _ in $(seq 100); do (( $(visible_windows) > 1 )) && break; sleep 0.1; done
    sleep 0.5
    xdotool type --delay "$type_delay_ms" "$1"
    xdotool key Return
    for _ in $(seq 1200); do
        (( $(visible_windows) <= 1 )) && ! working && waiting && [[ $(fd_pos "$app" "$1") != -1 ]] && return 0
        sleep 0.1
    done
    echo "$0: the window did not open $1" >&2; exit 1
}
save_cut() { # start end target: the times typed, 按钮1, the name typed, the box answered
    local box x t
    for box in "126 $1" "286 $2"; do
        read -r x t <<<"$box"
        xdotool mousemove --window "$win" "$x" 95 click 1
        sleep 0.3
        xdotool key ctrl+a BackSpace
        xdotool type --delay "$type_delay_ms" "$t"
    done
    sleep 0.3
    xdotool mousemove --window "$win" 312 156 click 1
    for _ in $(seq 1200); do file_dialog_up && break; sleep 0.1; done
    sleep 0.5
    xdotool type --delay "$type_delay_ms" "$3"
    xdotool key Return
    for _ in $(seq 1200); do [[ -s $3 ]] && (( $(visible_windows) > 1 )) && waiting && break; sleep 0.1; done
    sleep 0.5
    xdotool key Return
    for _ in $(seq 100); do (( $(visible_windows) <= 1 )) && return 0; sleep 0.1; done
}
# slow_medium: a loop device with the song, read and written at 20 MB/s by the
# processes put in a cgroup of its own; false (and why set) where that cannot be had.
slow_medium() {
    local bytes=$1 devno
    (( EUID == 0 )) || { why="not root"; return 1; }
    command -v losetup >/dev/null && command -v mkfs.ext4 >/dev/null || { why="no losetup or mkfs.ext4"; return 1; }
    truncate -s $(( bytes * 2 + 256 * MiB )) "$work/slow.img"
    mkfs.ext4 -q -F "$work/slow.img" || { why="mkfs.ext4 failed"; return 1; }
    slow_dev=$(losetup -f --show "$work/slow.img" 2>/dev/null) || { slow_dev=""; why="no loop device"; return 1; }
    mkdir -p "$work/slow"
    mount "$slow_dev" "$work/slow" || { why="cannot mount $slow_dev"; return 1; }
    devno=$(( 0x$(stat -c %t "$slow_dev") )):$(( 0x$(stat -c %T "$slow_dev") ))
    if [[ -w /sys/fs/cgroup/blkio/blkio.throttle.read_bps_device ]]; then
        slow_cgroup=/sys/fs/cgroup/blkio/zembrot_bench_$$
        mkdir -p "$slow_cgroup"
        echo "$devno 20000000" > "$slow_cgroup/blkio.throttle.read_bps_device"
        echo "$devno 20000000" > "$slow_cgroup/blkio.throttle.write_bps_device"
    elif [[ -f /sys/fs/cgroup/cgroup.controllers ]] && grep -qw io /sys/fs/cgroup/cgroup.controllers; then
        echo "+io" > /sys/fs/cgroup/cgroup.subtree_control 2>/dev/null || true
        slow_cgroup=/sys/fs/cgroup/zembrot_bench_$$
        mkdir -p "$slow_cgroup"
        echo "$devno rbps=20000000 wbps=20000000" > "$slow_cgroup/io.max" || { why="io.max refused"; return 1; }
    else
        why="neither cgroup v1 blkio nor v2 io.max"; return 1
    fi
    return 0
}
anon_kib() { awk '/^RssAnon/ {print $2}' "/proc/$1/status"; }
anon_peak() { # pid: the largest anonymous memory seen every 20 ms, in KiB, printed at the end (or on SIGTERM)
    local peak=0 now stop=0
    trap 'stop=1' TERM
    while ((!stop)) && now=$(anon_kib "$1" 2>/dev/null) && [[ -n $now ]]; do
        ((now > peak)) && peak=$now
        sleep 0.02
    done
    echo "$peak"
}
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
stall_rows() { # label song target cold [second]: choose and save, then choose second while song plays; stalls in ms
    local label=$1 song=$2 target=$3 cold=$4 second=${5:-} length_s watch idle
    launch
    [[ -n $cold && -n $slow_cgroup ]] && echo "$app" > "$slow_cgroup/cgroup.procs"
    idle=$(stall_watch "$app" 3)
    if [[ -n $cold ]]; then sync; echo 1 > /proc/sys/vm/drop_caches; else cat "$song" > /dev/null; fi
    stall_watch "$app" 600 > "$work/stall_choose" &
    watch=$!
    t0=$(now); choose_song "$song"; t1=$(now)
    kill "$watch" 2>/dev/null; wait "$watch" 2>/dev/null || true
    choose_ms=$(cat "$work/stall_choose")
    length_s=$(( $(stat -c %s "$song") / 384 * 24 / 1000 ))
    if [[ -n $cold ]]; then sync; echo 1 > /proc/sys/vm/drop_caches; else cat "$song" > /dev/null; fi
    rm -f "$target"
    anon_before=$(anon_kib "$app")
    anon_peak "$app" > "$work/anon_save" &
    sampler=$!
    stall_watch "$app" 600 > "$work/stall_save" &
    watch=$!
    t2=$(now); save_cut $(( length_s * 3 / 100 + 1 )) $(( length_s * 93 / 100 )) "$target"; t3=$(now)
    kill "$watch" "$sampler" 2>/dev/null; wait "$watch" "$sampler" 2>/dev/null || true
    save_ms=$(cat "$work/stall_save")
    anon_save=$(cat "$work/anon_save")
    if [[ -n $second ]]; then
        # Another song while the first still plays: its output closes and a new one opens.
        cat "$second" > /dev/null
        stall_watch "$app" 600 > "$work/stall_second" &
        watch=$!
        t4=$(now); choose_song "$second"; t5=$(now)
        kill "$watch" 2>/dev/null; wait "$watch" 2>/dev/null || true
        second_ms=$(cat "$work/stall_second")
    fi
    quit_app
    row "stall_choose_${label}" "$choose_ms" "$idle" "$(ratio "$choose_ms" "$idle")" "ours<=50" ms
    row "stall_save_${label}" "$save_ms" "$idle" "$(ratio "$save_ms" "$idle")" "ours<=50" ms
    # The window's own memory (anonymous: not the files' pages) at its peak
    # during that save, against the same window just before it.
    row "savemem_${label}" "$(mib "$anon_save")" "$(mib "$anon_before")" "$(ratio "$anon_save" "$anon_before")" \
        "ours-ref<=64" MiB
    [[ -n $second ]] && row "stall_choose_second_${label}" "$second_ms" "$idle" "$(ratio "$second_ms" "$idle")" "ours<=50" ms
    echo "INFO name=stalls_$label choose_s=$(elapsed "$t0" "$t1") save_s=$(elapsed "$t2" "$t3") cut_bytes=$(stat -c %s "$target")${second:+ second_s=$(elapsed "$t4" "$t5")}"
    rm -f "$target"
}

export SDL_AUDIODRIVER=dummy
status "stalls while choosing and saving a ${stall_mib} MiB song ..."
stall_rows warm "$work/stall.mp3" "$work/stall_cut.mp3" "" "$work/play_small.mp3"
if slow_medium $(( stall_mib * MiB )); then
    cp "$work/stall.mp3" "$work/slow/stall.mp3"
    stall_rows slow_cold "$work/slow/stall.mp3" "$work/slow/stall_cut.mp3" cold
    # Opening a song whose info frame holds, cold from the slow medium.
    mv "$work/stall_tagged.mp3" "$work/slow/tagged.mp3"
    sync; echo 1 > /proc/sys/vm/drop_caches
    out=$(sh -c 'echo $$ > "$1/cgroup.procs"; shift; exec "$@"' - "$slow_cgroup" "$bin/zembrot_bench_length" "$work/slow/tagged.mp3" "$work/play_small.mp3")
    o=$(field seconds <<<"$out" | awk '{printf "%.1f", $1 * 1000}')
    sync; echo 1 > /proc/sys/vm/drop_caches
    t0=$(now); sh -c 'echo $$ > "$1/cgroup.procs"; shift; exec "$@"' - "$slow_cgroup" head -c 131072 "$work/slow/tagged.mp3" > /dev/null; t1=$(now)
    f=$(awk -v s="$(elapsed "$t0" "$t1")" 'BEGIN {printf "%.1f", s * 1000}')
    row "open_tagged_slow_cold" "$o" "$f" "$(ratio "$o" "$f")" "ours<=50" ms
else
    status "skipped on the slow medium: $why"
    rm -f "$work/stall_tagged.mp3"
    for name in stall_choose_slow_cold stall_save_slow_cold open_tagged_slow_cold; do row "$name" - - - skipped ms; done
    row savemem_slow_cold - - - skipped MiB
fi
