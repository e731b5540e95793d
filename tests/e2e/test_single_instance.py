"""One instance per session: a second launch hands its working directory and arguments to the
running instance over the socket in $XDG_RUNTIME_DIR and exits 0, and the running instance's
window comes forward.

Frames on the socket, all integers little-endian:
    u64 format | u32 payload length | payload | u32 token length | token
answered with the u32 1 once the running instance has handled them. Format 1543's payload is
the working directory, then a 0x00 byte before every argument (argv[0] first); 1542's is
"|"-separated text up to the first 0x00.

The program's second-launch callback ignores what it is sent, so the exact bytes are checked
from the sending side: the test holds the lock and listens in place of a running instance.
The receiving side is checked by speaking the socket to the real running instance.
"""

from __future__ import annotations

import fcntl
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
from pathlib import Path

import pytest

from harness import new_home, wait_until

# A second launch searches for about 1 s and sends for at most 10 s; this is the loose
# deadline for it to be gone.
HANDOVER_TIMEOUT = 15.0
ANSWER = struct.pack("<I", 1)


@pytest.fixture
def short_tmp():
    """A temporary folder with a short path. The instance socket lives in $XDG_RUNTIME_DIR,
    and a Unix socket's path must fit in 108 bytes, which pytest's deep folders can exceed
    (the program then runs without the hand-over, as it should, but that is not what these
    tests are about)."""
    root = Path(tempfile.mkdtemp(prefix="ormel-si-", dir="/tmp"))
    try:
        yield root
    finally:
        # The browser's helper processes may still write their storage for a moment after
        # the program has ended; remove again until nothing comes back.
        def removed():
            shutil.rmtree(root, ignore_errors=True)
            return not root.exists()
        wait_until(removed, 5, 0.2)


@pytest.fixture
def home(short_tmp) -> Path:
    return new_home(short_tmp, "user")


def runtime_paths(home: Path, build) -> tuple:
    run = home / "run"
    return run / f"{build.identifier}-sim", run / f"{build.identifier}-siw"


def frame(fmt: int, payload: bytes, token: bytes = b"") -> bytes:
    return struct.pack("<QI", fmt, len(payload)) + payload + struct.pack("<I", len(token)) + token


def speak(sock_path: Path, data: bytes, timeout: float = 5.0) -> bytes:
    """Sends `data` on the instance socket, then the end of the stream, and returns what comes
    back before the other end closes or `timeout` passes (b"" for no answer)."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(timeout)
        s.connect(str(sock_path))
        s.sendall(data)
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


def ormel_window_pids(desktop) -> list:
    """The owning PID of every window titled "Ormel" on the display."""
    return [desktop.window_pid(w) for w in desktop.find_windows("^Ormel$")]


def hidden_first_instance(desktop, launch, tray, how: str = "closed", home=None, build=None):
    """A first instance whose window was shown, then closed into the tray or minimized; or,
    `how` "never shown", started with --hidden after a quit with the window hidden."""
    if how == "never shown":
        state = home / ".config" / build.identifier / ".window-state.json"
        state.parent.mkdir(parents=True)
        state.write_text(json.dumps({"main": {
            "width": 900, "height": 640, "x": 300, "y": 200, "prev_x": 0, "prev_y": 0,
            "maximized": False, "visible": False, "decorated": True, "fullscreen": False}}))
        app = launch("--hidden", name="first")
        assert tray.wait_registered(), "no tray icon"
        # GTK makes no X window for a window never shown: there is nothing to find yet.
        assert not [w for w in desktop.find_windows("^Ormel$", app.pid) if desktop.is_viewable(w)]
        return app, None
    app = launch(name="first")
    wid = app.mapped_window()
    assert tray.wait_registered(), "no tray icon"
    if how == "closed":
        desktop.close_request(wid)
    else:
        desktop.x("xdotool", "windowminimize", str(wid))
    assert wait_until(lambda: not desktop.is_viewable(wid), 10), f"the window was not {how}"
    return app, wid


def active_window(desktop):
    out = desktop.x("xdotool", "getactivewindow", check=False).stdout.strip()
    return int(out) if out.isdigit() else None


def wait_watching_windows(desktop, proc: subprocess.Popen, timeout: float):
    """Waits for `proc` to end, looking for a window of it meanwhile; (exit code or None,
    windows seen)."""
    seen = set()
    deadline = time.monotonic() + timeout
    while proc.poll() is None and time.monotonic() < deadline:
        seen.update(desktop.find_windows("^Ormel$", proc.pid))
        time.sleep(0.05)
    return proc.poll(), seen


def tray_items(tray) -> int:
    return len(tray.entries(lambda e: e.get("method") == "RegisterStatusNotifierItem"))


@pytest.mark.parametrize("args, how", [
    ([], "closed"),
    (["--some-flag", "a b", ""], "closed"),
    (["--hidden"], "closed"),
    (["--hidden"], "minimized"),
    ([], "never shown"),
], ids=["no-arguments", "arguments", "hidden", "onto-a-minimized-window",
        "onto-a-window-never-shown"])
def test_second_launch_brings_the_window_forward_and_exits_0(
        desktop, launch, tray, home, build, args, how):
    first, wid = hidden_first_instance(desktop, launch, tray, how, home, build)

    second = launch(*args, name="second")
    code, windows = wait_watching_windows(desktop, second.proc, HANDOVER_TIMEOUT)
    assert code == 0, second.stderr()
    assert not windows, "the second launch opened a window of its own"
    if wid is None:
        wid = first.mapped_window(10)
        assert desktop.size(wid) == (900, 640), "shown without the saved size"
    assert wait_until(lambda: desktop.is_viewable(wid), 10), "the running window did not come forward"
    assert wait_until(lambda: active_window(desktop) == wid, 5), "the window came forward unfocused"

    assert first.running()
    assert ormel_window_pids(desktop) == [first.pid]
    assert tray_items(tray) == 1


# What the dynamic loader brings in for the toolkit, the engine and the program's own object.
TOOLKIT_FILES = re.compile(r"lib(gtk|gdk|webkit2gtk|javascriptcoregtk|soup|gio|gobject|glib)-[\d.]+\.so|libormel-program\.so")


def test_second_launch_hands_over_before_loading_the_toolkit(desktop, launch, tray, home, build):
    """The hand-over needs no toolkit: by the loader's own account (LD_DEBUG=files) the second
    launch loads none of GTK, WebKit, GLib or the program object that links them, which the
    running instance has loaded."""
    first, wid = hidden_first_instance(desktop, launch, tray)
    maps = Path(f"/proc/{first.pid}/maps").read_text()
    assert TOOLKIT_FILES.search(maps) and "libormel-program.so" in maps, "the first instance runs without them?"

    proc = run_program(desktop, build, home, [], home, {"LD_DEBUG": "files"})
    try:
        code, windows = wait_watching_windows(desktop, proc, HANDOVER_TIMEOUT)
    finally:
        if proc.poll() is None:
            proc.kill()
        output = proc.communicate(timeout=5)[0].decode(errors="replace")
    assert code == 0, output
    assert not windows
    loaded = re.findall(r"file=(\S+) \[\d+\];\s+(?:needed|dynamically loaded) by", output)
    assert "libc.so.6" in loaded, f"no account of the loader's: {output[:2000]}"
    assert not [f for f in loaded if TOOLKIT_FILES.search(f)], loaded
    assert wait_until(lambda: desktop.is_viewable(wid), 10), "the running window did not come forward"


# ---- the second launch's side, against a stand-in for the running instance ----

def recv_exactly(conn, n: int) -> bytes:
    got = b""
    while len(got) < n:
        chunk = conn.recv(n - len(got))
        if not chunk:
            break
        got += chunk
    return got


class StandIn:
    """Holds the instance lock and, unless `listen` is False, listens on the instance socket
    the way a running instance does; records the one frame a second launch sends and then
    answers it, says nothing, or hangs up."""

    def __init__(self, home: Path, build, listen: bool, reply: str) -> None:
        lock_path, self.sock_path = runtime_paths(home, build)
        self.lock = open(lock_path, "a+b")
        fcntl.flock(self.lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        self.reply = reply
        self.received = None  # (format, payload, token)
        self.listener = None
        self._done = threading.Event()
        self._thread = None
        if listen:
            self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.listener.bind(str(self.sock_path))
            self.listener.listen(4)
            self.listener.settimeout(HANDOVER_TIMEOUT)
            self._thread = threading.Thread(target=self._serve, daemon=True)
            self._thread.start()

    def _serve(self) -> None:
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        with conn:
            conn.settimeout(5)
            try:
                head = recv_exactly(conn, 12)
                fmt, length = struct.unpack("<QI", head)
                payload = recv_exactly(conn, length)
                (token_length,) = struct.unpack("<I", recv_exactly(conn, 4))
                self.received = (fmt, payload, recv_exactly(conn, token_length))
            except (OSError, struct.error):
                return
            if self.reply == "answer":
                conn.sendall(ANSWER)
            elif self.reply == "wrong answer":
                conn.sendall(struct.pack("<I", 0))
            elif self.reply == "silence":
                self._done.wait(HANDOVER_TIMEOUT)  # holds the connection open

    def close(self) -> None:
        self._done.set()
        if self.listener is not None:
            self.listener.close()
            if self._thread:
                self._thread.join(5)
        self.lock.close()


def run_program(desktop, build, home: Path, args: list, cwd: Path, env: dict,
                merged: bool = True) -> subprocess.Popen:
    """The program with both output streams on one pipe (GLib writes debug messages to
    standard output), or, not `merged`, each on its own."""
    return subprocess.Popen([str(build.program), *args], env=desktop.env_for(home, env),
                            cwd=os.fsencode(cwd), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT if merged else subprocess.PIPE)


# An invalid UTF-8 byte in a folder name and in an argument: each arrives as one U+FFFD.
FFFD = "\ufffd".encode()


NOT_FOUND = ("single_instance detected an existing instance mutex, but the target window was "
             "not found within 1000ms")
NOT_SENT = "single_instance failed to forward arguments to the running instance within 10000ms (error "


@pytest.mark.parametrize("listen, reply, warning", [
    (True, "answer", None),
    (True, "wrong answer", NOT_SENT),
    (True, "hang up", NOT_SENT),
    (True, "silence", NOT_SENT),
    (False, None, NOT_FOUND),
], ids=["answered", "wrong-answer", "hung-up", "never-answered", "no-socket"])
def test_second_launch_forwards_its_exact_directory_and_arguments_and_exits_0(
        desktop, build, home, tray, listen, reply, warning):
    cwd = home / "a folder" / os.fsdecode(b"caf\xe9|x")
    cwd.mkdir(parents=True)
    args = [b"--hidden", b"", b"two words", "zo\u00eb".encode(), b"a|b", b"bad\xffbyte"]
    token = "e2e-launch-token_TIME42"
    standin = StandIn(home, build, listen, reply)
    proc = run_program(desktop, build, home, args, cwd, {"DESKTOP_STARTUP_ID": token}, merged=False)
    try:
        code, windows = wait_watching_windows(desktop, proc, HANDOVER_TIMEOUT)
    finally:
        if proc.poll() is None:
            proc.kill()
        out, err = (b.decode(errors="replace") for b in proc.communicate(timeout=5))
        standin.close()
    assert code == 0, err
    assert not windows, "the second launch opened a window"
    assert not (home / ".config" / build.identifier / ".window-state.json").exists(), (
        "a second launch wrote the window state")
    # A hand-over that failed is said once, on standard error; one that worked says nothing.
    if warning:
        assert err.count(warning) == 1, err
    else:
        assert "single_instance" not in err + out, err
    assert not tray.entries(lambda e: e.get("method") == "RegisterStatusNotifierItem")
    if not listen:
        return
    assert standin.received is not None, "nothing was forwarded"
    fmt, payload, sent_token = standin.received
    assert fmt == 1543
    expected = b"\0".join([os.fsencode(cwd).replace(b"\xe9", FFFD), os.fsencode(build.program),
                           *[a.replace(b"\xff", FFFD) for a in args]])
    assert payload == expected
    assert sent_token == token.encode()


# ---- the running instance's side ----

@pytest.mark.parametrize("data, comes_forward", [
    (frame(1543, b"/tmp\0/usr/bin/ormel-desktop\0--hidden"), True),
    (frame(1543, b""), True),
    (frame(1543, b"/t\xffmp\0prog\0"), True),
    (frame(1542, b"/tmp|a|b\0ignored after the zero byte"), True),
    (frame(1543, b"/tmp\0prog", token=b"bad\ntoken"), True),
    (frame(1543, b"/tmp\0prog") + b"trailing bytes", True),
    (frame(1543, b"/tmp\0" + b"x" * ((1 << 20) - 5)), True),
    (frame(7, b"/tmp\0prog"), False),
], ids=["1543", "empty", "invalid-utf8", "1542", "unusable-token", "trailing-bytes",
        "largest-payload", "other-format"])
def test_running_instance_answers_each_frame_and_acts_on_its_formats(
        desktop, launch, tray, home, build, data, comes_forward):
    first, wid = hidden_first_instance(desktop, launch, tray)
    _, sock_path = runtime_paths(home, build)
    assert speak(sock_path, data) == ANSWER
    if comes_forward:
        assert wait_until(lambda: desktop.is_viewable(wid), 10), "the window did not come forward"
    else:
        assert not wait_until(lambda: desktop.is_viewable(wid), 2), "format 7 showed the window"
    assert first.running()


def test_malformed_or_stalled_peers_are_dropped_and_the_instance_serves_on(
        desktop, launch, tray, home, build):
    first, wid = hidden_first_instance(desktop, launch, tray)
    _, sock_path = runtime_paths(home, build)
    header_only = struct.pack("<QI", 1543, 100)
    for name, data in [
        ("payload over 1 MiB", struct.pack("<QI", 1543, (1 << 20) + 1)),
        ("token over 4 KiB", struct.pack("<QII", 1543, 0, 4097)),
        ("truncated payload", header_only + b"0123456789"),
        ("truncated header", header_only[:7]),
        ("nothing at all", b""),
    ]:
        assert speak(sock_path, data) == b"", name
        assert first.running(), f"the running instance died of a frame with a {name}"
    assert not desktop.is_viewable(wid), "a malformed frame brought the window forward"

    # A peer that sends half a header and stalls is dropped after a while; a real launch
    # queued behind it still gets through.
    stalled = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        stalled.connect(str(sock_path))
        stalled.sendall(header_only[:5])
        second = launch(name="behind-a-stalled-peer")
        assert second.wait_exit(HANDOVER_TIMEOUT) == 0, second.stderr()
    finally:
        stalled.close()
    assert wait_until(lambda: desktop.is_viewable(wid), 10), "the window did not come forward"
    assert first.running()
    assert ormel_window_pids(desktop) == [first.pid]


class StalledPeers:
    """`count` connections to the instance socket that each send half a header and then
    nothing, reconnecting as soon as the running instance drops them. One thread serves them
    all; it stops when closed, or by itself after `limit` seconds."""

    def __init__(self, sock_path: Path, count: int, limit: float = 120.0) -> None:
        self.sock_path = str(sock_path)
        self.count = count
        self.connected = 0  # connections made, reconnections included
        self._stop = threading.Event()
        self._deadline = time.monotonic() + limit
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self) -> "StalledPeers":
        self._thread.start()
        return self

    def __exit__(self, *exc) -> None:
        self._stop.set()
        self._thread.join(10)

    def _connect(self):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.setblocking(False)
        try:
            s.connect(self.sock_path)
            s.send(struct.pack("<QI", 1543, 100)[:5])
        except OSError:  # a full queue: tried again at the next turn
            s.close()
            return None
        self.connected += 1
        return s

    def _run(self) -> None:
        peers = [None] * self.count
        try:
            while not self._stop.is_set() and time.monotonic() < self._deadline:
                for i, s in enumerate(peers):
                    if s is None:
                        peers[i] = self._connect()
                        continue
                    try:
                        dropped = s.recv(1) == b""
                    except BlockingIOError:
                        dropped = False
                    except OSError:
                        dropped = True
                    if dropped:
                        s.close()
                        peers[i] = self._connect()
                time.sleep(0.002)
        finally:
            for s in peers:
                if s is not None:
                    s.close()


# Far beyond what a hand-over takes (a few milliseconds), far below what waiting behind
# stalled peers took (10 s): a launch that needs longer was held up.
UNHELD_HANDOVER = 5.0


@pytest.mark.parametrize("stalled", [16, 64])
def test_stalled_peers_never_hold_up_a_real_second_launch(desktop, launch, tray, home, build, stalled):
    first, wid = hidden_first_instance(desktop, launch, tray)
    _, sock_path = runtime_paths(home, build)
    with StalledPeers(sock_path, stalled) as peers:
        # Every stalled peer in place, and some already dropped and back (where they can be).
        wait_until(lambda: peers.connected > stalled, 5, 0.05)
        second = launch(name="behind-stalled-peers")
        code = second.wait_exit(UNHELD_HANDOVER)
        assert code == 0, f"the launch {'was held up' if code is None else 'failed'}: {second.stderr()}"
        assert "single_instance" not in second.stderr(), second.stderr()
        assert wait_until(lambda: desktop.is_viewable(wid), 10), "the window did not come forward"
        assert first.running()
    assert ormel_window_pids(desktop) == [first.pid]


# ---- many launches, racing launches, a killed instance ----

def test_fifty_launches_at_once_all_exit_0_and_the_instance_still_responds(
        desktop, launch, tray, home, build, tmp_path):
    first, wid = hidden_first_instance(desktop, launch, tray)
    env = desktop.env_for(home, {})
    logs = [tmp_path / f"launch-{i}.stderr" for i in range(50)]
    procs = []
    try:
        for i, log in enumerate(logs):
            with open(log, "wb") as err:
                procs.append(subprocess.Popen(
                    [str(build.program), f"--launch-{i}"], env=env, cwd=str(home),
                    stdin=subprocess.DEVNULL, stdout=err, stderr=err))
        deadline = time.monotonic() + 120
        for p in procs:
            try:
                p.wait(timeout=max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                pass
        codes = [p.poll() for p in procs]
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
                p.wait(5)
    assert codes == [0] * 50, codes
    # Every one of them was served, none gave up on a full queue.
    warned = [log.name for log in logs if "single_instance" in log.read_text(errors="replace")]
    assert not warned, warned
    assert codes == [0] * 50, codes
    assert first.running()
    assert wait_until(lambda: desktop.is_viewable(wid), 10), "the window did not come forward"
    assert ormel_window_pids(desktop) == [first.pid]
    assert tray_items(tray) == 1

    # Still serving: hidden again, one more launch brings it back.
    desktop.close_request(wid)
    assert wait_until(lambda: not desktop.is_viewable(wid), 10)
    assert launch(name="after-fifty").wait_exit(HANDOVER_TIMEOUT) == 0
    assert wait_until(lambda: desktop.is_viewable(wid), 10), "the window no longer comes forward"


def test_two_launches_at_once_leave_exactly_one_instance(desktop, launch, short_tmp):
    for round_ in range(3):
        # A home of its own per round: another runtime folder, so an independent session.
        h = new_home(short_tmp, f"race{round_}")
        a = launch(home_dir=h, name=f"race{round_}-a")
        b = launch(home_dir=h, name=f"race{round_}-b")
        ended = wait_until(lambda: [x for x in (a, b) if not x.running()], HANDOVER_TIMEOUT)
        assert ended and len(ended) == 1, f"round {round_}: ended {ended}"
        loser = ended[0]
        winner = b if loser is a else a
        assert loser.wait_exit() == 0, loser.stderr()
        winner.mapped_window()
        assert winner.running()
        assert desktop.find_windows("^Ormel$", loser.pid) == []


def test_each_session_has_its_own_first_instance(desktop, launch, short_tmp):
    # Another runtime folder is another session.
    one = launch(home_dir=new_home(short_tmp, "one"), name="session-one")
    two = launch(home_dir=new_home(short_tmp, "two"), name="session-two")
    one.mapped_window()
    two.mapped_window()
    assert one.running() and two.running()


def test_after_the_instance_is_killed_the_next_launch_becomes_the_first(
        desktop, launch, home, build):
    lock_path, sock_path = runtime_paths(home, build)
    killed = launch(name="killed")
    killed.mapped_window()
    os.kill(killed.pid, signal.SIGKILL)
    assert killed.wait_exit() == -signal.SIGKILL
    assert lock_path.exists() and sock_path.exists(), "expected a stale lock file and socket"

    after = launch(name="after-kill")
    wid = after.mapped_window()
    assert after.running()
    # And it listens: a further launch hands over to it.
    desktop.close_request(wid)
    assert wait_until(lambda: not desktop.is_viewable(wid), 10)
    assert launch(name="third").wait_exit(HANDOVER_TIMEOUT) == 0
    assert wait_until(lambda: desktop.is_viewable(wid), 10)
    assert after.running()
