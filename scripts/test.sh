#!/usr/bin/env bash
# Installs what is missing, builds in Release and runs the whole test suite;
# then the same suite again in a sanitizer build (build-asan/), the playback
# and window tests in a thread-sanitizer build (build-tsan/), and each fuzz
# harness for a fixed number of runs (build-fuzz/).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEMBROT_BUILD_TESTS=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j2

# AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer over the same
# tests. The packaging tests check files and the benchmark smoke run checks a
# script, not memory: the Release run covers them.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMBROT_SANITIZE=ON -DZEMBROT_BUILD_TESTS=ON >/dev/null
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
LSAN_OPTIONS=suppressions=$PWD/tests/reliability/lsan.supp \
    ctest --test-dir build-asan --output-on-failure -j2 -E '^(packaging|bench)\.'

# ThreadSanitizer over the playback device and the window: SDL's audio thread
# against the window's, through the device's own tests and the window's.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMBROT_TSAN=ON -DZEMBROT_BUILD_TESTS=ON >/dev/null
cmake --build build-tsan
TSAN_OPTIONS=suppressions=$PWD/tests/reliability/tsan.supp \
    ctest --test-dir build-tsan --output-on-failure -j2 \
    -R '^(make_songs|playback|cut\.handler\.|cut\.save_through_window|ui\.(main_window|controls|accessibility)$|reliability\.(make_songs|transport_model|file_faults)$)'

fuzz/run.sh
