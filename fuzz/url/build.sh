#!/usr/bin/env bash
# Builds the URL fuzzer with clang and libFuzzer, ASan and UBSan, straight from the sources
# (no CMake, so it works whatever state the rest of the tree is in).
#   fuzz/url/build.sh            -> build-fuzz/url/url_fuzzer
# Environment: CXX (default clang++), OUT (default <repo>/build-fuzz/url).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
cxx="${CXX:-clang++}"
out="${OUT:-$repo/build-fuzz/url}"
mkdir -p "$out"

"$cxx" -std=c++20 -g -O1 -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Wall -Wextra -Wpedantic -Werror \
    -I "$repo/lib/url/include" \
    "$repo"/lib/url/src/*.cpp "$here/url_fuzzer.cpp" \
    -o "$out/url_fuzzer"
echo "$out/url_fuzzer"
