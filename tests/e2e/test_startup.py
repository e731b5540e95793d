"""Start-up, the window and the launcher page, against the real program and the demo service.

Timing is only checked from below where the page's own timers decide it (a probe cut off
after 8 s and retried 5 s later cannot come back sooner than that); upper bounds are loose
deadlines, not measurements.
"""

from __future__ import annotations

import json
import os
import signal
import subprocess
import time
from pathlib import Path

import pytest

from harness import _children, colour_histogram, hex_rgb, pixels_near, wait_until

LIGHT = {"background": "#fbf8f2", "text": "#211c15"}
DARK = {"background": "#13110d", "text": "#f2eadb"}


def is_probe(r):
    return r.method == "HEAD" and r.path == "/ormel/login"


def is_home_get(r):
    return r.method == "GET" and r.path == "/ormel/login"


def notice_pixels(desktop, wid, scheme, name=None):
    """(background pixels, text pixels) of a screenshot of the window."""
    shot = desktop.screenshot(name or f"window-{wid}", wid)
    hist = colour_histogram(shot)
    bg = pixels_near(hist, hex_rgb(scheme["background"]), 3)
    ink = pixels_near(hist, hex_rgb(scheme["text"]), 40)
    return bg, ink


def wait_notice(desktop, wid, scheme, name, timeout=20):
    """Waits until the window shows the offline notice in the scheme's colours."""
    def shown():
        bg, ink = notice_pixels(desktop, wid, scheme, name)
        return ink >= 300 and bg >= 0.9 * 1200 * 800
    return wait_until(shown, timeout, 0.5)


def window_state_file(home, build):
    return home / ".config" / build.identifier / ".window-state.json"


def save_state(home, build, visible):
    record = {"width": 1000, "height": 700, "x": 40, "y": 30, "prev_x": 0, "prev_y": 0,
              "maximized": False, "visible": visible, "decorated": True, "fullscreen": False}
    path = window_state_file(home, build)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({"main": record}, indent=2))


def test_window_opens_at_1200x800_titled_ormel_and_keeps_its_minimum(desktop, service, launch):
    app = launch()
    wid = app.mapped_window()
    assert desktop.size(wid) == (1200, 800)
    assert desktop.min_size_hint(wid) == (420, 500)

    # The service's page has loaded, whose own title is "Ormel" too; the window's stays.
    assert service.wait_for_request(is_home_get, 20), "the launcher never forwarded"
    assert desktop.find_windows("^Ormel$", app.pid) == [wid]

    desktop.x("xdotool", "windowsize", str(wid), "100", "100")
    resized = wait_until(lambda: desktop.size(wid) != (1200, 800) and desktop.size(wid), 10)
    assert resized, "the window ignored the resize request"
    width, height = resized
    assert width >= 420 and height >= 500, resized


@pytest.mark.parametrize("scheme_name", ["light", "dark"])
def test_offline_notice_in_both_colour_schemes(desktop, service, launch, scheme_name):
    service.set_mode("down")
    scheme, env = scheme_and_theme(scheme_name)
    app = launch(env=env)
    wid = app.mapped_window()
    assert wait_notice(desktop, wid, scheme, f"offline-notice-{scheme_name}"), (
        f"no notice in {scheme_name} colours; last screenshot in tests/e2e/artifacts")
    other = DARK if scheme is LIGHT else LIGHT
    bg_other, _ = notice_pixels(desktop, wid, other, f"offline-notice-{scheme_name}")
    assert bg_other == 0


def web_process_of(pid):
    """The page's web process below the program (in the engine's sandbox, a bwrap process
    or two lie between)."""
    todo = list(_children(pid))
    while todo:
        child = todo.pop(0)
        try:
            if Path(f"/proc/{child}/comm").read_text().startswith("WebKitWebProces"):
                return child
        except OSError:
            pass
        todo += _children(child)
    return None


def scheme_and_theme(scheme_name):
    """The colours of a scheme and the user's theme that gives it; WebKitGTK derives
    prefers-color-scheme from the theme."""
    if scheme_name == "dark":
        return DARK, {"GTK_THEME": "Adwaita:dark"}
    return LIGHT, {}


@pytest.mark.parametrize("scheme_name", ["light", "dark"])
def test_window_shows_the_launcher_colour_before_the_page_paints(desktop, service, launch, scheme_name):
    # The page's web process is held as soon as it exists, long before it could paint: what
    # the window shows then is the window's own, and it is the launcher page's colour.
    scheme, env = scheme_and_theme(scheme_name)
    app = launch(env=env)
    web = wait_until(lambda: web_process_of(app.pid), 20, 0.001)
    assert web, "no web process"
    os.kill(web, signal.SIGSTOP)
    try:
        wid = app.mapped_window()

        def painted():
            bg, _ = notice_pixels(desktop, wid, scheme, f"before-paint-{scheme_name}")
            return bg >= 0.98 * 1200 * 800
        assert wait_until(painted, 10, 0.3), "the window is not in the launcher page's colour"
    finally:
        os.kill(web, signal.SIGCONT)
    assert service.wait_for_request(is_home_get, 30), "the page did not go on"


def test_failing_connection_shows_the_notice_and_retries_every_5_seconds(desktop, service,
                                                                        launch):
    # Each connection is closed before TLS: the probe fails at once, as offline.
    service.set_mode("reset")
    app = launch()
    wid = app.mapped_window()
    assert wait_notice(desktop, wid, LIGHT, "reset-notice")
    attempts = wait_until(lambda: len(service.requests()) >= 3 and service.requests(), 30)
    assert attempts, "the probe was not repeated"
    gaps = [b.t - a.t for a, b in zip(attempts, attempts[1:])]
    assert all(gap >= 4.9 for gap in gaps), gaps
    assert not service.requests(is_home_get)


def test_stalled_probe_is_cut_off_and_retried_with_the_notice_shown(desktop, service, launch):
    service.set_mode("stall", stall_seconds=30)
    app = launch()
    wid = app.mapped_window()
    first = service.wait_for_request(is_probe, 20)
    assert first, "no probe of the home address"
    second = service.wait_for_request(is_probe, 30, after=first.t + 0.001)
    assert second, "the stalled probe was never retried"
    third = service.wait_for_request(is_probe, 30, after=second.t + 0.001)
    assert third, "the probe was retried only once"
    # 8 s until the probe is cut off, then 5 s of pause.
    assert second.t - first.t >= 12.5 and third.t - second.t >= 12.5
    assert wait_notice(desktop, wid, LIGHT, "stalled-notice", timeout=5)
    assert not service.requests(is_home_get)


def test_service_coming_up_forwards_and_back_does_not_return_to_the_launcher(
        desktop, service, launch):
    service.set_mode("down")
    service.inject("/ormel/login", """
        (async () => {
          await __e2e.report({step: "arrived", length: history.length, href: location.href});
          history.back();
          await new Promise(r => setTimeout(r, 1500));
          await __e2e.report({step: "after-back", href: location.href}, "/ormel/login");
        })();
    """)
    app = launch()
    wid = app.mapped_window()
    assert wait_notice(desktop, wid, LIGHT, "before-service-up")

    service.set_mode("up")
    got = service.wait_for_report("/ormel/login", 25, count=2)
    assert got, "the window did not move to the home address by itself"
    assert got[0].data == {"step": "arrived", "length": 1,
                           "href": app.build.home_url}
    assert len(got) == 2, "the page was gone after history.back()"
    assert got[1].data == {"step": "after-back", "href": app.build.home_url}
    assert len(service.requests(is_home_get)) == 1


def test_error_status_is_forwarded(desktop, service, launch):
    service.set_mode("503")
    launch()
    probe = service.wait_for_request(is_probe, 20)
    assert probe and probe.mode == "503"
    home = service.wait_for_request(is_home_get, 20, after=probe.t)
    assert home, "a 503 answer was not forwarded to"
    assert len(service.requests(is_probe)) == 1


def test_answer_after_8_seconds_counts_as_unreachable(desktop, service, launch):
    service.set_mode("slow", slow_seconds=9.5)
    launch()
    first = service.wait_for_request(is_probe, 20)
    assert first
    service.set_mode("up")
    second = service.wait_for_request(is_probe, 30, after=first.t + 0.001)
    assert second, "the late answer was taken as an answer"
    assert second.t - first.t >= 12.5
    home = service.wait_for_request(is_home_get, 20)
    assert home and home.t > second.t


def test_hidden_first_start_still_shows_the_window(desktop, service, launch, home, build):
    app = launch("--hidden")
    wid = app.mapped_window()
    assert desktop.size(wid) == (1200, 800)


@pytest.mark.parametrize("args, shown", [
    (["--hidden"], False),
    (["--foo", "--hidden", "bar"], False),
    ([], True),
    (["--Hidden"], True),
    (["-hidden"], True),
    (["--hidden=1"], True),
    (["--hiddenx", "https://example.org/"], True),
])
def test_hidden_switch_after_quitting_hidden(desktop, service, launch, home, build, args, shown):
    # What a quit with the window hidden leaves behind.
    save_state(home, build, visible=False)
    app = launch(*args)
    assert service.wait_for_request(is_home_get, 20), "the launcher never forwarded"
    if shown:
        wid = app.mapped_window()
        assert desktop.size(wid) == (1000, 700)
    else:
        wait_until(lambda: False, 1.5)  # let a late show happen, if one is coming
        assert not [w for w in desktop.find_windows("^Ormel$", app.pid) if desktop.is_viewable(w)]
        assert app.running()


def test_close_hides_quit_exits_0_and_a_hidden_quit_keeps_the_next_hidden_start_hidden(
        desktop, service, launch, tray, home, build):
    app = launch()
    wid = app.mapped_window()
    assert tray.wait_registered(), "no tray icon"

    desktop.close_request(wid)
    assert wait_until(lambda: not desktop.is_viewable(wid), 10), "a close request did not hide"
    wait_until(lambda: False, 0.5)
    assert app.running(), "a close request ended the program"

    tray.click("Quit")
    assert app.wait_exit() == 0, app.stderr()
    saved = json.loads(window_state_file(home, build).read_text())
    assert saved["main"]["visible"] is False

    # The first run may have quit before its launcher page reached the service.
    before = time.monotonic()
    again = launch("--hidden", name="hidden-again")
    assert service.wait_for_request(is_home_get, 20, after=before)
    wait_until(lambda: False, 1.5)
    assert not [w for w in desktop.find_windows("^Ormel$", again.pid) if desktop.is_viewable(w)]
    assert again.running()


# ---- start-up that fails, and a profile folder that cannot be made ----

def fault_injection(build) -> bool:
    """Whether the build under test takes start-up faults from ORMEL_TEST_FAULT (test builds)."""
    text = (build.dir / "CMakeCache.txt").read_text(encoding="utf-8")
    return "ORMEL_FAULT_INJECTION:BOOL=ON" in text


# name: (environment, injected fault, exit status, the line on standard error)
FAILED_STARTS = {
    "configuration-thread-cannot-start": (
        {}, "config-thread", 1, "cannot create the thread that builds the application configuration"),
    "configuration-fails": ({}, "config", 101, "the generated configuration failed during creation"),
    "no-display": ({"DISPLAY": ""}, None, 1, "build the app: cannot open the display"),
    "a-service-fails-to-initialise": ({}, "service-init", 1, "build the app: injected fault: service-init"),
    "set-up-step-fails": ({}, "setup", 1, "Failed to setup app: injected fault: setup"),
}


@pytest.mark.parametrize("case", list(FAILED_STARTS))
def test_failed_start_ends_with_its_message_and_status_and_leaves_nothing(
        desktop, service, launch, tray, build, case):
    env, fault, status, line = FAILED_STARTS[case]
    if fault:
        if not fault_injection(build):
            pytest.skip("this build takes no injected faults (ORMEL_FAULT_INJECTION is off)")
        env = dict(env, ORMEL_TEST_FAULT=fault)
    app = launch(env=env, name=case)
    code = app.wait_exit()
    assert code == status, f"ended with {code}, not {status}; stderr:\n{app.stderr()}"
    # One line, no dialog: the user sees the program end without a window.
    assert app.stderr().splitlines() == [line], app.stderr()
    assert not desktop.find_windows("^Ormel$", app.pid)
    assert not tray.entries(lambda e: e.get("method") == "RegisterStatusNotifierItem")
    # Nothing of it is left in the way of the next start, which is a first instance.
    after = launch(name=f"{case}-after")
    after.mapped_window()
    assert tray.wait_registered(), "the next start has no tray icon"
    tray.click("Quit")
    assert after.wait_exit() == 0, after.stderr()


# A saved state as a quit with the window shown at 1000 x 700 leaves it.
SAVED_STATE = json.dumps({"main": {
    "width": 1000, "height": 700, "x": 40, "y": 30, "prev_x": 0, "prev_y": 0,
    "maximized": False, "visible": True, "decorated": True, "fullscreen": False,
}}, indent=2).encode()


@pytest.mark.parametrize("fault", ["setup", "setup-after-window"])
def test_failed_set_up_step_saves_nothing(desktop, service, launch, tray, home, build, fault):
    """The user's saved geometry survives a start whose set-up step fails, even once the
    window exists: the failed start ends there, without the services' exit handling."""
    if not fault_injection(build):
        pytest.skip("this build takes no injected faults (ORMEL_FAULT_INJECTION is off)")
    state = home / ".config" / build.identifier / ".window-state.json"
    state.parent.mkdir(parents=True, exist_ok=True)
    state.write_bytes(SAVED_STATE)
    os.utime(state, (1_000_000_000, 1_000_000_000))
    app = launch(env={"ORMEL_TEST_FAULT": fault}, name=fault)
    assert app.wait_exit() == 1, app.stderr()
    assert app.stderr().splitlines() == [f"Failed to setup app: injected fault: {fault}"], app.stderr()
    assert state.read_bytes() == SAVED_STATE
    assert state.stat().st_mtime == 1_000_000_000
    assert [p.name for p in state.parent.iterdir()] == [state.name]


def run_to_the_end(desktop, build, home, *args):
    return subprocess.run([str(build.program), *args], env=desktop.env_for(home, {}), cwd=str(home),
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize("args, first_line", [
    (["--help"], "Usage: ormel-desktop [--hidden] [--quit] [--help] [--version]"),
    (["--hidden", "--help"], "Usage: ormel-desktop [--hidden] [--quit] [--help] [--version]"),
    (["--version"], "ormel-desktop {version}"),
    (["--quit", "--version"], "ormel-desktop {version}"),
])
def test_help_and_version_print_and_start_nothing(desktop, service, launch, tray, home, build, args,
                                                   first_line):
    version = (build.dir / "CMakeCache.txt").read_text(encoding="utf-8")
    version = next(line.split("=", 1)[1] for line in version.splitlines()
                   if line.startswith("CMAKE_PROJECT_VERSION:"))
    # Alone, and beside a running instance (hidden, as it was at its last quit), which is
    # neither raised nor ended.
    state = home / ".config" / build.identifier / ".window-state.json"
    state.parent.mkdir(parents=True, exist_ok=True)
    state.write_bytes(SAVED_STATE.replace(b'"visible": true', b'"visible": false'))
    for running in (None, launch("--hidden", name="running")):
        if running:
            assert tray.wait_registered(), running.stderr()
        r = run_to_the_end(desktop, build, home, *args)
        assert r.returncode == 0, r.stderr
        assert r.stdout.splitlines()[0] == first_line.format(version=version), r.stdout
        assert r.stderr == ""
        if running:
            wait_until(lambda: False, 1.0)
            assert running.running()
            assert not [w for w in desktop.find_windows("^Ormel$", running.pid) if desktop.is_viewable(w)]


def test_profile_folders_that_cannot_be_made_leave_the_engine_its_own(
        desktop, service, launch, tray, home, build):
    # A file where the data and cache folders should be: the profile folders cannot be made.
    blocked = home / "not-a-folder"
    blocked.write_text("")
    app = launch(env={"XDG_DATA_HOME": str(blocked), "XDG_CACHE_HOME": str(blocked)})
    app.mapped_window()
    assert service.wait_for_request(is_home_get, 20), f"the launcher never forwarded:\n{app.stderr()}"
    assert tray.wait_registered(), "no tray icon"
    tray.click("Quit")
    assert app.wait_exit() == 0, app.stderr()
    assert blocked.is_file() and blocked.read_text() == ""
