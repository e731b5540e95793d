"""One run of the real program in the desktop session, with its standard error captured and
its window found, waited for and looked at through the session's X helpers."""

from __future__ import annotations

import subprocess
from pathlib import Path
from typing import Optional, Sequence

from .build import Build
from .common import EXIT_TIMEOUT, WINDOW_TIMEOUT, _stop, tied, wait_until
from .session import Desktop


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

    def click_page(self, dx: int = 400, dy: int = 300, modifiers: Sequence[str] = ()) -> None:
        """A real click of the user's (through the X server) at (dx, dy) in the window."""
        info = self.desktop.window_info(self.mapped_window())
        cmd = ["xdotool", "mousemove", str(info["x"] + dx), str(info["y"] + dy)]
        for m in modifiers:
            cmd += ["keydown", m]
        cmd += ["click", "1"]
        for m in modifiers:
            cmd += ["keyup", m]
        self.desktop.x(*cmd)

    def wait_exit(self, timeout: float = EXIT_TIMEOUT) -> Optional[int]:
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self) -> Optional[int]:
        """Ends the process if it still runs (teardown only; a test quits through the tray)."""
        return _stop(self.proc)
