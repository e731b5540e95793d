#!/usr/bin/python3
"""Whole-program benchmarks: start-up, memory, a hidden window, command round trips and the
second launch, for the program and, in the same run, the engine's floor (a bare WebKitGTK
window, bench_bare_webkit) and Debian's Chromium in app mode. Prints tables; asserts nothing.

    /usr/bin/python3 bench/startup/run.py --build build-bench [--runs 5] [--hidden-seconds 60]
    /usr/bin/python3 bench/startup/run.py --build build-bench --only-second-launch [--baseline OTHER_BUILD]
    /usr/bin/python3 bench/startup/run.py --build build-bench --only-roundtrip [--roundtrip-before PROGRAM]

Everything runs in a private desktop session (Xvfb, openbox, a private bus, private XDG
folders) against the demo service on loopback, with the build's demo certificate. The
subjects get the environment a user's session gives them; the e2e harness's switches have a
table of their own.
"""

from __future__ import annotations

import argparse
import dataclasses
import os
import random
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
# The home page's heading colour: the launcher page shows only its background while it
# waits, so a pixel of this colour in the window's upper part is the home page's text.
HEADING_FG = "211c15"
# The window is placed at the top left by openbox; this point is inside a 1200 x 800 window
# wherever the frame ends up, and the heading lies inside this rectangle (x, y, w, h).
PROBE = (500, 400)
HEADING_AREA = (0, 40, 1200, 160)
LOADED_JS = """
window.addEventListener("load", () => window.__e2e.report({href: location.href}, "bench-loaded"));
"""
# Calls one after another, each timed by the page's clock too (which steps in whole ms in a
# page that is not cross-origin isolated; the report says which step it has). CALL is the
# subject's bridge call; N_WARM calls warm up, N_CALLS are timed.
ROUNDTRIP_JS = """
(async () => {
  await new Promise(r => window.addEventListener("load", r));
  const call = CALL, n = N_CALLS;
  // Warm up first, so the growth measured is what the calls keep, not the engine settling.
  for (let i = 0; i < N_WARM; ++i) await call(COMMAND, (ARGS)(i));
  await new Promise(r => setTimeout(r, 3000));
  await window.__e2e.report({}, "bench-rt-start");
  const each = new Float64Array(n);
  const t_all = performance.now();
  for (let i = 0; i < n; ++i) {
    const t0 = performance.now();
    await call(COMMAND, (ARGS)(i));
    each[i] = performance.now() - t0;
  }
  const total = performance.now() - t_all;
  // The clock's step, seen from successive readings.
  let step = Infinity, a = performance.now();
  for (let i = 0; i < 100000 && step === Infinity; ++i) { const b = performance.now(); if (b > a) step = b - a; a = b; }
  window.__e2e.report({each: Array.from(each), total, step, isolated: !!self.crossOriginIsolated}, "bench-roundtrip");
})();
"""
TIMER_JS = """
let ticks = 0;
setInterval(() => { ++ticks; }, 100);
setInterval(() => window.__e2e.report({ticks, t: performance.now()}, "bench-ticks"), 2000);
"""
# A page of 1000 frames, each a small document of its own origin; reports when all loaded.
FRAMES_JS = """
const n = 1000, box = document.createElement("div");
for (let i = 0; i < n; ++i) {
  const f = document.createElement("iframe");
  f.width = 20; f.height = 20; f.srcdoc = "<p>" + i + "</p>";
  box.appendChild(f);
}
document.body.appendChild(box);
window.addEventListener("load", () => setTimeout(() =>
  window.__e2e.report({ms: performance.now()}, "bench-frames"), 0));
"""
# 300 navigations of the top document to itself, one after another as soon as each loads.
NAVS_JS = """
const n = 300, k = Number(sessionStorage.getItem("navs") || "0");
if (k === 0) sessionStorage.setItem("t0", String(Date.now()));
window.addEventListener("load", () => {
  if (k < n) { sessionStorage.setItem("navs", String(k + 1)); location.replace(location.pathname + location.search.replace(/&k=\\d+/, "") + "&k=" + (k + 1)); }
  else window.__e2e.report({ms: Date.now() - Number(sessionStorage.getItem("t0")), n}, "bench-navs");
});
"""


def pct(values, q):
    s = sorted(values)
    if not s:
        return float("nan")
    k = (len(s) - 1) * q
    lo, hi = int(k), min(int(k) + 1, len(s) - 1)
    return s[lo] + (s[hi] - s[lo]) * (k - lo)


def med(values):
    return statistics.median(values) if values else float("nan")


def fmt(values, unit="ms", scale=1000.0):
    if not values:
        return "n/a"
    v = [x * scale for x in values]
    return f"{statistics.median(v):8.1f} {unit} (min {min(v):.1f}, max {max(v):.1f}, n={len(v)})"


# ---- the process tree ----

def _stat(pid):
    """(parent PID, utime + stime in ticks) of a process, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[1]), int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return None


def _has_env(pid, needle):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            return needle in b"\0" + f.read()
    except OSError:
        return False


def tree(pid, home=None):
    """The process and everything below it, found by parent PID over all of /proc (a child
    forked by any thread counts), plus every process whose environment names the run's own
    HOME: a helper that was re-parented away (a crash handler) is still the subject's."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            st = _stat(int(entry))
            if st:
                parents[int(entry)] = st[0]
    kids = {}
    for p, pp in parents.items():
        kids.setdefault(pp, []).append(p)
    out, todo = set(), [pid]
    while todo:
        p = todo.pop()
        if p in out:
            continue
        out.add(p)
        todo.extend(kids.get(p, []))
    if home is not None:
        needle = b"\0HOME=" + str(home).encode() + b"\0"
        for p in parents:
            if p not in out and p != os.getpid() and _has_env(p, needle):
                out.add(p)
    return sorted(out)


def memory_kib(pids):
    """{"pss", "private_dirty", "uss"} in KiB, summed over the processes."""
    tot = {"pss": 0, "private_dirty": 0, "uss": 0}
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    key, _, rest = line.partition(":")
                    if key == "Pss":
                        tot["pss"] += int(rest.split()[0])
                    elif key == "Private_Dirty":
                        tot["private_dirty"] += int(rest.split()[0])
                        tot["uss"] += int(rest.split()[0])
                    elif key == "Private_Clean":
                        tot["uss"] += int(rest.split()[0])
        except OSError:
            pass
    return tot


def pss_kib(pid, home=None):
    return memory_kib(tree(pid, home))["pss"]


def pss_by_process(pid, home=None):
    """{process name: PSS KiB} for the tree, to tell the UI process from the engine's."""
    out = {}
    for p in tree(pid, home):
        try:
            name = Path(f"/proc/{p}/comm").read_text().strip()
            with open(f"/proc/{p}/smaps_rollup") as f:
                kib = sum(int(l.split()[1]) for l in f if l.startswith("Pss:"))
        except OSError:
            continue
        out[name] = out.get(name, 0) + kib
    return out


def activity(pids):
    """(CPU seconds, context switches) summed over the processes and all their threads; a
    voluntary switch is a wake-up after sleeping."""
    cpu, switches = 0, 0
    for p in pids:
        st = _stat(p)
        if st:
            cpu += st[1]
        try:
            tasks = os.listdir(f"/proc/{p}/task")
        except OSError:
            continue
        for t in tasks:
            try:
                with open(f"/proc/{p}/task/{t}/status") as f:
                    for line in f:
                        if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                            switches += int(line.split()[1])
            except OSError:
                pass
    return cpu / os.sysconf("SC_CLK_TCK"), switches


# ---- one start of one subject ----

class Subject:
    def __init__(self, name, argv, env_extra=None, harness_env=False, warm=False, label=None):
        self.name, self.argv, self.env_extra = name, argv, env_extra or {}
        self.harness_env, self.warm = harness_env, warm
        self.label = label or name

    def command(self, root):
        return self.argv(root) if callable(self.argv) else self.argv


def user_env(desktop, home):
    """What a user's session gives a program: the display, the bus, PATH and the language,
    and the XDG folders (fresh for each run). None of the test harness's switches."""
    env = {k: v for k, v in os.environ.items() if k in ("PATH", "LANG", "LC_ALL", "TZ")}
    env.setdefault("PATH", "/usr/local/bin:/usr/bin:/bin")
    env.setdefault("LANG", "C.UTF-8")
    env.update(harness.home_env(home))
    env.pop("XDG_CONFIG_DIRS", None)
    env["DISPLAY"] = desktop.display
    env["DBUS_SESSION_BUS_ADDRESS"] = desktop.bus_address
    return env


def run_once(desktop, svc, subject, home, xwatch, idle_seconds, settle=True):
    if subject.harness_env:
        env = desktop.env_for(home, subject.env_extra)
        env["DISPLAY"] = desktop.display
    else:
        env = user_env(desktop, home)
        env.update(subject.env_extra)
    watch_env = {"DISPLAY": desktop.display, "PATH": env["PATH"]}
    watch = subprocess.Popen([str(xwatch), "pixel", str(PROBE[0]), str(PROBE[1]), LAUNCHER_BG, "30"],
                             env=watch_env, stdout=subprocess.PIPE, text=True)
    anything = subprocess.Popen([str(xwatch), "change", str(PROBE[0]), str(PROBE[1]), "30"],
                                env=watch_env, stdout=subprocess.PIPE, text=True)
    heading = subprocess.Popen([str(xwatch), "area", *map(str, HEADING_AREA), HEADING_FG, "30"],
                               env=watch_env, stdout=subprocess.PIPE, text=True)
    n_loaded = len(svc.reports("bench-loaded"))
    t0 = time.monotonic()
    proc = subprocess.Popen(subject.command(home.parent), env=env, cwd=str(home), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    row = {"pixel": None, "paint": None, "visible": None, "loaded": None}
    for key, w in (("pixel", anything), ("paint", watch), ("visible", heading)):
        try:
            out, _ = w.communicate(timeout=35)
            row[key] = float(out) - t0 if out.strip() else None
        except (subprocess.TimeoutExpired, ValueError):
            w.kill()
            w.wait()
    loaded = svc.wait_for_report("bench-loaded", 30, count=n_loaded + 1)
    if len(loaded) > n_loaded and loaded[-1].t > t0:
        row["loaded"] = loaded[-1].t - t0
    if settle:
        peak = 0
        for _ in range(10):  # settle for 5 s, sampling the peak
            peak = max(peak, memory_kib(tree(proc.pid, home))["pss"])
            time.sleep(0.5)
        pids = tree(proc.pid, home)
        mem = memory_kib(pids)
        row.update(peak=max(peak, mem["pss"]), pss=mem["pss"], dirty=mem["private_dirty"], uss=mem["uss"],
                   procs=len(pids))
        if idle_seconds > 0:
            c0, w0 = activity(pids)
            time.sleep(idle_seconds)
            c1, w1 = activity(tree(proc.pid, home))
            row.update(idle_cpu=(c1 - c0) / idle_seconds, wakeups=(w1 - w0) / idle_seconds)
    return proc, row


def stop(proc):
    harness._stop(proc, grace=5)


def print_table(title, names, results, base):
    print(f"\n== {title} ==")
    print("median of the runs; first pixel = the probe point takes any other colour, first paint = it "
          "takes the launcher page's background, home visible = a pixel of the home page's heading, "
          "loaded = its load event; memory of the whole process tree, settled")
    hdr = (f"{'subject':44} {'first pixel':>12} {'first paint':>12} {'home visible':>13} {'loaded':>8} {'PSS peak':>9} "
           f"{'PSS':>7} {'Priv.Dirty':>10} {'USS':>7} {'procs':>5} {'idle CPU':>9} {'wake/s':>7}")
    print(hdr)

    def col(rows, key, scale=1.0):
        return med([r[key] * scale for r in rows if r.get(key) is not None])

    for name in names:
        rows = results.get(name, [])
        if not rows:
            continue
        ms = lambda k: f"{col(rows, k, 1000):9.0f} ms"
        mib = lambda k: f"{col(rows, k, 1 / 1024):7.0f}"
        print(f"{name:44} {ms('pixel'):>12} {ms('paint'):>12} {ms('visible'):>13} {col(rows, 'loaded', 1000):5.0f} ms "
              f"{mib('peak'):>9} {mib('pss'):>7} {mib('dirty'):>10} {mib('uss'):>7} {col(rows, 'procs'):5.0f} "
              f"{col(rows, 'idle_cpu', 100):8.2f}% {col(rows, 'wakeups'):7.0f}")
        spread = [f"{k} {min(r[k] for r in rows if r.get(k) is not None) * 1000:.0f}-"
                  f"{max(r[k] for r in rows if r.get(k) is not None) * 1000:.0f} ms"
                  for k in ("pixel", "paint", "visible") if any(r.get(k) is not None for r in rows)]
        print(f"{'':44} n={len(rows)}; range " + ", ".join(spread))
    if base in results:
        for name in names:
            if name == base or name not in results:
                continue
            b, o = results[base], results[name]
            ratio = lambda k: col(b, k) / col(o, k) if col(o, k) else float("nan")
            print(f"ratio {base} / {name}: first pixel {ratio('pixel'):.2f}, first paint {ratio('paint'):.2f}, home visible {ratio('visible'):.2f}, "
                  f"loaded {ratio('loaded'):.2f}, PSS {ratio('pss'):.2f}, Private_Dirty {ratio('dirty'):.2f}")


# ---- the command round trip ----

def roundtrip_case(desktop, svc, build, root, a, rng):
    """Page call to resolved promise, for the program and, in the same run and on the same page
    of the same service, the engine's floor (bench_bare_bridge): an isolated-world relay, the
    hops the program's bridge has, and a handler of the page's own world.

    The page's clock steps in whole ms (a cross-origin isolated page would have a finer one,
    but the program's window does not keep a page that swaps processes), so each call is timed
    natively: bench_rtt_trace, preloaded, notes when each reply leaves the answering process,
    and with the page's calls made one after another the time between two replies is one whole
    round trip. The page's own mean over all calls is printed beside it as a check. The
    subjects take turns in a shuffled order each round; percentiles are over every call."""
    base_url = build.home_url.rsplit("/", 1)[0]
    bare = build.dir / "bench" / "startup" / "bench_bare_bridge"
    trace = build.dir / "bench" / "startup" / "libbench_rtt_trace.so"
    for p in (bare, trace):
        if not p.exists():
            sys.exit(f"missing {p}: build the project with -DORMEL_BUILD_BENCH=ON first")
    # The program's commands: get_autostart, and set_badge both with the count changing on
    # every call (the tray's image on two calls in five) and with one count again and again.
    commands = [
        ("get_autostart", "get_autostart", "() => ({})"),
        ("set_badge, count i % 5", "set_badge", "(i) => ({count: i % 5})"),
        ("set_badge, one count", "set_badge", "() => ({count: 3})"),
    ]
    subjects = [(f"ormel-desktop, {label}", None, "window.__ormel.call", command, args)
                for label, command, args in commands]
    subjects += [
        ("bare WebKitGTK, isolated-world relay", "relay", "window.__bare.call", "get_autostart", "() => ({})"),
        ("bare WebKitGTK, direct handler", "direct", "window.__bare.call", "get_autostart", "() => ({})"),
    ]
    if a.roundtrip_before:
        # Another build of the program, of the same configuration: before and after in one run.
        subjects += [(f"ormel-desktop before, {label}", "before", "window.__ormel.call", command, args)
                     for label, command, args in commands]
        before = dataclasses.replace(build, program=Path(a.roundtrip_before).resolve())
    warm = 1000
    calls = {s[0]: [] for s in subjects}
    by_round = []  # {subject: (median, p99)} of each round, for ratios of subjects run close in time
    page_mean = {s[0]: [] for s in subjects}
    growth = {s[0]: [] for s in subjects}
    for rnd in range(a.roundtrip_runs):
        order = subjects[:]
        rng.shuffle(order)
        by_round.append({})
        for name, mode, call, command, args in order:
            # A start that never reaches its page (on a loaded machine the service's first load
            # can time out into the program's outage page) is tried once more, from a fresh home.
            for attempt in (1, 2):
                script = (ROUNDTRIP_JS.replace("N_CALLS", str(a.roundtrips)).replace("N_WARM", str(warm))
                          .replace("CALL", call).replace("COMMAND", repr(command)).replace("ARGS", args))
                target = base_url + "/e2e" + svc.add_case("bench-roundtrip", script)
                n_start = len(svc.reports("bench-rt-start"))
                n_done = len(svc.reports("bench-roundtrip"))
                home = harness.new_home(root, "roundtrip")
                out = home.parent / "replies.txt"
                extra = {"LD_PRELOAD": str(trace), "BENCH_RTT_TRACE": str(out),
                         "BENCH_RTT_COUNT": str(warm + a.roundtrips)}
                if mode in (None, "before"):
                    svc.inject("/ormel/login", f"location.replace({target!r});")
                    app = harness.App(desktop, before if mode else build, home, name=f"roundtrip-{rnd}",
                                      env=extra).start()
                    pid, stop_it = app.pid, app.stop
                else:
                    # The harness's environment too, so that only the bridge differs.
                    env = desktop.env_for(home, extra)
                    env["DISPLAY"] = desktop.display
                    proc = subprocess.Popen([str(bare), "--mode", mode, target, str(build.cert), build.service_hostname],
                                            env=env, cwd=str(home), stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    pid, stop_it = proc.pid, (lambda p=proc: stop(p))
                if len(svc.wait_for_report("bench-rt-start", 60, count=n_start + 1)) <= n_start:
                    print(f"{name}: the page did not start in round {rnd + 1}, attempt {attempt}")
                    stop_it()
                    time.sleep(0.3)
                    continue
                pss_before = pss_kib(pid, home)
                got = svc.wait_for_report("bench-roundtrip", 300, count=n_done + 1)
                harness.wait_until(out.exists, 10)
                if len(got) > n_done and out.exists():
                    d = got[-1].data
                    page_mean[name].append(d["total"] / len(d["each"]))
                    ns = [int(x) for x in out.read_text().split()]
                    # From the last warm-up reply on the gap holds the pause; the timed calls follow.
                    each = [(b - a_) / 1e6 for a_, b in zip(ns[warm:], ns[warm + 1:])]
                    calls[name].extend(each)
                    by_round[-1][name] = (med(each), pct(each, 0.99))
                    time.sleep(3)
                    growth[name].append(pss_kib(pid, home) - pss_before)
                else:
                    print(f"{name}: no report in round {rnd + 1}")
                stop_it()
                time.sleep(0.3)
                break
    svc.inject("/ormel/login", LOADED_JS)

    print("\n== command round trip (page call to resolved promise), each call timed ==")
    print(f"{a.roundtrip_runs} rounds of {a.roundtrips} calls one after another, after {warm} to warm up, the harness's "
          "environment; per call: time between successive replies of the answering process (CLOCK_MONOTONIC); "
          "page mean: the page's own clock over all calls")
    print(f"{'subject':40} {'median':>8} {'p99':>8} {'p99.9':>8} {'max':>8} {'mean':>8} {'page mean':>9} "
          f"{'PSS growth':>11}")
    for name, *_ in subjects:
        each = calls[name]
        if not each:
            continue
        print(f"{name:40} {med(each):8.3f} {pct(each, 0.99):8.3f} {pct(each, 0.999):8.3f} {max(each):8.3f} "
              f"{statistics.fmean(each):8.3f} {statistics.fmean(page_mean[name]):9.3f} {med(growth[name]) / 1024:+9.1f} MiB"
              f"   (ms; n={len(each)})")
    relay, direct = calls["bare WebKitGTK, isolated-world relay"], calls["bare WebKitGTK, direct handler"]

    def ratios(name, other, label):
        ours, theirs = calls.get(name), calls.get(other)
        if not ours or not theirs:
            return
        print(f"ratio {name.split(', ', 1)[1]} / {label}: median {med(ours) / med(theirs):.2f}, p99 "
              f"{pct(ours, 0.99) / pct(theirs, 0.99):.2f}, p99.9 {pct(ours, 0.999) / pct(theirs, 0.999):.2f}")
        # The same ratios taken in each round, where the two ran seconds apart: on a busy
        # machine the load moves between rounds more than the subjects differ.
        pairs = [(r[name], r[other]) for r in by_round if name in r and other in r]
        if pairs:
            m = [o[0] / b[0] for o, b in pairs]
            p = [o[1] / b[1] for o, b in pairs]
            print(f"  round by round: median of the ratios {med(m):.2f} ({min(m):.2f}-{max(m):.2f}), "
                  f"p99 {med(p):.2f} ({min(p):.2f}-{max(p):.2f}), {len(pairs)} rounds")

    for label, _, _ in commands:
        ours = f"ormel-desktop, {label}"
        ratios(ours, "bare WebKitGTK, isolated-world relay", "bare relay")
        if label != "get_autostart":
            ratios(ours, "ormel-desktop, get_autostart", "get_autostart")
        ratios(ours, f"ormel-desktop before, {label}", "before")
        ratios(ours, "bare WebKitGTK, direct handler", "bare direct handler")
    if relay and direct:
        print(f"(bare relay / bare direct handler: median {med(relay) / med(direct):.2f})")


# ---- pages that cost the engine per frame and per navigation ----

# Renderer settings of the engine worth weighing on a machine without a GPU, each given to the
# program and to the bare engine alike: (label, environment). The program leaves a
# WEBKIT_DISABLE_DMABUF_RENDERER of the user's as it is, so each applies to it unchanged.
RENDERER_CANDIDATES = (
    ("no DMA-BUF", {"WEBKIT_DISABLE_DMABUF_RENDERER": "1"}),
    ("DMA-BUF", {"WEBKIT_DISABLE_DMABUF_RENDERER": "0"}),
    ("no DMA-BUF, Skia on the CPU", {"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1"}),
    ("DMA-BUF, Skia on the CPU", {"WEBKIT_DISABLE_DMABUF_RENDERER": "0", "WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1"}),
    ("no DMA-BUF, no compositing", {"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"}),
)


def page_cases(desktop, svc, build, root, rng, runs, ormel, bare, bare_argv, same_renderer, which=("frames", "navs"),
               renderers=False, baseline=None):
    """A page of 1000 frames and 300 navigations of the top document, the program against the
    bare engine with the renderer the program picks on this machine (so only the program's own
    work differs), the bare engine with its defaults (what the renderer choice costs), and a
    bare engine with an isolated world as a native bridge sets up (a script message handler and
    a top-frame script in it). With `renderers`, the navigations case also runs the program
    and the bare engine with each of RENDERER_CANDIDATES, and `baseline` (a program's argv),
    the build before, as a subject of both cases. Time from the page's own clock,
    memory of the whole tree 2 s after the page reported."""
    base_url = build.home_url.rsplit("/", 1)[0]
    print("\n== engine cost per frame and per navigation, against the bare engine"
          + (" (the program picks no DMA-BUF here) ==" if same_renderer else " =="))
    cases = (("bench-frames", FRAMES_JS, "1000 frames: load", 1000, "frame"),
             ("bench-navs", NAVS_JS, "300 navigations: total", 300, "navigation"))
    mine, same, default = "ormel-desktop", "bare WebKitGTK, program's renderer", "bare WebKitGTK, engine default"
    for case, js, what, count, unit in cases:
        if case.removeprefix("bench-") not in which:
            continue
        target = base_url + "/e2e" + svc.add_case(case, js)
        # name: (the program or not, environment, bare engine's extra flags)
        subjects = {mine: (True, {}, []), same: (False, same_renderer, []), default: (False, {}, []),
                    "bare + isolated world": (False, same_renderer, ["--handler-world", "bench-isolated"])}
        if baseline:
            subjects["ormel-desktop, baseline build"] = (baseline, {}, [])
        if renderers and unit == "navigation":
            for label, env_ in RENDERER_CANDIDATES:
                subjects[f"ormel-desktop, {label}"] = (True, env_, [])
                subjects[f"bare WebKitGTK, {label}"] = (False, env_, [])
        per = {name: [] for name in subjects}
        for _ in range(runs):
            order = list(per)
            rng.shuffle(order)
            for name in order:
                program, env_extra, flags = subjects[name]
                home = harness.new_home(root, case)
                env = user_env(desktop, home)
                env.update(env_extra)
                n0 = len(svc.reports(case))
                if program:
                    svc.inject("/ormel/login", f"location.replace({target!r});")
                    argv = program if isinstance(program, list) else ormel
                else:
                    argv = [str(bare), *flags, "--uri", target, *bare_argv[1:]]
                proc = subprocess.Popen(argv, env=env, cwd=str(home), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                got = svc.wait_for_report(case, 120, count=n0 + 1)
                if len(got) > n0:
                    time.sleep(2)
                    mem = memory_kib(tree(proc.pid, home))
                    per[name].append((got[-1].data["ms"], mem["private_dirty"], mem["pss"]))
                stop(proc)
                time.sleep(0.3)
        svc.inject("/ormel/login", LOADED_JS)
        width = max(len(n) for n in per)
        for name, rows in per.items():
            if rows:
                t = med([r[0] for r in rows])
                print(f"{name:{width}} {what} {t:7.0f} ms, {t / count:.2f} ms per {unit}; tree Private_Dirty "
                      f"{med([r[1] for r in rows]) / 1024:.0f} MiB, PSS {med([r[2] for r in rows]) / 1024:.0f} MiB "
                      f"(range {min(r[0] for r in rows):.0f}-{max(r[0] for r in rows):.0f} ms, n={len(rows)})")

        def ratio(a_, b_, label):
            o, b = per.get(a_), per.get(b_)
            if not o or not b:
                return
            extra = med([r[1] for r in o]) - med([r[1] for r in b])
            # The program's own processes add a fixed amount; only frames can add per item.
            per_item = f" ({extra / count:+.1f} KiB per frame)" if unit == "frame" else ""
            print(f"ratio {a_} / {b_} ({label}): time {med([r[0] for r in o]) / med([r[0] for r in b]):.2f}, "
                  f"Private_Dirty {med([r[1] for r in o]) / med([r[1] for r in b]):.2f}, "
                  f"{extra / 1024:+.1f} MiB{per_item}; time {(med([r[0] for r in o]) - med([r[0] for r in b])) / count:+.2f} "
                  f"ms per {unit}")

        ratio(mine, same, "the program's own share")
        ratio("ormel-desktop, baseline build", same, "the build before: its own share")
        ratio(same, default, "the renderer choice's share")
        ratio(mine, default, "both")
        if renderers and unit == "navigation":
            for label, _ in RENDERER_CANDIDATES:
                ratio(f"ormel-desktop, {label}", f"bare WebKitGTK, {label}", "the program's own share")
                ratio(f"bare WebKitGTK, {label}", default, "against the engine's defaults")


def print_startup_tables(subjects, main_names, results):
    print_table("start-up as users launch it: the session's own environment (display, bus, fresh XDG folders)",
                [n for n in main_names if n in ("ormel-desktop", "ormel-desktop, baseline build",
                                                "bare WebKitGTK, engine default", "chromium --app")],
                results, "ormel-desktop")
    print_table("renderer variants and shader cache (same environment)",
                ["ormel-desktop"] + [n for n in main_names if n not in
                                     ("ormel-desktop", "ormel-desktop, baseline build",
                                      "bare WebKitGTK, engine default", "chromium --app")],
                results, "ormel-desktop")
    print_table("with the e2e harness's switches (WEBKIT_DISABLE_DMABUF_RENDERER=1, LIBGL_ALWAYS_SOFTWARE=1, "
                "NO_AT_BRIDGE, GTK_A11Y=none, GIO_USE_VFS=local, GSETTINGS_BACKEND=memory)",
                [s.name for s in subjects if s.harness_env], results, "ormel-desktop, harness env")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=str(REPO / "build-bench"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--hidden-seconds", type=float, default=60)
    ap.add_argument("--idle-seconds", type=float, default=5,
                    help="idle CPU and wake-ups sampled for this long after each start settles")
    ap.add_argument("--roundtrips", type=int, default=10000, help="timed calls per round trip run")
    ap.add_argument("--roundtrip-runs", type=int, default=3, help="rounds of the round-trip subjects")
    ap.add_argument("--only-roundtrip", action="store_true", help="the command round trip alone")
    ap.add_argument("--roundtrip-before", metavar="PROGRAM",
                    help="another build of the program, same configuration, as a further round-trip subject")
    ap.add_argument("--launches", type=int, default=20)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--skip-chromium", action="store_true")
    ap.add_argument("--only-startup", action="store_true", help="the start-up tables alone")
    ap.add_argument("--skip-startup", action="store_true", help="everything but the start-up tables")
    ap.add_argument("--only-pages", action="store_true", help="the frames and navigations cases alone")
    ap.add_argument("--only-navigations", action="store_true",
                    help="the navigations case alone (with --renderers, the start-up rounds as well)")
    ap.add_argument("--renderers", action="store_true",
                    help="also start and navigate with each of the renderer settings weighed for a machine without a GPU")
    ap.add_argument("--only-second-launch", action="store_true", help="the second-launch case alone")
    ap.add_argument("--baseline", default=None,
                    help="another build folder (configured with the same service host and demo certificate) "
                         "whose start-up, second and first launches are measured beside this build's, interleaved")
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
    seed = a.seed if a.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)

    root = Path(tempfile.mkdtemp(prefix="ormel-bench-"))
    desktop = harness.Desktop(root / "desktop").start()
    svc = DemoService(str(build.cert), str(build.key), port=build.service_port).start()
    svc.inject("/ormel/login", LOADED_JS)
    try:
        cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
        dri = sorted(os.listdir("/dev/dri")) if os.path.isdir("/dev/dri") else []
        print(f"date: {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}")
        print(f"machine: {os.cpu_count()} cores ({cpu}), Linux {os.uname().release}, render nodes: "
              f"{', '.join(d for d in dri if d.startswith('renderD')) or 'none'}; Xvfb {desktop.display}; "
              f"service {build.home_url}; shuffle seed {seed}")
        builds = {f"ormel-desktop ({build.dir.name})": build}
        baseline = None
        if a.baseline:
            base_dir = Path(a.baseline).resolve()
            baseline = dataclasses.replace(build, dir=base_dir, program=base_dir / "src" / "ormel-desktop")
            builds[f"ormel-desktop ({base_dir.name}, baseline)"] = baseline
        if a.only_second_launch:
            second_launch_case(desktop, root, xwatch, builds, a.launches, a.runs, rng)
            return
        if a.only_roundtrip:
            roundtrip_case(desktop, svc, build, root, a, rng)
            return
        bare_argv = [str(bare), str(page), str(build.cert), build.service_hostname]
        ormel = [str(build.program)]
        dmabuf_on = {"WEBKIT_DISABLE_DMABUF_RENDERER": "0"}
        dmabuf_off = {"WEBKIT_DISABLE_DMABUF_RENDERER": "1"}
        subjects = [
            Subject("ormel-desktop", ormel),
            Subject("bare WebKitGTK, engine default", bare_argv),
            Subject("bare WebKitGTK, acceleration policy never", [str(bare), "--no-acceleration", *bare_argv[1:]]),
            Subject("bare WebKitGTK, DISABLE_DMABUF_RENDERER=1", bare_argv, dmabuf_off),
            Subject("ormel-desktop, DISABLE_DMABUF_RENDERER=0", ormel, dmabuf_on),
            Subject("ormel-desktop, warm shader cache", ormel, warm=True),
            Subject("ormel-desktop, DMABUF=0, warm shader cache", ormel, dmabuf_on, warm=True),
            Subject("ormel-desktop, harness env", ormel, harness_env=True),
            Subject("bare WebKitGTK, harness env", bare_argv, harness_env=True),
        ]
        if a.renderers:
            # The program with each renderer setting weighed (its own pick on this machine is
            # the first row already).
            subjects += [Subject(f"ormel-desktop, {label}", ormel, env_) for label, env_ in RENDERER_CANDIDATES[2:]]
        if baseline:
            # The build before, in the same rounds: what a change did to start-up.
            subjects.append(Subject("ormel-desktop, baseline build", [str(baseline.program)]))
        if chromium and not a.skip_chromium:
            flags = ["--no-first-run", "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--disable-quic", "--ignore-certificate-errors",
                     "--window-position=0,0", "--window-size=1200,800", "--password-store=basic"]
            if os.geteuid() == 0:
                flags.append("--no-sandbox")
            # The launcher page from a file, forwarding to the service as the program's does.
            argv = lambda home_root: [chromium, *flags, f"--user-data-dir={home_root / 'chromium-profile'}",
                                      f"--app=file://{page}"]
            subjects += [Subject("chromium --app", argv), Subject("chromium --app, warm shader cache", argv, warm=True)]
        else:
            print("chromium: not installed (scripts/install-deps.sh bench), left out")

        results = {s.name: [] for s in subjects}
        for rnd in range(0 if a.skip_startup or a.only_pages or (a.only_navigations and not a.renderers)
                       else a.runs):
            order = subjects[:]
            rng.shuffle(order)
            for s in order:
                if s.warm:
                    # A start before, in the same home, fills the shader and the HTTP caches.
                    home = harness.new_home(root, "warm")
                    proc, _ = run_once(desktop, svc, s, home, xwatch, 0, settle=False)
                    time.sleep(1.5)
                    stop(proc)
                    time.sleep(0.3)
                else:
                    home = harness.new_home(root, "cold")
                proc, row = run_once(desktop, svc, s, home, xwatch, a.idle_seconds)
                results[s.name].append(row)
                stop(proc)
                time.sleep(0.3)
            print(f"round {rnd + 1}/{a.runs} done", flush=True)

        main_names = [s.name for s in subjects if not s.harness_env]
        if any(results.values()):
            print_startup_tables(subjects, main_names, results)
        if a.only_startup:
            return

        page_cases(desktop, svc, build, root, rng, a.runs, ormel, bare, bare_argv,
                   dmabuf_off if not any(d.startswith("renderD") for d in dri) else {},
                   ("navs",) if a.only_navigations else ("frames", "navs"), a.renderers,
                   [str(baseline.program)] if baseline else None)

        if a.only_pages or a.only_navigations:
            return

        # ---- the program alone from here on; each measurement starts it anew, with the
        # home page sending it on to the page that measures ----
        base_url = build.home_url.rsplit("/", 1)[0]

        def start_on(case, script, name, query=""):
            q = svc.add_case(case, script) + query
            svc.inject("/ormel/login", f"location.replace({base_url + '/e2e' + q!r});")
            app_ = harness.App(desktop, build, harness.new_home(root, name), name=name).start()
            return app_, app_.mapped_window()

        roundtrip_case(desktop, svc, build, root, a, rng)

        print("\n== hidden window ==")
        svc.inject("/ormel/login", LOADED_JS)
        app = harness.App(desktop, build, harness.new_home(root, "idle"), name="idle").start()
        wid = app.mapped_window()
        svc.wait_for_report("bench-loaded", 30, count=len(svc.reports("bench-loaded")) + 1)
        time.sleep(3)
        desktop.close_request(wid)
        harness.wait_until(lambda: not desktop.is_viewable(wid), 10)
        pids = tree(app.pid, app.home)
        c0, w0 = activity(pids)
        u0 = activity([app.pid])
        time.sleep(a.hidden_seconds)
        c1, w1 = activity(tree(app.pid, app.home))
        u1 = activity([app.pid])
        print(f"whole tree ({len(pids)} processes) over {a.hidden_seconds:.0f} s hidden and idle: CPU {c1 - c0:.2f} s "
              f"({100 * (c1 - c0) / a.hidden_seconds:.2f} %), {(w1 - w0) / a.hidden_seconds:.0f} wake-ups/s; "
              f"of it the UI process {u1[0] - u0[0]:.2f} s, {(u1[1] - u0[1]) / a.hidden_seconds:.0f} wake-ups/s")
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

        second_launch_case(desktop, root, xwatch, builds, a.launches, a.runs, rng)
    finally:
        svc.stop()
        desktop.stop()
        shutil.rmtree(root, ignore_errors=True)


def second_launch_case(desktop, root, xwatch, builds, launches, runs, rng):
    """From the exec of a second launch to the first instance's window mapped again, for each
    build in `builds` (name: harness.Build), the launches interleaved in a shuffled order; and,
    beside it, a first launch of each (exec to its window mapped, fresh folders each time), so a
    faster hand-over that slows the first start shows. Everything in the user's environment."""
    print("\n== second launch: exec of a second ormel-desktop to the running instance's window mapped ==")
    watch_env = {"DISPLAY": desktop.display, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}

    def timed_until_mapped(argv, env, home):
        """(seconds from exec to a viewable "Ormel" window or None, the process)."""
        watch = subprocess.Popen([str(xwatch), "mapped", "Ormel", "30"], env=watch_env,
                                 stdout=subprocess.PIPE, text=True)
        time.sleep(0.05)  # the watcher is connected and polling
        t0 = time.monotonic()
        proc = subprocess.Popen(argv, env=env, cwd=str(home), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            out, _ = watch.communicate(timeout=35)
        except subprocess.TimeoutExpired:
            watch.kill()
            out, _ = watch.communicate()
        return (float(out) - t0 if out.strip() else None), proc

    def viewable_window(pid):
        return next((w for w in desktop.find_windows("^Ormel$", pid) if desktop.is_viewable(w)), None)

    def hide(wid):
        desktop.close_request(wid)
        return harness.wait_until(lambda: not desktop.is_viewable(wid), 10)

    # One running first instance per build, each in its own session folders; all hidden but
    # the one a launch brings back.
    firsts = {}
    try:
        for name, b in builds.items():
            home = harness.new_home(root, f"second-launch-{len(firsts)}")
            env = user_env(desktop, home)
            proc = subprocess.Popen([str(b.program)], env=env, cwd=str(home), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wid = harness.wait_until(lambda: viewable_window(proc.pid), 30, 0.2)
            if not wid or not hide(wid):
                print(f"{name}: its first instance showed no window to bring back; left out")
                stop(proc)
                continue
            firsts[name] = (b, proc, wid, home, env)
        second = {name: [] for name in firsts}
        for _ in range(launches):
            order = list(firsts)
            rng.shuffle(order)
            for name in order:
                b, _proc, wid, home, env = firsts[name]
                t, launch = timed_until_mapped([str(b.program)], env, home)
                launch.wait(timeout=15)
                if t is not None and launch.returncode == 0:
                    second[name].append(t)
                hide(wid)
    finally:
        for _b, proc, _wid, _home, _env in firsts.values():
            stop(proc)

    first = {name: [] for name in builds}
    ui_memory = {name: [] for name in builds}  # the UI process's (PSS, Private_Dirty) in KiB, settled
    for rnd in range(runs):
        order = list(builds)
        rng.shuffle(order)
        for name in order:
            home = harness.new_home(root, f"first-launch-{rnd}")
            t, proc = timed_until_mapped([str(builds[name].program)], user_env(desktop, home), home)
            if t is not None:
                first[name].append(t)
                time.sleep(3)
                mem = memory_kib([proc.pid])
                ui_memory[name].append((mem["pss"], mem["private_dirty"]))
            stop(proc)
            time.sleep(0.3)

    def row(values):
        if not values:
            return "n/a"
        return (f"median {1000 * med(values):6.1f} ms, p90 {1000 * pct(values, 0.9):6.1f} ms "
                f"(min {1000 * min(values):.1f}, max {1000 * max(values):.1f}, n={len(values)})")

    width = max(len(n) for n in builds)
    for title, table in (("second launch", second), ("first launch, exec to window mapped", first)):
        print(f"{title}:")
        for name in builds:
            print(f"  {name:{width}}  {row(table.get(name, []))}")
    print("first launch, the UI process 3 s after its window mapped:")
    for name in builds:
        rows = ui_memory[name]
        if rows:
            print(f"  {name:{width}}  PSS {med([r[0] for r in rows]) / 1024:6.1f} MiB, Private_Dirty "
                  f"{med([r[1] for r in rows]) / 1024:6.1f} MiB (n={len(rows)})")
    names = list(builds)
    if len(names) == 2 and all(second.get(n) for n in names):
        print(f"second launch, {names[0]} / {names[1]}: median "
              f"{med(second[names[0]]) / med(second[names[1]]):.2f}")


if __name__ == "__main__":
    main()
