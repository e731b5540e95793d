#!/usr/bin/env bash
# Runs clang-tidy with the tree's .clang-tidy over the program's own C++ files of a build's
# compile_commands.json (generated files are left out). Any finding is an error.
#
#   scripts/lint.sh                      the ci build (build-test), every file
#   scripts/lint.sh BUILD_DIR [FILE...]  another build, or only those files
#
# The build must have been built once (the generated headers must exist). LINT_JOBS sets
# how many files are checked at once (default: the number of processors).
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

files=()
if (($# > 0)); then
    for f in "$@"; do files+=("$(realpath "$f")"); done
else
    mapfile -t files < <(python3 - "$root" "$build" <<'PY'
import json, os, sys
root, build = sys.argv[1], sys.argv[2]
own = tuple(os.path.join(root, d) + os.sep for d in ("src", "shell", "lib", "tests", "bench", "fuzz", "tools"))
seen = set()
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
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
    "$2" -p "$4" --quiet "$1" >"$log" 2>&1 || { echo "lint: $1" >>"$log"; exit 1; }
    rm -f "$log"' _ {} "$CLANG_TIDY" "$out" "$build" || status=1
cat "$out"/*.log 2>/dev/null | grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' || true
if ((status)); then
    echo "lint: clang-tidy found problems (see above)" >&2
    exit 1
fi
echo "lint: ${#files[@]} files clean"
