"""The desktop services against what a damaged or hostile home can put in their way: a named
pipe where a file is read, foreign objects at the instance lock and socket, a runtime folder
that cannot be used, a launch with more arguments than are forwarded, and a quit that is
slow while another launch comes."""

from __future__ import annotations

import fcntl
import json
import os
import shutil
import signal
import subprocess
from pathlib import Path

import pytest

from harness import wait_until
from test_faults import assert_no_crash, registered_item, run  # noqa: F401 (run: a fixture)

HANDOVER_TIMEOUT = 15.0


def runtime_paths(home: Path, build) -> tuple:
    run_dir = home / "run"
    return run_dir / f"{build.identifier}-sim", run_dir / f"{build.identifier}-siw"


def program_windows(desktop) -> list:
    return desktop.find_windows("^Ormel$")


def wait_viewable(desktop, timeout: float = 30):
    def viewable():
        return next((w for w in program_windows(desktop) if desktop.is_viewable(w)), None)
    wid = wait_until(viewable, timeout, 0.2)
    assert wid, "no viewable window"
    return wid


def hide(desktop, wid) -> None:
    desktop.close_request(wid)
    assert wait_until(lambda: not desktop.is_viewable(wid), 10), "a close request did not hide"


# ---- a named pipe in a file's place ----

@pytest.mark.parametrize("where", ["window-state", "autostart-entry"])
def test_a_pipe_in_a_files_place_does_not_hold_start_up(desktop, service, run, tray, home,
                                                        build, where):
    if where == "window-state":
        path = home / ".config" / build.identifier / ".window-state.json"
    else:
        path = home / ".config" / "autostart" / f"{build.identifier}.desktop"
    path.parent.mkdir(parents=True, exist_ok=True)
    os.mkfifo(path)

    app = run()
    wid = app.mapped_window()
    registered_item(tray, None)
    # Still one instance that answers: a second launch hands over and the window comes back.
    hide(desktop, wid)
    second = run(name="second")
    assert second.wait_exit(HANDOVER_TIMEOUT) == 0, second.stderr()
    assert wait_until(lambda: desktop.is_viewable(wid), 10), "the window did not come back"

    # SIGTERM ends it like the quit action, and nothing waited on the pipe meanwhile.
    os.kill(app.pid, signal.SIGTERM)
    assert_no_crash(app, app.wait_exit(), allowed=[0])
    if where == "window-state":
        # The saved state replaced the pipe with a real file.
        assert path.is_file() and not path.is_fifo()
        assert "main" in json.loads(path.read_text())
    else:
        assert path.is_fifo()  # not ours to touch unless start at login is switched


# ---- the instance lock and socket ----

def plant(kind: str, lock: Path, sock: Path, elsewhere: Path) -> None:
    if kind == "link-as-lock":
        lock.symlink_to(elsewhere)
    elif kind == "pipe-as-lock":
        os.mkfifo(lock)
    elif kind == "folder-as-lock":
        (lock / "inside").mkdir(parents=True)
    elif kind == "folder-as-socket":
        (sock / "inside").mkdir(parents=True)


@pytest.mark.parametrize("kind", ["link-as-lock", "pipe-as-lock", "folder-as-lock",
                                  "folder-as-socket"])
def test_a_foreign_object_at_the_lock_or_socket_leaves_one_instance(desktop, service, run, tray,
                                                                    home, build, kind):
    lock, sock = runtime_paths(home, build)
    elsewhere = home / "elsewhere"
    elsewhere.write_text("left alone")
    plant(kind, lock, sock, elsewhere)

    first = run(name="first")
    wid = first.mapped_window()
    registered_item(tray, None)
    hide(desktop, wid)
    second = run(name="second")
    assert second.wait_exit(HANDOVER_TIMEOUT) == 0, second.stderr()
    assert wait_until(lambda: desktop.is_viewable(wid), 10), (
        "the second launch did not bring the running window forward")
    assert first.running()
    assert program_windows(desktop) == [wid]
    assert elsewhere.read_text() == "left alone"
    assert lock.is_file() and not lock.is_symlink()
    tray.click("Quit")
    assert_no_crash(first, first.wait_exit(), allowed=[0])


@pytest.mark.parametrize("squat", ["none", "link", "folder-of-another-user"])
def test_without_a_runtime_folder_every_launch_agrees_on_one_place(desktop, service, run, tray,
                                                                   home, build, squat):
    # The old shared fallback folder, taken by someone else first, must change nothing.
    shared = Path(f"/tmp/{build.identifier}-runtime-{os.getuid()}")
    planted = False
    if squat != "none" and not os.path.lexists(shared):
        if squat == "link":
            shared.symlink_to(home)
        else:
            shared.mkdir(mode=0o777)
            os.chown(shared, 65534, 65534)
        planted = True
    try:
        first = run(name="first", unset=["XDG_RUNTIME_DIR"])
        wid = first.mapped_window()
        registered_item(tray, None)
        hide(desktop, wid)
        second = run(name="second", unset=["XDG_RUNTIME_DIR"])
        assert second.wait_exit(HANDOVER_TIMEOUT) == 0, second.stderr()
        assert wait_until(lambda: desktop.is_viewable(wid), 10), "the window did not come back"
        assert program_windows(desktop) == [wid]
        # The private folder in the user's cache folder holds the lock.
        folders = list((home / ".cache" / build.identifier).glob("instance-*"))
        assert len(folders) == 1 and (folders[0] / f"{build.identifier}-sim").is_file()
        assert folders[0].stat().st_mode & 0o777 == 0o700
        tray.click("Quit")
        assert_no_crash(first, first.wait_exit(), allowed=[0])
    finally:
        if planted:
            if shared.is_symlink():
                shared.unlink()
            else:
                shutil.rmtree(shared, ignore_errors=True)


# ---- a launch with more than is forwarded ----

def test_an_oversized_launch_says_so_and_the_running_window_still_comes_forward(
        desktop, service, run, tray):
    first = run(name="first")
    wid = first.mapped_window()
    registered_item(tray, None)
    hide(desktop, wid)
    # Ten arguments of 120 KiB each: more than the 1 MiB that is forwarded.
    second = run(*["x" * (120 * 1024)] * 10, name="oversized")
    assert second.wait_exit(HANDOVER_TIMEOUT) == 0, second.stderr()
    assert "too long to hand to the running instance" in second.stderr()
    assert wait_until(lambda: desktop.is_viewable(wid), 10), "the window did not come forward"
    assert first.running()


# ---- the quit ----

def strace_works() -> bool:
    if not shutil.which("strace"):
        return False
    return subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"],
                          capture_output=True, timeout=30).returncode == 0


def test_the_instance_names_stay_taken_until_the_quit_has_run(desktop, service, run, tray, home,
                                                              build):
    if not strace_works():
        pytest.skip("strace cannot trace here")
    # The saved state is replaced by a rename; holding that call for 3 s makes the quit slow
    # at the point where the window state is written, before the tray icon goes.
    slow_save = ["strace", "-qq", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2",
                 "-e", "inject=rename,renameat,renameat2:delay_enter=3000000"]
    first = run(name="first", wrapper=slow_save)
    wid = wait_viewable(desktop)
    registered_item(tray, None)
    lock, sock = runtime_paths(home, build)
    state_folder = home / ".config" / build.identifier

    tray.click("Quit")
    saving = wait_until(lambda: list(state_folder.glob(".window-state.json.*")), 10, 0.02)
    assert saving, "the quit did not start to save"
    # Mid-quit: the window state is not written yet and the tray icon is still there.
    with open(lock, "a+b") as f:
        with pytest.raises(BlockingIOError):
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
    assert json.loads(tray.control("Items", "()")[0]), "the tray icon went before the save"
    # A launch now is a second instance: it opens no window of its own and ends with 0.
    late = run(name="late")
    code = late.wait_exit(30)
    assert code == 0, late.stderr()
    assert program_windows(desktop) in ([wid], []), "the late launch opened a window"

    assert_no_crash(first, first.wait_exit(30), allowed=[0])
    assert (state_folder / ".window-state.json").is_file()
    assert not sock.exists(), "the socket was left behind"
    with open(lock, "a+b") as f:
        fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)  # free once the process has ended
