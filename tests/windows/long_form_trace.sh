#!/usr/bin/env bash
# Wine opens a long path with or without the \\?\ prefix alike, so a call that
# drops it passes every other test here and fails only on Windows. This runs
# files_test's LongForm case with Wine's trace of file calls on and checks
# that every call the program makes under its folder, all past the limit,
# went with the prefix: the song's open (_wopen: CreateFileW for reading),
# its identity check (CreateFileW with no access) and the save's target check
# (GetFileAttributesW), each seen at least once.
#   long_form_trace.sh WINE_RUN FILES_TEST
set -uo pipefail
run=$1 exe=$2
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
if ! ZEMBROT_WINEDEBUG=trace+file "$run" "$exe" --gtest_filter='LongForm.*' 2>"$trace"; then
    grep -v ':trace:' "$trace" >&2
    echo "long_form_trace: the LongForm case itself failed" >&2
    exit 1
fi
# Wine shows each name escaped (a \ as \\) and cut short after some 300 bytes:
# the folder's name comes first, the prefix before it.
calls=$(grep -E ':trace:file:(CreateFileW|GetFileAttributesW) L"' "$trace" | grep -F 'zembrot-long-form-' |
        sed -E 's/^[0-9a-f]+:trace:file://')
failed=0
for kind in 'the open:CreateFileW .*GENERIC_READ' 'the identity check:CreateFileW .*QUERY_ACCESS' \
            'the target check:GetFileAttributesW'; do
    if ! grep -qE "^${kind#*:}" <<<"$calls"; then
        echo "long_form_trace: no call of ${kind%%:*} (${kind#*:}) was seen under the long folder" >&2
        failed=1
    fi
done
short=$(grep -vF 'L"\\\\?\\' <<<"$calls")
if [[ -n $short ]]; then
    echo "long_form_trace: calls past the limit without the \\\\?\\ prefix:" >&2
    # The call site each comes from, by the call and the access it asks.
    awk '{ site = "another call" }
         /^GetFileAttributesW/ { site = "the target check" }
         /^CreateFileW .*GENERIC_READ/ { site = "the open" }
         /^CreateFileW .*QUERY_ACCESS/ { site = "the identity check" }
         { print "  " site ": " substr($0, 1, 70) "..." }' <<<"$short" | sort | uniq -c >&2
    failed=1
fi
[[ $failed -eq 0 ]] && echo "long_form_trace: $(wc -l <<<"$calls") calls past the limit, all with the prefix"
exit $failed
