#!/usr/bin/env bash
# Runs the URL fuzzer for SECONDS (default 60), building it first.
#   fuzz/url/run.sh 600
# New inputs go to fuzz/corpus-run/url (not committed); the seeds in fuzz/url/corpus are read
# only. A crashing input lands in fuzz/corpus-run/url-artifacts/.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
seconds="${1:-60}"

fuzzer="$("$here/build.sh" | tail -n 1)"
work="$repo/fuzz/corpus-run/url"
artifacts="$repo/fuzz/corpus-run/url-artifacts"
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
