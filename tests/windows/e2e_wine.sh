#!/usr/bin/env bash
# One whole use of the Windows release under Wine, from outside, by a user
# whose profile folder is C:\users\张三 in a Chinese locale (code page 936):
# an older version is installed, the installer runs silently over it and
# replaces it (one entry in the programs list, none of the old files left),
# the installed program starts (its dialogs in D:\声音\), the installer and the
# uninstaller refuse to touch it while it runs, a song is chosen through the
# open dialog and a cut saved through the save dialog and compared with the
# same cut made on Linux; Esc ends the program with 0, and the silent
# uninstall leaves nothing behind. (Paths past 260 characters are not typed
# here: Wine's open dialog copies the name into a buffer of 260 and the
# program dies inside it; tst_deep_paths takes them through Qt's dialogs.)
# Screenshots go to ARTEFACT_DIR.
# Usage: e2e_wine.sh INSTALLER OLD_INSTALLER SONGS_DIR LINUX_BENCH_DIR ARTEFACT_DIR
# (OLD_INSTALLER: make_old_installer.sh's; the release's bundle is the
# Zembrot folder beside INSTALLER.) ZEMBROT_E2E_DEADLINE (seconds, default 60)
# bounds every wait.
set -euo pipefail
installer=$(readlink -f "$1")
old_installer=$(readlink -f "$2")
stage=$(dirname "$installer")/Zembrot
song=$(readlink -f "$3/example.mp3")
bench=$(readlink -f "$4")
mkdir -p "$5"
artefacts=$(readlink -f "$5")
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

# A Windows of its own, in Chinese: Wine takes its language and code page
# (936) and the file names' encoding from the Unix locale, made here for Wine
# alone, and the profile folder's name from the user's name when the prefix
# is made; the shell keeps its own.
mkdir -p "$work/locale"
localedef -i zh_CN -f UTF-8 "$work/locale/zh_CN.UTF-8" 2>/dev/null || fail "cannot make the zh_CN.UTF-8 locale"
user=张三
chinese=(env LOCPATH="$work/locale" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 USER="$user" LOGNAME="$user")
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
# What reg prints comes in the console's code page (936 here), in Windows lines.
reg_query() { wine64 reg query "$@" 2>/dev/null | iconv -f GB18030 -t UTF-8 | tr -d '\r'; }
acp=$(reg_query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP | awk '$1 == "ACP" {print $3}')
[[ $acp == 936 ]] || fail "the prefix's code page is '$acp', not 936"
windows_home=$WINEPREFIX/drive_c/users/$user
[[ -d $windows_home ]] || fail "no profile folder C:\\users\\$user: $(ls "$WINEPREFIX/drive_c/users" | tr '\n' ' ')"
install_dir=$windows_home/AppData/Local/Programs/Zembrot
windows_install_dir="C:\\users\\$user\\AppData\\Local\\Programs\\Zembrot"
start_menu="$windows_home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# The files the install folder holds against those the bundle has, and the uninstaller.
installed_files() { (cd "$install_dir" && find . -type f | sort); }
bundle_files() { (cd "$stage" && { find . -type f; echo ./uninstall.exe; } | sort); }
# The programs-list entries named Zembrot, one line each.
listed() { reg_query "$uninstall_key" /s | grep -E '^\s+DisplayName\s+REG_SZ\s+Zembrot$' || true; }
# The values of Zembrot's entry, read once by read_entry (each reg is a Windows program to start).
read_entry() { entry=$(reg_query "$uninstall_key\\Zembrot"); }
value() { awk -v name="$1" '$1 == name {sub(/^[ \t]*[^ \t]+[ \t]+[^ \t]+[ \t]+/, ""); print}' <<<"$entry"; }

# 1. An older version, then this one over it, silently.
wine64 "$old_installer" /S >"$work/install-old.log" 2>&1 || fail "the older installer failed: $(cat "$work/install-old.log")"
/usr/lib/wine/wineserver -w
[[ -f $install_dir/old-only.dll ]] || fail "the older version did not install its own file"
read_entry
[[ $(value DisplayVersion) == 0.0.1 ]] || fail "the older version is not listed: '$(value DisplayVersion)'"
wine64 "$installer" /S >"$work/install.log" 2>&1 || fail "the installer failed: $(cat "$work/install.log")"
/usr/lib/wine/wineserver -w
[[ -f $install_dir/zembrot.exe ]] || fail "no zembrot.exe in $install_dir"
cmp -s "$install_dir/zembrot.exe" "$stage/zembrot.exe" || fail "zembrot.exe is not the new version's"
diff <(bundle_files) <(installed_files) >"$work/files.diff" ||
    fail "the install folder differs from the bundle (< bundle only, > left over): $(cat "$work/files.diff")"
[[ -f $start_menu/Zembrot.lnk ]] || fail "no Start-menu entry in $start_menu"
# The programs list: one Zembrot, with the icon, version, publisher, size and the guide's address.
[[ $(listed | wc -l) == 1 ]] || fail "the programs list has $(listed | wc -l) entries named Zembrot"
read_entry
version=$(sed -nE 's/.*zembrot-([0-9.]+)-windows-x64-setup\.exe$/\1/p' <<<"$installer")
check_value() { [[ "$(value "$1")" == "$2" ]] || fail "programs list: $1 is '$(value "$1")', not '$2'"; }
check_value DisplayVersion "$version"
check_value Publisher Zembrot
check_value DisplayIcon "$windows_install_dir\\zembrot.exe,0"
check_value UninstallString "\"$windows_install_dir\\uninstall.exe\""
check_value URLInfoAbout "file:///${windows_install_dir//\\//}/guide/index.html"
size_kb=$(($(value EstimatedSize)))
actual_kb=$(du -sk --apparent-size "$install_dir" | cut -f1)
((size_kb > actual_kb * 9 / 10 && size_kb < actual_kb * 11 / 10)) ||
    fail "programs list: EstimatedSize $size_kb KB, the folder holds $actual_kb KB"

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

# While the program runs, neither the installer nor the uninstaller touches
# its folder: silently they end with 2; the installer on screen asks first.
installed_before=$(cd "$install_dir" && find . -type f -exec sha256sum {} + | sort -k2)
unchanged() {
    [[ "$(cd "$install_dir" && find . -type f -exec sha256sum {} + | sort -k2)" == "$installed_before" ]] ||
        fail "$1 changed the install folder while the program ran"
}
code=0
wine64 "$installer" /S >"$work/install-running.log" 2>&1 || code=$?
[[ $code == 2 ]] || fail "the silent installer ended with $code while the program ran, not 2"
unchanged "the silent installer"
code=0
wine64 "$install_dir/uninstall.exe" /S "_?=$windows_install_dir" >"$work/uninstall-running.log" 2>&1 || code=$?
[[ $code == 2 ]] || fail "the silent uninstaller ended with $code while the program ran, not 2"
unchanged "the silent uninstaller"
wine64 "$installer" >"$work/install-asking.log" 2>&1 &
asking=$!
pids+=("$asking")
question() { question=$(xdotool search --onlyvisible --class 'setup\.exe' 2>/dev/null | head -1); [[ -n $question ]]; }
wait_for "the installer's question" question
focus "$question"
shot 02-installer-asks-to-close
xdotool key Escape # 取消
installer_ended() { ! kill -0 "$asking" 2>/dev/null; }
wait_for "the installer to end after 取消" installer_ended
code=0
wait "$asking" || code=$?
[[ $code == 2 ]] || fail "the installer ended with $code after 取消, not 2"
unchanged "the installer"
xdotool windowactivate "$win" 2>/dev/null || true
wait_for "the main window to be active again" is_active "$win"

# 3. Choose the song: the open dialog starts in D:\声音\, so its name is enough.
click 324 23 # 按钮2 选择歌曲
wait_for "the open dialog" other_window
focus "$other"
shot 03-open-dialog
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
shot 04-song-chosen

# 4. The time range, and the save dialog: it proposes the song; the target replaces it.
start_s=10 end_s=20
click 126 95 # 编辑框2
xdotool type --delay 20 "$start_s"
click 286 95 # 编辑框3
xdotool type --delay 20 "$end_s"
click 312 156 # 按钮1 保存新的mp3文件
wait_for "the save dialog" other_window
focus "$other"
shot 05-save-dialog
xdotool key End shift+Home BackSpace
xdotool type --delay 20 "Z:${work//\//\\}\\target\\cut.mp3"
xdotool key Return
wait_for "the message box" other_window
sleep 1
shot 06-message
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
[[ -z "$(listed)" ]] || fail "Zembrot is still in the programs list"
echo "windows e2e: all checks passed (as $user, code page $acp; $(stat -c %s "$target") bytes cut, the same as on Linux)"
