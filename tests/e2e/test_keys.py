"""The window's keys and the mouse's side buttons, pressed for real with xdotool: reload (the
service's request log shows each one, and whether it bypassed the cache), back and forward
(the pages report each showing), print, full screen, and the find bar."""

from __future__ import annotations

import json
import re
import time

import pytest

from harness import wait_until
from test_fullscreen import is_fullscreen

SHOWN = """
addEventListener("pageshow", () => __e2e.report({href: location.href}, "shown"));
"""


def open_page(service, launch, script, path="/ormel/e2e/keys", env=None):
    """Starts the program on a service page running `script`; returns (app, window)."""
    query = service.add_case("keys", script)
    # Replaced, so the home page is not in the history.
    service.inject("/ormel/login", f"location.replace({json.dumps(path + query)});")
    app = launch(env=env)
    wid = app.mapped_window()
    assert service.wait_for_report("shown", 30), app.stderr()
    return app, wid


def press(desktop, wid, *keys):
    desktop.x("xdotool", "windowactivate", "--sync", str(wid))
    for key in keys:
        desktop.x("xdotool", "key", key)


def shown(service):
    return [r.data["href"] for r in service.reports("shown")]


def test_reload_keys_reload_and_the_shifted_ones_bypass_the_cache(desktop, service, launch):
    app, wid = open_page(service, launch, SHOWN)
    page = lambda r: r.method == "GET" and r.path.startswith("/ormel/e2e/keys")
    for key, bypass in [("F5", False), ("ctrl+r", False), ("shift+F5", True), ("ctrl+shift+r", True)]:
        since = time.monotonic()
        press(desktop, wid, key)
        got = service.wait_for_request(page, 15, after=since)
        assert got, f"{key} did not reload:\n{app.stderr()}"
        assert ("no-cache" in got.cache_control) == bypass, (key, got.cache_control)
        wait_until(lambda: False, 0.5)
    assert len(service.requests(page)) == 5
    assert len(service.requests(lambda r: r.method == "GET" and r.path.startswith("/ormel/login"))) == 1, \
        "a key took the window back to the start page"


HISTORY = """
addEventListener("pageshow", () => {
  __e2e.report({href: location.href}, "shown");
  if (location.pathname.endsWith("/a") && !sessionStorage.getItem("left"))
    setTimeout(() => { sessionStorage.setItem("left", "1"); location.href = "/ormel/e2e/b?case=keys"; }, 300);
});
"""


def test_history_keys_and_side_buttons_go_back_and_forward_but_never_to_the_start_page(
        desktop, service, launch):
    app, wid = open_page(service, launch, HISTORY, path="/ormel/e2e/a")
    assert wait_until(lambda: len(shown(service)) >= 2, 15), shown(service)
    info = desktop.window_info(wid)
    desktop.x("xdotool", "mousemove", str(info["x"] + 300), str(info["y"] + 300))
    steps = [("key", "alt+Left", "/a"), ("key", "alt+Right", "/b"), ("click", "8", "/a"), ("click", "9", "/b"),
             ("key", "alt+Left", "/a")]
    for kind, what, where in steps:
        before = len(shown(service))
        desktop.x("xdotool", "windowactivate", "--sync", str(wid))
        desktop.x("xdotool", kind, what)
        assert wait_until(lambda: len(shown(service)) > before, 15), (what, shown(service), app.stderr())
        assert shown(service)[-1].split("?")[0].endswith(where), (what, shown(service))
    # Before the first page there is only the start page: going back stays.
    logins = len(service.requests(lambda r: r.path.startswith("/ormel/login")))
    before = len(shown(service))
    press(desktop, wid, "alt+Left")
    wait_until(lambda: False, 2)
    assert len(shown(service)) == before, shown(service)
    assert len(service.requests(lambda r: r.path.startswith("/ormel/login"))) == logins


def test_f11_toggles_full_screen_and_ctrl_p_opens_the_print_dialog(desktop, service, launch):
    app, wid = open_page(service, launch, SHOWN)
    press(desktop, wid, "F11")
    assert wait_until(lambda: is_fullscreen(desktop, wid), 10), "F11 did not make the window full screen"
    press(desktop, wid, "F11")
    assert wait_until(lambda: not is_fullscreen(desktop, wid), 10), "F11 did not leave full screen"

    press(desktop, wid, "ctrl+p")
    dialogs = wait_until(lambda: [w for w in desktop.find_windows("Print", pid=app.pid) if w != wid], 15)
    assert dialogs, "no print dialog"
    desktop.x("xdotool", "windowactivate", "--sync", str(dialogs[0]), check=False)
    desktop.x("xdotool", "key", "Escape")
    assert wait_until(lambda: not [w for w in desktop.find_windows("Print", pid=app.pid) if w != wid], 15)
    assert app.running()


# Three matches, one per paragraph; the page reports which paragraph holds the selection (the
# engine selects the match it finds) and the keys it gets itself.
FIND = """
document.body.innerHTML = '<p id="p1">An apple</p><p id="p2">Apple pie</p><p id="p3">pineapple</p>';
getSelection().selectAllChildren(document.getElementById("p3"));
let last = "";
setInterval(() => {
  const s = getSelection();
  const where = s.rangeCount ? (s.anchorNode.parentElement || {}).id || "" : "";
  if (where !== last) { last = where; __e2e.report(where, "selected"); }
}, 50);
addEventListener("keydown", (e) => __e2e.report(e.key, "page-key"));
""" + SHOWN


def find_bar_text(app):
    shown = re.findall(r'the find bar shows "([^"]*)"', app.stderr())
    return shown[-1] if shown else None


def test_find_bar_counts_steps_through_matches_and_gives_the_keys_back(desktop, service, launch):
    app, wid = open_page(service, launch, FIND, env={"G_MESSAGES_DEBUG": "ormel-find"})
    selected = lambda: [r.data for r in service.reports("selected")]
    # A selection further down (the page's own) does not make the first match the third.
    press(desktop, wid, "ctrl+f")
    desktop.x("xdotool", "type", "--delay", "50", "apple")
    assert wait_until(lambda: find_bar_text(app) == "1 of 3", 15), app.stderr()
    assert wait_until(lambda: selected() and selected()[-1] == "p1", 10), selected()
    for key, where, text in [("Return", "p2", "2 of 3"), ("Return", "p3", "3 of 3"), ("Return", "p1", "1 of 3"),
                             ("shift+Return", "p3", "3 of 3"), ("shift+F3", "p2", "2 of 3"),
                             ("F3", "p3", "3 of 3")]:
        press(desktop, wid, key)
        assert wait_until(lambda: selected()[-1] == where, 10), (key, selected())
        assert wait_until(lambda: find_bar_text(app) == text, 10), (key, find_bar_text(app))
    # Typed into the bar, not the page (which saw only the Control of Ctrl+F).
    assert not {"a", "p", "l", "e", "Enter", "F3"} & {r.data for r in service.reports("page-key")}
    # The next key once the bar is closed, as a user sees it go before typing on; a loaded
    # machine takes a while to hand the key to the page's process.
    press(desktop, wid, "Escape")
    assert wait_until(lambda: "the find bar closes" in app.stderr(), 15), app.stderr()
    press(desktop, wid, "x")
    assert wait_until(lambda: "x" in [r.data for r in service.reports("page-key")], 30), \
        [r.data for r in service.reports("page-key")]
    assert "Escape" not in [r.data for r in service.reports("page-key")]
