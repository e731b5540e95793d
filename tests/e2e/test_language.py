"""The program in the user's language, and as a screen reader names it: the tray menu and the
find bar in German under a German locale, English when the user's language has no catalogue,
and the application's accessible name (read over the accessibility bus)."""

from __future__ import annotations

import json
import subprocess
import sys

import pytest

from harness import wait_until
from test_keys import FIND, find_bar_text, open_page, press
from test_tray import menu

GERMAN = "de_DE.UTF-8"


def locale_available(name: str) -> bool:
    out = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    return name.lower().replace("utf-8", "utf8") in [n.lower() for n in out]


@pytest.fixture
def german():
    # gettext translates nothing in a locale the system lacks; scripts/install-deps.sh makes it.
    if not locale_available(GERMAN):
        pytest.fail(f"the locale {GERMAN} is not generated (scripts/install-deps.sh generates it)")
    return {"LANG": GERMAN}


def menu_labels(tray):
    return [c["properties"].get("label") for c in menu(tray)["children"]]


@pytest.mark.parametrize("env, labels, count", [
    ({}, ["Open Ormel", "Start when I log in", None, "Quit"], "1 of 3"),
    ({"LANG": GERMAN}, ["Ormel öffnen", "Beim Anmelden starten", None, "Beenden"], "1 von 3"),
    # A user whose language has no catalogue reads English, not the locale's other language.
    ({"LANG": GERMAN, "LANGUAGE": "it"}, ["Open Ormel", "Start when I log in", None, "Quit"], "1 of 3"),
], ids=["english", "german", "no-catalogue"])
def test_tray_menu_and_find_bar_speak_the_users_language(desktop, service, launch, tray, german, env,
                                                         labels, count):
    app, wid = open_page(service, launch, FIND, env={"G_MESSAGES_DEBUG": "ormel-find", **env})
    assert tray.wait_registered()
    assert menu_labels(tray) == labels
    press(desktop, wid, "ctrl+f")
    desktop.x("xdotool", "type", "--delay", "50", "apple")
    assert wait_until(lambda: find_bar_text(app) == count, 15), app.stderr()


# Lists the applications on the accessibility bus as [name, pid] pairs.
ACCESSIBLE_APPS = """
import json, gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
d = Atspi.get_desktop(0)
apps = [d.get_child_at_index(i) for i in range(d.get_child_count())]
print(json.dumps([[a.get_name(), a.get_process_id()] for a in apps if a]))
"""


def accessible_apps(desktop, home) -> list:
    r = subprocess.run([sys.executable, "-c", ACCESSIBLE_APPS], env=desktop.env_for(home),
                       capture_output=True, text=True, timeout=60)
    return json.loads(r.stdout) if r.returncode == 0 and r.stdout.strip() else []


def test_screen_readers_name_the_application_by_its_product_name(desktop, service, launch, home):
    # With the toolkit's accessibility bridge on, as on a desktop with a screen reader.
    app = launch(env={"NO_AT_BRIDGE": None, "GTK_A11Y": None})
    app.mapped_window()
    ours = wait_until(lambda: [name for name, pid in accessible_apps(desktop, home) if pid == app.pid], 30)
    assert ours == ["Ormel"], accessible_apps(desktop, home)
