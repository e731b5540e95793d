#!/usr/bin/python3
"""Two builds of bench_url side by side: the build before and this one, run in turns on one
core, so that both meet the same load on a shared machine. Prints, for each of the four sets,
the median over runs of each build's ns per URL and the speed-up (before / after), and with
--callgrind the instructions per parse of each set, which a loaded machine does not move.

    /usr/bin/python3 bench/url/compare.py --before BEFORE/bench_url --after build/bench/url/bench_url \\
        [--cpu N] [--runs R] [--rounds R] [--callgrind]

The build before is built in a folder of its own, e.g.
    git worktree add /tmp/url-before <commit> && cmake -S /tmp/url-before -B /tmp/url-before/build \\
        -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORMEL_BUILD_BENCH=ON && ninja -C /tmp/url-before/build bench_url
"""

from __future__ import annotations

import argparse
import re
import statistics
import subprocess
import tempfile
from pathlib import Path

SETS = ["(i)", "(ii)", "(iii)", "(iv)"]
ROW = re.compile(r"^(\((?:i|ii|iii|iv)\)) .*?\s+\d+\s+([\d.]+)\s+[\d.]+\s+[\d.]+$")


def wall(binary: str, cpu: int, rounds: int) -> dict[str, float]:
    out = subprocess.run([binary, "--cpu", str(cpu), "--rounds", str(rounds)], capture_output=True, text=True,
                         check=True).stdout
    return {m.group(1): float(m.group(2)) for m in map(ROW.match, out.splitlines()) if m}


def instructions_per_parse(binary: str, only: int) -> float:
    """Instructions inside the benchmark's parse calls, per call, for set `only` (1 to 4)."""
    with tempfile.TemporaryDirectory() as tmp:
        out = Path(tmp) / "callgrind.out"
        subprocess.run(["valgrind", "--tool=callgrind", "--toggle-collect=*parse_one*", f"--callgrind-out-file={out}",
                        binary, "--only", str(only), "--rounds", "1"], capture_output=True, check=True)
        text = subprocess.run(["callgrind_annotate", "--auto=no", "--tree=caller", str(out)], capture_output=True,
                              text=True, cwd=tmp, check=True).stdout
    total = int(re.search(r"([\d,]+) \(100.0%\)\s+PROGRAM TOTALS", text).group(1).replace(",", ""))
    calls = max(int(c.replace(",", "")) for c in re.findall(r"< [^\n]*parse_one[^\n]* \(([\d,]+)x\)", text))
    return total / calls


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--before", required=True, help="bench_url of the build before")
    ap.add_argument("--after", required=True, help="bench_url of this build")
    ap.add_argument("--cpu", type=int, default=1)
    ap.add_argument("--runs", type=int, default=8, help="runs of each build, in turns")
    ap.add_argument("--rounds", type=int, default=11, help="bench_url's rounds per run")
    ap.add_argument("--callgrind", action="store_true", help="also count instructions per parse")
    a = ap.parse_args()

    figures: dict[tuple[str, str], list[float]] = {}
    for run in range(a.runs):
        # Each pair in turn first, so that neither always follows the other.
        pair = [("before", a.before), ("after", a.after)]
        for name, binary in pair if run % 2 == 0 else pair[::-1]:
            for s, ns in wall(binary, a.cpu, a.rounds).items():
                figures.setdefault((s, name), []).append(ns)

    print(f"bench_url, {a.runs} runs of each build in turns on CPU {a.cpu}, {a.rounds} rounds each; "
          "median of the runs' ns per URL (range)")
    print(f"{'set':6} {'before':>22} {'after':>22} {'speed-up':>9}")
    for s in SETS:
        b, n = figures[(s, "before")], figures[(s, "after")]
        print(f"{s:6} {statistics.median(b):8.1f} ({min(b):5.1f}-{max(b):5.1f}) "
              f"{statistics.median(n):8.1f} ({min(n):5.1f}-{max(n):5.1f}) {statistics.median(b) / statistics.median(n):8.2f}x")
    if a.callgrind:
        print("\ninstructions per parse (callgrind)")
        for k, s in enumerate(SETS, start=1):
            b, n = instructions_per_parse(a.before, k), instructions_per_parse(a.after, k)
            print(f"{s:6} {b:8.0f} {n:8.0f} {b / n:8.2f}x")


if __name__ == "__main__":
    main()
