#!/usr/bin/env bash
# Installs what is missing, builds in Release and runs the whole test suite;
# then the same suite again in a sanitizer build (build-asan/), the playback
# and window tests in a thread-sanitizer build (build-tsan/), and each fuzz
# harness for a fixed number of runs (build-fuzz/). A failing stage does not
# stop the others; the script fails at the end if any of them failed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test

# Each stage is one && chain: errexit does not reach inside a function that is
# called as an if condition, so a failing step has to end its chain itself.
release() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null &&
    cmake --build build &&
    ctest --test-dir build --output-on-failure -j2
}

# AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer over the same
# tests. The packaging tests check files and the benchmark smoke run checks a
# script, not memory: the Release run covers them.
sanitizers() {
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMBROT_SANITIZE=ON -DBUILD_TESTING=ON >/dev/null &&
    cmake --build build-asan &&
    ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/reliability/lsan.supp \
        ctest --test-dir build-asan --output-on-failure -j2 -E '^(packaging|bench)\.'
}

# ThreadSanitizer over the playback device and the window: SDL's audio thread
# against the window's, through the device's own tests and the window's. Not
# the sound-server tests: there SDL's PulseAudio threads race inside libpulse,
# which is not built with the sanitizer.
# Only the programs of those tests are built.
threads() {
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMBROT_TSAN=ON -DBUILD_TESTING=ON >/dev/null &&
    cmake --build build-tsan --target zembrot_time_text_test zembrot_play_clock_test zembrot_playback_open_test \
        zembrot_playback_state_test zembrot_playback_sound_test zembrot_playback_fallback_test \
        zembrot_playback_clock_test zembrot_playback_output_test \
        zembrot_song_handlers_test zembrot_save_cut_handler_test tst_song_handlers tst_save_cut tst_main_window \
        tst_controls tst_accessibility tst_transport_model tst_file_faults &&
    TSAN_OPTIONS=suppressions=$PWD/tests/reliability/tsan.supp \
        ctest --test-dir build-tsan --output-on-failure -j2 \
        -E '^playback_server$' -R '^(make_songs|playback|cut\.handler\.|cut\.save_through_window|ui\.(main_window|controls|accessibility)$|reliability\.(make_songs|transport_model|file_faults)$)'
}

fuzzers() {
    fuzz/run.sh
}

failed=()
for stage in release sanitizers threads fuzzers; do
    echo "=== $stage"
    start=$SECONDS
    if "$stage"; then
        echo "=== $stage: passed ($((SECONDS - start)) s)"
    else
        echo "=== $stage: FAILED ($((SECONDS - start)) s)"
        failed+=("$stage")
    fi
done
if [[ ${#failed[@]} -gt 0 ]]; then
    echo "test.sh: failed: ${failed[*]}" >&2
    exit 1
fi
echo "test.sh: release, sanitizers, threads and fuzzers all passed"
