"""A recorder as the home's default browser: what the program opens outside is written down,
and no real browser ever starts."""

from __future__ import annotations

from pathlib import Path

from .desktop_entries import write_desktop_entry, write_mimeapps


def install_url_handler(home: Path) -> Path:
    """Makes a recorder the default handler of http and https addresses for this home, the way
    a user's default browser is chosen: a desktop entry in $XDG_DATA_HOME/applications and
    mimeapps.list in $XDG_CONFIG_HOME. Returns the file the recorder appends each address to."""
    record = home / "opened-urls.txt"
    script = home / "bin" / "record-url"
    script.parent.mkdir(parents=True, exist_ok=True)
    script.write_text(f'#!/bin/sh\nfor a in "$@"; do printf \'%s\\n\' "$a" >> "{record}"; done\n')
    script.chmod(0o755)
    write_desktop_entry(home / ".local" / "share" / "applications" / "ormel-e2e-browser.desktop", {
        "Type": "Application",
        "Name": "Test browser",
        "Exec": f"{script} %u",
        "MimeType": "x-scheme-handler/http;x-scheme-handler/https;",
        "NoDisplay": "true",
    })
    write_mimeapps(home, "ormel-e2e-browser.desktop")
    return record


def opened_urls(record: Path) -> list:
    try:
        return record.read_text().splitlines()
    except FileNotFoundError:
        return []
