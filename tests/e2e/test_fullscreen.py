"""Full screen: a page's own (requestFullscreen) and the window's (asked for through the
window manager, or restored from the saved state), how the user leaves each, and what a quit
in it saves."""

from __future__ import annotations

import json
import os
import signal

import pytest

from harness import send_wm_message, wait_until
from test_faults import renderers

# A click anywhere in the page asks for full screen (a user gesture, as the engine requires);
# each change is reported.
FULLSCREEN_PAGE = """
addEventListener("click", () => {
  document.documentElement.requestFullscreen().catch(
    (e) => __e2e.report({ok: false, error: String(e)}, "requested"));
});
document.addEventListener("fullscreenchange",
  () => __e2e.report(!!document.fullscreenElement, "fullscreen"));
__e2e.report(location.href, "loaded");
"""


def state_file(home, build):
    return home / ".config" / build.identifier / ".window-state.json"


def read_record(home, build) -> dict:
    return json.loads(state_file(home, build).read_text(encoding="utf-8"))["main"]


def quit_and_read_record(app, tray, home, build) -> dict:
    """Quits through the tray (exit status 0) and returns the record the quit saved."""
    tray.click("Quit")
    code = app.wait_exit()
    assert code == 0, f"ended with {code}:\n{app.stderr()}"
    return read_record(home, build)


def is_fullscreen(desktop, wid) -> bool:
    out = desktop.x("xprop", "-id", str(wid), "_NET_WM_STATE", check=False).stdout
    return "_NET_WM_STATE_FULLSCREEN" in out


def set_fullscreen(desktop, wid, on: bool) -> None:
    """What a window manager's key binding or a pager asks for.
    https://specifications.freedesktop.org/wm-spec/latest/ar01s05.html#id-1.6.8"""
    # 1 / 0: _NET_WM_STATE_ADD / _REMOVE; source 2: a pager, i.e. the user
    send_wm_message(desktop.display, wid, b"_NET_WM_STATE",
                    [1 if on else 0, b"_NET_WM_STATE_FULLSCREEN", 0, 2])


def press(desktop, wid, key: str) -> None:
    desktop.x("xdotool", "windowactivate", "--sync", str(wid))
    desktop.x("xdotool", "key", key)


def serve_fullscreen_page(service) -> None:
    """Makes the home page lead to a page that takes full screen when clicked. Done before the
    program starts: a program that starts fast has the home page loaded before a later
    injection could reach it."""
    service.add_case("fs", FULLSCREEN_PAGE)
    service.inject("/ormel/login", "location.href = '/ormel/e2e?case=fs';")


def page_fullscreen(desktop, service, app) -> int:
    """Clicks the page of `serve_fullscreen_page` once it has loaded, and waits for full
    screen."""
    wid = app.mapped_window()
    assert service.wait_for_report("loaded", 30), app.stderr()
    desktop.x("xdotool", "windowactivate", "--sync", str(wid))
    info = desktop.window_info(wid)
    desktop.x("xdotool", "mousemove", str(info["x"] + 300), str(info["y"] + 300))
    desktop.x("xdotool", "click", "1")
    got = service.wait_for_report("fullscreen", 10)
    assert got and got[0].data is True, (service.reports("requested"),
                                         service.reports("fullscreen"))
    assert wait_until(lambda: is_fullscreen(desktop, wid), 10), "the window is not full screen"
    assert wait_until(lambda: desktop.size(wid) == (1920, 1080), 10), desktop.size(wid)
    return wid


@pytest.mark.parametrize("how", ["tray-quit", "sigterm", "escape-then-quit"])
def test_quit_from_page_full_screen_exits_0_and_saves_the_window_as_it_was(
        desktop, service, launch, tray, home, build, how):
    serve_fullscreen_page(service)
    app = launch()
    assert tray.wait_registered(), "no tray icon"
    wid = page_fullscreen(desktop, service, app)
    if how == "escape-then-quit":
        # The page's full screen is the engine's to leave, and the page learns of it.
        press(desktop, wid, "Escape")
        got = service.wait_for_report("fullscreen", 10, count=2)
        assert len(got) == 2 and got[1].data is False, service.reports("fullscreen")
        assert wait_until(lambda: not is_fullscreen(desktop, wid), 10)
        assert wait_until(lambda: desktop.size(wid) == (1200, 800), 10), desktop.size(wid)
    if how == "sigterm":
        app.proc.send_signal(signal.SIGTERM)
    else:
        tray.click("Quit")
    code = app.wait_exit()
    assert code == 0, f"ended with {code}:\n{app.stderr()}"
    saved = read_record(home, build)
    # The page's full screen is not the window's state: the next start is not full screen.
    assert saved["fullscreen"] is False, saved
    assert (saved["width"], saved["height"]) == (1200, 800), saved


@pytest.mark.parametrize("key", ["F11", "Escape"])
def test_window_full_screen_keeps_the_size_underneath_and_the_keys_leave_it(
        desktop, service, launch, tray, home, build, key):
    app = launch()
    wid = app.mapped_window()
    assert tray.wait_registered(), "no tray icon"
    desktop.x("xdotool", "windowsize", str(wid), "900", "640")
    assert wait_until(lambda: desktop.size(wid) == (900, 640), 10), desktop.size(wid)
    set_fullscreen(desktop, wid, True)
    assert wait_until(lambda: is_fullscreen(desktop, wid), 10), "the window manager did not comply"
    assert wait_until(lambda: desktop.size(wid) == (1920, 1080), 10), desktop.size(wid)
    saved = quit_and_read_record(app, tray, home, build)
    assert saved["fullscreen"] is True
    # The size the user gave the window, not the monitor's.
    assert (saved["width"], saved["height"]) == (900, 640), saved

    again = launch(name="again")
    wid = again.mapped_window()
    assert wait_until(lambda: is_fullscreen(desktop, wid), 10), "not restored full screen"
    assert wait_until(lambda: desktop.size(wid) == (1920, 1080), 10), desktop.size(wid)
    press(desktop, wid, key)
    assert wait_until(lambda: not is_fullscreen(desktop, wid), 10), f"{key} did not leave full screen"
    assert wait_until(lambda: desktop.size(wid) == (900, 640), 10), desktop.size(wid)
    # Out of full screen Escape is the page's again; F11 toggles back (and out once more).
    press(desktop, wid, key)
    if key == "F11":
        assert wait_until(lambda: is_fullscreen(desktop, wid), 10), "F11 did not toggle full screen on"
        press(desktop, wid, key)
        assert wait_until(lambda: not is_fullscreen(desktop, wid), 10)
    wait_until(lambda: False, 0.5)
    assert not is_fullscreen(desktop, wid)
    saved = quit_and_read_record(again, tray, home, build)
    assert saved["fullscreen"] is False
    assert (saved["width"], saved["height"]) == (900, 640), saved


def test_page_full_screen_over_the_windows_own_gives_it_back(
        desktop, service, launch, tray, home, build):
    state_file(home, build).parent.mkdir(parents=True, exist_ok=True)
    state_file(home, build).write_text(json.dumps({"main": {
        "width": 900, "height": 640, "x": 100, "y": 100, "prev_x": 0, "prev_y": 0,
        "maximized": False, "visible": True, "decorated": True, "fullscreen": True}}, indent=2))
    serve_fullscreen_page(service)
    app = launch()
    assert tray.wait_registered(), "no tray icon"
    wid = page_fullscreen(desktop, service, app)
    press(desktop, wid, "Escape")
    got = service.wait_for_report("fullscreen", 10, count=2)
    assert len(got) == 2 and got[1].data is False, service.reports("fullscreen")
    # The engine takes the window out of full screen with the page; it goes back to its own.
    wait_until(lambda: False, 1)
    assert wait_until(lambda: is_fullscreen(desktop, wid), 10), "the window's full screen was lost"
    saved = quit_and_read_record(app, tray, home, build)
    assert saved["fullscreen"] is True
    assert (saved["width"], saved["height"]) == (900, 640), saved


def test_renderer_lost_in_page_full_screen_gives_the_window_back(
        desktop, service, launch, tray, home, build):
    serve_fullscreen_page(service)
    app = launch()
    assert tray.wait_registered(), "no tray icon"
    wid = page_fullscreen(desktop, service, app)
    victims = wait_until(lambda: renderers(app.pid), 10)
    assert victims, "no web process below the program"
    for p in victims:
        os.kill(p, signal.SIGKILL)
    # The page that held full screen is gone and cannot leave it: the window does.
    assert wait_until(lambda: not is_fullscreen(desktop, wid), 10), "still full screen"
    assert wait_until(lambda: desktop.size(wid) == (1200, 800), 10), desktop.size(wid)
    press(desktop, wid, "Escape")  # nothing to leave: no harm
    saved = quit_and_read_record(app, tray, home, build)
    assert saved["fullscreen"] is False
    assert (saved["width"], saved["height"]) == (1200, 800), saved
