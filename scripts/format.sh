#!/usr/bin/env bash
# Formats the program's own C and C++ files with clang-format and the tree's .clang-format.
#
#   scripts/format.sh            rewrite the files in place
#   scripts/format.sh --check    change nothing; list the files that differ, exit 1 if any
#   scripts/format.sh [--check] FILE...   only those files
#
# Generated and vendored files (the Unicode tables) are left alone.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

CLANG_FORMAT=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || true)}
if [[ -z "$CLANG_FORMAT" ]]; then
    echo "format: clang-format is not installed (scripts/install-deps.sh installs it)" >&2
    exit 2
fi

check=0
if [[ "${1:-}" == "--check" ]]; then
    check=1
    shift
fi

# Generated or vendored: never formatted.
skip='^lib/url/src/unicode_tables\.inc$'

files=()
if (($# > 0)); then
    files=("$@")
else
    while IFS= read -r f; do
        [[ "$f" =~ $skip ]] || files+=("$f")
    done < <(git ls-files -- src shell lib tests bench fuzz tools packaging \
        | grep -E '\.(c|cc|cpp|h|hpp|inc)$')
fi

if ((check)); then
    differ=()
    for f in "${files[@]}"; do
        "$CLANG_FORMAT" --style=file "$f" | cmp -s - "$f" || differ+=("$f")
    done
    if ((${#differ[@]} > 0)); then
        printf 'format: %s\n' "${differ[@]}" >&2
        echo "format: ${#differ[@]} of ${#files[@]} files need scripts/format.sh" >&2
        exit 1
    fi
    echo "format: ${#files[@]} files formatted"
else
    "$CLANG_FORMAT" --style=file -i "${files[@]}"
fi
