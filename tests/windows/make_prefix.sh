#!/usr/bin/env bash
# Makes the Wine prefix the Windows tests run in, once per build tree, and
# keeps its server running for a minute past the last program, so that each
# test starts quickly.
#   make_prefix.sh PREFIX WINE64
set -euo pipefail
prefix=$1 wine64=$2
wineserver=$(dirname "$wine64")/wineserver
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
if [[ ! -f $prefix/.made ]]; then
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$prefix"
    "$wine64" wineboot -i >"${prefix%/*}/wineboot.log" 2>&1 || { cat "${prefix%/*}/wineboot.log" >&2; exit 1; }
    # The window tests run on Qt's offscreen platform. Wine keeps QT_* variables
    # from programs started from Linux, not those the prefix itself sets.
    "$wine64" reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f >/dev/null 2>&1
    "$wineserver" -w # the registry is written when the server ends
    [[ -f $prefix/system.reg ]] || { echo "make_prefix: wineboot made no prefix in $prefix" >&2; exit 1; }
    touch "$prefix/.made"
fi
# Fails when the server already runs, which is as good.
"$wineserver" -p60 2>/dev/null || true
# The prefix's own services start with its first program: here, not in a test.
"$wine64" cmd /c exit 0 >/dev/null 2>&1
