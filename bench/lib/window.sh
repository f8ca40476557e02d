# Sourced by bench/run: the real window, its CPU, memory and threads from /proc,
# started and driven through its own controls.

tck=$(getconf CLK_TCK)
cpu_ns() { # CPU time of every thread of pid $1 so far, in ns
    local sum=0 t
    for t in /proc/"$1"/task/*/schedstat; do read -r ns _ < "$t" && sum=$((sum + ns)); done 2>/dev/null
    echo "$sum"
}
thread_cpu_ns() { # "name ns" for each thread of pid $1, names without blanks
    local t
    for t in /proc/"$1"/task/*; do
        echo "$(tr ' ' _ < "$t/comm") $(awk '{print $1}' "$t/schedstat")"
    done 2>/dev/null | sort
}
cpu_stat_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; } # utime + stime, whole process
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
fd_pos() { # file position of the descriptor pid $1 holds on file $2
    local fd
    for fd in /proc/"$1"/fd/*; do
        if [[ $(readlink "$fd") == "$2" ]]; then awk '/^pos/ {print $2}' "/proc/$1/fdinfo/${fd##*/}"; return; fi
    done
    echo -1
}
working() { grep -qx zembrot-work /proc/"$app"/task/*/comm 2>/dev/null; } # long work on its thread
waiting() { # the main thread waits in its event loop (poll, ppoll, epoll_wait, epoll_pwait)
    local call
    read -r call _ < /proc/"$app"/task/"$app"/syscall 2>/dev/null || return 1
    [[ $call == 7 || $call == 271 || $call == 232 || $call == 281 ]]
}
launch() { # starts the real window; sets app and win
    local out
    # To a file: the program keeps the launcher's output open as its own.
    (cd / && "$bin/zembrot_bench_map_wait" -k "$exe" > "$work/launch.out" 2> "$work/launch.err")
    out=$(cat "$work/launch.out")
    app=$(field pid <<<"$out"); win=$(field window <<<"$out")
    pids+=("$app")
    sleep 1
}
open_song() { # through the real controls: 按钮2, then the dialog's name box
    local song=$1 before
    before=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | wc -l)
    xdotool mousemove --window "$win" 298 21 click 1
    for _ in $(seq 100); do
        (( $(xdotool search --onlyvisible --pid "$app" 2>/dev/null | wc -l) > before )) && break
        sleep 0.1
    done
    sleep 0.5
    xdotool type --delay 2 "$song"
    xdotool key Return
    for _ in $(seq 300); do
        (( $(xdotool search --onlyvisible --pid "$app" 2>/dev/null | wc -l) <= before )) && ! working && break
        sleep 0.1
    done
    sleep 1
    [[ $(fd_pos "$app" "$song") != -1 ]] || { echo "$0: the window did not open $song" >&2; exit 1; }
}
quit_app() { # not our child (the launcher was): wait for it to go
    kill "$app" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || return 0; sleep 0.1; done
    kill -KILL "$app" 2>/dev/null || true
}
