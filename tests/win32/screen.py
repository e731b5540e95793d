"""The screen of a test's X server as the tests under Wine see and use it: windows found with
xdotool, pixels read with ImageMagick, the pointer moved and clicked like a user's.

Wine draws the notification area as a window of its own ("Wine System Tray"); a program's icon
is found there by its pixels."""

from __future__ import annotations

import re
import subprocess
from pathlib import Path

from winetest import Xvfb, wait_until

# The tray image's background and its rhombus, as the notification area draws them.
ICON_DARK = (19, 17, 13)
ICON_ORANGE = (255, 158, 76)


def xdotool(display: str, *args: str) -> str:
    return subprocess.run(["xdotool", *args], env={"DISPLAY": display}, capture_output=True, text=True,
                          timeout=30, stdin=subprocess.DEVNULL).stdout


def geometry(display: str, wid: str) -> tuple:
    """(x, y, width, height) of an X window on the screen."""
    out = dict(line.split("=", 1) for line in xdotool(display, "getwindowgeometry", "--shell", wid).split())
    return int(out["X"]), int(out["Y"]), int(out["WIDTH"]), int(out["HEIGHT"])


def visible_windows(display: str, *search: str) -> list:
    return xdotool(display, "search", "--onlyvisible", *search).split()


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
    """The centre of the program's tray image in Wine's notification area, found by its
    pixels; None while it is not drawn."""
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


def open_menu(xvfb: Xvfb, tmp_path: Path, icon: tuple, program_class: str = "ormel-desktop.exe") -> list:
    """Opens the icon's menu with a right click; the centres of its items' lines of text, top
    to bottom (the separator has none)."""
    def new_windows():
        return set(visible_windows(xvfb.display, "--class", program_class)) - before

    before = set(visible_windows(xvfb.display, "--class", program_class))
    click(xvfb.display, icon, 3)
    assert wait_until(new_windows, 10), "no menu opened"
    x0, y0, w, h = geometry(xvfb.display, new_windows().pop())

    def text_lines():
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

    # The window is mapped before its items are drawn.
    found = []
    wait_until(lambda: found.append(text_lines()) or found[-1], 10, 0.1)
    return found[-1]
