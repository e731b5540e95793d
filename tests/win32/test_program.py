"""The program end to end under Wine, on an X server of the test's own: the first launch's
window (the stand-in browser area) and notification-area icon, a second launch handing over,
closing, the icon's clicks and menu, the quit, and the window state written in the roaming
folder and restored at the next start.

Wine draws the notification area as a window of its own ("Wine System Tray"); the tests find
the program's icon there by its pixels and click it like a user."""

from __future__ import annotations

import json
import re
import subprocess
from pathlib import Path

import pytest

from winetest import Prefix, Xvfb, build_dir, end_process, program, wait_until

# The tray image's background and its rhombus, as the notification area draws them.
ICON_DARK = (19, 17, 13)
ICON_ORANGE = (255, 158, 76)
RECORD_FIELDS = ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated",
                 "fullscreen"]
RUN_KEY = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run"


def identifier() -> str:
    cache = (build_dir() / "CMakeCache.txt").read_text()
    return re.search(r"^ORMEL_APP_IDENTIFIER:STRING=(.+)$", cache, re.M).group(1).strip()


def state_file(prefix: Prefix) -> Path:
    return prefix.appdata() / identifier() / ".window-state.json"


def written_layout(records: dict) -> str:
    """The file as the program writes it: two spaces per level, one member per line, the
    record's members in their order, no newline at the end."""
    return json.dumps({label: {k: r[k] for k in RECORD_FIELDS} for label, r in records.items()}, indent=2)


# ---- the screen, through xdotool and ImageMagick ----

def xdotool(display: str, *args: str) -> str:
    return subprocess.run(["xdotool", *args], env={"DISPLAY": display}, capture_output=True, text=True,
                          timeout=30, stdin=subprocess.DEVNULL).stdout


def geometry(display: str, wid: str) -> tuple:
    """(x, y, width, height) of an X window on the screen."""
    out = dict(line.split("=", 1) for line in xdotool(display, "getwindowgeometry", "--shell", wid).split())
    return int(out["X"]), int(out["Y"]), int(out["WIDTH"]), int(out["HEIGHT"])


def visible_windows(display: str, *search: str) -> list:
    return xdotool(display, "search", "--onlyvisible", *search).split()


def main_window(display: str):
    """The program's window "Ormel" while it is on screen, else None."""
    found = visible_windows(display, "--name", "^Ormel$")
    return found[0] if found else None


def click(display: str, point: tuple, button: int = 1) -> None:
    # Wine sees the pointer arrive before the press, as with a real mouse.
    xdotool(display, "mousemove", str(point[0]), str(point[1]))
    xdotool(display, "sleep", "0.2", "click", str(button))


def pixels(xvfb: Xvfb, tmp_path: Path, box: tuple) -> dict:
    """{(x, y): (r, g, b)} of a rectangle of the screen, in screen coordinates."""
    shot = xvfb.screenshot(tmp_path / "screen.png")
    x0, y0, w, h = box
    out = subprocess.run(["convert", str(shot), "-crop", f"{w}x{h}+{x0}+{y0}", "+repage", "-alpha", "off",
                          "-depth", "8", "txt:-"], capture_output=True, text=True, check=True, timeout=60).stdout
    found = {}
    for m in re.finditer(r"^(\d+),(\d+):\s*\(\s*(\d+),\s*(\d+),\s*(\d+)", out, re.M):
        found[(x0 + int(m.group(1)), y0 + int(m.group(2)))] = tuple(int(m.group(k)) for k in (3, 4, 5))
    return found


def near(a: tuple, b: tuple, tolerance: int) -> bool:
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def find_tray_icon(xvfb: Xvfb, tmp_path: Path):
    """The centre of the program's icon in Wine's notification area, found by its pixels; None
    while it is not drawn."""
    areas = visible_windows(xvfb.display, "--name", "^Wine System Tray$")
    if not areas:
        return None
    seen = pixels(xvfb, tmp_path, geometry(xvfb.display, areas[0]))
    dark = [p for p, c in seen.items() if near(c, ICON_DARK, 6)]
    orange = [p for p, c in seen.items() if near(c, ICON_ORANGE, 40)]
    # The notification area draws the 32-pixel image at its own size, at least 16 pixels.
    if len(dark) < 60 or not orange:
        return None
    xs, ys = [p[0] for p in dark], [p[1] for p in dark]
    return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2


def open_menu(xvfb: Xvfb, tmp_path: Path, icon: tuple) -> list:
    """Opens the icon's menu with a right click; the centres of its items' lines of text, top
    to bottom (the separator has none)."""
    def new_windows():
        return set(visible_windows(xvfb.display, "--class", "ormel-desktop.exe")) - before

    before = set(visible_windows(xvfb.display, "--class", "ormel-desktop.exe"))
    click(xvfb.display, icon, 3)
    assert wait_until(new_windows, 10), "no menu opened"
    x0, y0, w, h = geometry(xvfb.display, new_windows().pop())
    seen = pixels(xvfb, tmp_path, (x0, y0, w, h))
    # Rows holding text: dark pixels between the check-mark column and the right edge.
    rows = sorted({y for (x, y), c in seen.items() if x > x0 + w // 5 and max(c) < 90})
    lines, start = [], None
    for i, y in enumerate(rows):
        if start is None:
            start = y
        if i + 1 == len(rows) or rows[i + 1] != y + 1:
            # The separator is a line or two across the menu, no text.
            if y - start >= 3:
                lines.append((x0 + w // 2, (start + y) // 2))
            start = None
    return lines


def close_window(display: str, wid: str) -> None:
    """Alt+F4 on the window, as a user closes it."""
    x, y, w, h = geometry(display, wid)
    click(display, (x + w // 2, y + h // 2))
    xdotool(display, "key", "alt+F4")


@pytest.fixture
def desktop(display_prefix, xvfb, tmp_path):
    """The program's executable, the prefix and the X server; ends what the test started."""
    started = []

    def spawn(*args: str, name: str = "program"):
        proc = display_prefix.spawn(program("ormel-desktop.exe"), args, log=tmp_path / f"{name}.log")
        started.append(proc)
        return proc

    yield spawn
    for proc in started:
        end_process(proc)


def test_first_launch_second_launch_close_tray_and_quit(desktop, display_prefix, xvfb, tmp_path):
    display = xvfb.display
    assert not state_file(display_prefix).exists()
    first = desktop(name="first")

    # The window "Ormel" shows the stand-in area: white, with the product name in dark text.
    assert wait_until(lambda: main_window(display), 60), "the window did not appear"
    wid = main_window(display)
    x, y, w, h = geometry(display, wid)

    def painted():
        inside = pixels(xvfb, tmp_path, (x + w // 4, y + h // 4, w // 2, h // 2))
        white = sum(1 for c in inside.values() if c == (255, 255, 255))
        text = sum(1 for c in inside.values() if near(c, ICON_DARK, 30))
        return white > len(inside) * 0.9 and text > 50

    assert wait_until(painted, 10), "the stand-in area was not drawn"

    # Closing hides the window; the program keeps running with its icon.
    close_window(display, wid)
    assert wait_until(lambda: main_window(display) is None, 10), "closing did not hide the window"
    assert wait_until(lambda: find_tray_icon(xvfb, tmp_path), 20), "no tray icon drawn"
    icon = find_tray_icon(xvfb, tmp_path)
    assert first.poll() is None

    # A second launch hands over to the first, ends with 0, and the window comes back.
    second = display_prefix.run(program("ormel-desktop.exe"), ["--hidden"], timeout=60)
    assert second.returncode == 0, second.stderr
    assert wait_until(lambda: main_window(display), 10), "the second launch did not bring the window back"

    # A left click on the icon brings back the closed window.
    close_window(display, main_window(display))
    assert wait_until(lambda: main_window(display) is None, 10)
    click(display, icon)
    assert wait_until(lambda: main_window(display), 10), "a left click on the icon did not show the window"
    close_window(display, main_window(display))
    assert wait_until(lambda: main_window(display) is None, 10)

    # The menu's check item switches start at login, on the real registration.
    items = open_menu(xvfb, tmp_path, icon)
    assert len(items) == 3, items  # Open Ormel, Start when I log in, Quit
    click(display, items[1])
    assert wait_until(lambda: display_prefix.reg_query(RUN_KEY, "Ormel") is not None, 10), "not registered"
    assert main_window(display) is None

    # Open Ormel shows the window; Quit ends the program with 0.
    click(display, open_menu(xvfb, tmp_path, icon)[0])
    assert wait_until(lambda: main_window(display), 10), "Open Ormel did not show the window"
    close_window(display, main_window(display))
    assert wait_until(lambda: main_window(display) is None, 10)
    click(display, open_menu(xvfb, tmp_path, icon)[2])
    assert first.wait(30) == 0
    assert find_tray_icon(xvfb, tmp_path) is None, "the icon outlived the program"

    # The state of the quit: hidden, at the first start's size of 1200 x 800 (at 96 dpi).
    text = state_file(display_prefix).read_text(encoding="utf-8")
    records = json.loads(text)
    assert list(records) == ["main"]
    assert text == written_layout(records)
    main = records["main"]
    assert (main["width"], main["height"]) == (1200, 800)
    assert (main["visible"], main["maximized"], main["fullscreen"], main["decorated"]) == (False, False, False, True)


RESTORED = {"width": 900, "height": 600, "x": 150, "y": 100, "prev_x": 0, "prev_y": 0, "maximized": False,
            "visible": True, "decorated": True, "fullscreen": False}


@pytest.mark.parametrize("saved, args, on_screen", [
    pytest.param(RESTORED, [], "at its place", id="shown"),
    # Only a start with --hidden creates the window hidden; the saved state then decides.
    pytest.param(RESTORED, ["--hidden"], "at its place", id="hidden-switch-saved-shown"),
    pytest.param(dict(RESTORED, visible=False), ["--hidden"], "hidden", id="hidden-switch-saved-hidden"),
    pytest.param(dict(RESTORED, maximized=True, x=0, y=0, prev_x=150, prev_y=100), [], "maximized",
                 id="maximized"),
])
def test_the_next_start_restores_the_saved_state(desktop, display_prefix, xvfb, tmp_path, saved, args, on_screen):
    display = xvfb.display
    path = state_file(display_prefix)
    path.parent.mkdir(parents=True)
    path.write_text(written_layout({"main": saved}), encoding="utf-8")
    first = desktop(*args, name="first")

    # The tray icon comes after the window is made and restored.
    assert wait_until(lambda: find_tray_icon(xvfb, tmp_path), 60), "no tray icon drawn"
    wid = main_window(display)
    if on_screen == "hidden":
        assert wid is None
    elif on_screen == "at its place":
        x, y, w, h = geometry(display, wid)
        # The frame's top-left corner; Wine draws the frame around the 900 x 600 client area.
        assert (x, y) == (150, 100) and 900 < w < 960 and 600 < h < 680, (x, y, w, h)
    else:
        x, y, w, h = geometry(display, wid)
        screen_w, screen_h = (int(v) for v in xvfb.screen.split("x")[:2])
        assert w >= screen_w and h >= screen_h * 0.9, (x, y, w, h)

    # A launch with --quit ends the running one, which writes what it restored.
    assert display_prefix.run(program("ormel-desktop.exe"), ["--quit"], timeout=60).returncode == 0
    assert first.wait(30) == 0
    written = json.loads(path.read_text(encoding="utf-8"))["main"]
    kept = ["width", "height", "visible", "maximized"] + (["x", "y"] if not saved["maximized"] else [])
    assert {k: written[k] for k in kept} == {k: saved[k] for k in kept}


def test_the_end_of_the_session_saves_the_state_like_a_quit(desktop, display_prefix, xvfb, tmp_path):
    display = xvfb.display
    first = desktop(name="first")
    assert wait_until(lambda: main_window(display), 60), "the window did not appear"
    assert wait_until(lambda: find_tray_icon(xvfb, tmp_path), 20), "no tray icon drawn"

    # Wine's log-off: every top-level window is asked, then told the session ends.
    display_prefix.wine("wineboot", "--end-session", timeout=60)
    assert first.wait(30) == 0
    main = json.loads(state_file(display_prefix).read_text(encoding="utf-8"))["main"]
    assert (main["width"], main["height"], main["visible"]) == (1200, 800, True)


@pytest.mark.parametrize("saved, expected", [
    pytest.param(None, (1800, 1200), id="first-start"),
    # Smaller than the window may be: the minimum of 420 x 500 logical pixels holds.
    pytest.param(dict(RESTORED, width=300, height=300), (630, 750), id="below-the-minimum"),
])
def test_sizes_are_logical_at_creation_and_physical_in_the_state(tmp_path, saved, expected):
    # At 150 % (144 dpi) on a screen large enough for the window.
    xvfb = Xvfb(tmp_path / "xvfb", screen="2560x1600x24").start()
    prefix = Prefix(tmp_path / "prefix", display=xvfb.display)
    proc = None
    try:
        prefix.start()
        prefix.wine("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144",
                    "/f")
        path = state_file(prefix)
        if saved:
            path.parent.mkdir(parents=True)
            path.write_text(written_layout({"main": saved}), encoding="utf-8")
        proc = prefix.spawn(program("ormel-desktop.exe"), log=tmp_path / "program.log")
        assert wait_until(lambda: find_tray_icon(xvfb, tmp_path), 60), "no tray icon drawn"
        assert prefix.run(program("ormel-desktop.exe"), ["--quit"], timeout=60).returncode == 0
        assert proc.wait(30) == 0
        main = json.loads(path.read_text(encoding="utf-8"))["main"]
        assert (main["width"], main["height"]) == expected
    finally:
        if proc:
            end_process(proc)
        prefix.stop()
        xvfb.stop()
