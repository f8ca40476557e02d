#!/usr/bin/env bash
# Cross-builds the Windows toolchain: Qt, SDL2 and libmpg123 from Debian's own
# source packages (the versions the Linux build uses) with Debian's
# MinGW-w64, into a cache folder outside the checkout. Prints the prefix.
# A prefix whose key (versions, flags, this script) is unchanged is reused.
#   ZEMBROT_WIN_CACHE  the cache folder (default ~/.cache/zembrot/windows)
#   --print-prefix     only print the prefix the current key names
#   --check            exit 0 when that prefix is complete, 1 when not
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

qt_version=6.4.2+dfsg-10
sdl_version=2.26.5+dfsg-1
mpg123_version=1.31.2-1+deb12u1
# OpenGL stays on (dynamic): 6.4.2's Windows platform plugin does not compile
# without it. FreeType stays on: the offscreen platform the window tests use needs it.
# DirectWrite 3 goes off: 6.4.2 builds its font database into Gui only with
# Direct2D, yet the Windows plugin links it whenever DirectWrite 3 is on; the
# plugin's default font database (GDI) is the one it uses all the same.
qt_features=(
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF
    -DFEATURE_vulkan=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF
    -DFEATURE_direct2d=OFF -DFEATURE_system_freetype=OFF -DFEATURE_tabletevent=OFF -DFEATURE_jpeg=OFF
    -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF -DFEATURE_sql_sqlite=OFF
    -DFEATURE_testlib=ON -DFEATURE_widgets=ON -DFEATURE_gui=ON -DFEATURE_style_windowsvista=ON
    -DFEATURE_accessibility=ON -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_doubleconversion=OFF
    -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF -DFEATURE_icu=OFF -DFEATURE_directwrite3=OFF
)
cflags="-O2"
# The same sources give the same DLLs wherever the cache sits: each part's
# time is its Debian changelog's (SOURCE_DATE_EPOCH, which Debian's MinGW
# linker and strip put in the PE header), and build folders are mapped out of
# the debug info and __FILE__. The install prefix stays: Qt6Core embeds it.
reproducible="source-date-epoch file-prefix-map"

mpg123_options=(--enable-shared --disable-static --enable-modules=no --with-cpu=x86-64)
sdl_options=(-DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF)
# The key: what changes the result. Reworded messages here leave it alone.
key=$( { echo "$qt_version $sdl_version $mpg123_version $cflags $reproducible" "${qt_features[*]}" "${mpg123_options[*]}" \
              "${sdl_options[*]}"; cat "$root/cmake/mingw-w64-x86_64.cmake";
         x86_64-w64-mingw32-g++-posix --version | head -1; dpkg-query -W -f='${Version}' qt6-base-dev;
       } | sha256sum | cut -c1-12)
cache=${ZEMBROT_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zembrot/windows}
prefix=$cache/toolchain-$key

case "${1:-}" in
    --print-prefix) echo "$prefix"; exit 0 ;;
    --check) [[ -f $prefix/.complete ]]; exit ;;
    "") ;;
    *) echo "usage: $0 [--print-prefix | --check]" >&2; exit 2 ;;
esac
if [[ -f $prefix/.complete ]]; then
    echo "$prefix"
    exit 0
fi

start=$SECONDS
jobs=$(nproc)
src=$cache/src
work=$prefix.build
rm -rf "$prefix" "$work"
mkdir -p "$src" "$work" "$prefix"

# Debian's sources through deb-src entries of our own, made from the system's
# own apt sources (the same archive and suites); its configuration is left as it is.
apt_dir=$cache/apt
rm -rf "$apt_dir/parts"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/parts"
for f in /etc/apt/sources.list.d/*.sources; do
    if [[ -f $f ]]; then sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/parts/$(basename "$f")"; fi
done
if [[ -f /etc/apt/sources.list ]]; then
    sed -nE 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$apt_dir/parts/system.list"
fi
apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/parts"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir" -o "APT::Sandbox::User=root")

# Unpacks Debian source package $1 at version $2 into $src/$1-$2 (patched).
fetch_source() {
    local name=$1 version=$2 dir=$src/$1-$2
    [[ -f $dir/.unpacked ]] && return 0
    rm -rf "$dir" && mkdir -p "$dir/dl"
    # apt-get fails the whole fetch when one file is missing, even an upstream
    # signature the archive no longer serves; what arrived is checked below.
    (cd "$dir/dl" && apt-get "${apt_opts[@]}" source --download-only -qq "$name=$version" >apt.log 2>&1) || true
    local dsc=$dir/dl/${name}_${version#*:}.dsc
    [[ -f $dsc ]] || { cat "$dir/dl/apt.log" >&2; echo "build-toolchain: could not fetch the source of $name $version" >&2; exit 1; }
    # Check every file the .dsc lists by its SHA-256. An upstream signature
    # (.asc) that the archive no longer serves is the only file let go.
    local sum size file
    while read -r sum size file; do
        if [[ -f $dir/dl/$file ]]; then
            echo "$sum  $dir/dl/$file" | sha256sum -c --quiet - ||
                { echo "build-toolchain: $file does not match its .dsc" >&2; exit 1; }
        elif [[ $file != *.asc ]]; then
            echo "build-toolchain: $file is missing" >&2; exit 1
        fi
    done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$dsc")
    local tree=$dir/tree
    mkdir -p "$tree"
    tar -xf "$(ls "$dir"/dl/*.orig.tar.* | grep -v '\.asc$')" -C "$tree" --strip-components=1
    tar -xf "$dir"/dl/*.debian.tar.* -C "$tree"
    if [[ -f $tree/debian/patches/series ]]; then
        local patch
        while read -r patch _; do
            [[ -z $patch || $patch == \#* ]] && continue
            patch -d "$tree" -p1 -s <"$tree/debian/patches/$patch"
        done <"$tree/debian/patches/series"
    fi
    touch "$dir/.unpacked"
}

echo "build-toolchain: fetching Debian's sources into $src"
apt-get "${apt_opts[@]}" update -qq
fetch_source mpg123 "$mpg123_version"
fetch_source libsdl2 "$sdl_version"
fetch_source qt6-base "$qt_version"

# SDL's build calls ccache when it finds one, and a ccache whose base_dir
# holds the cache rewrites the source paths the maps below would fix.
export CCACHE_DISABLE=1
# Maps this build's folders to fixed names, for every compiler call.
map_flags="-ffile-prefix-map=$src=/usr/src/zembrot-toolchain -ffile-prefix-map=$work=/usr/src/zembrot-toolchain/build"
# The time of source package $1-$2, from its changelog.
source_date() { dpkg-parsechangelog -l "$src/$1-$2/tree/debian/changelog" -STimestamp; }

# Qt records the path of the toolchain file it was configured with (in its own
# qt.toolchain.cmake): a copy inside the prefix keeps the checkout's path out.
mkdir -p "$prefix/share/zembrot"
cp "$root/cmake/mingw-w64-x86_64.cmake" "$prefix/share/zembrot/"
toolchain=(-G Ninja -DCMAKE_C_FLAGS="$map_flags" -DCMAKE_CXX_FLAGS="$map_flags" -DCMAKE_TOOLCHAIN_FILE="$prefix/share/zembrot/mingw-w64-x86_64.cmake"
           -DZEMBROT_WIN_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release)

echo "build-toolchain: libmpg123"
mkdir -p "$work/mpg123"
export SOURCE_DATE_EPOCH=$(source_date mpg123 "$mpg123_version")
# pkg-config looks in the prefix alone: the build machine's sound libraries
# (PulseAudio, SDL) are not Windows ones.
(cd "$work/mpg123" &&
 "$src/mpg123-$mpg123_version/tree/configure" --host=x86_64-w64-mingw32 --prefix="$prefix" \
     "${mpg123_options[@]}" CFLAGS="$cflags $map_flags" CC=x86_64-w64-mingw32-gcc-posix \
     PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" >configure.log 2>&1 &&
 make -j"$jobs" >make.log 2>&1 && make install >install.log 2>&1)

echo "build-toolchain: SDL2"
SOURCE_DATE_EPOCH=$(source_date libsdl2 "$sdl_version")
cmake -S "$src/libsdl2-$sdl_version/tree" -B "$work/sdl2" "${toolchain[@]}" \
    "${sdl_options[@]}" >"$work/sdl2.log"
cmake --build "$work/sdl2" -j"$jobs" >>"$work/sdl2.log"
cmake --install "$work/sdl2" >>"$work/sdl2.log"

echo "build-toolchain: Qt (the longest part)"
SOURCE_DATE_EPOCH=$(source_date qt6-base "$qt_version")
# Debian's own Qt is the host Qt: moc, rcc and uic come from it.
cmake -S "$src/qt6-base-$qt_version/tree" -B "$work/qt" "${toolchain[@]}" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DBUILD_SHARED_LIBS=ON "${qt_features[@]}" >"$work/qt.log"
cmake --build "$work/qt" -j"$jobs" >>"$work/qt.log"
cmake --install "$work/qt" >>"$work/qt.log"

# Which Debian sources went in, for the bundle's licence notes.
cat >"$prefix/sources.cmake" <<VERSIONS
set(ZEMBROT_SOURCE_QT "qt6-base $qt_version")
set(ZEMBROT_SOURCE_SDL "libsdl2 $sdl_version")
set(ZEMBROT_SOURCE_MPG123 "mpg123 $mpg123_version")
VERSIONS
rm -rf "$work"
echo "built in $((SECONDS - start)) s on $jobs cores" >"$prefix/.complete"
echo "build-toolchain: done in $((SECONDS - start)) s" >&2
echo "$prefix"
