"""The saved window state: what a quit through the tray writes to
$XDG_CONFIG_HOME/<identifier>/.window-state.json, and how the next start puts the window back.

Positions in the file are the outer (frame) corner; xdotool's windowmove places that corner
under openbox, while xwininfo reports the client area inside it.
"""

from __future__ import annotations

import json
import os
import re
from pathlib import Path

import pytest

from harness import send_wm_message, wait_until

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


def frame_extents(desktop, wid) -> tuple:
    """(left, right, top, bottom) of the frame the window manager draws around the client."""
    out = desktop.x("xprop", "-id", str(wid), "_NET_FRAME_EXTENTS", check=False).stdout
    m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
    return tuple(int(v) for v in m.groups()) if m else (0, 0, 0, 0)


def place(desktop, wid, x, y, width, height) -> tuple:
    """Moves the frame's corner to (x, y) and sizes the client area; returns the client
    geometry (x, y, width, height) once the window manager has applied both."""
    desktop.x("xdotool", "windowsize", str(wid), str(width), str(height))
    desktop.x("xdotool", "windowmove", str(wid), str(x), str(y))

    def placed():
        left, _, top, _ = frame_extents(desktop, wid)
        want = (x + left, y + top, width, height)
        i = desktop.window_info(wid)
        return want if (i.get("x"), i.get("y"), i.get("width"), i.get("height")) == want else None
    got = wait_until(placed, 10)
    assert got, f"the window manager did not apply the geometry: {desktop.window_info(wid)}"
    return got


# ---- maximizing: xdotool of this Debian has no windowstate, so the request goes as the
# client message a pager sends. https://specifications.freedesktop.org/wm-spec/latest/ar01s05.html#id-1.6.8

def set_maximized(desktop, wid: int, on: bool) -> None:
    # 1 / 0: _NET_WM_STATE_ADD / _REMOVE; source 2: a pager, i.e. the user
    send_wm_message(desktop.display, wid, b"_NET_WM_STATE",
                    [1 if on else 0, b"_NET_WM_STATE_MAXIMIZED_VERT",
                     b"_NET_WM_STATE_MAXIMIZED_HORZ", 2])


def is_maximized(desktop, wid: int) -> bool:
    out = desktop.x("xprop", "-id", str(wid), "_NET_WM_STATE", check=False).stdout
    return "_NET_WM_STATE_MAXIMIZED_VERT" in out and "_NET_WM_STATE_MAXIMIZED_HORZ" in out


def read_record(home, build) -> dict:
    return json.loads(state_file(home, build).read_text(encoding="utf-8"))["main"]


def write_state(home, build, text) -> None:
    path = state_file(home, build)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(text if isinstance(text, bytes) else text.encode())


def record(**fields) -> dict:
    r = {"width": 900, "height": 640, "x": 300, "y": 200, "prev_x": 0, "prev_y": 0,
         "maximized": False, "visible": True, "decorated": True, "fullscreen": False}
    r.update(fields)
    return r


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
    fields = dict(saved[0][1])
    assert [k for k, _ in saved[0][1]] == FIELDS
    # Two spaces per level, ": " after names, no newline after the last brace.
    assert text == json.dumps({"main": fields}, indent=2)
    assert {k: fields[k] for k in ("width", "height", "x", "y", "maximized", "visible",
                                   "decorated", "fullscreen")} == {
        "width": 900, "height": 640, "x": 300, "y": 200, "maximized": False, "visible": True,
        "decorated": True, "fullscreen": False}
    assert os.listdir(path.parent) == [path.name], "a temporary file was left behind"

    again = launch(name="again")
    wid = again.mapped_window()
    assert settle(desktop, wid, before) == before


def test_maximized_at_quit_saves_maximized_and_the_frame_underneath(
        desktop, launch, tray, home, build):
    app = launch()
    wid = app.mapped_window()
    assert tray.wait_registered(), "no tray icon"
    place(desktop, wid, 250, 150, 900, 640)
    set_maximized(desktop, wid, True)
    assert wait_until(lambda: is_maximized(desktop, wid), 10), "the window manager did not maximize"
    assert wait_until(lambda: desktop.size(wid)[0] > 1800, 10)
    quit_through_tray(app, tray)
    saved = read_record(home, build)
    assert saved["maximized"] is True
    # Not the maximized geometry but the one under it: the size before maximizing, and in
    # prev_x/prev_y the frame's corner before the move that maximizing made.
    assert (saved["width"], saved["height"]) == (900, 640)
    assert (saved["prev_x"], saved["prev_y"]) == (250, 150), saved


def test_maximized_record_comes_back_maximized_over_its_frame(desktop, launch, home, build):
    write_state(home, build, json.dumps(
        {"main": record(x=0, y=0, prev_x=250, prev_y=150, maximized=True)}, indent=2))
    app = launch()
    wid = app.mapped_window()
    assert wait_until(lambda: is_maximized(desktop, wid), 10), "the window came back unmaximized"
    set_maximized(desktop, wid, False)
    assert wait_until(lambda: not is_maximized(desktop, wid), 10)
    # Unmaximized: the saved size, with the frame's corner at prev_x/prev_y.
    left, _, top, _ = frame_extents(desktop, wid)
    want = (250 + left, 150 + top, 900, 640)
    assert settle(desktop, wid, want) == want


@pytest.mark.parametrize("how, visible", [("closed", False), ("minimized", True)])
def test_window_hidden_or_minimized_at_quit_keeps_its_geometry(
        desktop, launch, tray, home, build, how, visible):
    app = launch()
    wid = app.mapped_window()
    assert tray.wait_registered(), "no tray icon"
    before = place(desktop, wid, 320, 180, 860, 600)
    if how == "closed":
        desktop.close_request(wid)
    else:
        desktop.x("xdotool", "windowminimize", str(wid))
    assert wait_until(lambda: not desktop.is_viewable(wid), 10), f"the window was not {how}"
    quit_through_tray(app, tray)
    saved = read_record(home, build)
    assert saved["visible"] is visible
    assert (saved["width"], saved["height"], saved["x"], saved["y"]) == (860, 600, 320, 180)

    again = launch(name="again")  # without --hidden: shown, where it was
    wid = again.mapped_window()
    assert settle(desktop, wid, before) == before


def frame_on_screen(desktop, wid) -> tuple:
    """(left, top, right, bottom) of the window's frame in device pixels of the root."""
    left, right, top, bottom = frame_extents(desktop, wid)
    i = desktop.window_info(wid)
    return (i["x"] - left, i["y"] - top, i["x"] + i["width"] + right, i["y"] + i["height"] + bottom)


def wholly_on_the_screen(desktop, wid, width=1920, height=1080) -> bool:
    # The screen is 1920 x 1080 with no panel: its work area is the whole of it.
    x0, y0, x1, y1 = frame_on_screen(desktop, wid)
    return 0 <= x0 and 0 <= y0 and x1 <= width and y1 <= height


@pytest.mark.parametrize("x, y, kept", [
    (5000, 5000, False),
    (-3000, 200, False),
    (1700, 900, True),  # only the top-left corner is on the screen: that is enough
], ids=["beyond-the-screen", "left-of-the-screen", "one-corner-on-screen"])
def test_saved_position_is_used_only_on_a_connected_monitor(desktop, launch, home, build, x, y, kept):
    write_state(home, build, json.dumps({"main": record(x=x, y=y)}, indent=2))
    app = launch()
    wid = app.mapped_window()
    assert wait_until(lambda: desktop.size(wid) == (900, 640), 10), desktop.window_info(wid)
    if kept:
        # Moved there, then in as far as its frame needs to lie wholly on the screen: it sits
        # in the bottom right corner.
        assert wait_until(lambda: frame_on_screen(desktop, wid)[2:] == (1920, 1080), 10), \
            (frame_on_screen(desktop, wid), frame_extents(desktop, wid), desktop.window_info(wid))
        assert wholly_on_the_screen(desktop, wid), frame_on_screen(desktop, wid)
    else:
        # Placed by the window manager, wholly on the 1920x1080 screen; openbox would only
        # have pulled a window moved there partly back into view.
        info = desktop.window_info(wid)
        assert 0 <= info["x"] and info["x"] + 900 <= 1920, info
        assert 0 <= info["y"] and info["y"] + 640 <= 1080, info


SCALED = {"GDK_SCALE": "2"}


def test_the_saved_state_means_the_same_at_every_scale(desktop, launch, tray, home, build):
    # At scale 2 every logical pixel is two of the screen's.
    app = launch(env=SCALED)
    wid = app.mapped_window()
    assert tray.wait_registered(), "no tray icon"
    place(desktop, wid, 200, 40, 1000, 1000)
    quit_through_tray(app, tray)
    saved = read_record(home, build)
    assert (saved["width"], saved["height"], saved["x"], saved["y"]) == (500, 500, 100, 20), saved

    # At scale 1 the same numbers are the screen's pixels: the same window, half the size.
    again = launch(name="again")
    wid = again.mapped_window()
    left, _, top, _ = frame_extents(desktop, wid)
    want = (100 + left, 20 + top, 500, 500)
    assert settle(desktop, wid, want) == want


@pytest.mark.parametrize("saved", [
    record(width=1200, height=800, x=100, y=100),
    record(width=4294967295, height=4294967295, x=300, y=200),
], ids=["default-size", "largest-size"])
def test_at_scale_2_a_saved_window_comes_back_wholly_on_the_screen(desktop, launch, tray, home, build, saved):
    # 1200 x 800 from a run at scale 1 is more than the 960 x 540 logical pixels of the screen.
    write_state(home, build, json.dumps({"main": saved}, indent=2))
    app = launch(env=SCALED)
    wid = app.mapped_window()
    assert tray.wait_registered(), "no tray icon"
    assert wait_until(lambda: wholly_on_the_screen(desktop, wid), 10), frame_on_screen(desktop, wid)
    quit_through_tray(app, tray)
    again = read_record(home, build)
    assert again["width"] <= 960 and again["height"] <= 540, again
    assert 0 <= again["x"] and 0 <= again["y"], again


VALID_HIDDEN = record(visible=False)


@pytest.mark.parametrize("text", [
    "{}",
    '{"main": {"width": 900,',
    json.dumps({"main": {k: v for k, v in VALID_HIDDEN.items() if k != "fullscreen"}}),
    json.dumps({"main": VALID_HIDDEN}) + " trailing",
    json.dumps({"main": dict(VALID_HIDDEN, width=-900)}),
    json.dumps({"main": dict(VALID_HIDDEN, maximized=0)}),
    json.dumps({"main": record(width=0, height=0, x=0, y=0)}),
    # Valid but for one byte that is not UTF-8, in a member that is otherwise ignored.
    json.dumps({"main": dict(VALID_HIDDEN, note="@")}).encode().replace(b"@", b"\xff"),
], ids=["empty-object", "cut-off", "member-missing", "trailing-text", "negative-width",
        "number-for-boolean", "default-record", "not-utf8"])
def test_unusable_file_is_like_no_file(desktop, launch, home, build, text):
    # Most of these hold a hidden record: were it taken, a --hidden start would stay hidden.
    write_state(home, build, text)
    app = launch("--hidden")
    wid = app.mapped_window()
    assert desktop.size(wid) == (1200, 800)


@pytest.mark.parametrize("text", [
    # The ten values in field order, any JSON whitespace, and members of other names.
    '{"main":[860,600,300,200,0,0,false,true,true,false]}',
    '\n{ "main" :\t{"fullscreen":false,"decorated":true,"visible":true,"maximized":false,'
    '"prev_y":0,"prev_x":0,"y":200,"x":300,"height":600,"width":860,"extra":[1,{}]} }\n',
], ids=["array-record", "any-order-and-extra-members"])
def test_other_valid_forms_of_the_file_are_restored(desktop, launch, home, build, text):
    write_state(home, build, text)
    app = launch()
    wid = app.mapped_window()
    assert wait_until(lambda: desktop.size(wid) == (860, 600), 10), desktop.window_info(wid)


# A page's view as large as this crashes the engine's web process on every load: the window
# stayed blank, and the quit wrote the size back.
SIZE_PAGE = """
__e2e.report({width: innerWidth, height: innerHeight}, "drawn");
"""


@pytest.mark.parametrize("side", [32767, 40000])
def test_saved_size_beyond_every_screen_is_cut_to_the_work_area(
        desktop, service, launch, tray, home, build, side):
    write_state(home, build, json.dumps({"main": record(width=side, height=side, x=0, y=0)},
                                        indent=2))
    service.add_case("size", SIZE_PAGE)
    service.inject("/ormel/login", "location.href = '/ormel/e2e?case=size';")
    app = launch()
    wid = app.mapped_window()
    assert tray.wait_registered(), "no tray icon"
    drawn = service.wait_for_report("drawn", 30)
    assert drawn, f"the service page never ran; stderr:\n{app.stderr()}"
    # The screen is 1920 x 1080 with no panel: its work area is the whole of it.
    assert drawn[0].data["width"] <= 1920 and drawn[0].data["height"] <= 1080, drawn[0].data
    width, height = desktop.size(wid)
    assert 420 <= width <= 1920 and 500 <= height <= 1080, (width, height)
    quit_through_tray(app, tray)
    saved = read_record(home, build)
    assert saved["width"] <= 1920 and saved["height"] <= 1080, saved
