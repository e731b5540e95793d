"""The saved window state: what a quit through the tray writes to
$XDG_CONFIG_HOME/<identifier>/.window-state.json, and how the next start puts the window back.

Positions in the file are the outer (frame) corner; xdotool's windowmove places that corner
under openbox, while xwininfo reports the client area inside it.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import json
import os
import re
from pathlib import Path

import pytest

from harness import wait_until

FIELDS = ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated",
          "fullscreen"]


def state_file(home: Path, build) -> Path:
    return home / ".config" / build.identifier / ".window-state.json"


def quit_through_tray(app, tray) -> None:
    tray.click("Quit")
    assert app.wait_exit() == 0, app.stderr()


def settle(desktop, wid, want):
    """Waits until the window's (x, y, width, height) client geometry is `want`."""
    def now():
        i = desktop.window_info(wid)
        return (i.get("x"), i.get("y"), i.get("width"), i.get("height"))
    wait_until(lambda: now() == want, 10)
    return now()


def place(desktop, wid, x, y, width, height) -> tuple:
    """Moves the frame's corner to (x, y) and sizes the client area; returns the client
    geometry once the window manager has applied both."""
    desktop.x("xdotool", "windowsize", str(wid), str(width), str(height))
    desktop.x("xdotool", "windowmove", str(wid), str(x), str(y))

    def placed():
        i = desktop.window_info(wid)
        if (i.get("width"), i.get("height")) != (width, height):
            return None
        return (i["x"], i["y"], width, height) if i["x"] >= x and i["y"] >= y else None
    got = wait_until(placed, 10)
    assert got, f"the window manager did not apply the geometry: {desktop.window_info(wid)}"
    return got


def test_moved_and_resized_window_comes_back_where_it_was(desktop, launch, tray, home, build):
    app = launch()
    wid = app.mapped_window()
    assert tray.wait_registered(), "no tray icon"
    before = place(desktop, wid, 300, 200, 900, 640)
    quit_through_tray(app, tray)

    path = state_file(home, build)
    text = path.read_text(encoding="utf-8")
    saved = json.loads(text, object_pairs_hook=lambda pairs: pairs)
    assert [k for k, _ in saved] == ["main"]
    record = dict(saved[0][1])
    assert [k for k, _ in saved[0][1]] == FIELDS
    # Two spaces per level, ": " after names, no newline after the last brace.
    assert text == json.dumps({"main": record}, indent=2)
    assert {k: record[k] for k in ("width", "height", "x", "y", "maximized", "visible",
                                   "decorated", "fullscreen")} == {
        "width": 900, "height": 640, "x": 300, "y": 200, "maximized": False, "visible": True,
        "decorated": True, "fullscreen": False}
    assert os.listdir(path.parent) == [path.name], "a temporary file was left behind"

    again = launch(name="again")
    wid = again.mapped_window()
    assert settle(desktop, wid, before) == before
