"""Faults and load against the real program in the harness's private session: killed around
its quit, many second launches at once, a desktop without its services, a configuration
folder it cannot write, and its renderer killed under it.

ORMEL_E2E_KILL_CYCLES sets how many start/resize/quit-or-kill cycles the saved-state test
runs (default 100, under a minute here).
ORMEL_E2E_FAULT_SEED fixes the random choices of that test (sizes, kill moments); the seed of
every run is in its failure messages and in the artifact fault-cycles.json.
"""

from __future__ import annotations

import json
import os
import random
import select
import shutil
import signal
import socket
import statistics
import subprocess
import tempfile
import time
from pathlib import Path
from typing import Optional, Sequence

import pytest

from harness import (ARTIFACTS, START_TIMEOUT, App, TrayHost, copy_artifact, wait_until)

KILL_CYCLES = int(os.environ.get("ORMEL_E2E_KILL_CYCLES", "100"))
SEED = int(os.environ.get("ORMEL_E2E_FAULT_SEED", str(time.time_ns() % 1_000_000)))

# What a crash or a broken assumption leaves in the program's standard error.
CRASH_MARKS = ("Segmentation fault", "CRITICAL", "AddressSanitizer", "LeakSanitizer",
               "runtime error:", "terminate called", "Aborted")
CRASH_SIGNALS = {signal.SIGSEGV, signal.SIGABRT, signal.SIGBUS, signal.SIGFPE, signal.SIGILL,
                 signal.SIGTRAP}

def is_home_get(r):
    return r.method == "GET" and r.path == "/ormel/login"


def state_file(config: Path, build) -> Path:
    return config / build.identifier / ".window-state.json"


# A saved state as a quit with the window shown at 1000 x 700 leaves it.
SAVED_STATE = json.dumps({"main": {
    "width": 1000, "height": 700, "x": 40, "y": 30, "prev_x": 0, "prev_y": 0,
    "maximized": False, "visible": True, "decorated": True, "fullscreen": False,
}}, indent=2).encode()


# ---- processes ----

def descendants(pid: int) -> list:
    """Every process below `pid` (its children, theirs, ...), read from /proc."""
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        try:
            tasks = os.listdir(f"/proc/{p}/task")
        except OSError:
            continue
        for t in tasks:
            try:
                with open(f"/proc/{p}/task/{t}/children") as f:
                    kids = [int(x) for x in f.read().split()]
            except OSError:
                continue
            found += kids
            todo += kids
    return found


def argv0(pid: int) -> str:
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().split(b"\0", 1)[0].decode(errors="replace")
    except OSError:
        return ""


def alive(pid: int) -> bool:
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def renderers(pid: int) -> list:
    return [p for p in descendants(pid) if argv0(p).endswith("WebKitWebProcess")]


class FaultApp(App):
    """The harness's App, started through a wrapper (nsenter into a mount namespace) and with
    some variables of the session's environment removed."""

    def __init__(self, *args, wrapper: Sequence[str] = (), unset: Sequence[str] = (), **kw):
        super().__init__(*args, **kw)
        self.wrapper = list(wrapper)
        self.unset = set(unset)

    @property
    def env(self) -> dict:
        return {k: v for k, v in super().env.items() if k not in self.unset}

    def start(self) -> "FaultApp":
        # nsenter and unshare exec the program, so the PID we hold is the program's.
        self.proc = subprocess.Popen(
            [*self.wrapper, str(self.build.program), *self.args], env=self.env,
            cwd=str(self.home), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(self.stderr_path, "wb"))
        return self


def assert_no_crash(app: App, code: Optional[int], allowed: Sequence[int]) -> None:
    err = app.stderr()
    assert code is not None, f"{app.name} did not end; stderr:\n{err}"
    assert code >= 0 or -code not in CRASH_SIGNALS, f"{app.name} crashed ({code}):\n{err}"
    assert code in allowed, f"{app.name} ended with {code}, not {allowed}; stderr:\n{err}"
    marks = [m for m in CRASH_MARKS if m in err]
    assert not marks, f"{app.name} reported {marks}:\n{err}"
    cores = [p.name for p in app.home.iterdir() if p.name == "core" or p.name.startswith("core.")]
    assert not cores, f"{app.name} left {cores}"


@pytest.fixture
def run(request, desktop, build, home):
    """run(*args, env=None, wrapper=(), unset=(), name=None) starts the program as `launch`
    does; every run is ended at teardown (with any helper it left) and its standard error,
    when it wrote any, kept as an artifact."""
    apps = []

    def start(*args, env=None, wrapper=(), unset=(), name=None) -> FaultApp:
        app = FaultApp(desktop, build, home, args, env, name=name or f"app{len(apps)}",
                       wrapper=wrapper, unset=unset).start()
        apps.append(app)
        return app

    yield start
    for app in apps:
        leftovers = descendants(app.pid) if app.running() else []
        app.stop()
        for p in leftovers:
            if alive(p):
                os.kill(p, signal.SIGKILL)
        if app.stderr():
            copy_artifact(app.stderr_path, f"{request.node.name}.{app.name}.stderr.txt")


def registered_item(tray: TrayHost, previous: Optional[str], timeout: float = 30) -> str:
    """The key of the one tray item, once it is a new one (the last run's has gone)."""
    def one_new():
        items = json.loads(tray.control("Items", "()")[0])
        if len(items) == 1 and items[0]["service"] != previous:
            return items[0]["service"]
        return None
    key = wait_until(one_new, timeout, 0.1)
    assert key, f"no new tray item; the host has {tray.control('Items', '()')}"
    return key


# ---- killed around the quit ----

def test_killed_around_quit_leaves_the_saved_state_whole(desktop, service, run, tray, home,
                                                         build):
    rng = random.Random(SEED)
    path = state_file(home / ".config", build)
    previous: Optional[bytes] = None
    item: Optional[str] = None
    quit_times: list = []
    log: list = []

    def where(cycle, mode):
        return f"cycle {cycle} ({mode}) of seed {SEED}"

    for cycle in range(KILL_CYCLES):
        # The first cycle quits cleanly so that later ones have a file to keep or replace.
        mode = "quit" if cycle == 0 else rng.choices(
            ["quit", "kill-around-quit", "kill"], weights=[25, 60, 15])[0]
        app = run(name=f"cycle{cycle}")
        wid = app.mapped_window()
        item = registered_item(tray, item)

        size = (rng.randrange(600, 1500), rng.randrange(520, 980))
        desktop.x("xdotool", "windowsize", str(wid), str(size[0]), str(size[1]))
        assert wait_until(lambda: desktop.size(wid) == size, 10), (
            f"{where(cycle, mode)}: the window is {desktop.size(wid)}, not {size}")
        helpers = descendants(app.pid)

        delay = None
        if mode == "kill":
            app.proc.send_signal(signal.SIGKILL)
        else:
            clicked = time.monotonic()
            try:
                tray.control("Click", "(ss)", item, "Quit")
            except Exception:  # noqa: BLE001 - a program on its way out may not answer
                pass
            if mode == "quit":
                assert app.wait_exit() == 0, f"{where(cycle, mode)}:\n{app.stderr()}"
                quit_times.append(time.monotonic() - clicked)
            else:
                # Anywhere from the click to the usual end of a quit, where the save is.
                span = statistics.median(quit_times)
                delay = rng.uniform(0, span)
                time.sleep(max(0.0, delay - (time.monotonic() - clicked)))
                if app.running():
                    app.proc.send_signal(signal.SIGKILL)
        code = app.wait_exit()
        assert code is not None, f"{where(cycle, mode)}: still running"

        content = path.read_bytes() if path.exists() else None
        if content is None:
            outcome = "absent"
            assert previous is None, f"{where(cycle, mode)}: the saved state is gone"
        else:
            try:
                parsed = json.loads(content)
            except ValueError:
                pytest.fail(f"{where(cycle, mode)}: the saved state does not parse:\n{content!r}")
            if content == previous:
                outcome = "previous"
            else:
                outcome = "new"
                main = parsed.get("main", {})
                assert (main.get("width"), main.get("height")) == size, (
                    f"{where(cycle, mode)}: the new state is not this run's: {content!r}")
        if mode == "quit":
            assert outcome == "new", f"{where(cycle, mode)}: a clean quit saved nothing"
        elif mode == "kill":
            assert outcome == ("absent" if previous is None else "previous"), where(cycle, mode)
        log.append({"cycle": cycle, "mode": mode, "delay": delay, "code": code,
                    "outcome": outcome, "size": size})
        previous = content

        # The browser's helper processes follow their program out, killed or not.
        gone = wait_until(lambda: not any(alive(p) for p in helpers), 10)
        strays = [(p, argv0(p)) for p in helpers if alive(p)]
        for p, _ in strays:
            os.kill(p, signal.SIGKILL)
        assert gone, f"{where(cycle, mode)}: helpers outlived the program: {strays}"

    # Temporary files left beside the state are what a kill between creating one and renaming
    # it over the state leaves; counted here, not judged.
    summary = {o: sum(1 for e in log if e["outcome"] == o) for o in ("absent", "previous", "new")}
    summary["temporary_files_left"] = len(list(path.parent.glob(path.name + ".*")))
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    (ARTIFACTS / "fault-cycles.json").write_text(json.dumps({
        "seed": SEED, "summary": summary, "cycles": log,
        "median_quit_s": statistics.median(quit_times) if quit_times else None}, indent=1))
    print(f"seed {SEED}: {summary}")


# ---- many second launches at once ----

def second_launches(app: App, count: int, tag: str, timeout: float = 60) -> list:
    """Starts `count` more processes of the program in `app`'s session at once; returns
    (exit code, standard error) of each. One that has not ended within `timeout` seconds of
    the start (it did not hand over and runs as an instance of its own) is ended by its PID."""
    procs = []
    for i in range(count):
        err = app.home.parent / f"{tag}-{i}.stderr"
        procs.append((subprocess.Popen([str(app.build.program)], env=app.env, cwd=str(app.home),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=open(err, "wb")), err))
    deadline = time.monotonic() + timeout
    out = []
    for proc, err in procs:
        try:
            code = proc.wait(timeout=max(0.1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            helpers = descendants(proc.pid)
            proc.kill()
            proc.wait(timeout=10)
            for p in helpers:
                if alive(p):
                    os.kill(p, signal.SIGKILL)
            code = f"still running after {timeout:.0f} s"
        out.append((code, err.read_text(errors="replace")))
    return out


@pytest.fixture
def short_runtime_dir():
    """A private runtime folder with a short path, as /run/user/<uid> is."""
    path = Path(tempfile.mkdtemp(prefix="ormel-rt-", dir="/tmp"))
    try:
        yield path
    finally:
        shutil.rmtree(path, ignore_errors=True)


def test_fifty_second_launches_at_once_hand_over_and_the_first_stays_responsive(
        desktop, service, run, tray, short_runtime_dir):
    first = run(env={"XDG_RUNTIME_DIR": str(short_runtime_dir)})
    wid = first.mapped_window()
    registered_item(tray, None)
    for rnd in range(3):
        desktop.close_request(wid)
        assert wait_until(lambda: not desktop.is_viewable(wid), 10), f"round {rnd}: no hide"

        results = second_launches(first, 50, f"round{rnd}")
        bad = [(i, code, err) for i, (code, err) in enumerate(results)
               if code != 0 or any(m in err for m in CRASH_MARKS)]
        assert not bad, f"round {rnd}: {len(bad)} of 50 second launches failed: {bad[:3]}"
        assert first.running(), f"round {rnd}: the first instance ended:\n{first.stderr()}"
        assert wait_until(lambda: desktop.is_viewable(wid), 10), (
            f"round {rnd}: the window did not come back for the second launches")
        # None of them made a window or a tray icon of its own.
        assert desktop.find_windows("^Ormel$") == [wid]
        assert len(json.loads(tray.control("Items", "()")[0])) == 1

        # Still answering: a close request hides, one more second launch shows.
        desktop.close_request(wid)
        assert wait_until(lambda: not desktop.is_viewable(wid), 10), f"round {rnd}: no hide"
        [(code, err)] = second_launches(first, 1, f"round{rnd}-after")
        assert code == 0, err
        assert wait_until(lambda: desktop.is_viewable(wid), 10), (
            f"round {rnd}: the window did not come back after the burst")

    tray.click("Quit")
    assert_no_crash(first, first.wait_exit(), allowed=[0])


def test_second_launch_hands_over_when_the_runtime_folder_path_is_long(
        desktop, service, run, tray, home):
    # A Unix socket address holds 107 bytes of path. A runtime folder this deep leaves no room
    # for a socket's name in it; there must still be one instance per session.
    deep = home / ("r" * 60) / ("u" * 40)
    deep.mkdir(parents=True)
    deep.chmod(0o700)
    first = run(env={"XDG_RUNTIME_DIR": str(deep)})
    wid = first.mapped_window()
    registered_item(tray, None)
    desktop.close_request(wid)
    assert wait_until(lambda: not desktop.is_viewable(wid), 10), "a close request did not hide"

    [(code, err)] = second_launches(first, 1, "deep", timeout=20)
    assert code == 0, f"the second launch did not hand over ({code}):\n{err}"
    assert wait_until(lambda: desktop.is_viewable(wid), 10), "the window did not come back"
    assert len(json.loads(tray.control("Items", "()")[0])) == 1
    tray.click("Quit")
    assert_no_crash(first, first.wait_exit(), allowed=[0])


# ---- a desktop without its services, a configuration folder that takes no writes ----

class MountNamespace:
    """A private mount namespace, set up by `setup` (shell commands run in it as root) and held
    open by a waiting process of ours, which also ends within a second of the test process and
    after 15 minutes at most. Programs join it through `wrapper`; the test reads its files
    through `outside(path)`, which stays valid after they have ended."""

    def __init__(self, setup: str, log: Path) -> None:
        hold = (f"n=0; while [ $n -lt 900 ] && kill -0 {os.getpid()} 2>/dev/null; "
                "do sleep 1; n=$((n + 1)); done")
        self.proc = subprocess.Popen(
            ["unshare", "--mount", "--propagation", "private", "sh", "-ec",
             f"{setup}\necho ready\n{hold}"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=open(log, "wb"), text=True)
        ready, _, _ = select.select([self.proc.stdout], [], [], START_TIMEOUT)
        self.ready = bool(ready) and self.proc.stdout.readline().strip() == "ready"
        self.error = "" if self.ready else log.read_text(errors="replace").strip()

    def wrapper(self, wd: Path) -> list:
        return ["nsenter", f"--target={self.proc.pid}", "--mount", f"--wd={wd}", "--"]

    def outside(self, path: Path) -> Path:
        return Path(f"/proc/{self.proc.pid}/root") / path.relative_to("/")

    def close(self) -> None:
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=10)


def mount_namespace(setup: str, log: Path) -> MountNamespace:
    ns = MountNamespace(setup, log)
    if not ns.ready:
        ns.close()
        pytest.skip("no private mount namespace here (unshare --mount needs CAP_SYS_ADMIN, "
                    f"which CI's root has): {ns.error}")
    return ns


def machine_identity() -> str:
    for p in ("/etc/machine-id", "/var/lib/dbus/machine-id"):
        try:
            return Path(p).read_text().strip()
        except OSError:
            continue
    return ""


# Every command the service page may call, each outcome reported: get_autostart must work,
# the others must settle (answer or refuse) rather than hang when their desktop service is gone.
CALL_SOME = """
(async () => {
  const out = {};
  out.get_autostart = await __e2e.attempt(() => window.__ormel.call("get_autostart", {}));
  out.notify = await __e2e.attempt(() => window.__ormel.call("notify", {title: "t", body: "b"}));
  out.set_badge = await __e2e.attempt(() => window.__ormel.call("set_badge", {count: 2}));
  await __e2e.report(out, "calls");
})();
"""

ENVIRONMENTS = {
    # name: (session bus, configuration folder)
    "no-tray-host-no-notification-server": ("private", "normal"),
    "bus-socket-missing": ("missing", "normal"),
    "bus-socket-refusing": ("refusing", "normal"),
    "bus-variable-unset": ("unset", "normal"),
    "config-read-only": ("private+tray", "read-only"),
    "config-full": ("private+tray", "full"),
}


@pytest.mark.parametrize("case", list(ENVIRONMENTS))
def test_starts_works_and_ends_cleanly_without_its_desktop_services(
        request, desktop, service, run, home, build, tmp_path, case):
    bus, config = ENVIRONMENTS[case]
    env, unset, wrapper = {}, [], []
    if bus == "missing":
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent"
    elif bus == "refusing":
        # A socket file that nobody listens on any more, as a bus that died leaves behind.
        dead = tmp_path / "dead-bus"
        s = socket.socket(socket.AF_UNIX)
        s.bind(str(dead))
        s.close()
        env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={dead}"
    elif bus == "unset":
        unset.append("DBUS_SESSION_BUS_ADDRESS")
        # With no address GIO would autolaunch a bus through dbus-launch, which would outlive
        # the test; this one refuses.
        shim = tmp_path / "no-autolaunch"
        shim.mkdir()
        (shim / "dbus-launch").write_text("#!/bin/sh\nexit 1\n")
        (shim / "dbus-launch").chmod(0o755)
        env["PATH"] = f"{shim}:{desktop.env_for(home)['PATH']}"
    tray = request.getfixturevalue("tray") if bus == "private+tray" else None

    cfg = home / ".config"
    saved = SAVED_STATE
    if config != "normal":
        state_file(cfg, build).parent.mkdir(parents=True, exist_ok=True)
        state_file(cfg, build).write_bytes(saved)
        if config == "read-only":
            # As root, mode bits do not stop writes; a read-only mount does.
            setup = f'mount --bind "{cfg}" "{cfg}"\nmount -o remount,bind,ro "{cfg}"'
        else:
            stage = tmp_path / "config-stage"
            subprocess.run(["cp", "-a", f"{cfg}/.", str(stage)], check=True)
            setup = (f'mount -t tmpfs -o size=64k,mode=0700 ormel-e2e-full "{cfg}"\n'
                     f'cp -a "{stage}/." "{cfg}/"\n'
                     f'head -c 1048576 /dev/zero > "{cfg}/filler" 2>/dev/null || true')
        ns = mount_namespace(setup, tmp_path / "namespace.log")
        request.addfinalizer(ns.close)
        wrapper = ns.wrapper(home)
        cfg = ns.outside(cfg)
        if config == "full":
            assert os.statvfs(cfg).f_bavail == 0, "the folder is not full"

    service.inject("/ormel/login", CALL_SOME)
    app = run(env=env, unset=unset, wrapper=wrapper)
    wid = app.mapped_window()
    got = service.wait_for_report("calls", 30)
    assert got, f"the service page never reported; stderr:\n{app.stderr()}"
    calls = got[0].data
    assert calls["get_autostart"] == {"ok": True, "value": False}, calls
    if config != "normal":
        # The saved state was read, though it cannot be written.
        assert desktop.size(wid) == (1000, 700)
        desktop.x("xdotool", "windowsize", str(wid), "900", "650")
        wait_until(lambda: desktop.size(wid) == (900, 650), 10)
    # Still answering after the calls: a close request hides the window.
    desktop.close_request(wid)
    assert wait_until(lambda: not desktop.is_viewable(wid), 10), "a close request did not hide"

    if tray is not None:
        registered_item(tray, None)
        tray.click("Quit")
        assert_no_crash(app, app.wait_exit(), allowed=[0])
    else:
        app.proc.send_signal(signal.SIGTERM)
        assert_no_crash(app, app.wait_exit(), allowed=[0, -signal.SIGTERM])
    if config != "normal":
        assert state_file(cfg, build).read_bytes() == saved, "the saved state was damaged"
        litter = [p.name for p in state_file(cfg, build).parent.iterdir()
                  if p.name != ".window-state.json"]
        assert not litter, f"the failed save left {litter}"
    # Error texts reach the service's page. GIO's autolaunch error quotes the machine ID, which
    # machine-id(5) asks to keep from untrusted parties; it must not travel to a web server.
    machine_id = machine_identity()
    assert not machine_id or machine_id not in json.dumps(calls), (
        f"a page was shown the machine ID: {calls}")


# ---- the renderer killed ----

# Reports each load of the home page, with a command call to show the bridge works in it.
REPORT_LOAD = """
__e2e.attempt(() => window.__ormel.call("get_autostart", {}))
  .then(r => __e2e.report({autostart: r, href: location.href}, "home-loaded"));
"""


@pytest.mark.parametrize("service_at_kill", ["up", "down"])
def test_window_recovers_by_itself_when_its_renderer_is_killed(desktop, service, run, build,
                                                               service_at_kill):
    service.inject("/ormel/login", REPORT_LOAD)
    app = run()
    wid = app.mapped_window()
    first = service.wait_for_report("home-loaded", 30)
    assert first and first[0].data["autostart"]["ok"], first and first[0].data

    victims = wait_until(lambda: renderers(app.pid), 10)
    assert victims, f"no WebKitWebProcess below the program: {descendants(app.pid)}"
    if service_at_kill == "down":
        # The service is unreachable when the page is lost, and comes back a little later:
        # the window must not be stuck on a failed load meanwhile.
        service.set_mode("down")
    killed = time.monotonic()
    for p in victims:
        os.kill(p, signal.SIGKILL)
    if service_at_kill == "down":
        wait_until(lambda: False, 3)
        desktop.screenshot("renderer-killed-while-service-down", wid)
        service.set_mode("up")

    again = service.wait_for_request(lambda r: is_home_get(r) and r.t > killed, 30)
    loaded = service.wait_for_report("home-loaded", 30, count=2) if again else []
    if len(loaded) < 2:
        shot = desktop.screenshot(f"renderer-killed-{service_at_kill}", wid)
        pytest.fail(f"the window did not load the service again after its renderer was killed "
                    f"(service {service_at_kill} at the kill; new GET of the home page: "
                    f"{bool(again)}); what the user sees: {shot}; stderr:\n{app.stderr()}")
    assert loaded[1].data == {"autostart": {"ok": True, "value": False},
                              "href": build.home_url}
    assert app.running() and desktop.is_viewable(wid)
    # Killed renderers are not left as zombies or strays.
    assert not [p for p in victims if alive(p)]
    app.proc.send_signal(signal.SIGTERM)
    assert_no_crash(app, app.wait_exit(), allowed=[0, -signal.SIGTERM])
