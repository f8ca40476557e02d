#!/usr/bin/env bash
# Makes the Windows release: builds the cross toolchain when it is not cached
# (scripts/windows/build-toolchain.sh, about 21 minutes on 2 cores the first
# time), cross-builds Zembrot in Release, bundles what it needs to start on a
# clean Windows 10/11, and makes a portable zip and a per-user installer.
# Writes SHA256SUMS beside them and prints the artefacts' paths last. The same
# commit gives the same bytes wherever and whenever it is built
# (scripts/check-reproducible.sh checks it).
#   ZEMBROT_WIN_BUILD  build folder (default build-win)
#   ZEMBROT_WIN_TESTS  ON to build the Windows test suites as well
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps.sh --windows

# Every time in the release is the last commit's: Debian's MinGW linker and
# strip put SOURCE_DATE_EPOCH in the PE header (strip in every file it
# strips, so a build folder reused across commits gives what a fresh one
# does), and the zip's entries get it. Neither the umask nor the time zone
# reaches the files.
SOURCE_DATE_EPOCH=$(scripts/source-date-epoch.sh)
export SOURCE_DATE_EPOCH TZ=UTC
umask 022

prefix=$(scripts/windows/build-toolchain.sh | tail -1)
build=${ZEMBROT_WIN_BUILD:-build-win}
version=$(sed -nE 's/^project\(zembrot VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)

# Where the sources, the build folder and the cached toolchain sit stays out
# of the executable.
map_flags="-ffile-prefix-map=$PWD=. -ffile-prefix-map=$(realpath -m "$build")=build"
map_flags+=" -ffile-prefix-map=$prefix=/zembrot-toolchain"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$map_flags" -DCMAKE_CXX_FLAGS="$map_flags" \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DZEMBROT_WIN_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_TESTING="${ZEMBROT_WIN_TESTS:-OFF}" >/dev/null
cmake --build "$build"

# The bundle: one folder, as the zip and the installer carry it.
out=$PWD/$build/release
stage=$out/Zembrot
rm -rf "$out"
cmake --install "$build" --prefix "$stage" >/dev/null
# Symbols are for debugging a build, not for users (libstdc++ alone drops 20 MB).
find "$stage" \( -name '*.dll' -o -name '*.exe' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +

# The zip in a fixed order with fixed times and modes: Debian's
# strip-nondeterminism sorts the entries and sets each one's time and mode.
zip=$out/zembrot-$version-windows-x64.zip
(cd "$out" && zip -q -r -X "$zip" Zembrot)
strip-nondeterminism --type zip --timestamp "$SOURCE_DATE_EPOCH" "$zip" >/dev/null

# The per-user installer, whose entry in the programs list links to what the
# program's web-site link opens.
installer=$out/zembrot-$version-windows-x64-setup.exe
homepage=$(sed -n 's/^ZEMBROT_HOMEPAGE_URL:STRING=//p' "$build/CMakeCache.txt")
packaging/windows/make-installer.sh "$stage" "$version" "$build/src/app/zembrot.ico" "$installer" "$homepage"

# For checking a download: sha256sum -c SHA256SUMS in the folder that holds them.
(cd "$out" && sha256sum "$(basename "$zip")" "$(basename "$installer")" >SHA256SUMS)

echo "Windows release of Zembrot $version:"
echo "  portable: $zip"
echo "  installer: $installer"
echo "  checksums: $out/SHA256SUMS"
