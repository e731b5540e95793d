#!/usr/bin/env bash
# Line and branch coverage of the IDNA code in lib/url by the fuzz corpus (fuzz/corpus-run/idna
# plus the seeds), with clang's source-based coverage. Run fuzz/idna/run.sh first to grow it.
#   fuzz/idna/coverage.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
out="${OUT:-$repo/build-fuzz/idna-coverage}"
llvm_suffix="${LLVM_SUFFIX:--14}"
mkdir -p "$out"

clang++ -std=c++20 -O1 -fsanitize=fuzzer -fprofile-instr-generate -fcoverage-mapping \
    -I "$repo/lib/url/include" -I "$repo/lib/url/src" \
    "$repo"/lib/url/src/*.cpp "$here/idna_fuzzer.cpp" \
    -o "$out/idna_fuzzer_cov"

corpus=("$here/corpus")
[[ -d "$repo/fuzz/corpus-run/idna" ]] && corpus+=("$repo/fuzz/corpus-run/idna")
LLVM_PROFILE_FILE="$out/idna.profraw" "$out/idna_fuzzer_cov" -runs=0 "${corpus[@]}" >/dev/null 2>&1
"llvm-profdata$llvm_suffix" merge -sparse "$out/idna.profraw" -o "$out/idna.profdata"
"llvm-cov$llvm_suffix" report "$out/idna_fuzzer_cov" -instr-profile="$out/idna.profdata" \
    "$repo"/lib/url/src/{idna,normalize,punycode,unicode_data}.cpp
