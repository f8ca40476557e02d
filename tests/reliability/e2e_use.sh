#!/usr/bin/env bash
# One whole use of the real program, driven from outside with the mouse and
# keyboard in a real X server: choose a song in the open dialog, play, pause,
# play on, type a time range, save the cut through the save dialog, answer the
# message, close with Esc. SDL's disk driver records what is played.
# Usage: e2e_use.sh ZEMBROT_EXE SONGS_DIR ARTEFACT_DIR
# ZEMBROT_E2E_WRAP (e.g. "valgrind --leak-check=full") runs the program under a
# wrapper; ZEMBROT_E2E_DEADLINE (seconds, default 20) bounds every wait.
set -euo pipefail
exe=$(readlink -f "$1")
song=$(readlink -f "$2/example.mp3")
mkdir -p "$3"
artefacts=$(readlink -f "$3")
deadline=${ZEMBROT_E2E_DEADLINE:-20}
rm -f "$artefacts"/*.png
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    cp "$work/zembrot.log" "$work/rec.raw" "$artefacts/" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../support/x_session.sh
source "$(dirname "$0")/../support/x_session.sh"

fail() {
    echo "FAIL: $*" >&2
    shot failure
    [[ -s "$work/zembrot.log" ]] && sed 's/^/zembrot: /' "$work/zembrot.log" >&2
    exit 1
}

start_x_session

# A home of its own: the dialogs start in a known folder and leave their settings here.
mkdir -p "$work/home" "$work/target"
export HOME="$work/home" QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/rec.raw" SDL_AUDIO_DISK_OUTPUT_FILE="$work/rec.raw"
unset WAYLAND_DISPLAY
rec=$work/rec.raw
target=$work/target/cut.mp3
song_sum=$(sha256sum <"$song")

# example.mp3 is 48 kHz stereo; the device takes the song's format, signed 16-bit.
rate=48000 channels=2
bytes_per_second=$((rate * channels * 2))

# shellcheck disable=SC2086 # the wrapper is a command line
${ZEMBROT_E2E_WRAP:-} "$exe" >"$work/zembrot.log" 2>&1 &
app=$!
pids+=("$app")

visible() { xdotool search --onlyvisible --pid "$app" 2>/dev/null || true; }
main_shown() { win=$(visible | head -1); [[ -n "$win" ]]; }
wait_for "the main window" main_shown
is_active() { [[ "$(xdotool getactivewindow 2>/dev/null)" == "$1" ]]; }
wait_for "the main window to be active" is_active "$win"
# The window centres itself once the window manager has framed it: clicks wait for that.
root=$(xwininfo -root | awk '/Window id:/ {print $4}')
centred() {
    local frame=$win parent x y w h
    while parent=$(xwininfo -tree -id "$frame" | awk '/Parent window id:/ {print $4}') && [[ "$parent" != "$root" ]]; do
        frame=$parent
    done
    read -r x y w h < <(xwininfo -id "$frame" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
    ((x == (1024 - w) / 2 && y == (768 - h) / 2))
}
wait_for "the main window to be centred" centred
read -r left top < <(xwininfo -id "$win" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')

click() { # X Y in the main window's client area
    xdotool mousemove $((left + $1)) $((top + $2)) click 1
}

other_window() { # sets other to a visible window of the program besides the main one
    other=$(visible | grep -vx "$win" | head -1)
    [[ -n "$other" ]]
}
only_main() { [[ "$(visible)" == "$win" ]]; }
# The save's progress dialog, up whenever a save takes over half a second (as
# under memcheck), is titled 提示 as well; the message box is the one of a
# fixed size, which Qt gives every message box.
message_box() { # sets other
    local w hints
    for w in $(visible); do
        [[ "$(xdotool getwindowname "$w" 2>/dev/null)" == "提示"* ]] || continue
        hints=$(xprop -id "$w" WM_NORMAL_HINTS 2>/dev/null)
        if [[ $hints =~ minimum\ size:\ ([0-9]+\ by\ [0-9]+).*maximum\ size:\ ([0-9]+\ by\ [0-9]+) ]] &&
            [[ ${BASH_REMATCH[1]} == "${BASH_REMATCH[2]}" ]]; then
            other=$w
            return 0
        fi
    done
    return 1
}

size() { stat -c %s "$rec" 2>/dev/null || echo 0; }
sound_bytes_after() { # non-zero bytes recorded past byte offset $1
    tail -c +$(($1 + 1)) "$rec" 2>/dev/null | tr -d '\0' | wc -c
}
sounding_after() { (($(sound_bytes_after "$1") >= $2)); }
silent_tail() { # the last $1 bytes recorded are silence
    (($(size) >= $1)) && (($(tail -c "$1" "$rec" | tr -d '\0' | wc -c) == 0))
}
grown_past() { (($(size) >= $1)); }

# 1. Choose the song: the open dialog has the file name field focused.
click 324 23 # 按钮2 选择歌曲
wait_for "the open dialog" other_window
dialog=$other
wait_for "the open dialog to be active" is_active "$dialog"
shot 01-open-dialog
xdotool type --delay 2 "$song"
xdotool key Return
wait_for "the open dialog to close" only_main
shot 02-song-chosen

# 2. Play. A chosen song starts at once; 播放 while playing keeps it going.
wait_for "sound after choosing the song" sounding_after 0 $bytes_per_second
click 36 156 # 按钮3 播放
mark=$(size)
wait_for "sound after 播放" sounding_after "$mark" $bytes_per_second
shot 03-playing

# 3. Pause: the disk driver goes on writing, but only silence. What was already
# handed over may still come out, so the silence is measured once it has begun.
click 92 156 # 按钮6 暂停
wait_for "silence after 暂停" silent_tail $((bytes_per_second / 4))
mark=$(size)
wait_for "the recording to go on while paused" grown_past $((mark + bytes_per_second / 2))
(($(sound_bytes_after "$mark") == 0)) || fail "sound was recorded while paused"
shot 04-paused
click 36 156 # 按钮3 播放 again resumes
wait_for "sound after resuming" sounding_after "$mark" $bytes_per_second
kill -0 "$app" || fail "the program ended while playing"

# 4. The time range, in whole seconds.
start_s=10 end_s=20
click 126 95 # 编辑框2
xdotool type --delay 2 "$start_s"
click 286 95 # 编辑框3
xdotool type --delay 2 "$end_s"
shot 05-times

# 5. Save: the save dialog proposes the song's name; it is replaced with the target.
click 312 156 # 按钮1 保存新的mp3文件
wait_for "the save dialog" other_window
dialog=$other
wait_for "the save dialog to be active" is_active "$dialog"
shot 06-save-dialog
xdotool key ctrl+a
xdotool type --delay 2 "$target"
xdotool key Return
wait_for "the message box" message_box
box=$other
wait_for "the message box to be active" is_active "$box"
shot 07-message
xdotool key Return
wait_for "the message box to close" only_main

# 6. Esc closes the window once it is active again; the program ends with 0.
wait_for "the main window to be active again" is_active "$win"
shot 08-before-esc
xdotool key Escape
code=timeout
program_ended() { ! kill -0 "$app" 2>/dev/null; }
wait_for "the program to end after Esc" program_ended
wait "$app" && code=0 || code=$?
[[ $code == 0 ]] || fail "exit code $code after Esc"

# The cut, written out: 10 to 20 s of the 4 000 000-byte song of 240 000 ms
# (16 whole bytes a millisecond) are its 160 000 bytes from offset 159 999.
[[ $(stat -c %s "$song") == 4000000 ]] || fail "example.mp3 is $(stat -c %s "$song") bytes, not 4000000"
[[ -f "$target" ]] || fail "no file saved at $target"
[[ $(stat -c %s "$target") == 160000 ]] || fail "saved $(stat -c %s "$target") bytes, want 160000"
cmp -n 160000 -i 0:159999 "$target" "$song" || fail "saved bytes differ from the song's from offset 159999 on"
[[ "$(ls -A "$work/target")" == "cut.mp3" ]] || fail "stray files next to the target: $(ls -A "$work/target" | tr '\n' ' ')"
[[ "$(sha256sum <"$song")" == "$song_sum" ]] || fail "the song's file changed"

# What was heard had the song's level: its tones and noise sit near -17 dB RMS.
rms=$(sox -t raw -r $rate -e signed -b 16 -c $channels "$rec" -n stats 2>&1 | awk '/RMS lev dB/ {print $4}')
echo "recorded $(size) bytes, RMS $rms dB"
awk -v r="$rms" 'BEGIN {exit !(r > -30)}' || fail "recording RMS $rms dB: hardly any sound"

echo "e2e use: all checks passed"
