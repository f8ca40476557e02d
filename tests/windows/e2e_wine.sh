#!/usr/bin/env bash
# One whole use of the Windows release under Wine, from outside: the installer
# runs silently, the installed program starts (its dialogs in D:\声音\), a song
# is chosen through the open dialog, a cut is saved through the save dialog and
# compared with the same cut made on Linux, Esc ends the program with 0, and
# the silent uninstall leaves nothing behind. Screenshots go to ARTEFACT_DIR.
# Usage: e2e_wine.sh INSTALLER SONGS_DIR LINUX_BENCH_DIR ARTEFACT_DIR
# ZEMBROT_E2E_DEADLINE (seconds, default 60) bounds every wait.
set -euo pipefail
installer=$(readlink -f "$1")
song=$(readlink -f "$2/example.mp3")
bench=$(readlink -f "$3")
mkdir -p "$4"
artefacts=$(readlink -f "$4")
deadline=${ZEMBROT_E2E_DEADLINE:-60}
rm -f "$artefacts"/*.png
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
    cp "$work/zembrot.log" "$artefacts/" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../support/x_session.sh
source "$(dirname "$0")/../support/x_session.sh"

fail() {
    echo "FAIL: $*" >&2
    [[ -s "$work/ocr.txt" ]] && echo "(the label last read: $(cat "$work/ocr.txt"))" >&2
    for w in $(others 2>/dev/null); do
        echo "(a window besides the main one: $(xdotool getwindowname "$w" 2>/dev/null) $(xprop -id "$w" WM_CLASS 2>/dev/null) $(xwininfo -id "$w" | awk '/geometry/ {print $2}'))" >&2
    done
    shot failure
    [[ -s "$work/zembrot.log" ]] && sed 's/^/zembrot: /' "$work/zembrot.log" >&2
    exit 1
}

start_x_session

# A Windows of its own, in Chinese: Wine takes its language and the file names' encoding
# from the Unix locale, made here for Wine alone; the shell keeps its own.
mkdir -p "$work/locale"
localedef -i zh_CN -f UTF-8 "$work/locale/zh_CN.UTF-8" 2>/dev/null || fail "cannot make the zh_CN.UTF-8 locale"
chinese=(env LOCPATH="$work/locale" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8)
wine64() { "${chinese[@]}" /usr/lib/wine/wine64 "$@"; }
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
unset QT_QPA_PLATFORM QT_PLUGIN_PATH WINEPATH SDL_AUDIODRIVER
wine64 wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot: $(tail -3 "$work/wineboot.log")"
/usr/lib/wine/wineserver -w
# A CJK font, as a Chinese Windows has one: the program uses the system's fonts.
cp /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc "$WINEPREFIX/drive_c/windows/Fonts/"
reg() { wine64 reg add "$@" /f >/dev/null 2>&1 || fail "reg add $*"; }
reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts' /v 'Noto Sans CJK SC (TrueType)' /d NotoSansCJK-Regular.ttc
for face in SimSun 'Microsoft YaHei' 'MS Shell Dlg' 'MS Shell Dlg 2'; do
    reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v "$face" /d 'Noto Sans CJK SC'
done
windows_home=$WINEPREFIX/drive_c/users/$(id -un)
install_dir=$windows_home/AppData/Local/Programs/Zembrot
start_menu="$windows_home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"

# 1. The installer, silently.
wine64 "$installer" /S >"$work/install.log" 2>&1 || fail "the installer failed: $(cat "$work/install.log")"
/usr/lib/wine/wineserver -w
[[ -f $install_dir/zembrot.exe ]] || fail "no zembrot.exe in $install_dir"
[[ -f $install_dir/uninstall.exe ]] || fail "no uninstaller in $install_dir"
[[ -f $start_menu/Zembrot.lnk ]] || fail "no Start-menu entry in $start_menu"
wine64 reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zembrot' /v UninstallString \
    >/dev/null 2>&1 || fail "the uninstaller is not registered"

# The songs' folder on drive D:, where the dialogs start.
mkdir -p "$work/d/声音" "$work/target"
cp "$song" "$work/d/声音/example.mp3"
ln -s "$work/d" "$WINEPREFIX/dosdevices/d:"
song_sum=$(sha256sum <"$song")

# 2. Start the installed program as the Start-menu entry does.
(cd "$install_dir" && exec "${chinese[@]}" /usr/lib/wine/wine64 zembrot.exe) >"$work/zembrot.log" 2>&1 &
app=$!
pids+=("$app")
main_window() {
    win=$(comm -12 <(xdotool search --onlyvisible --name '^Zembrot$' 2>/dev/null | sort) \
                   <(xdotool search --onlyvisible --class 'zembrot.exe' 2>/dev/null | sort) | head -1)
    [[ -n $win ]]
}
wait_for "the main window" main_window
is_active() { [[ "$(xdotool getactivewindow 2>/dev/null)" == "$1" ]]; }
wait_for "the main window to be active" is_active "$win"
sleep 1 # the first paint
read -r left top < <(xwininfo -id "$win" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
click() { xdotool mousemove $((left + $1)) $((top + $2)) click 1; }
shot 01-started

# The program's other windows: Wine names each window's class after its
# program, and its dialogs may have no title.
others() {
    local w
    for w in $(xdotool search --onlyvisible --class 'zembrot.exe' 2>/dev/null); do
        [[ $w != "$win" ]] && echo "$w"
    done
    return 0
}
other_window() { other=$(others | head -1); [[ -n $other ]]; }
only_main() { [[ -z "$(others)" ]]; }
# Wine's dialogs take the keyboard once they are drawn; openbox may leave them unfocused.
focus() { sleep 2; xdotool windowactivate "$1" 2>/dev/null || xdotool windowfocus "$1"; sleep 0.5; }

# 3. Choose the song: the open dialog starts in D:\声音\, so its name is enough.
click 324 23 # 按钮2 选择歌曲
wait_for "the open dialog" other_window
focus "$other"
shot 02-open-dialog
xdotool type --delay 20 "example.mp3"
xdotool key Return
wait_for "the open dialog to close" only_main
# 歌曲总时间 shows the song's length, as read off the screen: example.mp3 lasts 4 minutes.
label_text() { # X Y W H of a label in the client area: the text OCR reads there
    import -window root -crop "${3}x${4}+$((left + $1))+$((top + $2))" +repage -resize 400% -colorspace Gray \
        "$work/label.png" 2>/dev/null && tesseract "$work/label.png" - -l chi_sim+eng --psm 7 2>/dev/null | tr -d ' \n'
}
shows_length() { label_text 16 105 344 20 >"$work/ocr.txt"; [[ $(cat "$work/ocr.txt") == *"04:00"* ]]; }
wait_for "歌曲总时间 to show 04:00" shows_length
shot 03-song-chosen

# 4. The time range, and the save dialog: it proposes the song; the target replaces it.
start_s=10 end_s=20
click 126 95 # 编辑框2
xdotool type --delay 20 "$start_s"
click 286 95 # 编辑框3
xdotool type --delay 20 "$end_s"
click 312 156 # 按钮1 保存新的mp3文件
wait_for "the save dialog" other_window
focus "$other"
shot 04-save-dialog
xdotool key End shift+Home BackSpace
xdotool type --delay 20 "Z:${work//\//\\}\\target\\cut.mp3"
xdotool key Return
wait_for "the message box" other_window
sleep 1
shot 05-message
xdotool key Return
wait_for "the message box to close" only_main

# 5. Esc ends the program with 0.
wait_for "the main window to be active again" is_active "$win"
xdotool key Escape
program_ended() { ! kill -0 "$app" 2>/dev/null; }
wait_for "the program to end after Esc" program_ended
code=0
wait "$app" || code=$?
[[ $code == 0 ]] || fail "exit code $code after Esc"

# The cut against the same cut made by the Linux build.
target=$work/target/cut.mp3
[[ -f $target ]] || fail "no file saved at $target; the files there: $(cd "$work" && find d target -type f | tr '\n' ' ')"
length_ms=$(SDL_AUDIODRIVER=dummy "$bench/zembrot_bench_length" "$song" | sed -nE 's/.*length_ms=([0-9]+).*/\1/p')
"$bench/zembrot_bench_cut" "$song" "$work/linux-cut.mp3" "$length_ms" "$start_s" "$end_s" >/dev/null ||
    fail "the Linux cut failed"
cmp "$target" "$work/linux-cut.mp3" || fail "the cut saved on Windows differs from the one made on Linux"
[[ "$(ls -A "$work/target")" == "cut.mp3" ]] || fail "stray files next to the target: $(ls -A "$work/target" | tr '\n' ' ')"
[[ "$(sha256sum <"$work/d/声音/example.mp3")" == "$song_sum" ]] || fail "the song's file changed"

# 6. The silent uninstall leaves nothing in the install folder or the Start menu.
wine64 "$install_dir/uninstall.exe" /S >"$work/uninstall.log" 2>&1 || fail "the uninstaller failed"
/usr/lib/wine/wineserver -w
[[ ! -e $install_dir ]] || fail "left in the install folder: $(find "$install_dir" | head -5 | tr '\n' ' ')"
[[ ! -e $start_menu/Zembrot.lnk ]] || fail "the Start-menu entry is still there"
if wine64 reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zembrot' >/dev/null 2>&1; then
    fail "the uninstaller is still registered"
fi
echo "windows e2e: all checks passed ($(stat -c %s "$target") bytes cut, the same as on Linux)"
