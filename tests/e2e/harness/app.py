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
                                 f"{self._status()} {self.where()} stderr:\n{self.stderr()}")
        return wid

    def where(self) -> str:
        """Where a running program's threads are, and what the X server knows of its windows,
        for a failure's message; never fails itself."""
        try:
            return self._where()
        except Exception as e:  # noqa: BLE001 - a diagnostic must not hide the failure
            return f"(no diagnostics: {e!r})"

    def _where(self) -> str:
        if not self.running():
            return ""
        try:
            out = subprocess.run(["gdb", "-batch", "-p", str(self.pid), "-ex", "thread apply all bt 12"],
                                 capture_output=True, text=True, timeout=60).stdout
        except (OSError, subprocess.TimeoutExpired) as e:
            return f"(no stacks: {e})"
        wm = self.desktop.wm
        wm_state = "gone"
        if wm and wm.poll() is None:
            try:
                wm_state = Path(f"/proc/{wm.pid}/stat").read_text().split()[2] + " " + \
                    Path(f"/proc/{wm.pid}/wchan").read_text()
            except OSError as e:
                wm_state = str(e)
        wins = [(w, self.desktop.window_info(w).get("map_state")) for w in
                self.desktop.find_windows("^Ormel$", self.pid)]
        tree = self.desktop.x("xwininfo", "-root", "-tree", check=False).stdout
        tree = "\n".join(l for l in tree.splitlines() if "Ormel" in l or "ormel" in l)
        pids = [(w, self.desktop.window_pid(w)) for w in self.desktop.find_windows("^Ormel$")]
        return (f"windows {wins}, named {pids}, pid {self.pid}, window manager {wm_state}, tree:\n{tree}\nthreads:\n" +
                "\n".join(l for l in out.splitlines() if l.startswith(("#0", "#3", "#4", "Thread"))))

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
