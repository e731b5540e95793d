#!/usr/bin/python3
"""A large download from the service, side by side: the program, the bare engine
(bench_bare_webkit, whose engine saves what it cannot show), Debian's Chromium when it is
installed, and curl as the floor (the server's bytes written to a file, nothing more). Prints, from one run, each subject's time from the server's first request for the
file to the whole file under its name in the download folder, the tree's peak memory and the
CPU its processes spent. Asserts nothing.

    /usr/bin/python3 bench/downloads/run.py --build build-bench [--size-mib 1024] [--runs 5]

Everything runs in a private desktop session (Xvfb, openbox, a private bus, fresh XDG folders
per start) against the demo service on loopback with the build's demo certificate; the
subjects get the environment a user's session gives them. Rounds are interleaved, the
subjects shuffled in each; the figures are medians.
"""

from __future__ import annotations

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "startup"))

import run as startup  # noqa: E402  (the process-tree and memory helpers; it sets up the paths)

harness, DemoService = startup.harness, startup.DemoService


def vm_hwm_kib(pids):
    """The processes' own peak resident sizes (VmHWM), summed: what each held at its most."""
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/status") as f:
                total += next((int(l.split()[1]) for l in f if l.startswith("VmHWM:")), 0)
        except OSError:
            pass
    return total


def cpu_by_name(pids):
    """{process name: CPU seconds so far}."""
    out = {}
    for p in pids:
        st = startup._stat(p)
        if not st:
            continue
        try:
            name = Path(f"/proc/{p}/comm").read_text().strip()
        except OSError:
            continue
        out[name] = out.get(name, 0.0) + st[1] / os.sysconf("SC_CLK_TCK")
    return out


def one_download(desktop, svc, build, root, subject, argv_for, size, tag, timeout):
    home = harness.new_home(root, tag)
    folder = home / "Downloads"
    folder.mkdir()
    (home / ".config" / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
    name = f"{tag}.bin"
    path = f"/ormel/download/file?name={name}&size={size}"
    url = f"https://{build.service_hostname}:{build.service_port}{path}"
    env = startup.user_env(desktop, home)
    n0 = len(svc.requests())
    target = folder / name
    proc = subprocess.Popen(argv_for(url, home, path, target), env=env, cwd=str(home), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    row = {"seconds": None, "hwm": None, "pss": 0, "cpu": {}}
    try:
        first = svc.wait_for_request(lambda r: r.path == path, 60)
        if not first:
            return row
        t0 = min(r.t for r in svc.requests()[n0:] if r.path == path)
        cpu0 = cpu_by_name(startup.tree(proc.pid, home))
        deadline, peak = time.monotonic() + timeout, 0
        next_sample = 0.0
        while time.monotonic() < deadline:
            try:
                if target.stat().st_size == size:
                    break
            except OSError:
                pass
            now = time.monotonic()
            if now >= next_sample:
                peak = max(peak, startup.memory_kib(startup.tree(proc.pid, home))["pss"])
                next_sample = now + 0.1
            time.sleep(0.005)
        else:
            return row
        row["seconds"] = time.monotonic() - t0
        pids = startup.tree(proc.pid, home)
        row["hwm"] = vm_hwm_kib(pids)
        row["pss"] = max(peak, startup.memory_kib(pids)["pss"])
        row["cpu"] = {k: v - cpu0.get(k, 0.0) for k, v in cpu_by_name(pids).items()}
    finally:
        startup.stop(proc)
        time.sleep(0.3)
        shutil.rmtree(home.parent, ignore_errors=True)
    return row


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=str(startup.REPO / "build-bench"))
    ap.add_argument("--size-mib", type=int, default=1024, help="the file's size")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--skip-chromium", action="store_true")
    ap.add_argument("--only", action="append", metavar="SUBJECT",
                    help="this subject alone (ormel-desktop, bare WebKitGTK, chromium); may be repeated")
    a = ap.parse_args()

    os.environ["ORMEL_E2E_BUILD_DIR"] = str(Path(a.build).resolve())
    build = harness.Build.find()
    bare = build.dir / "bench" / "startup" / "bench_bare_webkit"
    page = build.dir / "generated" / "offline" / "index.html"
    for p in (build.program, bare, page):
        if not p.exists():
            sys.exit(f"missing {p}: build the project with -DORMEL_BUILD_BENCH=ON first")
    size = a.size_mib << 20
    seed = a.seed if a.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    chromium = shutil.which("chromium")

    root = Path(tempfile.mkdtemp(prefix="ormel-bench-dl-"))
    desktop = harness.Desktop(root / "desktop").start()
    svc = DemoService(str(build.cert), str(build.key), port=build.service_port).start()
    svc.max_download = size
    try:
        cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
        print(f"date: {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}")
        print(f"machine: {os.cpu_count()} cores ({cpu}), Linux {os.uname().release}; Xvfb {desktop.display}; "
              f"service {build.home_url}; {a.size_mib} MiB; shuffle seed {seed}")

        def ormel(url, home, path, target):
            # The home page sends the window on to the file, as a service page's link does.
            svc.inject("/ormel/login", f"location.href = {path!r};")
            return [str(build.program)]

        def bare_engine(url, home, path, target):
            return [str(bare), "--uri", url, str(page), str(build.cert), build.service_hostname]

        subjects = {"ormel-desktop": ormel, "bare WebKitGTK": bare_engine}
        if chromium and not a.skip_chromium:
            flags = ["--no-first-run", "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--disable-quic", "--ignore-certificate-errors", "--password-store=basic",
                     "--window-size=1200,800"]
            if os.geteuid() == 0:
                flags.append("--no-sandbox")
            subjects["chromium"] = lambda url, home, path, target: [chromium, *flags,
                                                            f"--user-data-dir={home / 'chromium-profile'}", url]
        else:
            print("chromium: not installed (scripts/install-deps.sh bench), left out")

        curl = shutil.which("curl")
        if curl:
            # The floor: the server's bytes written to a file in the same folder, and no more.
            subjects["curl"] = lambda url, home, path, target: [curl, "-s", "--cacert", str(build.cert), "-o",
                                                                str(target), url]
        if a.only:
            subjects = {n: f for n, f in subjects.items() if n in a.only}
        results = {n: [] for n in subjects}
        timeout = 60 + a.size_mib / 10
        for rnd in range(a.runs):
            order = list(subjects)
            rng.shuffle(order)
            for n in order:
                tag = n.split()[0].replace("-", "") + f"-{rnd}"
                results[n].append(one_download(desktop, svc, build, root, n, subjects[n], size, tag, timeout))
            print(f"round {rnd + 1}/{a.runs} done", flush=True)

        print(f"\n== a {a.size_mib} MiB download from the service: medians of {a.runs} (min–max)")
        print("| subject | time, first request to whole file | peak RSS (sum of VmHWM) | peak PSS of the tree "
              "| CPU of the tree meanwhile (largest processes) |")
        print("|---|---|---|---|---|")
        base = None
        for n, rows in results.items():
            ok = [r for r in rows if r["seconds"] is not None]
            if not ok:
                print(f"| {n} | no complete download in {len(rows)} tries | | | |")
                continue
            secs = [r["seconds"] for r in ok]
            hwm = [r["hwm"] / 1024 for r in ok]
            pss = [r["pss"] / 1024 for r in ok]
            cpu = {}
            for r in ok:
                for k, v in r["cpu"].items():
                    cpu.setdefault(k, []).append(v)
            top = sorted(((startup.med(v), k) for k, v in cpu.items()), reverse=True)[:3]
            total = startup.med([sum(r["cpu"].values()) for r in ok])
            print(f"| {n} | {startup.med(secs):.2f} s ({min(secs):.2f}–{max(secs):.2f}) | "
                  + (f"{startup.med(hwm):.0f} MiB" if startup.med(hwm) else "(exited first)")
                  + f" | {startup.med(pss):.0f} MiB | {total:.1f} s: "
                  + ", ".join(f"{k} {v:.1f}" for v, k in top) + " |")
            base = base or (n, startup.med(secs), startup.med(hwm))
        for n, rows in results.items():
            ok = [r for r in rows if r["seconds"] is not None]
            if base and ok and n != base[0]:
                hwm = startup.med([r["hwm"] / 1024 for r in ok])
                print(f"ratio {base[0]} / {n}: time {base[1] / startup.med([r['seconds'] for r in ok]):.2f}"
                      + (f", peak RSS {base[2] / hwm:.2f}" if hwm else ""))
    finally:
        svc.stop()
        desktop.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
