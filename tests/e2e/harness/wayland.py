"""A Wayland session for the program (GDK_BACKEND=wayland), with the same bus, home folders and
environment as the X11 session (session.Desktop), and one of three compositors:
  weston      weston's headless backend with the pixman renderer; its debug protocol gives
              screenshots (weston-screenshooter) and the scene graph (weston-debug scene-graph),
              which names every top-level window with its PID, title and place. It has no seat.
  weston-x11  weston's X11 backend inside Xvfb, for tests that need a pointer: xdotool moves
              the X pointer over weston's output window, and weston passes it on.
  mutter      mutter's headless Wayland server with a virtual monitor: a seat,
              xdg_activation_v1 and gtk_shell1, so activation tokens mean something there.

The compositor's socket lives in a folder of the session's; the programs find it by its full
path in WAYLAND_DISPLAY, whatever their own XDG_RUNTIME_DIR, and see no DISPLAY at all."""

from __future__ import annotations

import json
import os
import re
import subprocess
import tempfile
import time
from pathlib import Path
from typing import Optional

from .common import ARTIFACTS, START_TIMEOUT, WINDOW_TIMEOUT, _stop, tied, wait_until
from .session import Desktop

KINDS = ("weston", "weston-x11", "mutter")
SOCKET = "wayland-e2e"
BTN_LEFT = 0x110  # linux/input-event-codes.h
XK_SHIFT_L = 0xFFE1  # X11/keysymdef.h

# What GTK prints on a compositor without a seat (headless weston): no keyboard to ask, in the
# program and in each of its web processes. Not a crash.
SEATLESS_CRITICAL = "gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed"
SANDBOX_BUS_CLOSED = "message: The connection is closed"

_VIEW = re.compile(
    r"View \d+ \(role xdg_toplevel, PID (?P<pid>\d+), surface ID \d+, "
    r"top-level window '(?P<title>[^']*)' of (?P<app_id>[^,]*), 0x[0-9a-f]+\):\n"
    r"\s*position: \((?P<x0>-?\d+), (?P<y0>-?\d+)\) -> \((?P<x1>-?\d+), (?P<y1>-?\d+)\)")


class WaylandDesktop(Desktop):
    """A compositor of KINDS, a private session bus and (for weston-x11) Xvfb."""

    def __init__(self, root: Path, kind: str = "weston") -> None:
        super().__init__(root)
        if kind not in KINDS:
            raise ValueError(f"no compositor {kind!r}; one of {KINDS}")
        self.kind = kind
        self.compositor: Optional[subprocess.Popen] = None
        self.runtime = root / "wl-run"
        self.socket = self.runtime / SOCKET

    def _start(self) -> "WaylandDesktop":
        self.root.mkdir(parents=True, exist_ok=True)
        self.runtime.mkdir(mode=0o700, exist_ok=True)
        if self.kind == "weston-x11":
            self._start_xvfb()
        env = self._common_env(self.root / "session-home")
        env["GDK_BACKEND"] = "wayland"
        self._start_bus(env)
        own = dict(env, XDG_RUNTIME_DIR=str(self.runtime))
        if self.kind == "mutter":
            cmd = ["mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor",
                   "1920x1080", f"--wayland-display={SOCKET}"]
        else:
            backend = "x11-backend.so" if self.kind == "weston-x11" else "headless-backend.so"
            # On X11, weston's window leaves a strip of the X screen free: weston follows the
            # pointer once it has entered its window, and it is in there from the start.
            width, height = (1600, 1000) if self.kind == "weston-x11" else (1920, 1080)
            cmd = ["weston", f"--backend={backend}", "--use-pixman", "--debug", "--no-config",
                   f"--socket={SOCKET}", f"--width={width}", f"--height={height}",
                   "--idle-time=0"]
            if self.kind == "weston-x11":
                own["DISPLAY"] = self.display
        self.compositor = subprocess.Popen(
            tied(cmd), env=own, cwd=str(self.root), stdin=subprocess.DEVNULL,
            stdout=open(self.root / "compositor.log", "wb"), stderr=subprocess.STDOUT)
        if not wait_until(lambda: self.socket.exists() or self.compositor.poll() is not None,
                          START_TIMEOUT) or self.compositor.poll() is not None:
            raise RuntimeError(f"{self.kind} did not come up; see {self.root / 'compositor.log'}")
        self._base_env["WAYLAND_DISPLAY"] = str(self.socket)
        self._base_env.pop("DISPLAY", None)
        if self.kind.startswith("weston") and not wait_until(self._shell_ready, START_TIMEOUT):
            raise RuntimeError(f"{self.kind}'s desktop shell did not come up")
        return self

    def _shell_ready(self) -> bool:
        # weston's panel, drawn by its own shell client, is up once it has a place.
        return "panel for output" in self.scene_graph()

    def stop(self) -> None:
        _stop(self.compositor)
        self.compositor = None
        super().stop()

    def click(self, x: int, y: int) -> None:
        """A click of the X pointer at (x, y) of weston's screen (weston-x11 only): the pointer
        comes in from outside weston's window, so weston follows it, and has rested over the
        place before the button goes down."""
        self.x("xdotool", "mousemove", "1910", "1070", "sleep", "0.2", "mousemove", str(x - 1),
               str(y), "sleep", "0.2", "mousemove", str(x), str(y), "sleep", "0.2", "click", "1")

    def remote_input(self) -> "RemoteInput":
        """A keyboard and a pointer of the user's on mutter's seat (mutter only)."""
        return RemoteInput(self)

    def wayland_client(self, *cmd: str, cwd: Optional[Path] = None,
                       timeout: float = 10.0) -> subprocess.CompletedProcess:
        """Runs a Wayland client of the test's (weston-debug, weston-screenshooter)."""
        return subprocess.run(list(cmd), env=dict(self._base_env), cwd=str(cwd) if cwd else None,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=timeout, check=False)

    # ---- weston's debug protocol ----
    def scene_graph(self) -> str:
        return self.wayland_client("weston-debug", "scene-graph").stdout

    def toplevels(self, pid: Optional[int] = None) -> list:
        """The shown top-level windows: {pid, title, app_id, x, y, width, height}, the place and
        size of the whole surface (GTK's shadow included) on weston's screen."""
        found = []
        for m in _VIEW.finditer(self.scene_graph()):
            v = {"pid": int(m["pid"]), "title": m["title"], "app_id": m["app_id"],
                 "x": int(m["x0"]), "y": int(m["y0"]),
                 "width": int(m["x1"]) - int(m["x0"]), "height": int(m["y1"]) - int(m["y0"])}
            if pid is None or v["pid"] == pid:
                found.append(v)
        return found

    def wait_toplevel(self, app, timeout: float = WINDOW_TIMEOUT) -> dict:
        """The program's window once it is shown, waiting for it."""
        got = wait_until(lambda: self.toplevels(app.pid) or (not app.running() and [None]),
                         timeout, 0.2)
        if not got or got == [None]:
            raise AssertionError(f"no window of the program shown within {timeout}s; "
                                 f"{app._status()} stderr:\n{app.stderr()}")
        return got[0]

    def screenshot(self, name: str, wid: Optional[int] = None) -> Path:
        """The whole screen (weston only), kept as an artifact."""
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        path = ARTIFACTS / (re.sub(r"[^\w.,=@+-]+", "_", name) + ".png")
        with tempfile.TemporaryDirectory(dir=self.root) as d:
            r = self.wayland_client("weston-screenshooter", cwd=Path(d), timeout=30)
            shots = sorted(Path(d).glob("*.png"))
            if not shots:
                raise RuntimeError(f"weston-screenshooter took no picture: {r.stderr}")
            os.replace(shots[-1], path)
        return path


def state_path(home: Path, build) -> Path:
    return home / ".config" / build.identifier / ".window-state.json"


def write_state_record(home: Path, build, record: dict) -> None:
    """The window-state file with one record for "main", as the program writes it."""
    path = state_path(home, build)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({"main": record}, indent=2), encoding="utf-8")


def quit_through_tray(desktop: WaylandDesktop, app, tray) -> None:
    """The tray's Quit: the program exits 0, with no critical line but the seat's."""
    tray.click("Quit")
    assert app.wait_exit() == 0, app.stderr()
    assert not unexpected_criticals(desktop, app.stderr()), app.stderr()


def unexpected_criticals(desktop: WaylandDesktop, stderr: str) -> list:
    """GTK's and GLib's critical lines in a program's standard error, but for those a
    compositor without a seat always causes and the page process's bus filter closing at the
    end."""
    lines = [line for line in stderr.splitlines() if "CRITICAL" in line]
    # The page process in the engine's sandbox reaches the bus through the engine's filter,
    # which may close before it as the program ends.
    lines = [line for line in lines
             if not (line.startswith("(WebKitWebProcess:") and SANDBOX_BUS_CLOSED in line)]
    if desktop.kind == "weston":
        lines = [line for line in lines if SEATLESS_CRITICAL not in line]
    return lines


class RemoteInput:
    """A session of mutter's remote-desktop interface: a virtual keyboard and pointer on its
    seat for as long as the session lasts (a `with` block). A click through it is a user's
    input, whose serial lets the window clicked ask for an activation token that may take the
    front; mutter checks that serial against its seat when the token is used, so the session
    outlasts the activation."""

    NAME = "org.gnome.Mutter.RemoteDesktop"
    SESSION = "org.gnome.Mutter.RemoteDesktop.Session"

    def __init__(self, desktop: WaylandDesktop) -> None:
        from gi.repository import Gio
        self._conn = Gio.DBusConnection.new_for_address_sync(
            desktop.bus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self._session = ""

    def _call(self, path: str, interface: str, method: str, signature: str = "", *args):
        from gi.repository import Gio, GLib
        reply = self._conn.call_sync(self.NAME, path, interface, method,
                                     GLib.Variant(signature, args) if signature else None, None,
                                     Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack() if reply is not None else None

    def __enter__(self) -> "RemoteInput":
        (self._session,) = self._call("/org/gnome/Mutter/RemoteDesktop", self.NAME,
                                      "CreateSession")
        self._call(self._session, self.SESSION, "Start")
        # A Shift tap brings the session's keyboard to the seat, so the window in front has
        # the keyboard (GTK names that window in a token request); the devices join the seat
        # in the compositor's own time.
        time.sleep(0.5)
        for pressed in (True, False):
            self._call(self._session, self.SESSION, "NotifyKeyboardKeysym", "(ub)", XK_SHIFT_L,
                       pressed)
        time.sleep(0.3)
        return self

    def click(self) -> None:
        """A left click where the pointer rests (mid-screen at first)."""
        self._call(self._session, self.SESSION, "NotifyPointerMotionRelative", "(dd)", 1.0, 1.0)
        time.sleep(0.2)  # the window under the pointer learns of it by the motion
        for pressed in (True, False):
            self._call(self._session, self.SESSION, "NotifyPointerButton", "(ib)", BTN_LEFT,
                       pressed)

    def __exit__(self, *exc) -> None:
        try:
            if self._session:
                self._call(self._session, self.SESSION, "Stop")
        finally:
            self._conn.close_sync(None)
