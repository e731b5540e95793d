"""Test programs on the session bus (tests/e2e/fixtures) and one-off calls to the bus."""

from __future__ import annotations

import json
import subprocess
from pathlib import Path
from typing import Callable, Optional, Sequence

from .common import E2E_DIR, START_TIMEOUT, WINDOW_TIMEOUT, _read_line, _stop, tied, wait_until
from .session import Desktop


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
        try:
            text = self.log.read_text()
        except FileNotFoundError:
            return []
        # The fixture may be writing a line as it is read: only whole lines count.
        lines = text.split("\n")[:-1]
        items = [json.loads(line) for line in lines if line.strip()]
        return [e for e in items if predicate is None or predicate(e)]

    def wait_for(self, predicate: Callable[[dict], bool], timeout: float, count: int = 1) -> list:
        got = wait_until(lambda: (len(self.entries(predicate)) >= count and
                                  self.entries(predicate)), timeout, 0.1)
        return got[:count] if got else []

    def stop(self) -> None:
        _stop(self.proc)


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


class FileManager(BusFixture):
    """A file manager's org.freedesktop.FileManager1 (fixtures/file_manager.py)."""

    def __init__(self, desktop: Desktop, log: Path) -> None:
        super().__init__(desktop, "file_manager.py", log)

    def shown(self) -> list:
        return self.entries(lambda e: e.get("method") == "ShowItems")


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
