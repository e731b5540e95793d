#!/usr/bin/env bash
# Builds the IDNA fuzzer with clang and libFuzzer, ASan and UBSan, straight from the URL
# library's sources.
#   fuzz/idna/build.sh           -> build-fuzz/idna/idna_fuzzer
# Environment: CXX (default clang++), OUT (default <repo>/build-fuzz/idna).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
cxx="${CXX:-clang++}"
out="${OUT:-$repo/build-fuzz/idna}"
mkdir -p "$out"

"$cxx" -std=c++20 -g -O1 -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Wall -Wextra -Wpedantic -Werror \
    -I "$repo/lib/url/include" -I "$repo/lib/url/src" \
    "$repo"/lib/url/src/*.cpp "$here/idna_fuzzer.cpp" \
    -o "$out/idna_fuzzer"
echo "$out/idna_fuzzer"
