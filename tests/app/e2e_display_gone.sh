#!/usr/bin/env bash
# The display server going away under the running program (a logout, a crashed
# compositor, a dropped remote session): the program ends by itself, with the
# platform's exit code and no crash, whether idle, playing or half-way through
# a save. A save under way leaves the old file whole and nothing beside it, and
# the sound stops with the program. On X (Xvfb with a window manager), and in a
# Wayland session (weston's headless back end): through XWayland, which the
# program takes where there is one, and through Wayland itself.
# Usage: e2e_display_gone.sh ZEMBROT_EXE SONGS_DIR HOLD_SAVE_LIB ARTEFACT_DIR [CASE...]
# HOLD_SAVE_LIB is hold_save.c's library, preloaded to keep a save half-way.
set -euo pipefail
exe=$(readlink -f "$1")
example=$(readlink -f "$2/example.mp3")
hold_lib=$(readlink -f "$3")
mkdir -p "$4"
artefacts=$(readlink -f "$4")
shift 4
cases=("$@")
((${#cases[@]})) || cases=(x-idle x-playing x-saving xwayland-idle wayland-idle)
deadline=${ZEMBROT_E2E_DEADLINE:-20}
rm -f "$artefacts"/*
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
# shellcheck source=../support/x_session.sh
source "$(dirname "$0")/../support/x_session.sh"

case_name=
fail() {
    echo "FAIL ($case_name): $*" >&2
    program_state >&2
    shot "$case_name-failure"
    [[ -s "$work/zembrot.log" ]] && sed 's/^/zembrot: /' "$work/zembrot.log" | tail -40 >&2
    cp "$work"/*.log "$artefacts/" 2>/dev/null || true
    exit 1
}

# Where a program that keeps the test waiting is, thread by thread: its state,
# kernel wait and system call.
program_state() {
    local task
    [[ -n "${app:-}" ]] && kill -0 "$app" 2>/dev/null || return 0
    for task in /proc/"$app"/task/*; do
        echo "  thread $(cat "$task/comm" 2>/dev/null): state $(awk '{print $3}' "$task/stat" 2>/dev/null)," \
             "waiting in $(cat "$task/wchan" 2>/dev/null), system call $(cut -d' ' -f1 "$task/syscall" 2>/dev/null)"
    done
}

# The recording SDL's disk driver makes; example.mp3 is 48 kHz stereo, played as signed 16-bit.
bytes_per_second=$((48000 * 2 * 2))
sounding() { (($(tr -d '\0' 2>/dev/null <"$work/rec.raw" | wc -c) >= bytes_per_second)); }
# Any process that still has the recording open, and could play on into it.
player() { find /proc/[0-9]*/fd -lname "$work/rec.raw" 2>/dev/null | head -1 || true; }

# Driving the window on X (as e2e_use.sh does).
visible() { xdotool search --onlyvisible --pid "$app" 2>/dev/null || true; }
main_shown() { win=$(visible | head -1); [[ -n "$win" ]]; }
is_active() { [[ "$(xdotool getactivewindow 2>/dev/null)" == "$1" ]]; }
other_window() { # a visible window of the program besides those given; sets other
    local shown=("$@")
    other=$(visible | grep -vxF "${shown[@]/#/-e}" | head -1)
    [[ -n "$other" ]]
}
only_windows() { [[ "$(visible | sort)" == "$(printf '%s\n' "$@" | sort)" ]]; } # the program shows these alone
only_main() { [[ "$(visible)" == "$win" ]]; }
centred() { # the window manager has framed the window and the program has centred it
    local frame=$win parent x y w h root_win
    root_win=$(xwininfo -root | awk '/Window id:/ {print $4}')
    while parent=$(xwininfo -tree -id "$frame" | awk '/Parent window id:/ {print $4}') && [[ "$parent" != "$root_win" ]]; do
        frame=$parent
    done
    read -r x y w h < <(xwininfo -id "$frame" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
    ((x == (1024 - w) / 2 && y == (768 - h) / 2))
}
wait_for_window() { # until it can be clicked: shown, active and in place
    wait_for "the main window" main_shown
    wait_for "the main window to be active" is_active "$win"
    wait_for "the main window to be centred" centred
    read -r left top < <(xwininfo -id "$win" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
}
click() { xdotool mousemove $((left + $1)) $((top + $2)) click 1; } # X Y in the main window's client area

choose_song() { # PATH: through the open dialog; the song starts at once
    click 324 23 # 按钮2 选择歌曲
    wait_for "the open dialog" other_window "$win"
    wait_for "the open dialog to be active" is_active "$other"
    xdotool type --delay 2 "$1"
    xdotool key Return
    wait_for "the open dialog to close" only_main
    wait_for "the song's sound" sounding
}

start_program() { # [-u NAME]... [NAME=VALUE]...: the program with its own home and recording, in env's terms
    mkdir -p "$work/home"
    env "$@" HOME="$work/home" LC_ALL=C.UTF-8 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/rec.raw" \
        SDL_AUDIO_DISK_OUTPUT_FILE="$work/rec.raw" "$exe" >"$work/zembrot.log" 2>&1 &
    app=$!
    pids+=("$app")
}

start_weston() { # [--xwayland]: weston headless on a socket of its own, and XDG_RUNTIME_DIR for it
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    weston --backend=headless-backend.so --socket=zembrot-wl --idle-time=0 "$@" >"$work/weston.log" 2>&1 &
    server=$!
    pids+=("$server")
    wait_for "weston's socket" test -S "$XDG_RUNTIME_DIR/zembrot-wl"
}
xwayland_display() { # sets xdisplay to the display XWayland listens on, once weston says it
    xdisplay=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log")
    [[ -n "$xdisplay" ]]
}
wayland_shown() { # a surface of the program configured and given its first buffer (WAYLAND_DEBUG's log)
    grep -q 'xdg_surface@[0-9]*\.ack_configure' "$work/zembrot.log" &&
        grep -q 'wl_surface@[0-9]*\.attach(wl_buffer' "$work/zembrot.log"
}

# Each case brings up its display and the program, brings the program to where
# the case says, takes the display away and sets broke to what Qt says then.
case_x-idle() {
    start_x_session
    server=$x_server
    start_program -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb
    wait_for_window
    broke="The X11 connection broke"
}

case_x-playing() {
    case_x-idle
    choose_song "$example"
}

# A long song (the example's frames six times, 1440 s) and a cut of 22 MB,
# saved over an older file: the save's second 8 MiB step is held until the end.
# The older file's name is hidden, so the name box has nothing to complete: a
# completion list open when Return comes takes the key, and no question follows.
case_x-saving() {
    local song=$work/long.mp3 target=$work/target/.cut.mp3
    { head -c 160000 "$example"; for _ in 1 2 3 4 5 6; do tail -c +160001 "$example"; done; } >"$song"
    mkdir "$work/target"
    cp "$example" "$target"
    old_sum=$(sha256sum <"$target")
    start_x_session
    server=$x_server
    start_program -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
        LD_PRELOAD="$hold_lib" ZEMBROT_HOLD_DIR="$work/target" ZEMBROT_HOLD_MARK="$work/held" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
    wait_for_window
    choose_song "$song"
    click 126 95 # 编辑框2
    xdotool type --delay 2 1
    click 286 95 # 编辑框3
    xdotool type --delay 2 1400
    click 312 156 # 按钮1 保存新的mp3文件
    wait_for "the save dialog" other_window "$win"
    local dialog=$other
    wait_for "the save dialog to be active" is_active "$dialog"
    xdotool key ctrl+a
    xdotool type --delay 2 "$target"
    # Return goes to a completion list that is still open, not to the dialog.
    wait_for "the completion list to close" only_windows "$win" "$dialog"
    xdotool key Return
    wait_for "the question whether to replace the file" other_window "$win" "$dialog"
    wait_for "the question to be active" is_active "$other"
    shot x-saving-replace
    xdotool key y
    wait_for "the save to be half-way" test -s "$work/held"
    echo "  the save is held half-way, writing $(cat "$work/held")"
    wait_for "the save's progress dialog" other_window "$win"
    shot x-saving-held
    broke="The X11 connection broke"
    saving=$target
}

# The program's own choice in a Wayland session with XWayland: X, through XWayland.
case_xwayland-idle() {
    start_weston --xwayland
    wait_for "XWayland's display" xwayland_display
    export DISPLAY=$xdisplay
    start_program -u QT_QPA_PLATFORM WAYLAND_DISPLAY=zembrot-wl XDG_SESSION_TYPE=wayland
    wait_for "the main window" main_shown
    broke="The X11 connection broke"
}

# Wayland itself, where there is no XWayland.
case_wayland-idle() {
    start_weston
    start_program -u QT_QPA_PLATFORM -u DISPLAY WAYLAND_DISPLAY=zembrot-wl XDG_SESSION_TYPE=wayland WAYLAND_DEBUG=client
    wait_for "the window on Wayland" wayland_shown
    broke="The Wayland connection broke"
}

program_ended() { ! kill -0 "$app" 2>/dev/null; }

# Each case in a process of its own, so that one's failure leaves the others to run.
run_case() {
    pids=()
    trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
    work=$root/$case_name
    mkdir -p "$work"
    saving=
    local start=$SECONDS playing
    "case_$case_name"
    playing=$(player)
    kill -KILL "$server"
    wait_for "the program to end after its display went" program_ended
    wait "$app" && code=0 || code=$?
    ((code < 128)) || fail "ended by signal $((code - 128)) (exit status $code)"
    grep -q "$broke" "$work/zembrot.log" || fail "ended ($code) without Qt's \"$broke\""
    ((code == 1)) || fail "exit code $code, want the platform's 1"
    [[ -z "$(player)" ]] || fail "something still plays into the recording: $(player)"
    if [[ -n "$saving" ]]; then
        [[ "$(sha256sum <"$saving")" == "$old_sum" ]] || fail "the old file changed: $(stat -c %s "$saving") bytes"
        [[ "$(ls -A "$(dirname "$saving")")" == "$(basename "$saving")" ]] ||
            fail "stray files beside the target: $(ls -A "$(dirname "$saving")" | tr '\n' ' ')"
    fi
    echo "$case_name: ended with $code, no crash${playing:+, sound stopped}${saving:+, old file whole} ($((SECONDS - start)) s)"
}

failed=()
for case_name in "${cases[@]}"; do
    # In the background, so that errexit holds inside it.
    run_case &
    wait $! || failed+=("$case_name")
done
((${#failed[@]} == 0)) || { echo "e2e display gone: FAILED: ${failed[*]}" >&2; exit 1; }
echo "e2e display gone: all checks passed"
