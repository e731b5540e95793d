#!/usr/bin/python3
"""Whole-program benchmarks: start-up, memory, a hidden window, command round trips and the
second launch, for the program and, in the same run, the engine's floor (a bare WebKitGTK
window, bench_bare_webkit) and Debian's Chromium in app mode. Prints tables; asserts nothing.

    /usr/bin/python3 bench/startup/run.py --build build-bench [--runs 5] [--hidden-seconds 60]

Everything runs in a private desktop session (Xvfb, openbox, a private bus, private XDG
folders) against the demo service on loopback, with the build's demo certificate.
"""

from __future__ import annotations

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "tools" / "demo-service"))

import harness  # noqa: E402
from server import DemoService  # noqa: E402

LAUNCHER_BG = "fbf8f2"
# The window is placed at the top left by openbox; this point is inside a 1200 x 800 window
# wherever the frame ends up.
PROBE = (500, 400)
LOADED_JS = """
window.addEventListener("load", () => window.__e2e.report({href: location.href}, "bench-loaded"));
"""
ROUNDTRIP_JS = """
(async () => {
  await new Promise(r => window.addEventListener("load", r));
  const n = 10000;
  // Warm up first, so the growth measured is what the calls keep, not the engine settling.
  for (let i = 0; i < 1000; ++i) await window.__ormel.call(COMMAND, (ARGS)(i));
  await new Promise(r => setTimeout(r, 3000));
  await window.__e2e.report({}, "bench-rt-start");
  const batch = 10, means = [];
  for (let i = 0; i < n / batch; ++i) {
    const t0 = performance.now();
    for (let j = 0; j < batch; ++j) await window.__ormel.call(COMMAND, (ARGS)(i * batch + j));
    means.push((performance.now() - t0) / batch);
  }
  window.__e2e.report({means}, "bench-roundtrip");
})();
"""
TIMER_JS = """
let ticks = 0;
setInterval(() => { ++ticks; }, 100);
setInterval(() => window.__e2e.report({ticks, t: performance.now()}, "bench-ticks"), 2000);
"""


def pct(values, q):
    s = sorted(values)
    if not s:
        return float("nan")
    k = (len(s) - 1) * q
    lo, hi = int(k), min(int(k) + 1, len(s) - 1)
    return s[lo] + (s[hi] - s[lo]) * (k - lo)


def fmt(values, unit="ms", scale=1000.0):
    if not values:
        return "n/a"
    v = [x * scale for x in values]
    return f"{statistics.median(v):8.1f} {unit} (min {min(v):.1f}, max {max(v):.1f}, n={len(v)})"


def tree(pid):
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(harness._children(p))
    return out


def pss_kib(pid):
    total = 0
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def pss_by_process(pid):
    """{process name: PSS KiB} for the tree, to tell the UI process from the engine's."""
    out = {}
    for p in tree(pid):
        try:
            name = Path(f"/proc/{p}/comm").read_text().strip()
            with open(f"/proc/{p}/smaps_rollup") as f:
                kib = sum(int(l.split()[1]) for l in f if l.startswith("Pss:"))
        except OSError:
            continue
        out[name] = out.get(name, 0) + kib
    return out


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Subject:
    def __init__(self, name, argv, env_extra=None):
        self.name, self.argv, self.env_extra = name, argv, env_extra or {}


def run_once(desktop, build, svc, subject, root, xwatch):
    home = harness.new_home(root, subject.name)
    env = desktop.env_for(home, subject.env_extra)
    env["DISPLAY"] = desktop.display
    watch = subprocess.Popen([str(xwatch), "pixel", str(PROBE[0]), str(PROBE[1]), LAUNCHER_BG, "30"],
                             env=env, stdout=subprocess.PIPE, text=True)
    t0 = time.monotonic()
    proc = subprocess.Popen(subject.argv, env=env, cwd=str(home), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    painted = None
    try:
        out, _ = watch.communicate(timeout=35)
        painted = float(out) - t0 if out.strip() else None
    except (subprocess.TimeoutExpired, ValueError):
        watch.kill()
    loaded = svc.wait_for_report("bench-loaded", 30, count=len(svc.reports("bench-loaded")) + 1)
    loaded_t = loaded[-1].t - t0 if loaded and loaded[-1].t > t0 else None
    peak = 0
    for _ in range(10):  # settle for 5 s, sampling the peak
        peak = max(peak, pss_kib(proc.pid))
        time.sleep(0.5)
    settled = pss_kib(proc.pid)
    peak = max(peak, settled)
    return proc, home, painted, loaded_t, peak, settled


def stop(proc):
    harness._stop(proc, grace=5)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=str(REPO / "build-bench"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--hidden-seconds", type=float, default=60)
    ap.add_argument("--roundtrips", type=int, default=10000)
    ap.add_argument("--launches", type=int, default=20)
    ap.add_argument("--skip-chromium", action="store_true")
    a = ap.parse_args()

    os.environ["ORMEL_E2E_BUILD_DIR"] = str(Path(a.build).resolve())
    build = harness.Build.find()
    bdir = build.dir
    bare = bdir / "bench" / "startup" / "bench_bare_webkit"
    xwatch = bdir / "bench" / "startup" / "bench_xwatch"
    page = bdir / "generated" / "offline" / "index.html"
    for p in (build.program, bare, xwatch, page):
        if not p.exists():
            sys.exit(f"missing {p}: build the project with -DORMEL_BUILD_BENCH=ON first")
    chromium = shutil.which("chromium")

    root = Path(tempfile.mkdtemp(prefix="ormel-bench-"))
    desktop = harness.Desktop(root / "desktop").start()
    svc = DemoService(str(build.cert), str(build.key), port=build.service_port).start()
    svc.inject("/ormel/login", LOADED_JS)
    try:
        print(f"machine: {os.cpu_count()} cores, {os.uname().release}; display {desktop.display}; "
              f"service {build.home_url}")
        subjects = [
            Subject("ormel-desktop", [str(build.program)]),
            Subject("bare-webkitgtk", [str(bare), str(page), str(build.cert), build.service_hostname]),
        ]
        if chromium and not a.skip_chromium:
            flags = ["--no-first-run", "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--disable-quic", "--disable-gpu", "--ignore-certificate-errors",
                     "--window-position=0,0", "--window-size=1200,800", "--password-store=basic"]
            if os.geteuid() == 0:
                flags.append("--no-sandbox")
            subjects.append(Subject("chromium-app", None))
        results = {}
        for s in subjects:
            rows = []
            for i in range(a.runs):
                argv = s.argv
                if s.name == "chromium-app":
                    prof = tempfile.mkdtemp(prefix="chromium-profile-", dir=root)
                    argv = [chromium, *flags, f"--user-data-dir={prof}", f"--app=file://{page}"]
                proc, home, painted, loaded, peak, settled = run_once(
                    desktop, build, svc, Subject(s.name, argv), root, xwatch)
                rows.append((painted, loaded, peak, settled))
                stop(proc)
                time.sleep(0.5)
            results[s.name] = rows

        print("\n== start-up (process start to launcher first paint / to home page loaded) ==")
        for name, rows in results.items():
            paint = [r[0] for r in rows if r[0] is not None]
            load = [r[1] for r in rows if r[1] is not None]
            print(f"{name:16} first paint {fmt(paint)}\n{'':16} home loaded {fmt(load)}")
        base = results["ormel-desktop"]

        def ratio(other, idx):
            x = [r[idx] for r in base if r[idx] is not None]
            y = [r[idx] for r in results.get(other, []) if r[idx] is not None]
            return statistics.median(x) / statistics.median(y) if x and y else float("nan")

        for other in results:
            if other != "ormel-desktop":
                print(f"ratio ormel-desktop/{other}: first paint {ratio(other, 0):.2f}, "
                      f"home loaded {ratio(other, 1):.2f}")

        print("\n== memory: PSS of the process tree after the home page loaded (MiB) ==")
        for name, rows in results.items():
            peak = [r[2] / 1024 for r in rows]
            settled = [r[3] / 1024 for r in rows]
            print(f"{name:16} peak {statistics.median(peak):7.1f}  settled {statistics.median(settled):7.1f}")
        for other in results:
            if other != "ormel-desktop":
                print(f"ratio ormel-desktop/{other} settled PSS: {ratio(other, 3):.2f}")

        # ---- the program alone from here on; each measurement starts it anew, with the
        # home page sending it on to the page that measures ----
        base_url = build.home_url.rsplit("/", 1)[0]

        def start_on(case, script, name):
            q = svc.add_case(case, script)
            svc.inject("/ormel/login", f"location.replace({base_url + '/e2e' + q!r});")
            app_ = harness.App(desktop, build, harness.new_home(root, name), name=name).start()
            return app_, app_.mapped_window()

        print("\n== command round trip (page call to resolved promise) ==")
        for command, args in (("get_autostart", "() => ({})"), ("set_badge", "(i) => ({count: i % 5})")):
            n_start = len(svc.reports("bench-rt-start"))
            n_done = len(svc.reports("bench-roundtrip"))
            script = (ROUNDTRIP_JS.replace("10000", str(a.roundtrips)).replace("COMMAND", repr(command))
                      .replace("ARGS", args))
            app, wid = start_on("bench-roundtrip", script, f"roundtrip-{command}")
            svc.wait_for_report("bench-rt-start", 30, count=n_start + 1)
            pss_before = pss_kib(app.pid)
            by_before = pss_by_process(app.pid)
            got = svc.wait_for_report("bench-roundtrip", 300, count=n_done + 1)
            if len(got) > n_done:
                means = got[-1].data["means"]
                print(f"{command}: {a.roundtrips} calls in batches of 10: median {statistics.median(means):.3f} ms, "
                      f"p99 {pct(means, 0.99):.3f} ms (per call, batch means; performance.now() ticks in ms)")
            else:
                print(f"{command}: no report (is the bridge in this build?)")
            time.sleep(3)
            pss_after = pss_kib(app.pid)
            by_after = pss_by_process(app.pid)
            print(f"  PSS before {pss_before / 1024:.1f} MiB, after {pss_after / 1024:.1f} MiB, "
                  f"growth {(pss_after - pss_before) / 1024:+.1f} MiB; by process: " + ", ".join(
                      f"{k} {(by_after.get(k, 0) - by_before.get(k, 0)) / 1024:+.1f}" for k in sorted(by_after)))
            app.stop()

        print("\n== hidden window ==")
        svc.inject("/ormel/login", LOADED_JS)
        app = harness.App(desktop, build, harness.new_home(root, "idle"), name="idle").start()
        wid = app.mapped_window()
        svc.wait_for_report("bench-loaded", 30, count=len(svc.reports("bench-loaded")) + 1)
        time.sleep(3)
        desktop.close_request(wid)
        harness.wait_until(lambda: not desktop.is_viewable(wid), 10)
        c0 = cpu_seconds(app.pid)
        time.sleep(a.hidden_seconds)
        c1 = cpu_seconds(app.pid)
        print(f"CPU of the program's own process over {a.hidden_seconds:.0f} s hidden and idle: "
              f"{c1 - c0:.2f} s ({100 * (c1 - c0) / a.hidden_seconds:.2f} %)")
        app.stop()

        rates = {}
        for state in ("shown", "hidden"):
            n0 = len(svc.reports("bench-ticks"))
            app, wid = start_on("bench-ticks", TIMER_JS, f"timer-{state}")
            svc.wait_for_report("bench-ticks", 20, count=n0 + 1)
            if state == "hidden":
                desktop.close_request(wid)
            got = svc.wait_for_report("bench-ticks", 40, count=n0 + 7)
            app.stop()
            if len(got) >= n0 + 7:
                a_, b_ = got[n0 + 1].data, got[n0 + 6].data
                rates[state] = (b_["ticks"] - a_["ticks"]) / ((b_["t"] - a_["t"]) / 1000)
        print("setInterval(..., 100) rate: " + ", ".join(f"{k} {v:.1f}/s" for k, v in rates.items())
              + " (10/s is full speed)")
        svc.inject("/ormel/login", LOADED_JS)

        print("\n== second launch (second process start to the first window shown) ==")
        home = harness.new_home(root, "first")
        app = harness.App(desktop, build, home, name="first").start()
        wid = app.mapped_window()
        times = []
        env = desktop.env_for(home)
        env["DISPLAY"] = desktop.display
        for _ in range(a.launches):
            desktop.close_request(wid)
            if not harness.wait_until(lambda: not desktop.is_viewable(wid), 10):
                break
            watch = subprocess.Popen([str(xwatch), "mapped", "Ormel", "15"], env=env,
                                     stdout=subprocess.PIPE, text=True)
            time.sleep(0.05)
            t0 = time.monotonic()
            second = subprocess.Popen([str(build.program)], env=env, cwd=str(home),
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            out, _ = watch.communicate(timeout=20)
            second.wait(timeout=15)
            if out.strip():
                times.append(float(out) - t0)
        app.stop()
        if times:
            print(f"median {1000 * statistics.median(times):.1f} ms, p99 {1000 * pct(times, 0.99):.1f} ms, "
                  f"n={len(times)}")
        else:
            print("second launch: the window never came back")
    finally:
        svc.stop()
        desktop.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
