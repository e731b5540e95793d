#!/usr/bin/env bash
# Builds the desktop services' fuzzers with clang (see CMakeLists.txt here) and prints them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
out="${OUT:-$repo/build-fuzz/desktop}"
CC="${CC:-clang-14}" CXX="${CXX:-clang++-14}" cmake -S "$here" -B "$out" -G Ninja >/dev/null
ninja -C "$out" >/dev/null
echo "$out/instance_payload_fuzz"
echo "$out/window_state_fuzz"
