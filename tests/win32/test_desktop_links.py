"""The link opener through ShellExecuteW under Wine: the address reaches the program that
Wine's browser setting (HKCU\\Software\\Wine\\WineBrowser) names, here a script that records
its arguments; a scheme nobody handles comes back as an error with the system's status."""

from __future__ import annotations

import desktop_probe
from winetest import wait_until

WINE_BROWSER = r"HKCU\Software\Wine\WineBrowser"


def test_addresses_reach_the_chosen_handler_unchanged(prefix, tmp_path):
    record = tmp_path / "opened.txt"
    handler = tmp_path / "handler.sh"
    handler.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '{record}'\n")
    handler.chmod(0o755)
    for setting in ("Browsers", "Mailers"):
        assert prefix.wine("reg", "add", WINE_BROWSER, "/v", setting, "/t", "REG_SZ", "/d", str(handler),
                           "/f").returncode == 0
    addresses = [
        "https://example.test/a?b=c&d=%20e#f",
        "http://example.test/\u00fc",
        "mailto:someone@example.test?subject=Hi%20there",
    ]
    expected = ""
    for address in addresses:
        opened = desktop_probe.run(prefix, "open", address)
        assert desktop_probe.lines(opened) == ["opened"], opened
        # One argument each, as given.
        expected += f"1\n{address}\n"
        assert wait_until(lambda: record.exists() and record.read_text() == expected, 30), record.read_text()


def test_a_scheme_without_a_handler_is_an_error(prefix):
    opened = desktop_probe.run(prefix, "open", "tel:+4930123")
    assert opened.returncode == 1
    error = desktop_probe.answer(opened, "error")
    assert error.startswith("cannot open the address: ") and error.endswith(" (os error -2147024894)"), error
