#!/usr/bin/env bash
# Makes the per-user installer from a bundle folder: the lists of every file
# it puts down and of the same files in reverse for the uninstaller, so that
# it removes exactly those, then makensis (packaging/windows/zembrot.nsi).
#   make-installer.sh STAGE VERSION ICON OUTFILE [HOMEPAGE]
# HOMEPAGE: the address the program's web-site link opens; empty for the
# bundled guide, which the programs list then links to. The lists are sorted
# byte by byte, so the installer is the same whatever the locale.
set -euo pipefail
stage=$(readlink -f "$1") version=$2 icon=$(readlink -f "$3") outfile=$4 homepage=${5:-}
lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT
files=$lists/install-files.nsh unfiles=$lists/uninstall-files.nsh
: >"$files"
: >"$unfiles"
while IFS= read -r dir; do
    rel=${dir#"$stage"}
    rel=${rel#/}
    win=${rel//\//\\}
    echo "SetOutPath \"\$INSTDIR${win:+\\$win}\"" >>"$files"
    find "$dir" -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort | while IFS= read -r f; do
        echo "File \"$dir/$f\"" >>"$files"
        echo "Delete \"\$INSTDIR\\${win:+$win\\}$f\"" >>"$unfiles"
    done
done < <(find "$stage" -type d | LC_ALL=C sort)
find "$stage" -mindepth 1 -type d | LC_ALL=C sort -r | while IFS= read -r dir; do
    rel=${dir#"$stage"/}
    echo "RMDir \"\$INSTDIR\\${rel//\//\\}\"" >>"$unfiles"
done
echo 'SetOutPath "$INSTDIR"' >>"$files"

makensis -V2 -NOCD -DVERSION="$version" -DSTAGE="$stage" -DFILES="$files" -DUNFILES="$unfiles" \
    -DICON="$icon" -DHOMEPAGE="$homepage" -DOUTFILE="$(readlink -f "$(dirname "$outfile")")/$(basename "$outfile")" \
    "$(dirname "$0")/zembrot.nsi" >/dev/null
