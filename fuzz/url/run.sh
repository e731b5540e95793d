#!/usr/bin/env bash
# Runs a URL fuzzer for SECONDS (default 60), building it first. TARGET is url (default) or
# normal.
#   fuzz/url/run.sh 600
#   fuzz/url/run.sh 600 normal
# New inputs go to fuzz/corpus-run/TARGET (not committed); the seeds in fuzz/url/corpus are
# read only. A crashing input lands in fuzz/corpus-run/TARGET-artifacts/.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
seconds="${1:-60}"
target="${2:-url}"

fuzzer="$("$here/build.sh" | grep "/${target}_fuzzer\$")"
work="$repo/fuzz/corpus-run/$target"
artifacts="$repo/fuzz/corpus-run/$target-artifacts"
mkdir -p "$work" "$artifacts"

exec "$fuzzer" \
    -max_total_time="$seconds" \
    -max_len=4096 \
    -timeout=10 \
    -rss_limit_mb=2048 \
    -print_final_stats=1 \
    -dict="$here/url.dict" \
    -artifact_prefix="$artifacts/" \
    "$work" "$here/corpus"
