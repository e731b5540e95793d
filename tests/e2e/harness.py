"""A private desktop session for the end-to-end tests, and the real program inside it.

Desktop: Xvfb on a display it picks itself, openbox as the window manager, a private D-Bus
session bus, every process ended by its PID. Home: a fresh HOME and XDG_* folder set in a
temporary folder, so nothing of the machine's own is read or written (XDG_CONFIG_DIRS is a
temporary folder too, so the machine-wide autostart folder is one the test owns). App: the
program with its standard error captured, plus the X helpers the tests use to look at its
window: find it, read its geometry and map state, resize it, send it a real close request,
take screenshots.

What only CI needs (root, no GPU) is set here, in the environment of the processes the
harness starts; the program itself reads none of it.
"""

from __future__ import annotations

import configparser
import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Optional, Sequence

E2E_DIR = Path(__file__).resolve().parent
REPO = E2E_DIR.parent.parent
ARTIFACTS = Path(os.environ.get("ORMEL_E2E_ARTIFACTS", E2E_DIR / "artifacts"))

# Every wait in the harness is bounded by one of these.
START_TIMEOUT = 15.0
WINDOW_TIMEOUT = 30.0
EXIT_TIMEOUT = 15.0


def wait_until(fn: Callable[[], object], timeout: float, interval: float = 0.1):
    """fn()'s first truthy value, or None once `timeout` seconds have passed."""
    deadline = time.monotonic() + timeout
    while True:
        value = fn()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


_SETPRIV = shutil.which("setpriv")


def tied(cmd: Sequence[str]) -> list:
    """The command, set to receive SIGTERM when the test process dies, so that a test run
    killed from outside (a ctest time-out, say) leaves no session behind. setpriv execs the
    command in place: the PID is the command's own."""
    return ([_SETPRIV, "--pdeathsig", "TERM", "--"] if _SETPRIV else []) + [str(c) for c in cmd]


def _stop(proc: Optional[subprocess.Popen], grace: float = 3.0) -> Optional[int]:
    """Ends one process we started, by its PID: SIGTERM, then SIGKILL."""
    if proc is None:
        return None
    if proc.poll() is None:
        try:
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=grace)
    return proc.returncode


def _kill_pid(pid: int) -> None:
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    if wait_until(lambda: not _alive(pid), 3.0, 0.05) is None:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def _alive(pid: int) -> bool:
    try:
        # A zombie child of ours counts as gone.
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False


def _children(pid: int) -> list:
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(x) for x in f.read().split()]
    except OSError:
        return []


def _session_processes(bus_address: str) -> list:
    """PIDs of processes started inside this session: those whose environment names its bus."""
    if not bus_address:
        return []
    needle = f"DBUS_SESSION_BUS_ADDRESS={bus_address}".encode() + b"\0"
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if needle in f.read() + b"\0":
                    found.append(int(entry))
        except OSError:
            continue
    return found


# ---- the build under test ----

@dataclass(frozen=True)
class Build:
    dir: Path
    program: Path
    service_host: str  # as configured, e.g. "localhost:18443"
    identifier: str
    cert: Path
    key: Path
    cert_hosts: tuple = ()  # the hosts the build trusts the demo certificate for

    @property
    def service_hostname(self) -> str:
        return self.service_host.rsplit(":", 1)[0] if ":" in self.service_host else self.service_host

    @property
    def service_port(self) -> int:
        return int(self.service_host.rsplit(":", 1)[1]) if ":" in self.service_host else 443

    @property
    def home_url(self) -> str:
        return f"https://{self.service_host}/ormel/login"

    @staticmethod
    def find() -> "Build":
        """The build named by ORMEL_E2E_BUILD_DIR (ctest sets it), else build-test."""
        d = Path(os.environ.get("ORMEL_E2E_BUILD_DIR", REPO / "build-test")).resolve()
        cache = {}
        text = (d / "CMakeCache.txt").read_text(encoding="utf-8")
        for m in re.finditer(r"^(ORMEL_\w+):\w+=(.*)$", text, re.M):
            cache[m.group(1)] = m.group(2)
        return Build(
            dir=d,
            program=d / "src" / "ormel-desktop",
            service_host=cache.get("ORMEL_SERVICE_HOST", "localhost:8443"),
            identifier=cache.get("ORMEL_APP_IDENTIFIER", "com.pellimar.ormel"),
            cert=d / "demo-tls" / "cert.pem",
            key=d / "demo-tls" / "key.pem",
            cert_hosts=tuple(h for h in cache.get("ORMEL_DEMO_CERT_HOSTS", "").split(";") if h)
            if cache.get("ORMEL_TRUST_DEMO_CERT", "ON").upper() in ("ON", "TRUE", "1", "YES") else (),
        )


# ---- X11 client messages to the window manager (close, maximize), which no installed tool sends ----

class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33
_SUBSTRUCTURE_MASKS = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect


def _xlib():
    lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    lib.XFlush.argtypes = [ctypes.c_void_p]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return lib


def send_wm_message(display: str, wid: int, message_type: bytes, data: Sequence) -> None:
    """Sends the window manager a client message about `wid`, as a pager or taskbar does.
    `data` holds up to five items: numbers, or atom names (bytes) that are interned here.
    https://specifications.freedesktop.org/wm-spec/latest/ar01s03.html"""
    x = _xlib()
    dpy = x.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError(f"cannot open display {display}")
    try:
        ev = _XEvent()
        ev.xclient.type = _CLIENT_MESSAGE
        ev.xclient.send_event = 1
        ev.xclient.window = wid
        ev.xclient.message_type = x.XInternAtom(dpy, message_type, 0)
        ev.xclient.format = 32
        for k, item in enumerate(data):
            ev.xclient.data[k] = x.XInternAtom(dpy, item, 0) if isinstance(item, bytes) else item
        x.XSendEvent(dpy, x.XDefaultRootWindow(dpy), 0, _SUBSTRUCTURE_MASKS, ctypes.byref(ev))
        x.XFlush(dpy)
    finally:
        x.XCloseDisplay(dpy)


def send_close_request(display: str, wid: int) -> None:
    """Asks the window manager to close the window (_NET_CLOSE_WINDOW, as a taskbar or the
    title bar's close button does); openbox then sends the client WM_DELETE_WINDOW, which
    GTK turns into delete-event. Nothing is destroyed by this call itself.
    https://specifications.freedesktop.org/wm-spec/latest/ar01s04.html#id-1.5.2"""
    # timestamp CurrentTime; source 2: a pager or taskbar, i.e. the user
    send_wm_message(display, wid, b"_NET_CLOSE_WINDOW", [0, 2])


# ---- the desktop ----

class Desktop:
    """Xvfb + openbox + a private session bus, for one test module."""

    def __init__(self, root: Path) -> None:
        self.root = root
        self.xvfb: Optional[subprocess.Popen] = None
        self.wm: Optional[subprocess.Popen] = None
        self.bus: Optional[subprocess.Popen] = None
        self.bus_pid: Optional[int] = None
        self.bus_address = ""
        self.display = ""
        self._base_env: dict = {}

    def start(self) -> "Desktop":
        try:
            return self._start()
        except BaseException:
            self.stop()  # whatever came up before the failure
            raise

    def _start(self) -> "Desktop":
        self.root.mkdir(parents=True, exist_ok=True)
        log = open(self.root / "xvfb.log", "wb")
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            tied(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten",
                  "tcp", "-noreset"]),
            pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        os.close(w)
        num = self._read_display(r)
        self.display = f":{num}"

        # The bus gets the session's environment, so whatever it activates stays inside it.
        env = self._common_env(self.root / "session-home")
        env["DISPLAY"] = self.display
        # In the foreground, as our child: ended by its PID, and by our death.
        self.bus = subprocess.Popen(
            tied(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                  "--print-pid=1"]),
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=open(self.root / "dbus.log", "wb"))
        lines = _read_lines(self.bus.stdout.fileno(), 2, START_TIMEOUT)
        self.bus_address, pid = (lines + ["", ""])[:2]
        if not self.bus_address or not pid.isdigit():
            raise RuntimeError("dbus-daemon did not start; see " + str(self.root / "dbus.log"))
        self.bus_pid = int(pid)

        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        self._base_env = env
        rc = "/etc/xdg/openbox/rc.xml"
        wm_cmd = ["openbox", "--sm-disable"] + (["--config-file", rc] if os.path.exists(rc) else [])
        self.wm = subprocess.Popen(tied(wm_cmd), env=env, stdin=subprocess.DEVNULL,
                                   stdout=open(self.root / "openbox.log", "wb"),
                                   stderr=subprocess.STDOUT)
        if not wait_until(self._wm_ready, START_TIMEOUT):
            raise RuntimeError("openbox did not come up")
        return self

    def _read_display(self, fd: int) -> str:
        deadline = time.monotonic() + START_TIMEOUT
        buf = b""
        os.set_blocking(fd, False)
        try:
            while not buf.endswith(b"\n"):
                if time.monotonic() > deadline or self.xvfb.poll() is not None:
                    raise RuntimeError("Xvfb did not start; see " + str(self.root / "xvfb.log"))
                try:
                    chunk = os.read(fd, 64)
                    if chunk:
                        buf += chunk
                        continue
                except BlockingIOError:
                    pass
                time.sleep(0.02)
        finally:
            os.close(fd)
        return buf.decode().strip()

    def _wm_ready(self) -> bool:
        r = self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False)
        return "window id" in r.stdout

    def _common_env(self, home: Path) -> dict:
        env = {k: v for k, v in os.environ.items()
               if k in ("PATH", "LANG", "LC_ALL", "TERM", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                        "LSAN_OPTIONS")}
        env.setdefault("PATH", "/usr/local/bin:/usr/bin:/bin")
        env.setdefault("LANG", "C.UTF-8")
        env.update(home_env(home))
        env.update({
            # CI runs without a GPU and as root: software rendering, no DMA-BUF renderer.
            "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
            "LIBGL_ALWAYS_SOFTWARE": "1",
            # Keep GIO and GTK from starting helpers (gvfs, the accessibility bus) that would
            # outlive the session.
            "GIO_USE_VFS": "local",
            "GVFS_DISABLE_FUSE": "1",
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
            "GDK_BACKEND": "x11",
            # No dconf service on the private bus.
            "GSETTINGS_BACKEND": "memory",
        })
        return env

    def env_for(self, home: Path, extra: Optional[dict] = None) -> dict:
        """The environment for a process of this session with its own home folder set."""
        env = dict(self._base_env)
        env.update(home_env(home))
        env.update(extra or {})
        return env

    def x(self, *cmd: str, check: bool = True, timeout: float = 10.0) -> subprocess.CompletedProcess:
        """Runs an X client (xdotool, xwininfo, xprop, import) against this display."""
        return subprocess.run(list(cmd), env=dict(self._base_env or {}, DISPLAY=self.display),
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=timeout, check=check)

    def stop(self) -> None:
        _stop(self.wm)
        self.wm = None
        if self.bus_pid:
            # Services the bus activated are its children, or were (some fork away); end
            # them first, each by its PID: the bus's children and every process that has
            # this session's bus address in its environment.
            for pid in _children(self.bus_pid) + _session_processes(self.bus_address):
                _kill_pid(pid)
            _stop(self.bus)
            self.bus, self.bus_pid = None, None
        _stop(self.xvfb)
        self.xvfb = None

    # ---- windows ----
    def find_windows(self, name_regex: str, pid: Optional[int] = None) -> list:
        r = self.x("xdotool", "search", "--name", name_regex, check=False)
        # GDK's client-leader window, never mapped, carries the application name as its
        # title; it is its own leader and no window of the program's.
        wids = [int(w) for w in r.stdout.split() if not self._is_client_leader(int(w))]
        if pid is None:
            return wids
        return [w for w in wids if self.window_pid(w) == pid]

    def _is_client_leader(self, wid: int) -> bool:
        out = self.x("xprop", "-id", str(wid), "WM_CLIENT_LEADER", check=False).stdout
        m = re.search(r"window id # (0x[0-9a-f]+)", out)
        return bool(m) and int(m.group(1), 16) == wid

    def window_pid(self, wid: int) -> Optional[int]:
        r = self.x("xdotool", "getwindowpid", str(wid), check=False)
        return int(r.stdout) if r.returncode == 0 and r.stdout.strip().isdigit() else None

    def window_info(self, wid: int) -> dict:
        """xwininfo's fields for the client window: width, height, map state, position."""
        r = self.x("xwininfo", "-id", str(wid), check=False)
        info = {}
        for key, name in (("Width", "width"), ("Height", "height"),
                          ("Absolute upper-left X", "x"), ("Absolute upper-left Y", "y")):
            m = re.search(rf"{key}:\s+(-?\d+)", r.stdout)
            if m:
                info[name] = int(m.group(1))
        m = re.search(r"Map State:\s+(\w+)", r.stdout)
        info["map_state"] = m.group(1) if m else "Gone"
        return info

    def is_viewable(self, wid: int) -> bool:
        return self.window_info(wid)["map_state"] == "IsViewable"

    def size(self, wid: int) -> tuple:
        i = self.window_info(wid)
        return i.get("width", 0), i.get("height", 0)

    def min_size_hint(self, wid: int) -> Optional[tuple]:
        r = self.x("xprop", "-id", str(wid), "WM_NORMAL_HINTS", check=False)
        m = re.search(r"program specified minimum size:\s*(\d+) by (\d+)", r.stdout)
        return (int(m.group(1)), int(m.group(2))) if m else None

    def close_request(self, wid: int) -> None:
        send_close_request(self.display, wid)

    def screenshot(self, name: str, wid: Optional[int] = None) -> Path:
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        path = ARTIFACTS / (re.sub(r"[^\w.,=@+-]+", "_", name) + ".png")
        self.x("import", "-window", str(wid) if wid else "root", str(path), timeout=30)
        return path


def home_env(home: Path) -> dict:
    """HOME and the XDG base directories, all inside `home`, created as needed.
    https://specifications.freedesktop.org/basedir-spec/latest/"""
    dirs = {
        "HOME": home,
        "XDG_CONFIG_HOME": home / ".config",
        "XDG_DATA_HOME": home / ".local" / "share",
        "XDG_CACHE_HOME": home / ".cache",
        "XDG_STATE_HOME": home / ".local" / "state",
        "XDG_RUNTIME_DIR": home / "run",
        # The machine-wide config folder, autostart included, is one the test owns.
        "XDG_CONFIG_DIRS": home / "etc-xdg",
    }
    for p in dirs.values():
        p.mkdir(parents=True, exist_ok=True)
    os.chmod(dirs["XDG_RUNTIME_DIR"], 0o700)
    env = {k: str(v) for k, v in dirs.items()}
    env["XDG_DATA_DIRS"] = "/usr/local/share:/usr/share"
    return env


# ---- the program ----

class App:
    """One run of the program in a desktop session, with its own home folder."""

    def __init__(self, desktop: Desktop, build: Build, home: Path, args: Sequence[str] = (),
                 env: Optional[dict] = None, name: str = "app") -> None:
        self.desktop = desktop
        self.build = build
        self.home = home
        self.args = list(args)
        self.extra_env = env or {}
        self.name = name
        self.proc: Optional[subprocess.Popen] = None
        self.stderr_path = home.parent / f"{name}.stderr"

    @property
    def env(self) -> dict:
        return self.desktop.env_for(self.home, self.extra_env)

    def start(self) -> "App":
        self.proc = subprocess.Popen(
            tied([self.build.program, *self.args]), env=self.env, cwd=str(self.home),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(self.stderr_path, "wb"))
        return self

    @property
    def pid(self) -> int:
        return self.proc.pid

    def running(self) -> bool:
        return self.proc is not None and self.proc.poll() is None

    def _status(self) -> str:
        code = self.proc.poll() if self.proc else None
        return "still running" if code is None else f"exited with {code}"

    def stderr(self) -> str:
        try:
            return self.stderr_path.read_text(errors="replace")
        except FileNotFoundError:
            return ""

    def window(self, timeout: float = WINDOW_TIMEOUT) -> int:
        """The program's window titled "Ormel" (mapped or not), waiting for it to exist."""
        wids = wait_until(lambda: self.desktop.find_windows("^Ormel$", self.pid) or
                          (not self.running() and [0]), timeout, 0.2)
        if not wids or wids == [0]:
            raise AssertionError(f"no window titled 'Ormel' within {timeout}s; "
                                 f"{self._status()} stderr:\n{self.stderr()}")
        return wids[0]

    def mapped_window(self, timeout: float = WINDOW_TIMEOUT) -> int:
        def viewable():
            for w in self.desktop.find_windows("^Ormel$", self.pid):
                if self.desktop.is_viewable(w):
                    return w
            return None
        wid = wait_until(viewable, timeout, 0.2)
        if not wid:
            raise AssertionError(f"no viewable 'Ormel' window within {timeout}s; "
                                 f"{self._status()} stderr:\n{self.stderr()}")
        return wid

    def wait_exit(self, timeout: float = EXIT_TIMEOUT) -> Optional[int]:
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self) -> Optional[int]:
        """Ends the process if it still runs (teardown only; a test quits through the tray)."""
        return _stop(self.proc)


def new_home(root: Path, name: str) -> Path:
    home = Path(tempfile.mkdtemp(prefix=f"{name}-", dir=root)) / "home"
    home.mkdir()
    home_env(home)
    write_mimeapps(home)  # no default browser until a test installs its recorder
    return home


# ---- pixels ----

def colour_histogram(png: Path) -> dict:
    """{(r, g, b): pixel count} of an image, through ImageMagick."""
    out = subprocess.run(["convert", str(png), "-alpha", "off", "-depth", "8", "-format", "%c",
                          "histogram:info:-"], capture_output=True, text=True, timeout=60,
                         check=True).stdout
    hist = {}
    for m in re.finditer(r"^\s*(\d+):\s*\(\s*(\d+),\s*(\d+),\s*(\d+)", out, re.M):
        hist[(int(m.group(2)), int(m.group(3)), int(m.group(4)))] = int(m.group(1))
    return hist


def hex_rgb(text: str) -> tuple:
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def near(a: tuple, b: tuple, tolerance: int) -> bool:
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def pixels_near(hist: dict, colour: tuple, tolerance: int) -> int:
    return sum(n for c, n in hist.items() if near(c, colour, tolerance))


def write_desktop_entry(path: Path, entries: dict) -> None:
    """A Desktop Entry file. https://specifications.freedesktop.org/desktop-entry-spec/latest/"""
    cp = configparser.ConfigParser(interpolation=None)
    cp.optionxform = str
    cp["Desktop Entry"] = entries
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "w") as f:
        cp.write(f, space_around_delimiters=False)


def copy_artifact(src: Path, name: str) -> None:
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    if src.exists():
        shutil.copy(src, ARTIFACTS / re.sub(r"[^\w.,=@+-]+", "_", name))


# ---- test programs on the session bus ----

class BusFixture:
    """A test program from tests/e2e/fixtures that serves on the session's bus, records what it
    receives as JSON lines and prints "ready" once it owns its name."""

    def __init__(self, desktop: Desktop, script: str, log: Path, args: Sequence[str] = ()) -> None:
        self.desktop = desktop
        self.log = log
        self.proc = subprocess.Popen(
            tied(["/usr/bin/python3", E2E_DIR / "fixtures" / script, "--log", log, *args]),
            env=desktop.env_for(desktop.root / "session-home"), stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=open(str(log) + ".stderr", "wb"), text=True)
        ready = _read_line(self.proc, START_TIMEOUT)
        if ready != "ready":
            self.stop()
            raise RuntimeError(f"{script} did not start: {ready!r}")

    def entries(self, predicate: Optional[Callable[[dict], bool]] = None) -> list:
        import json
        try:
            lines = self.log.read_text().splitlines()
        except FileNotFoundError:
            return []
        items = [json.loads(line) for line in lines if line.strip()]
        return [e for e in items if predicate is None or predicate(e)]

    def wait_for(self, predicate: Callable[[dict], bool], timeout: float, count: int = 1) -> list:
        got = wait_until(lambda: (len(self.entries(predicate)) >= count and
                                  self.entries(predicate)), timeout, 0.1)
        return got[:count] if got else []

    def stop(self) -> None:
        _stop(self.proc)


def _read_lines(fd: int, count: int, timeout: float) -> list:
    """Up to `count` lines from a pipe, unbuffered, waiting at most `timeout` seconds."""
    import select
    deadline = time.monotonic() + timeout
    buf = b""
    while buf.count(b"\n") < count:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        chunk = os.read(fd, 4096)
        if not chunk:
            break
        buf += chunk
    return [line.strip() for line in buf.decode(errors="replace").splitlines()[:count]]


def _read_line(proc: subprocess.Popen, timeout: float) -> str:
    import select
    ready, _, _ = select.select([proc.stdout], [], [], timeout)
    return proc.stdout.readline().strip() if ready else ""


class NotifyServer(BusFixture):
    def __init__(self, desktop: Desktop, log: Path, caps: str = "actions,body") -> None:
        super().__init__(desktop, "notify_server.py", log, ["--caps", caps])

    def control(self, method: str, signature: str, *args):
        return bus_call(self.desktop, "org.freedesktop.Notifications",
                        "/org/freedesktop/Notifications", "org.ormel.e2e.NotifyControl",
                        method, signature, *args)

    def activate(self, nid: int, action: str = "default", token: str = "") -> None:
        self.control("Activate", "(uss)", nid, action, token)

    def set_failing(self, which: str) -> None:
        """"none", "all" or "with-actions": which Notify calls fail."""
        self.control("SetFailing", "(s)", which)

    def set_holding(self, on: bool) -> None:
        """While on, the server answers neither GetCapabilities nor Notify (a slow server);
        switched off, it answers what it kept, in order."""
        self.control("SetHolding", "(b)", on)

    def notifications(self) -> list:
        return self.entries(lambda e: e.get("method") == "Notify")

    def badge_updates(self) -> list:
        return self.entries(lambda e: e.get("signal") == "LauncherEntry.Update")


WEB_SCHEMES = ("x-scheme-handler/http", "x-scheme-handler/https")


def _system_url_handlers() -> list:
    """The desktop entries installed on this machine for http and https (a real browser, say)."""
    try:
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio
    except (ImportError, ValueError):
        return []
    found = set()
    for mime in WEB_SCHEMES:
        for info in Gio.AppInfo.get_all_for_type(mime):
            if info.get_id():
                found.add(info.get_id())
    return sorted(found)


def write_mimeapps(home: Path, default: Optional[str] = None) -> None:
    """The home's mimeapps.list: every http/https handler of the machine removed, so nothing a
    test does can start a real browser, and `default` (a desktop entry id) as the default.
    https://specifications.freedesktop.org/mime-apps-spec/latest/"""
    lines = []
    removed = [h for h in _system_url_handlers() if h != default]
    if default:
        lines += ["[Default Applications]"] + [f"{m}={default}" for m in WEB_SCHEMES] + [""]
        lines += ["[Added Associations]"] + [f"{m}={default};" for m in WEB_SCHEMES] + [""]
    if removed:
        lines += ["[Removed Associations]"] + [f"{m}={';'.join(removed)};" for m in WEB_SCHEMES]
    (home / ".config").mkdir(parents=True, exist_ok=True)
    (home / ".config" / "mimeapps.list").write_text("\n".join(lines) + "\n")


def install_url_handler(home: Path) -> Path:
    """Makes a recorder the default handler of http and https addresses for this home, the way
    a user's default browser is chosen: a desktop entry in $XDG_DATA_HOME/applications and
    mimeapps.list in $XDG_CONFIG_HOME. Returns the file the recorder appends each address to."""
    record = home / "opened-urls.txt"
    script = home / "bin" / "record-url"
    script.parent.mkdir(parents=True, exist_ok=True)
    script.write_text(f'#!/bin/sh\nfor a in "$@"; do printf \'%s\\n\' "$a" >> "{record}"; done\n')
    script.chmod(0o755)
    write_desktop_entry(home / ".local" / "share" / "applications" / "ormel-e2e-browser.desktop", {
        "Type": "Application",
        "Name": "Test browser",
        "Exec": f"{script} %u",
        "MimeType": "x-scheme-handler/http;x-scheme-handler/https;",
        "NoDisplay": "true",
    })
    write_mimeapps(home, "ormel-e2e-browser.desktop")
    return record


def opened_urls(record: Path) -> list:
    try:
        return record.read_text().splitlines()
    except FileNotFoundError:
        return []


class TrayHost(BusFixture):
    """The tray engineer's StatusNotifierWatcher (fixtures/sni_host.py), driven over D-Bus."""

    def __init__(self, desktop: Desktop, log: Path) -> None:
        super().__init__(desktop, "sni_host.py", log)

    def control(self, method: str, signature: str, *args):
        return bus_call(self.desktop, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                        "org.ormel.e2e.SniHostControl", method, signature, *args)

    def wait_registered(self, timeout: float = WINDOW_TIMEOUT) -> list:
        return self.wait_for(lambda e: e.get("method") == "RegisterStatusNotifierItem", timeout)

    def click(self, label: str) -> None:
        self.control("Click", "(ss)", "", label)

    def activate(self) -> None:
        self.control("Activate", "(sii)", "", 0, 0)


def bus_call(desktop: Desktop, dest: str, path: str, iface: str, method: str, signature: str,
             *args, timeout_ms: int = 5000):
    """One method call on the session's bus; returns the unpacked reply."""
    from gi.repository import Gio, GLib
    conn = Gio.DBusConnection.new_for_address_sync(
        desktop.bus_address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    try:
        reply = conn.call_sync(dest, path, iface, method,
                               GLib.Variant(signature, args) if signature != "()" else None,
                               None, Gio.DBusCallFlags.NONE, timeout_ms, None)
        return reply.unpack() if reply is not None else None
    finally:
        conn.close_sync(None)


# ---- several host names on one machine ----

class ConnectProxy:
    """An HTTP CONNECT proxy on loopback for host names this machine does not resolve
    (sub.localhost, say). It tunnels only the names it was given, each to a loopback port,
    and refuses every other request, so no traffic leaves the machine. The program reaches it
    through the standard https_proxy variable, which GIO's proxy resolver honours."""

    def __init__(self, routes: dict) -> None:
        import socket
        import threading
        self.routes = dict(routes)  # "sub.localhost:18443" -> ("127.0.0.1", 18443)
        self.log: list = []
        self._sock = socket.socket()
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(16)
        self.port = self._sock.getsockname()[1]
        self._closed = threading.Event()
        threading.Thread(target=self._run, daemon=True).start()

    @property
    def url(self) -> str:
        return f"http://127.0.0.1:{self.port}"

    def _run(self) -> None:
        import socket
        import threading
        self._sock.settimeout(0.2)
        while not self._closed.is_set():
            try:
                conn, _ = self._sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn) -> None:
        import select
        import socket
        conn.settimeout(10)
        upstream = None
        try:
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = conn.recv(4096)
                if not chunk or len(head) > 16384:
                    return
                head += chunk
            line = head.split(b"\r\n", 1)[0].decode("latin-1")
            self.log.append(line)
            parts = line.split()
            if len(parts) != 3 or parts[0] != "CONNECT" or parts[1] not in self.routes:
                conn.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
                return
            upstream = socket.create_connection(self.routes[parts[1]], timeout=10)
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            ends = [conn, upstream]
            deadline = time.monotonic() + 120
            while not self._closed.is_set() and time.monotonic() < deadline:
                readable, _, _ = select.select(ends, [], [], 0.5)
                for s in readable:
                    data = s.recv(65536)
                    if not data:
                        return
                    (upstream if s is conn else conn).sendall(data)
        except OSError:
            pass
        finally:
            conn.close()
            if upstream is not None:
                upstream.close()

    def close(self) -> None:
        self._closed.set()
        self._sock.close()
