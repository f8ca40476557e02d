#!/usr/bin/env bash
# Checks that the current commit builds to the same bytes wherever and
# whenever it is built: clones it twice, into folders of different names,
# builds the Debian package (packaging/build-deb.sh) and the Windows release
# (scripts/windows/release.sh, only with the cached toolchain) in each, the
# second later, with another umask and time zone, and compares the results
# byte for byte. A pair that differs goes through diffoscope, whose report
# shows the cause; the SHA256SUMS beside each must hold its sum. Exits
# non-zero when any pair differs; without the cached Windows toolchain it
# checks the Debian package alone and says so last.
#   scripts/check-reproducible.sh [COMMIT]   (default: the checked-out one)
#   ZEMBROT_REPRO_DIR  work folder (default build-repro), emptied first
# Only what is committed is checked: changes not yet committed are not in the clones.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --reproducible
root=$PWD
commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
[[ -n ${1:-} || -z $(git status --porcelain --untracked-files=no) ]] ||
    echo "check-reproducible: changes not committed are left out; checking $commit" >&2
work=$(realpath -m "${ZEMBROT_REPRO_DIR:-build-repro}")
rm -rf "$work"
mkdir -p "$work"

windows=ON
if ! scripts/windows/build-toolchain.sh --check; then
    windows=OFF
    echo "check-reproducible: no cached Windows toolchain: the Windows release is SKIPPED" \
         "(build it with scripts/windows/build-toolchain.sh, about 21 minutes on 2 cores)" >&2
fi

# Two builds that share nothing but the commit: no compiler cache between
# them, which would hand the second the first one's objects, and each takes
# its time from the commit itself.
export CCACHE_DISABLE=1
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER SOURCE_DATE_EPOCH
build() { # FOLDER UMASK TZ
    local dir=$1
    git clone -q --no-checkout "$root" "$dir"
    git -C "$dir" checkout -q --detach "$commit"
    (
        cd "$dir"
        umask "$2"
        export TZ=$3
        echo "check-reproducible: building in $dir (umask $2, TZ=$3, $(date -u +%T) UTC)" >&2
        local start=$SECONDS
        quiet "$dir-deb.log" packaging/build-deb.sh
        echo "check-reproducible:   .deb in $((SECONDS - start)) s" >&2
        if [[ $windows == ON ]]; then
            start=$SECONDS
            quiet "$dir-windows.log" scripts/windows/release.sh
            echo "check-reproducible:   Windows release in $((SECONDS - start)) s" >&2
        fi
    )
}
# Runs a build with its output in LOG, which is shown when the build fails.
quiet() { # LOG COMMAND...
    local log=$1
    shift
    "$@" >"$log" 2>&1 || { tail -n 40 "$log" >&2; echo "check-reproducible: $* failed (see $log)" >&2; return 1; }
}
start=$SECONDS
first=$work/first
second=$work/second-clone
build "$first" 022 UTC
build "$second" 002 Asia/Shanghai

# The artefacts, as paths inside either clone.
pairs=(build-pkg/zembrot_*.deb)
if [[ $windows == ON ]]; then
    pairs+=(build-win/release/zembrot-*-windows-x64.zip build-win/release/zembrot-*-windows-x64-setup.exe)
fi
same=()
differ=()
for pattern in "${pairs[@]}"; do
    a=$(cd "$first" && ls $pattern)
    # Each names its file in the SHA256SUMS beside it, with its sum.
    for clone in "$first" "$second"; do
        (cd "$clone/$(dirname "$a")" && grep -q "  $(basename "$a")\$" SHA256SUMS &&
         sha256sum --quiet -c SHA256SUMS) ||
            { echo "check-reproducible: $clone/$(dirname "$a")/SHA256SUMS does not check $(basename "$a")" >&2; exit 1; }
    done
    if cmp -s "$first/$a" "$second/$a"; then
        same+=("$a")
        continue
    fi
    differ+=("$a")
    report=$work/diffoscope-$(basename "$a").txt
    echo "check-reproducible: $a DIFFERS; diffoscope's report ($report), its start:" >&2
    diffoscope --text "$report" "$first/$a" "$second/$a" >/dev/null 2>&1 || true
    head -n 60 "$report" >&2
done

echo "check-reproducible: $((SECONDS - start)) s, commit $commit"
for a in "${same[@]}"; do echo "  identical: $a"; done
for a in "${differ[@]}"; do echo "  DIFFERS: $a"; done
if [[ $windows == OFF ]]; then
    echo "check-reproducible: Windows release SKIPPED (no cached toolchain; scripts/windows/build-toolchain.sh builds it)"
fi
[[ ${#differ[@]} -eq 0 ]]
