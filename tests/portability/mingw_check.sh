#!/usr/bin/env bash
# Compiles every source of the program that needs neither Qt nor SDL nor
# libmpg123 for Windows (MinGW-w64), so the Windows files of the code
# (*_windows.cpp) are checked by a compiler. The rest cannot be built here:
# Debian ships no Windows builds of those libraries. Files for other systems
# (*_posix.cpp, *_linux.cpp) are left out, as the Windows build leaves them.
#   mingw_check.sh SRC_DIR [COMPILER]
set -uo pipefail
src=$1
cxx=${2:-x86_64-w64-mingw32-g++-posix}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
compiled=0 skipped=0 elsewhere=0 failed=0
while IFS= read -r -d '' file; do
    rel=${file#"$src"/}
    if [[ $rel == *_posix.cpp || $rel == *_linux.cpp ]]; then
        elsewhere=$((elsewhere + 1))
    elif log=$("$cxx" -std=c++20 -Wall -Wextra -Werror -I"$src" -c "$file" -o "$out/x.o" 2>&1); then
        compiled=$((compiled + 1))
    elif grep -qE "fatal error: (Q[A-Za-z]*|QtCore/[A-Za-z]+|SDL\.h|mpg123\.h): No such file" <<<"$log"; then
        skipped=$((skipped + 1))
    else
        echo "FAIL: $rel"
        echo "$log" | head -20
        failed=$((failed + 1))
    fi
done < <(find "$src" -name '*.cpp' -print0 | sort -z)
echo "for Windows: $compiled compiled, $skipped need Qt, SDL or libmpg123, $elsewhere for other systems, $failed failed"
[[ $failed -eq 0 && $compiled -gt 0 ]]
