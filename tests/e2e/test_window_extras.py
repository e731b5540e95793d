"""What the desktop shows of the window besides the page: its icon; and pages asking for a
new window, which the window hands to the default browser."""

from __future__ import annotations

import json
import shutil

from harness import REPO, install_url_handler, opened_urls, wait_until


def test_the_window_carries_the_programs_icon(desktop, service, launch, home, build):
    # The icon as the package installs it, in the user's own icon folder.
    apps = home / ".local" / "share" / "icons" / "hicolor" / "48x48" / "apps"
    apps.mkdir(parents=True, exist_ok=True)
    shutil.copy(REPO / "icons" / "48x48.png", apps / f"{build.identifier}.png")
    app = launch()
    wid = app.mapped_window()
    icon = desktop.x("xprop", "-id", str(wid), "-notype", "_NET_WM_ICON", check=False).stdout
    assert "48, 48" in icon.replace("\t", " ") or "Icon (48 x 48)" in icon, icon[:200]


# A service page whose one button, over all of it, asks for two new windows in one click.
OPENER = """
document.body.style.margin = 0;
document.body.innerHTML = '<button id="b" style="width:100vw;height:100vh">Open</button>';
document.getElementById("b").onclick = () => {
  window.open(FIRST, "_blank");
  window.open(SECOND);
};
__e2e.report({}, "opener-ready");
setTimeout(() => __e2e.report({href: location.href}, "opener-stayed"), 4000);
"""


def test_window_open_goes_to_the_default_browser_once_per_click(desktop, service, launch, home, build):
    record = install_url_handler(home)
    svc = f"https://{build.service_host}"
    first, second = "https://example.org/first", f"{svc}/ormel/links?second"
    service.add_case("opener", f"const FIRST = {json.dumps(first)}, SECOND = {json.dumps(second)};" + OPENER)
    service.inject("/ormel/login", "location.href = '/ormel/e2e?case=opener';")
    app = launch()
    wid = app.mapped_window()
    assert service.wait_for_report("opener-ready", 30), app.stderr()
    wait_until(lambda: False, 0.5)
    info = desktop.window_info(wid)
    desktop.x("xdotool", "mousemove", str(info["x"] + 400), str(info["y"] + 300), "click", "1")
    assert wait_until(lambda: opened_urls(record), 10), "nothing reached the default browser"
    got = service.wait_for_report("opener-stayed", 20)
    assert got and got[0].data["href"].startswith(f"{svc}/ormel/e2e"), got
    # One opening for the one click; nothing loaded in the window.
    assert opened_urls(record) == [first]
    assert not service.requests(lambda r: r.path == "/ormel/links")


def test_a_frame_of_another_origin_opens_one_window_outside_per_click(desktop, service, launch, home, build):
    from test_navigation_frames import attack
    record = install_url_handler(home)
    href = attack(service, launch, desktop, build, """
        window.open(OTHER + "/prize");
        window.open(OTHER + "/prize-again");""")
    assert href.startswith(f"https://{build.service_host}/ormel/e2e"), href
    assert opened_urls(record) == [f"https://127.0.0.1:{build.service_port}/prize"]
