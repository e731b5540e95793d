"""The program in a Wayland session (GDK_BACKEND=wayland) on weston: its headless backend for
what needs no input, its X11 backend inside Xvfb where a test clicks. weston places windows
itself and tells no client where they are: the saved state keeps the position it had."""

from __future__ import annotations

import json

import pytest

from harness import (App, TrayHost, WaylandDesktop, copy_artifact, new_home, quit_through_tray,
                     state_path, wait_until, write_state_record)

# weston's panel along the top of the screen.
PANEL = 32


@pytest.fixture(scope="module")
def desktop(tmp_path_factory):
    d = WaylandDesktop(tmp_path_factory.mktemp("weston"), "weston").start()
    try:
        yield d
    finally:
        d.stop()


def record(**fields) -> dict:
    # A position from an X11 session, on a monitor left of the primary one.
    r = {"width": 900, "height": 600, "x": -1500, "y": 140, "prev_x": -1700, "prev_y": 100,
         "maximized": False, "visible": True, "decorated": True, "fullscreen": False}
    r.update(fields)
    return r


def test_first_start_shows_the_launcher_and_reaches_the_service(desktop, service, launch, tray,
                                                                 home, build):
    service.inject("/ormel/login", """
        requestAnimationFrame(() => __e2e.report({href: location.href, width: innerWidth,
                                                  height: innerHeight}));
    """)
    app = launch()
    view = desktop.wait_toplevel(app)
    assert view["title"] == "Ormel" and view["app_id"] == build.identifier
    got = service.wait_for_report("/ormel/login", 30)
    assert got, "the service's page never ran in the window"
    assert got[0].data == {"href": build.home_url, "width": 1200, "height": 800}
    desktop.screenshot("wayland-first-start")
    assert tray.wait_registered(), "no tray icon"
    quit_through_tray(desktop, app, tray)
    saved = json.loads(state_path(home, build).read_text(encoding="utf-8"))["main"]
    # Its configured size; no position is known here.
    assert (saved["width"], saved["height"], saved["x"], saved["y"]) == (1200, 800, 0, 0)
    assert (saved["maximized"], saved["visible"], saved["fullscreen"]) == (False, True, False)


@pytest.mark.parametrize("saved, covers", [
    (record(), None),
    (record(maximized=True), (0, PANEL, 1920, 1080 - PANEL)),
    (record(fullscreen=True), (0, 0, 1920, 1080)),
], ids=["size", "maximized", "fullscreen"])
def test_record_comes_back_and_is_written_back_as_it_was(desktop, launch, tray, home, build,
                                                         saved, covers):
    write_state_record(home, build, saved)
    app = launch()
    view = desktop.wait_toplevel(app)
    if covers:
        want = dict(zip(("x", "y", "width", "height"), covers))
        assert wait_until(lambda: {k: v for k, v in desktop.wait_toplevel(app).items()
                                   if k in want} == want, 10), desktop.toplevels(app.pid)
    else:
        # GTK's shadow lies around the inner size.
        assert view["width"] > 900 and view["height"] > 600, view
    assert tray.wait_registered(), "no tray icon"
    assert app.running(), app.stderr()
    quit_through_tray(desktop, app, tray)
    # The normal size underneath, and the X11 session's position, unchanged.
    assert state_path(home, build).read_text(encoding="utf-8") == json.dumps({"main": saved},
                                                                              indent=2)


def test_tray_activate_shows_a_window_started_hidden(desktop, launch, tray, home, build):
    write_state_record(home, build, record(visible=False))
    app = launch("--hidden")
    assert tray.wait_registered(), "no tray icon"
    wait_until(lambda: False, 1.0)
    assert not desktop.toplevels(app.pid), "shown before the tray asked"
    tray.activate()
    desktop.wait_toplevel(app, 10)
    quit_through_tray(desktop, app, tray)
    assert json.loads(state_path(home, build).read_text(encoding="utf-8"))["main"]["visible"]


# ---- with a pointer: weston on X11 ----

@pytest.fixture(scope="module")
def pointer_desktop(tmp_path_factory):
    d = WaylandDesktop(tmp_path_factory.mktemp("weston-x11"), "weston-x11").start()
    try:
        yield d
    finally:
        d.stop()


def test_close_hides_and_a_second_launch_shows_the_window(pointer_desktop, build, tmp_path,
                                                          request):
    desktop = pointer_desktop
    home = new_home(tmp_path, "user")
    tray = TrayHost(desktop, tmp_path / "tray.log")
    apps = []
    try:
        first = App(desktop, build, home, name="first").start()
        apps.append(first)
        desktop.wait_toplevel(first)
        assert tray.wait_registered(), "no tray icon"
        click_close(desktop, settled_view(desktop, first))
        if not wait_until(lambda: not desktop.toplevels(first.pid), 10):
            desktop.screenshot("wayland-close-not-hidden")
            raise AssertionError("the close did not hide the window")
        assert first.running()

        second = App(desktop, build, home, name="second").start()
        apps.append(second)
        assert second.wait_exit() == 0, second.stderr()
        desktop.wait_toplevel(first, 10)
        assert not desktop.toplevels(second.pid)
        quit_through_tray(desktop, first, tray)
    finally:
        for app in apps:
            app.stop()
            copy_artifact(app.stderr_path, f"{request.node.name}.{app.name}.stderr.txt")
        tray.stop()


def test_without_a_tray_host_closing_leaves_the_window_that_nothing_could_bring_back(
        pointer_desktop, build, tmp_path, request):
    # weston lets no client activate its window, and no panel shows the tray: a minimized
    # window would be lost for good.
    desktop = pointer_desktop
    home = new_home(tmp_path, "user")
    apps = []
    try:
        first = App(desktop, build, home, name="first").start()
        apps.append(first)
        click_close(desktop, settled_view(desktop, first))
        assert wait_until(lambda: "closing leaves the window open" in first.stderr(), 10), first.stderr()
        assert desktop.toplevels(first.pid), "the close took the window away"
        assert first.running()

        quit_launch = App(desktop, build, home, ["--quit"], name="quit").start()
        apps.append(quit_launch)
        assert quit_launch.wait_exit() == 0, quit_launch.stderr()
        assert first.wait_exit() == 0, first.stderr()
    finally:
        for app in apps:
            app.stop()
            copy_artifact(app.stderr_path, f"{request.node.name}.{app.name}.stderr.txt")


def settled_view(desktop, app) -> dict:
    """The program's window once its place and size have stayed the same for half a second."""
    seen = []

    def settled():
        seen.append(desktop.wait_toplevel(app))
        return len(seen) >= 3 and seen[-1] == seen[-2] == seen[-3] and seen[-1]
    view = wait_until(settled, 10, 0.25)
    assert view, f"the window did not settle: {seen[-3:]}"
    return view


# GTK's shadow around a normal window, right and top (the window's place on weston's screen
# is that of its whole surface).
SHADOW_RIGHT, SHADOW_TOP = 26, 23


def click_close(desktop, view) -> None:
    """Clicks the close button of GTK's title bar, at the right end of the bar inside the
    shadow."""
    x = view["x"] + view["width"] - SHADOW_RIGHT - 20
    y = view["y"] + SHADOW_TOP + 18
    desktop.click(x, y)
