"""A desktop without a tray host (no StatusNotifierWatcher on the bus): closing the window
minimizes it, so it stays in the dock and the window switcher; and the desktop entry's Quit
action (`--quit`) ends the running instance, tray or not, or starts nothing when none runs."""

from __future__ import annotations

from harness import wait_until
from test_single_instance import ormel_window_pids


def is_iconic(desktop, wid) -> bool:
    out = desktop.x("xprop", "-id", str(wid), "WM_STATE", check=False).stdout
    return "Iconic" in out


def test_without_a_tray_host_closing_minimizes_and_quit_ends_the_instance(desktop, service, launch):
    app = launch()
    wid = app.mapped_window()
    desktop.close_request(wid)
    assert wait_until(lambda: is_iconic(desktop, wid), 10), "the closed window was not minimized"
    assert app.running()
    # Still a window of the desktop's (minimized, not withdrawn).
    assert wid in desktop.find_windows(".", pid=app.pid)

    quit_ = launch("--quit", name="quit")
    assert quit_.wait_exit() == 0, quit_.stderr()
    assert app.wait_exit() == 0, app.stderr()


def test_quit_ends_a_running_instance_with_a_tray_host(desktop, service, launch, tray):
    app = launch()
    wid = app.mapped_window()
    assert tray.wait_registered(), "no tray icon"
    # With a tray host the window hides, as it always did.
    desktop.close_request(wid)
    assert wait_until(lambda: not desktop.is_viewable(wid), 10)
    assert not is_iconic(desktop, wid)
    quit_ = launch("--quit", name="quit")
    assert quit_.wait_exit() == 0, quit_.stderr()
    assert app.wait_exit() == 0, app.stderr()


def test_quit_with_nothing_running_starts_nothing_and_exits_0(desktop, service, launch):
    quit_ = launch("--quit")
    assert quit_.wait_exit() == 0, quit_.stderr()
    assert not ormel_window_pids(desktop)
    assert not service.requests(), "the quit launch loaded the service"
