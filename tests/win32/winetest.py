"""Helpers of the tests under Wine: a fresh Wine prefix per test (a copy of the build's
template, made by scripts/wine-run.sh), running the Windows build's programs in it, an Xvfb
of its own for the tests that draw, and reading the prefix's registry.

The build under test is ORMEL_WIN_BUILD_DIR (tests/win32/CMakeLists.txt sets it); every
process a test starts is ended by the test, and the prefix's wineserver with it."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import time
from pathlib import Path
from typing import Mapping, Optional, Sequence

REPO = Path(__file__).resolve().parents[2]
WINE_RUN = REPO / "scripts" / "wine-run.sh"
# Generous: the first call of a run may make the template (wineboot, about 10 s).
PREPARE_TIMEOUT = 300
RUN_TIMEOUT = 120


def build_dir() -> Path:
    value = os.environ.get("ORMEL_WIN_BUILD_DIR")
    if not value:
        raise RuntimeError("ORMEL_WIN_BUILD_DIR names no Windows build; run the tests through ctest")
    return Path(value)


def program(name: str) -> Path:
    """A program of the Windows build by its file name: the executable or a test program."""
    root = build_dir()
    for candidate in (root / name, root / "tests" / "win32" / "programs" / name):
        if candidate.exists():
            return candidate
    raise FileNotFoundError(f"{name} is not built in {root}")


class Prefix:
    """A Wine prefix of its own, copied from the build's template on start()."""

    def __init__(self, path: Path, display: Optional[str] = None) -> None:
        self.path = path
        self.display = display

    def env(self, extra: Optional[Mapping[str, str]] = None) -> dict:
        env = dict(os.environ)
        env["ORMEL_WINE_BUILD_DIR"] = str(build_dir())
        env["ORMEL_WINE_PREFIX"] = str(self.path)
        env.pop("ORMEL_WINE_DISPLAY", None)
        if self.display:
            env["ORMEL_WINE_DISPLAY"] = self.display
        env.update(extra or {})
        return env

    def start(self) -> "Prefix":
        subprocess.run([str(WINE_RUN), "--prepare"], env=self.env(), check=True,
                       stdin=subprocess.DEVNULL, timeout=PREPARE_TIMEOUT)
        return self

    def stop(self) -> None:
        """Ends every process in the prefix (wineserver -k) and removes the prefix."""
        subprocess.run([str(WINE_RUN), "--stop"], env=self.env(), check=False,
                       stdin=subprocess.DEVNULL, timeout=RUN_TIMEOUT)
        shutil.rmtree(self.path, ignore_errors=True)

    def command(self, exe: Path | str, args: Sequence[str] = ()) -> list:
        return [str(WINE_RUN), str(exe), *args]

    def run(self, exe: Path | str, args: Sequence[str] = (), *, timeout: float = RUN_TIMEOUT,
            env: Optional[Mapping[str, str]] = None, cwd: Optional[Path] = None,
            input: Optional[bytes] = None) -> subprocess.CompletedProcess:
        """Runs a program to its end; stdout and stderr as bytes (Wine keeps the low 8 bits
        of the exit status)."""
        return subprocess.run(self.command(exe, args), env=self.env(env), cwd=cwd, input=input,
                              stdin=None if input is not None else subprocess.DEVNULL,
                              capture_output=True, timeout=timeout)

    def spawn(self, exe: Path | str, args: Sequence[str] = (), *,
              env: Optional[Mapping[str, str]] = None, cwd: Optional[Path] = None,
              log: Optional[Path] = None) -> subprocess.Popen:
        """Starts a program and leaves it running; its output goes to `log` (or nowhere)."""
        out = open(log, "wb") if log else subprocess.DEVNULL
        try:
            return subprocess.Popen(self.command(exe, args), env=self.env(env), cwd=cwd,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        finally:
            if log:
                out.close()

    def wine(self, *args: str, timeout: float = RUN_TIMEOUT) -> subprocess.CompletedProcess:
        """Runs one of Wine's own programs (reg, cmd, ...) in the prefix."""
        return self.run(args[0], args[1:], timeout=timeout)

    def reg_query(self, key: str, value: Optional[str] = None) -> Optional[str]:
        """The data of `value` under `key` (or the key's listing when value is None) as
        `reg query` prints it; None when the key or value does not exist."""
        args = ["query", key] + (["/v", value] if value is not None else [])
        r = self.wine("reg", *args)
        if r.returncode != 0:
            return None
        text = r.stdout.decode("utf-8", "replace")
        if value is None:
            return text
        for line in text.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[0].lower() == value.lower() and parts[1].startswith("REG_"):
                return parts[2] if len(parts) == 3 else ""
        return None

    def user_dir(self) -> Path:
        """The Wine user's profile folder (drive_c/users/<name>)."""
        users = self.path / "drive_c" / "users"
        found = [p for p in users.iterdir() if p.is_dir() and p.name != "Public"]
        if len(found) != 1:
            raise RuntimeError(f"expected one user profile in {users}, found {found}")
        return found[0]

    def appdata(self) -> Path:
        """%APPDATA%, the roaming application-data folder, as a path on this machine."""
        return self.user_dir() / "AppData" / "Roaming"


def wait_until(predicate, timeout: float, interval: float = 0.05) -> bool:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(interval)
    return bool(predicate())


def end_process(proc: subprocess.Popen, timeout: float = 10) -> None:
    """Ends a process this test started, by its PID."""
    if proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(timeout)


class Xvfb:
    """An X server on a display number it picks itself (never a fixed one)."""

    def __init__(self, root: Path, screen: str = "1920x1080x24") -> None:
        self.root = root
        self.screen = screen
        self.proc: Optional[subprocess.Popen] = None
        self.display = ""

    def start(self) -> "Xvfb":
        self.root.mkdir(parents=True, exist_ok=True)
        r, w = os.pipe()
        with open(self.root / "xvfb.log", "wb") as log:
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(w), "-screen", "0", self.screen, "-nolisten", "tcp",
                 "-noreset"], pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        os.close(w)
        try:
            self.display = ":" + self._read_display(r)
        except BaseException:
            self.stop()
            raise
        return self

    def _read_display(self, fd: int) -> str:
        deadline = time.monotonic() + 30
        buf = b""
        os.set_blocking(fd, False)
        try:
            while not buf.endswith(b"\n"):
                if time.monotonic() > deadline or self.proc.poll() is not None:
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

    def screenshot(self, path: Path) -> Path:
        """The whole screen as a PNG (ImageMagick's import)."""
        subprocess.run(["import", "-display", self.display, "-window", "root", str(path)],
                       check=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        return path

    def colours(self, path: Path, box: Optional[tuple] = None) -> dict:
        """{(r, g, b): pixel count} of a screenshot taken now into `path`, of the whole screen
        or of box = (x, y, width, height) in screen pixels."""
        self.screenshot(path)
        crop = ["-crop", "{2}x{3}+{0}+{1}".format(*box)] if box else []
        out = subprocess.run(["convert", str(path), *crop, "-alpha", "off", "-depth", "8", "-format",
                              "%c", "histogram:info:-"], capture_output=True, text=True, timeout=60,
                             check=True).stdout
        hist = {}
        for m in re.finditer(r"^\s*(\d+):\s*\(\s*(\d+),\s*(\d+),\s*(\d+)", out, re.M):
            hist[(int(m.group(2)), int(m.group(3)), int(m.group(4)))] = int(m.group(1))
        return hist

    def stop(self) -> None:
        if self.proc is not None:
            end_process(self.proc)
            self.proc = None
