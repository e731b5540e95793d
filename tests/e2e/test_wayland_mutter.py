"""The program in a Wayland session on mutter (headless, one virtual 1920 x 1080 monitor), which
has a seat and xdg_activation_v1: a window is brought to the front only with an activation
token, and GTK reports a state change after the configure it causes."""

from __future__ import annotations

import json
import re
import subprocess

import pytest

from harness import (E2E_DIR, START_TIMEOUT, WaylandDesktop, _stop, quit_through_tray, state_path,
                     tied, wait_until, write_state_record)


@pytest.fixture(scope="module")
def desktop(tmp_path_factory):
    d = WaylandDesktop(tmp_path_factory.mktemp("mutter"), "mutter").start()
    try:
        yield d
    finally:
        d.stop()


def record(**fields) -> dict:
    r = {"width": 900, "height": 600, "x": 300, "y": 200, "prev_x": 260, "prev_y": 180,
         "maximized": False, "visible": True, "decorated": True, "fullscreen": False}
    r.update(fields)
    return r


def configured_sizes(stderr: str) -> list:
    """The sizes the compositor gave the window, from the program's protocol log
    (WAYLAND_DEBUG)."""
    return [(int(w), int(h)) for w, h in
            re.findall(r"xdg_toplevel@\d+\.configure\((\d+), (\d+), array", stderr)]


@pytest.mark.parametrize("saved", [record(maximized=True), record(fullscreen=True)],
                         ids=["maximized", "fullscreen"])
def test_record_comes_back_and_keeps_its_normal_size(desktop, launch, tray, home, build, saved):
    write_state_record(home, build, saved)
    app = launch(env={"WAYLAND_DEBUG": "client"})
    assert tray.wait_registered(), "no tray icon"
    # The compositor gave the window the whole monitor (less its title bar when maximized).
    assert wait_until(lambda: any(w >= 1900 for w, _ in configured_sizes(app.stderr())), 20), (
        configured_sizes(app.stderr()))
    wait_until(lambda: False, 1.0)
    assert app.running(), app.stderr()[-4000:]
    quit_through_tray(desktop, app, tray)
    assert state_path(home, build).read_text(encoding="utf-8") == json.dumps({"main": saved},
                                                                              indent=2)


class Launcher:
    """tests/e2e/fixtures/wayland_launcher.py: a window of another program's that takes the
    front, and the activation token it gets for a program it launches when clicked."""

    def __init__(self, desktop, log) -> None:
        self.desktop = desktop
        self.log = log
        self.proc = subprocess.Popen(
            tied(["/usr/bin/python3", E2E_DIR / "fixtures" / "wayland_launcher.py", log]),
            env=desktop.env_for(desktop.root / "session-home"), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=open(str(log) + ".stderr", "wb"))
        if not wait_until(lambda: "active" in self.lines(), START_TIMEOUT):
            self.stop()
            raise RuntimeError("the launcher's window did not take the front")

    def lines(self) -> list:
        try:
            return self.log.read_text(encoding="utf-8").splitlines()
        except FileNotFoundError:
            return []

    def click_for_token(self, user) -> str:
        """The user clicks the launcher (it covers the screen's middle): its token."""
        user.click()
        tokens = wait_until(lambda: [t for t in self.lines() if t.startswith("token ")],
                            START_TIMEOUT)
        assert tokens, f"the launcher got no token: {self.lines()}"
        return tokens[0].split(" ", 1)[1]

    def stop(self) -> None:
        _stop(self.proc)


def activations(stderr: str) -> list:
    """The program's activation requests in its protocol log: ("activate", token) and
    ("own token", "") for a token it asked for itself."""
    found = []
    pattern = r"-> xdg_activation_v1@\d+\.(activate|get_activation_token)\((\"[^\"]*\")?"
    for m in re.finditer(pattern, stderr):
        found.append(("activate", m.group(2).strip('"')) if m.group(1) == "activate"
                     else ("own token", ""))
    return found


def shown(stderr: str) -> bool:
    return bool(re.search(r'-> xdg_toplevel@\d+\.set_title\("Ormel"\)', stderr))


# A second launch onto a window never shown and onto one covered by another program's, and the
# tray's Activate with the token the panel handed over first.
@pytest.mark.parametrize("how", ["hidden", "covered", "tray"])
def test_the_window_comes_to_the_front_with_the_users_token_once(desktop, launch, tray, home,
                                                                 build, tmp_path, how):
    if how == "hidden":
        write_state_record(home, build, record(visible=False))
        first = launch("--hidden", env={"WAYLAND_DEBUG": "client"})
    else:
        first = launch(env={"WAYLAND_DEBUG": "client"})
    assert tray.wait_registered(), "no tray icon"
    assert how == "hidden" or wait_until(lambda: shown(first.stderr()), 20), first.stderr()[-3000:]
    launcher = Launcher(desktop, tmp_path / "launcher.log")
    try:
        with desktop.remote_input() as user:
            # The launcher's window settles in front (mutter takes the front from it and gives
            # it back once as it maps).
            wait_until(lambda: False, 1.0)
            assert wait_until(lambda: launcher.lines()[-1] == "active", 5), launcher.lines()
            token = launcher.click_for_token(user)
            seen = len(launcher.lines())
            before = len(activations(first.stderr()))
            if how == "tray":
                tray.control("ProvideXdgActivationToken", "(ss)", "", token)
                tray.activate()
            else:
                second = launch(env={"XDG_ACTIVATION_TOKEN": token}, name="second")
                assert second.wait_exit() == 0, second.stderr()
            assert wait_until(lambda: "inactive" in launcher.lines()[seen:], 10), (
                f"the program's window did not take the front: {launcher.lines()}")
            wait_until(lambda: False, 1.0)
            # The launch's token, once; no token of the program's own asked for.
            assert activations(first.stderr())[before:] == [("activate", token)]
    finally:
        launcher.stop()
    quit_through_tray(desktop, first, tray)
