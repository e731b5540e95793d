#!/usr/bin/env bash
# Builds the URL fuzzers with clang and libFuzzer, ASan and UBSan, straight from the sources
# (no CMake, so it works whatever state the rest of the tree is in).
#   fuzz/url/build.sh   -> build-fuzz/url/{url,normal}_fuzzer
# url_fuzzer: the parser and its invariants; normal_fuzzer: the fast path against the full
# parser (it reaches into lib/url/src for the two).
# Environment: CXX (default clang++), OUT (default <repo>/build-fuzz/url).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
cxx="${CXX:-clang++}"
out="${OUT:-$repo/build-fuzz/url}"
mkdir -p "$out"

for t in url normal; do
    "$cxx" -std=c++20 -g -O1 -fno-omit-frame-pointer \
        -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        -Wall -Wextra -Wpedantic -Werror \
        -I "$repo/lib/url/include" -I "$repo/lib/url/src" \
        "$repo"/lib/url/src/*.cpp "$here/${t}_fuzzer.cpp" \
        -o "$out/${t}_fuzzer"
    echo "$out/${t}_fuzzer"
done
