"""The program end to end under Wine, on an X server of the test's own: the first launch's
window (the browser area on the fake runtime, or the stand-in in a build without the host) and
notification-area icon, a second launch handing over, closing, the icon's clicks and menu, the
quit, and the window state written in the roaming folder and restored at the next start."""

from __future__ import annotations

import json
import re
from pathlib import Path

import pytest

import desktop_probe
from fake_browser import host_build, with_fake_loader
from screen import ICON_DARK, click, find_tray_icon, geometry, near, open_menu, pixels, visible_windows, xdotool
from winetest import Prefix, Xvfb, build_dir, end_process, program, wait_until

LAUNCHER_LIGHT = (0xfb, 0xf8, 0xf2)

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


def main_window(display: str):
    """The program's window "Ormel" while it is on screen, else None."""
    found = visible_windows(display, "--name", "^Ormel$")
    return found[0] if found else None


def close_window(display: str, wid: str) -> None:
    """Alt+F4 on the window, as a user closes it."""
    x, y, w, h = geometry(display, wid)
    click(display, (x + w // 2, y + h // 2))
    xdotool(display, "key", "alt+F4")


@pytest.fixture
def desktop(display_prefix, xvfb, tmp_path):
    """The program's executable, the prefix and the X server; ends what the test started."""
    started = []

    exe = with_fake_loader(program("ormel-desktop.exe"), tmp_path / "app")

    def spawn(*args: str, name: str = "program"):
        proc = display_prefix.spawn(exe, args, log=tmp_path / f"{name}.log")
        started.append(proc)
        return proc

    yield spawn
    for proc in started:
        end_process(proc)


def test_first_launch_second_launch_close_tray_and_quit(desktop, display_prefix, xvfb, tmp_path):
    display = xvfb.display
    assert not state_file(display_prefix).exists()
    first = desktop(name="first")

    # The window "Ormel": in the launcher page's colour until the page paints (the fake runtime
    # paints nothing), or the stand-in area, white with the product name in dark text.
    assert wait_until(lambda: main_window(display), 60), "the window did not appear"
    wid = main_window(display)
    x, y, w, h = geometry(display, wid)

    def painted():
        inside = pixels(xvfb, tmp_path, (x + w // 4, y + h // 4, w // 2, h // 2))
        if host_build():
            return sum(1 for c in inside.values() if near(c, LAUNCHER_LIGHT, 3)) > len(inside) * 0.95
        white = sum(1 for c in inside.values() if c == (255, 255, 255))
        text = sum(1 for c in inside.values() if near(c, ICON_DARK, 30))
        return white > len(inside) * 0.9 and text > 50

    assert wait_until(painted, 10), "the browser area was not drawn"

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


def test_a_message_of_4_mib_to_the_receiver_leaves_the_instance_running(desktop, display_prefix, xvfb, tmp_path):
    # Any local program may send one; Wine fails to read it in the receiver's loop.
    display = xvfb.display
    first = desktop(name="first")
    assert wait_until(lambda: main_window(display), 60), "the window did not appear"
    desktop_probe.run(display_prefix, "copydata-size", identifier(), "7", str(4 * 1024 * 1024))
    # Still the first instance: a second launch hands over and ends, and --quit ends it with 0.
    second = display_prefix.run(program("ormel-desktop.exe"), [], timeout=60)
    assert second.returncode == 0, second.stderr
    assert first.poll() is None, "the instance ended"
    quit_launch = display_prefix.run(program("ormel-desktop.exe"), ["--quit"], timeout=60)
    assert quit_launch.returncode == 0, quit_launch.stderr
    assert first.wait(30) == 0


def system_command(display_prefix, command: str) -> None:
    """What the window's system menu sends for "minimize" or "maximize", sent to the window.
    Opening the menu itself (Alt+Space) is Windows' own and a loaded machine can lose it to a
    focus change; the window's answer to the command is the program's."""
    sent = display_prefix.run(program("sys_command.exe"), ["OrmelWindow", command], timeout=60)
    assert sent.returncode == 0, sent.stderr


def test_the_icon_brings_back_a_minimized_or_maximized_window_as_it_was(desktop, display_prefix, xvfb, tmp_path):
    display = xvfb.display
    first = desktop(name="first")
    assert wait_until(lambda: main_window(display), 60), "the window did not appear"
    wid = main_window(display)
    normal = geometry(display, wid)

    # Minimized, the window is a small title at the bottom of the screen, off the icon.
    system_command(display_prefix, "minimize")
    assert wait_until(lambda: geometry(display, wid)[3] < 100, 10), "the window was not minimized"
    assert wait_until(lambda: find_tray_icon(xvfb, tmp_path), 20), "no tray icon drawn"
    icon = find_tray_icon(xvfb, tmp_path)
    click(display, icon)
    assert wait_until(lambda: geometry(display, wid) == normal, 10), "not restored to its size"

    # Maximized, closed and shown again: still maximized.
    system_command(display_prefix, "maximize")
    screen_w, screen_h = (int(v) for v in xvfb.screen.split("x")[:2])
    assert wait_until(lambda: geometry(display, wid)[2] >= screen_w, 10), "the window was not maximized"
    close_window(display, wid)
    assert wait_until(lambda: main_window(display) is None, 10), "closing did not hide the window"
    click(display, icon)
    assert wait_until(lambda: main_window(display), 10), "the icon did not show the window"
    x, y, w, h = geometry(display, wid)
    assert w >= screen_w and h >= screen_h * 0.9, (x, y, w, h)

    assert display_prefix.run(program("ormel-desktop.exe"), ["--quit"], timeout=60).returncode == 0
    assert first.wait(30) == 0
    main = json.loads(state_file(display_prefix).read_text(encoding="utf-8"))["main"]
    assert (main["maximized"], main["visible"], main["width"], main["height"]) == (True, True, 1200, 800)


RESTORED = {"width": 900, "height": 600, "x": 150, "y": 100, "prev_x": 0, "prev_y": 0, "maximized": False,
            "visible": True, "decorated": True, "fullscreen": False}


@pytest.mark.parametrize("saved, args, on_screen", [
    pytest.param(RESTORED, [], "at its place", id="shown"),
    # Only a start with --hidden creates the window hidden; the saved state then decides.
    pytest.param(RESTORED, ["--hidden"], "at its place", id="hidden-switch-saved-shown"),
    pytest.param(dict(RESTORED, visible=False), ["--hidden"], "hidden", id="hidden-switch-saved-hidden"),
    pytest.param(dict(RESTORED, maximized=True, x=0, y=0, prev_x=150, prev_y=100), [], "maximized",
                 id="maximized"),
    pytest.param(dict(RESTORED, decorated=False), [], "without its frame", id="undecorated"),
    pytest.param(dict(RESTORED, fullscreen=True), [], "full screen", id="fullscreen"),
])
def test_the_next_start_restores_the_saved_state(desktop, display_prefix, xvfb, tmp_path, saved, args, on_screen):
    display = xvfb.display
    path = state_file(display_prefix)
    path.parent.mkdir(parents=True)
    path.write_text(written_layout({"main": saved}), encoding="utf-8")
    first = desktop(*args, name="first")

    screen_w, screen_h = (int(v) for v in xvfb.screen.split("x")[:2])
    if on_screen == "full screen":
        # Over the whole screen, the notification area included.
        assert wait_until(lambda: main_window(display) and geometry(display, main_window(display)) ==
                          (0, 0, screen_w, screen_h), 60), "the window did not come up full screen"
    else:
        # The tray icon comes after the window is made and restored.
        assert wait_until(lambda: find_tray_icon(xvfb, tmp_path), 60), "no tray icon drawn"
    wid = main_window(display)
    if on_screen == "hidden":
        assert wid is None
    elif on_screen == "at its place":
        x, y, w, h = geometry(display, wid)
        # The frame's top-left corner; Wine draws the frame around the 900 x 600 client area.
        assert (x, y) == (150, 100) and 900 < w < 960 and 600 < h < 680, (x, y, w, h)
    elif on_screen == "without its frame":
        # The client area is the whole window.
        assert geometry(display, wid) == (150, 100, 900, 600)
    elif on_screen == "maximized":
        x, y, w, h = geometry(display, wid)
        assert w >= screen_w and h >= screen_h * 0.9, (x, y, w, h)

    # A launch with --quit ends the running one, which writes what it restored.
    assert display_prefix.run(program("ormel-desktop.exe"), ["--quit"], timeout=60).returncode == 0
    assert first.wait(30) == 0
    written = json.loads(path.read_text(encoding="utf-8"))["main"]
    kept = ["width", "height", "visible", "maximized", "decorated", "fullscreen"]
    kept += ["x", "y"] if not saved["maximized"] else []
    assert {k: written[k] for k in kept} == {k: saved[k] for k in kept}


def test_a_saved_size_beyond_every_screen_comes_back_wholly_on_it(desktop, display_prefix, xvfb, tmp_path):
    display = xvfb.display
    path = state_file(display_prefix)
    path.parent.mkdir(parents=True)
    path.write_text(written_layout({"main": dict(RESTORED, width=4294967295, height=4294967295)}), encoding="utf-8")
    first = desktop(name="first")
    assert wait_until(lambda: find_tray_icon(xvfb, tmp_path), 60), "no tray icon drawn"
    screen_w, screen_h = (int(v) for v in xvfb.screen.split("x")[:2])
    # The frame as well as the client area: nothing of it off the screen, which has no task bar.
    x, y, w, h = geometry(display, main_window(display))
    assert 0 <= x and 0 <= y and x + w <= screen_w and y + h <= screen_h, (x, y, w, h)

    assert display_prefix.run(program("ormel-desktop.exe"), ["--quit"], timeout=60).returncode == 0
    assert first.wait(30) == 0
    written = json.loads(path.read_text(encoding="utf-8"))["main"]
    assert written["width"] < screen_w and written["height"] < screen_h, written
    assert written["x"] + written["width"] <= screen_w and written["y"] + written["height"] <= screen_h, written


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
        proc = prefix.spawn(with_fake_loader(program("ormel-desktop.exe"), tmp_path / "app"), log=tmp_path / "program.log")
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
