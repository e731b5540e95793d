#!/usr/bin/env bash
# Runs the IDNA fuzzer for SECONDS (default 60), building it first.
#   fuzz/idna/run.sh 600
# New inputs go to fuzz/corpus-run/idna (not committed); the seeds in fuzz/idna/corpus are
# read only. A crashing input lands in fuzz/corpus-run/idna-artifacts/.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
seconds="${1:-60}"

fuzzer="$("$here/build.sh" | tail -n 1)"
work="$repo/fuzz/corpus-run/idna"
artifacts="$repo/fuzz/corpus-run/idna-artifacts"
mkdir -p "$work" "$artifacts"

exec "$fuzzer" \
    -max_total_time="$seconds" \
    -max_len=2048 \
    -timeout=10 \
    -rss_limit_mb=2048 \
    -print_final_stats=1 \
    -dict="$here/idna.dict" \
    -artifact_prefix="$artifacts/" \
    "$work" "$here/corpus"
