#!/usr/bin/env bash
# Builds every fuzz target and runs each for SECONDS (default 600), one after another, on a
# working copy of its committed seed corpus. Findings land in fuzz/corpus-run/<target>/.
#   fuzz/run-all.sh [SECONDS]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
seconds="${1:-600}"
declare -A seeds
for b in "$here"/*/build.sh; do
    while read -r bin; do
        [ -x "$bin" ] || continue
        name="$(basename "$bin")"; name="${name%_fuzzer}"; name="${name%_fuzz}"
        seeds[$bin]="$(dirname "$b")/corpus/$name"
        [ -d "${seeds[$bin]}" ] || seeds[$bin]="$(dirname "$b")/corpus"
    done < <(bash "$b" | grep -E '_fuzz(er)?$')
done
for bin in "${!seeds[@]}"; do
    name="$(basename "$bin")"
    work="$here/corpus-run/$name"
    mkdir -p "$work/corpus" "$work/artifacts"
    cp -rn "${seeds[$bin]}"/. "$work/corpus/" 2>/dev/null || true
    echo "== $name for ${seconds}s"
    "$bin" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
        "$work/corpus" > "$work/log.txt" 2>&1 || echo "   $name stopped with a finding: see $work/log.txt"
    grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb)|cov:' \
        "$work/log.txt" | tail -n 4 | sed 's/^/   /'
    echo "   artifacts: $(find "$work/artifacts" -type f | wc -l)"
done
