#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo pass their validators with
# nothing to report. Usage: validate.sh DESKTOP_FILE METAINFO_FILE
set -uo pipefail
desktop=$1 metainfo=$2
status=0

need() { command -v "$1" >/dev/null || { echo "FAIL: $1 not found (Debian package $2)"; exit 1; }; }
need desktop-file-validate desktop-file-utils
need appstreamcli appstream

# desktop-file-validate exits 0 on warnings and hints, so any output fails too.
out=$(desktop-file-validate "$desktop" 2>&1); rc=$?
echo "desktop-file-validate: exit $rc${out:+, output:}"; [[ -n $out ]] && echo "$out"
[[ $rc -eq 0 && -z $out ]] || { echo "FAIL: $desktop"; status=1; }

# Nothing at all, pedantic hints included: appstreamcli exits 0 on those, so
# any line of its own other than the success line fails too.
out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1); rc=$?
echo "$out"
issues=$(grep -v -e 'Validation was successful' -e '^$' <<<"$out")
[[ $rc -eq 0 && -z $issues ]] || { echo "FAIL: $metainfo (appstreamcli exit $rc)"; status=1; }
exit $status
