"""The tray icon as a desktop panel sees it (a StatusNotifierWatcher on the session bus):
its image, tooltip and menu, what its clicks and menu items do to the window, the unread
badge, and the start-at-login check item."""

from __future__ import annotations

import json
import re
import shutil
import sys

import pytest

from harness import E2E_DIR, REPO, TrayHost, wait_until

sys.path.insert(0, str(E2E_DIR / "fixtures"))
from sni_host import png_argb_sha256  # noqa: E402

TRAY = png_argb_sha256(str(REPO / "icons" / "tray.png"))
TRAY_DOT = png_argb_sha256(str(REPO / "icons" / "tray-dot.png"))
# Every size of the plain picture a panel is offered, the 32 px one first.
TRAY_SIZES = [(32, TRAY)] + [(s, png_argb_sha256(str(REPO / "icons" / f"tray-{s}.png"))) for s in (22, 48, 64)]


def props(tray):
    return json.loads(tray.control("Properties", "(s)", "")[0])


def menu(tray):
    return json.loads(tray.control("Layout", "(s)", "")[0])


def tray_state(tray):
    p = props(tray)
    return p["IconPixmap"][0]["sha256"], p["ToolTip"]["title"]


def autostart_entries(home, build):
    name = f"{build.identifier}.desktop"
    return [p for p in (home / "etc-xdg" / "autostart" / name,
                        home / ".config" / "autostart" / name) if p.exists()]


def wm_hidden(desktop, wid):
    """Minimized, as the window manager records it (EWMH _NET_WM_STATE_HIDDEN)."""
    r = desktop.x("xprop", "-id", str(wid), "_NET_WM_STATE", check=False)
    return "_NET_WM_STATE_HIDDEN" in r.stdout


def test_icon_tooltip_and_menu(desktop, service, launch, tray):
    launch().mapped_window()
    assert tray.wait_registered()
    p = props(tray)
    assert p["Id"] == "ormel-tray"
    assert p["IconPixmap"][0]["width"] == 32 and p["IconPixmap"][0]["sha256"] == TRAY
    assert p["ToolTip"]["title"] == "Ormel"
    items = [(c["properties"].get("type", "standard"), c["properties"].get("label"),
              c["properties"].get("toggle-type"), c["properties"].get("toggle-state"))
             for c in menu(tray)["children"]]
    assert items == [("standard", "Open Ormel", None, None),
                     ("standard", "Start when I log in", "checkmark", 0),
                     ("separator", None, None, None),
                     ("standard", "Quit", None, None)]


def offered_sizes(tray):
    return [(p["width"], p["sha256"]) for p in props(tray)["IconPixmap"]]


def test_icon_in_every_size_and_by_name_where_it_is_installed(desktop, service, launch, tray, home, build):
    app = launch()
    app.mapped_window()
    assert tray.wait_registered()
    assert offered_sizes(tray) == TRAY_SIZES
    assert props(tray)["IconName"] == "", "no icon of that name is installed"
    app.stop()

    # Installed in the user's hicolor theme: the host may draw it by name at any size.
    theme = home / ".local" / "share" / "icons" / "hicolor"
    (theme / "48x48" / "apps").mkdir(parents=True)
    shutil.copy("/usr/share/icons/hicolor/index.theme", theme / "index.theme")
    shutil.copy(REPO / "icons" / "48x48.png", theme / "48x48" / "apps" / f"{build.identifier}.png")
    again = launch(name="installed")
    again.mapped_window()
    assert wait_until(lambda: len(tray.entries(lambda e: e.get("method") == "RegisterStatusNotifierItem")) >= 2,
                      30), "the second start registered no icon"
    assert props(tray)["IconName"] == build.identifier
    assert offered_sizes(tray) == TRAY_SIZES


def in_window_list(desktop, wid) -> bool:
    """Whether the window manager lists the window (EWMH _NET_CLIENT_LIST): shown or minimized."""
    r = desktop.x("xprop", "-root", "_NET_CLIENT_LIST", check=False)
    return hex(wid) in re.findall(r"0x[0-9a-f]+", r.stdout)


def test_a_hidden_window_comes_back_minimized_when_the_tray_host_goes(desktop, service, launch, tmp_path):
    host = TrayHost(desktop, tmp_path / "tray.log")
    app = launch()
    wid = app.mapped_window()
    try:
        assert host.wait_registered(), "no tray icon"
        desktop.close_request(wid)
        assert wait_until(lambda: not in_window_list(desktop, wid), 10), "the close did not hide the window"
    finally:
        host.stop()
    # With the panel gone, the window is in the window list again, minimized, as a close
    # without a tray host leaves it.
    assert wait_until(lambda: in_window_list(desktop, wid) and wm_hidden(desktop, wid), 10), \
        desktop.window_info(wid)
    assert app.running()

    # A panel that comes back gets the icon again.
    back = TrayHost(desktop, tmp_path / "tray-back.log")
    try:
        assert back.wait_registered(), "the icon did not come back"
    finally:
        back.stop()


@pytest.mark.parametrize("action, before, shown", [
    ("activate", "hidden", True),
    ("open", "hidden", True),
    ("activate", "minimized", True),
    ("open", "minimized", True),
    ("secondary", "hidden", False),
])
def test_clicks_and_open_bring_the_window_back(desktop, service, launch, tray, action, before,
                                               shown):
    app = launch()
    wid = app.mapped_window()
    assert tray.wait_registered()
    if before == "hidden":
        desktop.close_request(wid)
        assert wait_until(lambda: not desktop.is_viewable(wid), 10)
    else:
        desktop.x("xdotool", "windowminimize", str(wid))
        assert wait_until(lambda: wm_hidden(desktop, wid), 10)

    if action == "activate":
        tray.activate()
    elif action == "secondary":
        tray.control("SecondaryActivate", "(sii)", "", 0, 0)
    else:
        tray.click("Open Ormel")

    if shown:
        assert wait_until(lambda: desktop.is_viewable(wid) and not wm_hidden(desktop, wid), 10), (
            f"{action} left the window {before}")
        active = desktop.x("xdotool", "getactivewindow", check=False).stdout.strip()
        assert wait_until(lambda: desktop.x("xdotool", "getactivewindow", check=False)
                          .stdout.strip() == str(wid), 5), f"not focused (active: {active})"
    else:
        wait_until(lambda: False, 1.0)
        assert not desktop.is_viewable(wid)
    assert app.running()


@pytest.mark.parametrize("counts, image, tooltip", [
    ([1], TRAY_DOT, "Ormel: 1 new"),
    ([4294967295], TRAY_DOT, "Ormel: 4294967295 new"),
    ([5, 0], TRAY, "Ormel"),
], ids=["one", "all-ten-digits", "zero-after-five"])
def test_badge_sets_the_tray_image_tooltip_and_launcher_count(
        desktop, service, launch, tray, notifications, build, counts, image, tooltip):
    service.add_case("badge", f"""
        (async () => {{
          for (const count of {json.dumps(counts)}) await window.__ormel.call("set_badge", {{count}});
          await __e2e.report("done");
        }})();""")
    service.inject("/ormel/login", "location.href = '/ormel/e2e?case=badge';")
    launch()
    assert tray.wait_registered()
    assert service.wait_for_report("badge", 30)
    assert wait_until(lambda: tray_state(tray) == (image, tooltip), 10), tray_state(tray)
    updates = notifications.wait_for(lambda e: e.get("signal") == "LauncherEntry.Update", 10,
                                     count=len(counts))
    assert updates[-1]["app_uri"] == f"application://{build.identifier}.desktop"
    assert updates[-1]["properties"]["count"] == counts[-1]
    assert updates[-1]["properties"]["count-visible"] is (counts[-1] > 0)


def test_a_repeated_badge_sends_nothing_new(desktop, service, launch, tray, notifications):
    # Each repeat comes before a change, whose signals arrive after anything the repeat sent.
    counts = [3, 3, 3, 4, 4, 0]
    service.add_case("badge-repeats", f"""
        (async () => {{
          for (const count of {json.dumps(counts)}) await window.__ormel.call("set_badge", {{count}});
          await __e2e.report("done");
        }})();""")
    service.inject("/ormel/login", "location.href = '/ormel/e2e?case=badge-repeats';")
    launch()
    assert tray.wait_registered()
    assert service.wait_for_report("badge-repeats", 30)

    def changes():
        return [e["signal"] for e in tray.entries(lambda e: e.get("interface") == "org.kde.StatusNotifierItem")]

    expected = ["NewIcon", "NewToolTip", "NewToolTip", "NewIcon", "NewToolTip"]
    assert wait_until(lambda: len(changes()) >= len(expected) and tray_state(tray) == (TRAY, "Ormel"), 10), (
        changes(), tray_state(tray))
    assert changes() == expected
    assert notifications.wait_for(lambda e: e.get("signal") == "LauncherEntry.Update", 10, count=3)
    assert [(u["properties"]["count"], u["properties"]["count-visible"]) for u in notifications.badge_updates()] == [
        (3, True), (4, True), (0, False)]


def test_start_at_login_item_follows_the_registration(desktop, service, launch, tray, home,
                                                      build):
    launch().mapped_window()
    assert tray.wait_registered()

    def check_state():
        return menu(tray)["children"][1]["properties"].get("toggle-state")

    tray.click("Start when I log in")
    assert wait_until(lambda: autostart_entries(home, build), 10), "no autostart entry written"
    assert wait_until(lambda: check_state() == 1, 10)
    entry = autostart_entries(home, build)[0].read_text().splitlines()
    assert "Name=Ormel" in entry
    # The program, quoted as the Desktop Entry specification says, and --hidden.
    assert f'Exec="{build.program}" --hidden' in entry

    tray.click("Start when I log in")
    assert wait_until(lambda: not autostart_entries(home, build), 10)
    assert wait_until(lambda: check_state() == 0, 10)


def test_quit_removes_the_icon_and_exits_0(desktop, service, launch, tray):
    app = launch()
    app.mapped_window()
    item = tray.wait_registered()[0]
    tray.click("Quit")
    assert app.wait_exit() == 0, app.stderr()
    assert tray.wait_for(lambda e: e.get("event") == "vanished" and
                         e.get("service") == item["service"], 10)
