#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing for building and running;
# with --package also for packaging/build-deb.sh, with --windows for the
# Windows release (scripts/windows/release.sh), with --reproducible for
# scripts/check-reproducible.sh (both and diffoscope), with --test for the
# tests (which check both). Uses sudo when not root; does nothing when
# all are there. Only what is named here: recommendations are skipped.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-translations-l10n libqt6svg6
          libmpg123-dev libsdl2-dev fonts-noto-cjk)
# PNG icons (rsvg-convert), dpkg-shlibdeps, the file utility CPack's DEB generator runs, lintian.
package_tools=(librsvg2-bin dpkg-dev file lintian)
# The cross toolchain from Debian's sources (apt-get source, patch, make, perl
# for Qt's build), Debian's Qt as the host Qt, the icon, the zip (normalised by
# strip-nondeterminism) and the installer.
windows_tools=(g++-mingw-w64-x86-64-posix dpkg-dev patch make perl bzip2 xz-utils qt6-base-dev-tools
               qt6-translations-l10n librsvg2-bin icoutils zip strip-nondeterminism nsis)
# diffoscope, to show why two builds differ, without its long list of
# recommendations: the tools it reads a .deb, a zip and an executable with.
reproducible_tools=(git diffoscope-minimal xxd unzip zip binutils)
case "${1:-}" in
    --package) packages+=("${package_tools[@]}") ;;
    --windows) packages+=("${windows_tools[@]}") ;;
    --reproducible) packages+=("${package_tools[@]}" "${windows_tools[@]}" "${reproducible_tools[@]}") ;;
    --test)
        # xauth: xvfb-run needs it but xvfb only recommends it.
        # wine64 runs the Windows build's tests in a Chinese locale (locales); tesseract reads its
        # window's labels from a screenshot; xmllint reads the Windows executable's manifest;
        # weston (headless), xwayland and qt6-wayland make the Wayland session whose compositor goes.
        packages+=("${package_tools[@]}" "${windows_tools[@]}" wine64 locales tesseract-ocr tesseract-ocr-chi-sim googletest libgtest-dev qt6-base-private-dev sox lame xvfb xauth openbox xdotool
                   x11-utils wmctrl imagemagick libxml2-utils fiu-utils clang-14 libclang-rt-14-dev valgrind
                   desktop-file-utils appstream mpg123 libx11-dev
                   g++-mingw-w64-x86-64-posix dbus-daemon at-spi2-core python3-pyatspi
                   pulseaudio pulseaudio-utils pipewire pipewire-bin pipewire-pulse wireplumber ffmpeg mpv mp3splt time
                   weston xwayland qt6-wayland) ;;
    "") ;;
    *) echo "usage: $0 [--package | --windows | --reproducible | --test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
