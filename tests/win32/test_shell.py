"""The Win32 window shell on its own, through tests/win32/programs/shell_probe.exe: an icon
image with transparent pixels, the tray icon's clicks and menu, operations posted from another
thread, and the taskbar overlay."""

from __future__ import annotations

from pathlib import Path

import pytest

from fake_browser import with_fake_loader
from screen import click, find_tray_icon, geometry, near, open_menu, pixels, visible_windows
from winetest import end_process, program, wait_until

DOT_ORANGE = (226, 84, 28)


@pytest.fixture
def probe(display_prefix, tmp_path):
    log = tmp_path / "probe.log"
    # Its window's browser area is the host's where the build has one: the fake runtime serves it.
    proc = display_prefix.spawn(with_fake_loader(program("shell_probe.exe"), tmp_path / "probe"), log=log)
    try:
        yield proc, log
    finally:
        end_process(proc)


def lines(log: Path) -> list:
    return log.read_text(errors="replace").splitlines() if log.exists() else []


def said(log: Path, *expected: str) -> bool:
    return all(line in lines(log) for line in expected)


def icon_area(xvfb) -> tuple:
    return geometry(xvfb.display, visible_windows(xvfb.display, "--name", "^Wine System Tray$")[0])


def find_dot(xvfb, tmp_path):
    """The badge dot in the notification area: the box around its orange pixels and those
    pixels' colours; None while it is not drawn."""
    areas = visible_windows(xvfb.display, "--name", "^Wine System Tray$")
    if not areas:
        return None
    seen = pixels(xvfb, tmp_path, geometry(xvfb.display, areas[0]))
    dot = [p for p, c in seen.items() if near(c, DOT_ORANGE, 40)]
    if len(dot) < 40:
        return None
    xs, ys = [p[0] for p in dot], [p[1] for p in dot]
    box = (min(xs), min(ys), max(xs), max(ys))
    inside = [c for (x, y), c in seen.items() if box[0] <= x <= box[2] and box[1] <= y <= box[3]]
    return box, inside


def test_tray_icon_alpha_clicks_posted_changes_and_overlay(probe, xvfb, tmp_path):
    proc, log = probe
    assert wait_until(lambda: said(log, "ready"), 60), lines(log)

    # The dot's corners are transparent: the notification area shows through, not black.
    assert wait_until(lambda: find_dot(xvfb, tmp_path), 20), "no tray icon drawn"
    box, inside = find_dot(xvfb, tmp_path)
    assert not [c for c in inside if max(c) < 60], "transparent pixels drawn dark"
    icon = ((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)

    # A left click is a press and a release of the left button.
    click(xvfb.display, icon)
    assert wait_until(lambda: said(log, "click left down", "click left up"), 10), lines(log)

    # The tray image set from another thread: posted, then applied on the UI thread.
    items = open_menu(xvfb, tmp_path, icon, "shell_probe.exe")
    assert len(items) == 3, items  # Image, Overlay, Quit
    click(xvfb.display, items[0])
    assert wait_until(lambda: said(log, "image posted", "image ok"), 10), lines(log)
    assert wait_until(lambda: find_tray_icon(xvfb, tmp_path), 10), "the new image is not drawn"

    # The overlay: posted from another thread, applied at once on the UI thread.
    click(xvfb.display, open_menu(xvfb, tmp_path, icon, "shell_probe.exe")[1])
    assert wait_until(lambda: said(log, "overlay posted", "overlay cleared"), 10), lines(log)

    click(xvfb.display, open_menu(xvfb, tmp_path, icon, "shell_probe.exe")[2])
    assert proc.wait(30) == 0
