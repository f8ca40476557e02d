#!/usr/bin/env bash
# Makes the installer of an older version (0.0.1) for the upgrade test: a few
# of the release's files and files of its own that the release does not have,
# at the top and in a folder of their own, which installing the release over
# it must remove.
#   make_old_installer.sh RELEASE_BUNDLE ICON OUTFILE
set -euo pipefail
bundle=$1 icon=$2 outfile=$3
source_dir=$(dirname "$0")/../..
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/licenses" "$stage/plugins/old"
cp "$bundle/zembrot.exe" "$stage/"
cp "$bundle/licenses/SOURCES.txt" "$stage/licenses/"
cp -r "$bundle/guide" "$stage/"
echo "a library only the older version had" >"$stage/old-only.dll"
echo "a plugin only the older version had" >"$stage/plugins/old/old-only.dll"
mkdir -p "$(dirname "$outfile")"
"$source_dir/packaging/windows/make-installer.sh" "$stage" 0.0.1 "$icon" "$outfile"
