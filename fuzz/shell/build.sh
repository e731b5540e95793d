#!/usr/bin/env bash
# Builds the shell's fuzzers (command requests; page set, Brotli and PNG decoding) with clang
# and libFuzzer, ASan and UBSan, straight from the sources.
#   fuzz/shell/build.sh   -> build-fuzz/shell/{args,pages}_fuzzer
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
cxx="${CXX:-clang++}"
out="${OUT:-$repo/build-fuzz/shell}"
mkdir -p "$out"
for t in args pages; do
    # shellcheck disable=SC2046 # pkg-config prints several words on purpose
    "$cxx" -std=c++20 -g -O1 -fno-omit-frame-pointer \
        -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        -Wall -Wextra -Werror \
        -I "$repo/shell/include" -I "$repo/lib/url/include" -I "$repo/lib/base/include" \
        "$repo"/shell/src/*.cpp "$repo"/lib/url/src/*.cpp "$repo"/lib/base/src/text.cpp "$here/${t}_fuzzer.cpp" \
        $(pkg-config --cflags --libs libbrotlidec spng nlohmann_json) \
        -o "$out/${t}_fuzzer"
    echo "$out/${t}_fuzzer"
done
