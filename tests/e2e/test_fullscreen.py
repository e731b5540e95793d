"""Full screen: a page's own (requestFullscreen) and the window's (restored from the saved
state, or asked for by the window manager), how the user leaves it, and what a quit in it
saves."""

from __future__ import annotations

import json
import signal

import pytest

from harness import send_wm_message, wait_until

# A click anywhere in the page asks for full screen (a user gesture, as the engine requires);
# each change is reported.
FULLSCREEN_PAGE = """
addEventListener("click", () => {
  document.documentElement.requestFullscreen().then(
    () => __e2e.report({ok: true}, "requested"),
    (e) => __e2e.report({ok: false, error: String(e)}, "requested"));
});
document.addEventListener("fullscreenchange",
  () => __e2e.report(!!document.fullscreenElement, "fullscreen"));
__e2e.report(location.href, "loaded");
"""


def state_file(home, build):
    return home / ".config" / build.identifier / ".window-state.json"


def is_fullscreen(desktop, wid) -> bool:
    out = desktop.x("xprop", "-id", str(wid), "_NET_WM_STATE", check=False).stdout
    return "_NET_WM_STATE_FULLSCREEN" in out


def page_fullscreen(desktop, service, app):
    service.add_case("fs", FULLSCREEN_PAGE)
    service.inject("/ormel/login", "location.href = '/ormel/e2e?case=fs';")
    wid = app.mapped_window()
    assert service.wait_for_report("loaded", 30), app.stderr()
    desktop.x("xdotool", "windowactivate", "--sync", str(wid))
    info = desktop.window_info(wid)
    desktop.x("xdotool", "mousemove", str(info["x"] + 300), str(info["y"] + 300))
    desktop.x("xdotool", "click", "1")
    got = service.wait_for_report("fullscreen", 10)
    assert got and got[0].data is True, (service.reports("requested"), service.reports("fullscreen"))
    assert wait_until(lambda: is_fullscreen(desktop, wid), 10)
    return wid


@pytest.mark.parametrize("how", ["tray-quit", "sigterm"])
def test_quit_from_page_full_screen_exits_0_and_saves_no_full_screen(
        desktop, service, launch, tray, home, build, how):
    app = launch()
    assert tray.wait_registered(), "no tray icon"
    page_fullscreen(desktop, service, app)
    if how == "tray-quit":
        tray.click("Quit")
    else:
        app.proc.send_signal(signal.SIGTERM)
    code = app.wait_exit()
    assert code == 0, f"ended with {code}:\n{app.stderr()}"
    saved = json.loads(state_file(home, build).read_text())["main"]
    assert saved["fullscreen"] is False
    assert (saved["width"], saved["height"]) == (1200, 800), saved
