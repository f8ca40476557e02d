#!/usr/bin/env bash
# The fault table: puts realistic faults into the program one at a time, in a
# scratch copy of the tree, and checks that the tests meant to notice each one
# fail. For every fault it rebuilds what changed and runs those tests; one line
# a fault:
#   MUTANT name=<name> file=<file> killed=yes|no test=<the first failing test>
# then a summary line. Exits non-zero when a fault survived (or could not be
# put in: the code it names has changed). Not part of scripts/test.sh.
#
# Usage: scripts/mutants.sh [NAME...]   (all faults when none is named)
# The faults whose tests are Windows programs run only where the Windows
# toolchain is cached (scripts/windows/build-toolchain.sh); elsewhere they are
# listed as skipped and the run fails, since a skipped fault proves nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${ZEMBROT_MUTANTS_DIR:-$(mktemp -d /tmp/zembrot-mutants.XXXXXX)}
log=$scratch/log
mkdir -p "$scratch/tree" "$log"
echo "mutants: scratch copy in $scratch" >&2

# The tracked files as they are in the working tree.
(cd "$root" && git ls-files -z | xargs -0 cp --parents -t "$scratch/tree")
tree=$scratch/tree

# The builds sit inside the copy, so that with ccache (paths taken relative to
# the copy) a fault's rebuild, and a run after an earlier one, reuse what was built.
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR=$scratch
fi
linux_ready=0
linux_build() {
    if ((!linux_ready)); then
        echo "mutants: building the unchanged tree (Release, tests)" >&2
        cmake -S "$tree" -B "$tree/build-mutants" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON "${launcher[@]}" \
            >"$log/configure.log"
        linux_ready=1
    fi
    cmake --build "$tree/build-mutants" >"$log/build.log" 2>&1
}
windows_ready=0
windows_build() {
    if ((!windows_ready)); then
        # The Windows tests take their songs' tool and reference cut from the Linux build.
        linux_build
        prefix=$("$tree/scripts/windows/build-toolchain.sh" --print-prefix)
        cmake -S "$tree" -B "$tree/build-mutants-win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$tree/cmake/mingw-w64-x86_64.cmake" -DZEMBROT_WIN_PREFIX="$prefix" \
            -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
            -DBUILD_TESTING=ON -DZEMBROT_LINUX_BUILD="$tree/build-mutants" "${launcher[@]}" >"$log/configure-win.log"
        windows_ready=1
    fi
    cmake --build "$tree/build-mutants-win" >"$log/build-win.log" 2>&1
}

# The first test that failed in a ctest log, or nothing. A test that set up
# what the others need (songs, a Wine prefix) failing counts as no test: the
# tests meant to notice then never ran.
first_failure() {
    sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*\*\*\*(Failed|Timeout|Exception).*/\1/p' "$1" |
        grep -vE '(^|\.)(make_songs|songs\.make|prefix)$' | head -1
}

killed_count=0 survived=()
# mutant NAME FILE WHERE TESTS: the fault read from standard input as the text
# to find, a line "=>", and its replacement; WHERE is linux or windows, TESTS a
# ctest regular expression of the tests that must notice.
mutant() {
    local name=$1 file=$2 where=$3 tests=$4 text old new status=0 killed=no failed=""
    text=$(cat)
    if ((${#wanted[@]})) && [[ " ${wanted[*]} " != *" $name "* ]]; then
        return 0
    fi
    old=${text%%$'\n'=>*}
    new=${text#*$'\n'=>}
    new=${new#$'\n'}
    if [[ $where == windows ]] && ! "$tree/scripts/windows/build-toolchain.sh" --check; then
        echo "MUTANT name=$name file=$file killed=no test=skipped:no-cached-windows-toolchain"
        survived+=("$name")
        return 0
    fi
    cp "$tree/$file" "$scratch/original"
    if ! python3 - "$tree/$file" "$old" "$new" <<'PY'; then
import sys
path, old, new = sys.argv[1:]
text = open(path, encoding="utf-8").read()
if text.count(old) != 1:
    sys.exit(f"the fault's text is in {path} {text.count(old)} times, not once")
open(path, "w", encoding="utf-8").write(text.replace(old, new))
PY
        echo "MUTANT name=$name file=$file killed=no test=not-applied"
        survived+=("$name")
        return 0
    fi
    if [[ $where == linux ]]; then
        linux_build || status=$?
        ((status == 0)) && { ctest --test-dir "$tree/build-mutants" -R "$tests" -j2 --timeout 300 >"$log/$name.log" 2>&1 || true; }
    else
        windows_build || status=$?
        ((status == 0)) && { xvfb-run -a -s "-screen 0 1024x768x24" \
            ctest --test-dir "$tree/build-mutants-win" -L windows -R "$tests" -j2 >"$log/$name.log" 2>&1 || true; }
    fi
    if ((status != 0)); then
        failed="does-not-build" # a fault the compiler catches is not one the tests need to
    else
        failed=$(first_failure "$log/$name.log")
        grep -q "No tests were found" "$log/$name.log" && failed="" && echo "mutants: $name: no test matches '$tests'" >&2
    fi
    [[ -n $failed && $failed != does-not-build ]] && killed=yes
    echo "MUTANT name=$name file=$file killed=$killed test=${failed:--}"
    if [[ $killed == yes ]]; then killed_count=$((killed_count + 1)); else survived+=("$name"); fi
    cp "$scratch/original" "$tree/$file"
}

wanted=("$@")
start=$SECONDS

# ---------------------------------------------------------------- the faults
# ui: the one gate every handler passes.
mutant gate src/ui/main_window.cpp linux 'cut\.save_through_window|ui\.' <<'FAULT'
    if (handlerRunning_)
        return; // another handler has not returned: it waits in a dialog or for long work
=>
FAULT

# ui: the long work's outcome is read only once its thread has ended.
mutant join src/ui/work_thread.cpp linux 'ui\.window_work|cut\.save_through_window' <<'FAULT'
bool WorkThread::Finish()
{
    Join();
=>
bool WorkThread::Finish()
{
FAULT

# cut: never save over the song being played.
mutant identity src/cut/save_cut_handler.cpp linux 'cut\.handler\.|cut\.save_through_window' <<'FAULT'
    if (song_.HoldsFile(target))
=>
    if (false)
FAULT

# cut: a song changed since the click saves nothing.
mutant identity_changed_song src/cut/song_cut.cpp linux 'cut\.ReadCut\.|cut\.handler\.' <<'FAULT'
    if (FileVersion::Of(song) == version_)
=>
    if (FileVersion::Of(song).has_value())
FAULT

# core: a file's version is its identity, size and time of writing alike.
mutant version_time src/core/file_handle.h linux 'cut\.ReadCut\.' <<'FAULT'
    friend bool operator==(const FileVersion&, const FileVersion&) = default;
=>
    friend bool operator==(const FileVersion& a, const FileVersion& b) { return a.device == b.device && a.file == b.file && a.size == b.size; }
FAULT

# cut: the cut reaches the disk before it takes the old file's place.
mutant fsync src/cut/save_system_posix.cpp linux 'cut\.WriteBytesToFile\.' <<'FAULT'
        result = ::fsync(fd);
=>
        result = 0;
FAULT

# cut: a product past the integer's range clamps, never wraps.
mutant saturation_clamp src/cut/byte_range.cpp linux 'cut\.' <<'FAULT'
    if (value >= static_cast<double>(kMax))
        return kMax;
    if (value <= static_cast<double>(kMin))
        return kMin;
=>
    if (value >= static_cast<double>(kMax) || value <= static_cast<double>(kMin))
        return static_cast<Int>(static_cast<std::int64_t>(std::fmod(value, 4294967296.0)));
FAULT

# cut: a song of 2 GiB or more is counted in 64 bits.
mutant saturation_narrowed_64bit src/cut/byte_range.cpp linux 'cut\.|reliability\.bad_songs' <<'FAULT'
    const std::int64_t bytesPerMs = BytesPerMillisecond(fileBytes, lengthMs);
=>
    const std::int64_t bytesPerMs = BytesPerMillisecond(static_cast<std::int32_t>(fileBytes), lengthMs);
FAULT

# playback: the read-ahead's seek refuses a target out of range.
mutant seek src/playback/mpeg_decoder.cpp linux 'playback\.read_ahead|reliability\.bad_songs' <<'FAULT'
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return -1;
=>
    target = base + offset;
FAULT

# playback: each platform's own sound drivers.
mutant driver src/playback/sdl_drivers.cpp linux 'playback\.drivers' <<'FAULT'
constexpr DriverChoice kWindowsDrivers[] = {{"wasapi", true}, {"directsound", true}, {"winmm", true}};
=>
constexpr DriverChoice kWindowsDrivers[] = {{nullptr, false}, {"pulseaudio", true}, {"pipewire", true}};
FAULT

# app: a fatal error ends the program without its normal exit hook.
mutant fatal_exit_hook src/app/app_shell.cpp linux 'app\.ends' <<'FAULT'
    ClearExitHook();
    EndProgram(-1);
=>
    EndProgram(-1);
FAULT

# core, on Windows: a long path gets the prefix that lets the system take it.
mutant prefix src/core/text_path_windows.cpp windows 'files|long_form_trace' <<'FAULT'
    if (full.size() < MAX_PATH - 12 || full.starts_with(kDevice))
        return path;
=>
    return path;
FAULT

total=$((killed_count + ${#survived[@]}))
if ((${#survived[@]})); then
    echo "mutants: $killed_count of $total killed; survived: ${survived[*]} ($((SECONDS - start)) s)"
else
    echo "mutants: $killed_count of $total killed ($((SECONDS - start)) s)"
fi
((${#survived[@]} == 0))
