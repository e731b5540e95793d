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
