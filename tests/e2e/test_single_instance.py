"""One instance per session: a second launch hands its working directory and arguments to the
running instance over the socket in $XDG_RUNTIME_DIR and exits 0, and the running instance's
window comes forward.

Frames on the socket, all integers little-endian:
    u64 format | u32 payload length | payload | u32 token length | token
answered with the u32 1 once the running instance has handled them. Format 1543's payload is
the working directory, then a 0x00 byte before every argument (argv[0] first); 1542's is
"|"-separated text up to the first 0x00.
"""

from __future__ import annotations

import fcntl
import os
import socket
import struct
import subprocess
import time
from contextlib import contextmanager
from pathlib import Path

import pytest

from harness import wait_until

# A second launch searches for about 1 s and sends for at most 10 s; this is the loose
# deadline for it to be gone.
HANDOVER_TIMEOUT = 15.0
ANSWER = struct.pack("<I", 1)


def runtime_paths(home: Path, build) -> tuple:
    run = home / "run"
    return run / f"{build.identifier}-sim", run / f"{build.identifier}-siw"


def frame(fmt: int, payload: bytes, token: bytes = b"") -> bytes:
    return struct.pack("<QI", fmt, len(payload)) + payload + struct.pack("<I", len(token)) + token


def speak(sock_path: Path, data: bytes, timeout: float = 5.0, hold: bool = False) -> bytes:
    """Sends `data` on the instance socket and returns what comes back before the other end
    closes or `timeout` passes (b"" for no answer)."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(timeout)
        s.connect(str(sock_path))
        s.sendall(data)
        if not hold:
            s.shutdown(socket.SHUT_WR)
        got = b""
        deadline = time.monotonic() + timeout
        try:
            while len(got) < 4 and time.monotonic() < deadline:
                chunk = s.recv(4 - len(got))
                if not chunk:
                    break
                got += chunk
        except socket.timeout:
            pass
        return got


def viewable(desktop, wid: int) -> bool:
    return desktop.is_viewable(wid)


def ormel_window_pids(desktop) -> list:
    """The owning PID of every window titled "Ormel" on the display."""
    return [desktop.window_pid(w) for w in desktop.find_windows("^Ormel$")]


def hidden_first_instance(desktop, launch, tray):
    """A first instance whose window was shown, then closed into the tray."""
    app = launch(name="first")
    wid = app.mapped_window()
    assert tray.wait_registered(), "no tray icon"
    desktop.close_request(wid)
    assert wait_until(lambda: not viewable(desktop, wid), 10), "a close request did not hide"
    return app, wid


def tray_items(tray) -> int:
    return len(tray.entries(lambda e: e.get("method") == "RegisterStatusNotifierItem"))


@pytest.mark.parametrize("args", [[], ["--some-flag", "a b", ""], ["--hidden"]],
                         ids=["no-arguments", "arguments", "hidden"])
def test_second_launch_brings_the_hidden_window_forward_and_exits_0(
        desktop, launch, tray, args):
    first, wid = hidden_first_instance(desktop, launch, tray)

    second = launch(*args, name="second")
    assert second.wait_exit(HANDOVER_TIMEOUT) == 0, second.stderr()
    assert wait_until(lambda: viewable(desktop, wid), 10), "the running window did not come forward"
    active = wait_until(lambda: desktop.x("xdotool", "getactivewindow", check=False).stdout.strip(), 5)
    assert active == str(wid), "the window came forward without the focus"

    assert first.running()
    assert ormel_window_pids(desktop) == [first.pid]
    assert tray_items(tray) == 1
