#!/usr/bin/env bash
# Prints the time every release file carries (SOURCE_DATE_EPOCH, the
# reproducible-builds convention): the one already set, else the last
# commit's, else outside a git checkout the packaging changelog's.
#   export SOURCE_DATE_EPOCH=$(scripts/source-date-epoch.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
    echo "$SOURCE_DATE_EPOCH"
elif [[ $(git rev-parse --show-toplevel 2>/dev/null) == "$PWD" ]]; then
    git log -1 --format=%ct
else
    dpkg-parsechangelog -l packaging/changelog -STimestamp
fi
