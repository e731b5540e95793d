"""What every part of the harness shares: the tree's folders, the time limits, bounded waits,
ending the processes it started (each by its PID) and the test artifacts."""

from __future__ import annotations

import os
import re
import select
import shutil
import signal
import subprocess
import time
from pathlib import Path
from typing import Callable, Optional, Sequence

E2E_DIR = Path(__file__).resolve().parent.parent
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
    """The process's children, spawned by any of its threads."""
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return []
    out = []
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                out += [int(x) for x in f.read().split()]
        except OSError:
            pass
    return out


def _read_lines(fd: int, count: int, timeout: float) -> list:
    """Up to `count` lines from a pipe, unbuffered, waiting at most `timeout` seconds."""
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
    ready, _, _ = select.select([proc.stdout], [], [], timeout)
    return proc.stdout.readline().strip() if ready else ""


def copy_artifact(src: Path, name: str) -> None:
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    if src.exists():
        shutil.copy(src, ARTIFACTS / re.sub(r"[^\w.,=@+-]+", "_", name))
