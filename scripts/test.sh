#!/usr/bin/env bash
# Installs what is missing, builds in Release and runs the whole test suite;
# then the same suite again in a sanitizer build (build-asan/), the playback
# and window tests in a thread-sanitizer build (build-tsan/), and each fuzz
# harness for a fixed number of runs (build-fuzz/), and the Windows release
# under Wine (build-win/) when its toolchain is cached. A failing stage does not
# stop the others; the script fails at the end if any of them failed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test

# Each stage is one && chain: errexit does not reach inside a function that is
# called as an if condition, so a failing step has to end its chain itself.
# The stages pick their tests by CTest label (tests/CMakeLists.txt says which).

# ctest over one build folder, its results also written as JUnit to
# DIR/ctest-junit.xml, from which the summary reads what was skipped.
run_ctest() { # DIR CTEST_ARGS...
    local dir=$1
    shift
    rm -f "$dir/ctest-junit.xml"
    ctest --test-dir "$dir" --output-on-failure -j2 --output-junit "$PWD/$dir/ctest-junit.xml" "$@"
}

# The tests CTest reported as skipped in DIR's last run, one a line.
skipped_tests() { # DIR
    [[ -f "$1/ctest-junit.xml" ]] || return 0
    python3 - "$1/ctest-junit.xml" <<'PY'
import sys
import xml.etree.ElementTree as ET
for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    if case.get("status") in ("notrun", "disabled") or case.find("skipped") is not None:
        print(case.get("name"))
PY
}

release() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null &&
    cmake --build build &&
    run_ctest build -L release &&
    servers_ran build
}

# Every package is installed here, so the tests against real sound servers
# must have run: a skip of theirs fails the stage.
servers_ran() { # DIR
    local server skipped
    skipped=$(skipped_tests "$1")
    for server in $(ctest --test-dir "$1" -N -L server | awk '/Test +#/ {print $3}'); do
        if grep -qx "$server" <<<"$skipped"; then
            echo "test.sh: $server was skipped, though every package is installed" >&2
            return 1
        fi
    done
}

# AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer over the same
# tests. The packaging tests check files and the benchmark smoke run checks a
# script, not memory: the Release run covers them (they carry no sanitizers label).
sanitizers() {
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMBROT_SANITIZE=ON -DBUILD_TESTING=ON >/dev/null &&
    cmake --build build-asan &&
    ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/reliability/lsan.supp \
        run_ctest build-asan -L sanitizers
}

# ThreadSanitizer over the playback device and the window: SDL's audio thread
# against the window's, through the device's own tests and the window's (label
# threads). Not the sound-server tests: there SDL's PulseAudio threads race
# inside libpulse, which is not built with the sanitizer.
# Only the programs of those tests are built, and the songs' helper they need.
threads() {
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMBROT_TSAN=ON -DBUILD_TESTING=ON >/dev/null &&
    cmake --build build-tsan --target zembrot_time_text_test zembrot_play_clock_test zembrot_playback_open_test \
        zembrot_playback_state_test zembrot_playback_sound_test zembrot_playback_fallback_test \
        zembrot_playback_clock_test zembrot_playback_output_test zembrot_playback_drivers_test \
        zembrot_song_handlers_test zembrot_save_cut_handler_test tst_song_handlers tst_save_cut tst_main_window \
        tst_controls tst_accessibility tst_transport_model tst_file_faults tst_user_paths tst_window_work \
        zembrot_song_tool &&
    TSAN_OPTIONS=suppressions=$PWD/tests/reliability/tsan.supp \
        run_ctest build-tsan -L threads -LE server
}

fuzzers() {
    fuzz/run.sh
}

# The Windows release, cross-built with the cached toolchain: its test suites
# as Windows programs under Wine (label windows), then one whole use of the
# installer and the installed program. Without the cached toolchain the stage
# is skipped and says so, once here and on the last line.
skipped_stages=()
windows() {
    if ! scripts/windows/build-toolchain.sh --check; then
        echo "=== windows: SKIPPED: no cached Windows toolchain; build it with scripts/windows/build-toolchain.sh (about 21 minutes on 2 cores), then run this again"
        skipped_stages+=(windows)
        return 0
    fi
    ZEMBROT_WIN_TESTS=ON scripts/windows/release.sh &&
    xvfb-run -a -s "-screen 0 1024x768x24" bash -c "$(declare -f run_ctest); run_ctest build-win -L windows"
}

# The build folder each stage runs its tests in, for the list of skipped tests.
declare -A stage_dir=([release]=build [sanitizers]=build-asan [threads]=build-tsan [windows]=build-win)
failed=()
skipped=()
for stage in release sanitizers threads fuzzers windows; do
    echo "=== $stage"
    start=$SECONDS
    if ! "$stage"; then
        echo "=== $stage: FAILED ($((SECONDS - start)) s)"
        failed+=("$stage")
    elif [[ " ${skipped_stages[*]} " == *" $stage "* ]]; then
        echo "=== $stage: skipped ($((SECONDS - start)) s)"
        # Its folder holds an earlier run's results, if any: not this run's.
        continue
    else
        echo "=== $stage: passed ($((SECONDS - start)) s)"
    fi
    if [[ -n "${stage_dir[$stage]:-}" ]]; then
        # A line a test: a parameterised test's name holds blanks.
        while IFS= read -r test; do
            skipped+=("$stage: $test")
        done < <(skipped_tests "${stage_dir[$stage]}")
    fi
done
if [[ ${#skipped[@]} -gt 0 ]]; then
    echo "test.sh: skipped (see each test's output for why):"
    printf '  %s\n' "${skipped[@]}"
elif [[ ${#skipped_stages[@]} -gt 0 ]]; then
    echo "test.sh: no test skipped in the stages that ran"
else
    echo "test.sh: nothing skipped"
fi
if [[ ${#failed[@]} -gt 0 ]]; then
    echo "test.sh: failed: ${failed[*]}${skipped_stages:+; stage skipped: ${skipped_stages[*]}}" >&2
    exit 1
fi
if [[ ${#skipped_stages[@]} -gt 0 ]]; then
    echo "test.sh: release, sanitizers, threads and fuzzers passed; stage skipped: ${skipped_stages[*]} (no cached Windows toolchain)"
else
    echo "test.sh: release, sanitizers, threads, fuzzers and windows all passed"
fi
