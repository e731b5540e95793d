#!/usr/bin/env bash
# Line and branch coverage of lib/url by the fuzz corpus (fuzz/corpus-run/url plus the seeds),
# with clang's source-based coverage. Run fuzz/url/run.sh first to grow the corpus.
#   fuzz/url/coverage.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
out="${OUT:-$repo/build-fuzz/url-coverage}"
llvm_suffix="${LLVM_SUFFIX:--14}"
mkdir -p "$out"

clang++ -std=c++20 -O1 -fsanitize=fuzzer -fprofile-instr-generate -fcoverage-mapping \
    -I "$repo/lib/url/include" \
    "$repo"/lib/url/src/*.cpp "$here/url_fuzzer.cpp" \
    -o "$out/url_fuzzer_cov"

corpus=("$here/corpus")
[[ -d "$repo/fuzz/corpus-run/url" ]] && corpus+=("$repo/fuzz/corpus-run/url")
LLVM_PROFILE_FILE="$out/url.profraw" "$out/url_fuzzer_cov" -runs=0 "${corpus[@]}" >/dev/null 2>&1
"llvm-profdata$llvm_suffix" merge -sparse "$out/url.profraw" -o "$out/url.profdata"
"llvm-cov$llvm_suffix" report "$out/url_fuzzer_cov" -instr-profile="$out/url.profdata" \
    "$repo"/lib/url/src/*.cpp
