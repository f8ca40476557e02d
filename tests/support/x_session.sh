# Shared by the end-to-end scripts: screenshots, waits with a deadline, and a
# real X server with a window manager. The script sourcing it sets work (its
# scratch folder), artefacts, deadline (seconds) and pids (what to end at
# exit), and defines fail.

shot() { import -window root "$artefacts/$1.png" 2>/dev/null || true; }

wait_for() { # DESCRIPTION COMMAND...: polls COMMAND until it succeeds, fails after the deadline
    local what=$1 end=$((SECONDS + deadline))
    shift
    until "$@"; do
        ((SECONDS < end)) || fail "timed out waiting for $what"
        sleep 0.05
    done
}

wm_ready() { # openbox has announced itself; should it end first, the test fails at once with its log
    xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_ACTIVE_WINDOW && return 0
    kill -0 "$wm" 2>/dev/null || fail "the window manager ended before it announced itself: $(cat "$work/openbox.log")"
    return 1
}

# Xvfb at 1024x768 and openbox on it; DISPLAY names it, x_server is Xvfb's pid.
start_x_session() {
    exec 3>"$work/displayno"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    x_server=$!
    pids+=($!)
    wait_for "Xvfb" test -s "$work/displayno"
    export DISPLAY=":$(cat "$work/displayno")"
    openbox >"$work/openbox.log" 2>&1 &
    wm=$!
    pids+=($!)
    local end=$((SECONDS + deadline))
    until wm_ready; do
        ((SECONDS < end)) || fail "timed out waiting for the window manager: $(wm_state)"
        sleep 0.05
    done
}

wm_state() { # what a window manager that never announced itself was doing
    echo "openbox $wm in state $(awk '{print $3}' "/proc/$wm/stat" 2>/dev/null) waiting in" \
         "$(cat "/proc/$wm/wchan" 2>/dev/null), system call $(cut -d' ' -f1 "/proc/$wm/syscall" 2>/dev/null);" \
         "xprop says: $(xprop -root _NET_SUPPORTED 2>&1 | head -c 200);" \
         "its log: $(cat "$work/openbox.log");" "Xvfb's log: $(tail -c 400 "$work/xvfb.log")"
}
