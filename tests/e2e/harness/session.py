"""The private desktop session: Xvfb on a display it picks itself, openbox as the window
manager, a private D-Bus session bus, every process ended by its PID; and the fresh home
folders (HOME and the XDG_* folders in a temporary folder, XDG_CONFIG_DIRS too, so the
machine-wide autostart folder is one the test owns) the program runs with.

What only CI needs (root, no GPU) is set here, in the environment of the processes the
harness starts; the program itself reads none of it."""

from __future__ import annotations

import atexit
import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path
from typing import Optional

from .common import (ARTIFACTS, START_TIMEOUT, _children, _kill_pid, _read_lines, _stop, tied,
                     wait_until)
from .desktop_entries import write_mimeapps
from .xclient import send_close_request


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
        self._start_xvfb()

        # The bus gets the session's environment, so whatever it activates stays inside it.
        env = self._common_env(self.root / "session-home")
        env["DISPLAY"] = self.display
        self._start_bus(env)
        rc = "/etc/xdg/openbox/rc.xml"
        wm_cmd = ["openbox", "--sm-disable"] + (["--config-file", rc] if os.path.exists(rc) else [])
        self.wm = subprocess.Popen(tied(wm_cmd), env=env, stdin=subprocess.DEVNULL,
                                   stdout=open(self.root / "openbox.log", "wb"),
                                   stderr=subprocess.STDOUT)
        if not wait_until(self._wm_ready, START_TIMEOUT):
            raise RuntimeError("openbox did not come up")
        return self

    def _start_xvfb(self) -> None:
        log = open(self.root / "xvfb.log", "wb")
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            tied(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten",
                  "tcp", "-noreset"]),
            pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        os.close(w)
        num = self._read_display(r)
        self.display = f":{num}"

    def _start_bus(self, env: dict) -> None:
        """The private session bus, with `env` as its environment; `env` then names it and
        is the base environment of the session's processes."""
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
               if k in ("PATH", "TERM", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")}
        env.setdefault("PATH", "/usr/local/bin:/usr/bin:/bin")
        # English, whatever the machine's language: the program shows its texts in the
        # user's, and the tests read them. A test of another language sets its own.
        env["LANG"] = "C.UTF-8"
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
        """The environment for a process of this session with its own home folder set; a
        variable that `extra` gives as None is left out."""
        env = dict(self._base_env)
        env.update(home_env(home))
        for key, value in (extra or {}).items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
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


_RUNTIME_FOLDERS: set = set()


@atexit.register
def _remove_runtime_folders() -> None:
    for folder in _RUNTIME_FOLDERS:
        shutil.rmtree(folder, ignore_errors=True)


def runtime_folder(home: Path) -> Path:
    """The runtime folder of `home`: a private folder with a short path, as /run/user/<uid>
    is, since sockets live there and a socket's path holds at most 107 bytes (the engine's
    sandbox puts its bus sockets there, with no way around a longer one). `home`/run leads
    to it, so a test finds it there."""
    digest = hashlib.sha1(str(home).encode()).hexdigest()[:16]
    folder = Path(tempfile.gettempdir()) / f"ormel-run-{digest}"
    folder.mkdir(mode=0o700, exist_ok=True)
    os.chmod(folder, 0o700)
    _RUNTIME_FOLDERS.add(folder)
    link = home / "run"
    if not os.path.lexists(link):
        link.symlink_to(folder)
    return folder


def home_env(home: Path) -> dict:
    """HOME and the XDG base directories, all inside `home` (the runtime folder reached from
    it), created as needed.
    https://specifications.freedesktop.org/basedir-spec/latest/"""
    dirs = {
        "HOME": home,
        "XDG_CONFIG_HOME": home / ".config",
        "XDG_DATA_HOME": home / ".local" / "share",
        "XDG_CACHE_HOME": home / ".cache",
        "XDG_STATE_HOME": home / ".local" / "state",
        # The machine-wide config folder, autostart included, is one the test owns.
        "XDG_CONFIG_DIRS": home / "etc-xdg",
    }
    for p in dirs.values():
        p.mkdir(parents=True, exist_ok=True)
    dirs["XDG_RUNTIME_DIR"] = runtime_folder(home)
    env = {k: str(v) for k, v in dirs.items()}
    env["XDG_DATA_DIRS"] = "/usr/local/share:/usr/share"
    return env


def new_home(root: Path, name: str) -> Path:
    home = Path(tempfile.mkdtemp(prefix=f"{name}-", dir=root)) / "home"
    home.mkdir()
    home_env(home)
    write_mimeapps(home)  # no default browser until a test installs its recorder
    return home
