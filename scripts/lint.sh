#!/usr/bin/env bash
# Runs clang-tidy with the tree's .clang-tidy over the program's own C++ files of a build's
# compile_commands.json (generated files are left out). Any finding is an error.
#
#   scripts/lint.sh                      the ci build (build-test), every file
#   scripts/lint.sh BUILD_DIR [FILE...]  another build, or only those files
#
# The build must have been built once (the generated headers must exist). LINT_JOBS sets
# how many files are checked at once (default: the number of processors).
#
# A Windows build (cross-built with mingw-w64) is checked for the Windows target with the
# cross compiler's C++ headers; by default only its Windows-only files (win32/ folders,
# *_win32.cpp), since a Linux build checks the others.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-test}
[[ $# -gt 0 ]] && shift
build=$(cd "$build" && pwd)

CLANG_TIDY=${CLANG_TIDY:-$(command -v clang-tidy-14 || command -v clang-tidy || true)}
if [[ -z "$CLANG_TIDY" ]]; then
    echo "lint: clang-tidy is not installed (scripts/install-deps.sh installs it)" >&2
    exit 2
fi
if [[ ! -f "$build/compile_commands.json" ]]; then
    echo "lint: no $build/compile_commands.json; configure and build first" >&2
    exit 2
fi

tidy_args=()
windows=0
cxx=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[0]["command"].split()[0])' \
    "$build/compile_commands.json")
if [[ "$cxx" == *-w64-mingw32-* ]]; then
    windows=1
    # clang finds mingw's C headers itself, but not the C++ headers of this GCC: ask GCC.
    tidy_args+=(--extra-arg-before=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++)
    while read -r dir; do
        tidy_args+=("--extra-arg=-isystem$dir")
    done < <(echo | "$cxx" -std=c++20 -E -x c++ - -v 2>&1 | sed -n '/<\.\.\.> search starts/,/End of search/p' \
        | sed -n 's|^ \(/.*/include/c++.*\)$|\1|p')
fi

files=()
if (($# > 0)); then
    for f in "$@"; do files+=("$(realpath "$f")"); done
else
    mapfile -t files < <(python3 - "$root" "$build" "$windows" <<'PY'
import json, os, re, sys
root, build, windows = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
own = tuple(os.path.join(root, d) + os.sep for d in ("src", "shell", "lib", "tests", "bench", "fuzz", "tools", "packaging"))
seen = set()
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if windows and not re.search(r"/win32/|_win32\.cpp$", path):
        continue
    if path.startswith(own) and not path.startswith(build + os.sep) and path not in seen:
        seen.add(path)
        print(path)
PY
)
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# One log per file so that parallel runs do not interleave; xargs exits non-zero if any fails.
status=0
printf '%s\0' "${files[@]}" | xargs -0 -P "${LINT_JOBS:-$(nproc)}" -I{} sh -c '
    log="$3/$(printf %s "$1" | md5sum | cut -c1-16).log"
    tidy="$2"; file="$1"; dir="$4"; shift 4
    "$tidy" -p "$dir" --quiet "$@" "$file" >"$log" 2>&1 || { echo "lint: $file" >>"$log"; exit 1; }
    rm -f "$log"' _ {} "$CLANG_TIDY" "$out" "$build" "${tidy_args[@]}" || status=1
cat "$out"/*.log 2>/dev/null | grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' || true
if ((status)); then
    echo "lint: clang-tidy found problems (see above)" >&2
    exit 1
fi
echo "lint: ${#files[@]} files clean"
