#!/usr/bin/env bash
# Builds the Debian package in build-pkg/ (Release, installed under /usr, no
# tests), checks it with lintian and prints the path of the .deb as its last
# line, with SHA256SUMS beside it. Installs what it needs first
# (scripts/install-deps.sh --package: the build's own packages, librsvg2-bin,
# dpkg-dev, file, lintian).
#   packaging/build-deb.sh        ->  .../build-pkg/zembrot_<version>_<arch>.deb
# Fails when lintian reports an error; its warnings are printed (on stderr).
# The same commit gives the same bytes wherever and whenever it is built
# (scripts/check-reproducible.sh checks it).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --package >&2

# Every time in the package is the last commit's (SOURCE_DATE_EPOCH, which
# CPack follows), and the archive members' modes do not follow the builder's umask.
SOURCE_DATE_EPOCH=$(scripts/source-date-epoch.sh)
export SOURCE_DATE_EPOCH
umask 022

# Debian's hardening flags, as a package built by Debian's own tools gets them
# (CMake reads no CPPFLAGS, so they go with the compiler flags); they map this
# folder to . in the binary, so where it was built does not show.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)"
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DZEMBROT_PNG_ICONS=ON \
      -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
      -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build build-pkg >&2
rm -f build-pkg/zembrot_*.deb build-pkg/SHA256SUMS
(cd build-pkg && cpack -G DEB >/dev/null)
deb=$(ls "$PWD"/build-pkg/zembrot_*.deb)
echo "lintian $(basename "$deb"):" >&2
lintian --fail-on error "$deb" >&2
# For checking a download: sha256sum -c SHA256SUMS in the folder that holds it.
(cd build-pkg && sha256sum "$(basename "$deb")" >SHA256SUMS)
echo "$deb"
