#!/usr/bin/env bash
# Reads the resources of the built zembrot.exe as Windows will: one manifest
# (resource 1 of type 24) with each entry a current program carries, each in
# the namespace the system reads it from (an entry in another one is ignored
# without a word), and the icon's 256-pixel picture stored as PNG.
#   check_exe.sh ZEMBROT_EXE
set -euo pipefail
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

manifests=$(wrestool -l --type=24 "$exe")
[[ $(wc -l <<<"$manifests") == 1 && $manifests == *"--name=1 "* ]] ||
    fail "not one manifest of name 1: $manifests"
wrestool -x --raw --type=24 --name=1 "$exe" >"$work/manifest.xml"
xmllint --noout "$work/manifest.xml" || fail "the manifest is not well-formed XML"
echo "the manifest:"
cat "$work/manifest.xml"

entry() { # NAMESPACE ELEMENT [ATTRIBUTE]: the entry's text, or its attribute's value
    local path="//*[local-name()='$2' and namespace-uri()='$1']"
    [[ -n ${3:-} ]] && path+="/@$3"
    xmllint --xpath "string($path)" "$work/manifest.xml"
}
asm1=urn:schemas-microsoft-com:asm.v1 asm3=urn:schemas-microsoft-com:asm.v3
compat=urn:schemas-microsoft-com:compatibility.v1
ws2005=http://schemas.microsoft.com/SMI/2005/WindowsSettings ws2016=http://schemas.microsoft.com/SMI/2016/WindowsSettings
while IFS='|' read -r namespace element attribute expected; do
    got=$(entry "$namespace" "$element" "$attribute")
    [[ $got == "$expected" ]] || fail "$element${attribute:+ $attribute}: '$got', not '$expected'"
    echo "ok: $element${attribute:+ $attribute} = $got"
done <<TABLE
$asm1|assembly|manifestVersion|1.0
$asm3|requestedExecutionLevel|level|asInvoker
$asm3|requestedExecutionLevel|uiAccess|false
$compat|supportedOS|Id|{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}
$ws2016|longPathAware||true
$ws2016|dpiAwareness||PerMonitorV2, PerMonitor
$ws2005|dpiAware||true/pm
TABLE

# The icon: every picture of the group, the 256-pixel one as PNG.
png=0 total=0
while read -r name; do
    wrestool -x --raw --type=3 --name="$name" "$exe" >"$work/icon"
    size=$(stat -c %s "$work/icon")
    total=$((total + size))
    if [[ $(head -c 8 "$work/icon" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]]; then
        png=$((png + 1))
        echo "ok: icon $name is PNG, $size bytes"
    else
        echo "icon $name: bitmap, $size bytes"
    fi
done < <(wrestool -l --type=3 "$exe" | sed -nE 's/.*--name=([0-9]+).*/\1/p')
[[ $png == 1 ]] || fail "$png of the icon's pictures are PNG, not the 256-pixel one alone"
echo "check_exe: all checks passed (the icon's pictures: $total bytes)"
