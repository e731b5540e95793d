"""Desktop entries and default-application lists written into a test's home."""

from __future__ import annotations

import configparser
from pathlib import Path
from typing import Optional


def write_desktop_entry(path: Path, entries: dict) -> None:
    """A Desktop Entry file. https://specifications.freedesktop.org/desktop-entry-spec/latest/"""
    cp = configparser.ConfigParser(interpolation=None)
    cp.optionxform = str
    cp["Desktop Entry"] = entries
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "w") as f:
        cp.write(f, space_around_delimiters=False)


WEB_SCHEMES = ("x-scheme-handler/http", "x-scheme-handler/https")


def _system_url_handlers() -> list:
    """The desktop entries installed on this machine for http and https (a real browser, say)."""
    try:
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio
    except (ImportError, ValueError):
        return []
    found = set()
    for mime in WEB_SCHEMES:
        for info in Gio.AppInfo.get_all_for_type(mime):
            if info.get_id():
                found.add(info.get_id())
    return sorted(found)


def write_mimeapps(home: Path, default: Optional[str] = None) -> None:
    """The home's mimeapps.list: every http/https handler of the machine removed, so nothing a
    test does can start a real browser, and `default` (a desktop entry id) as the default.
    https://specifications.freedesktop.org/mime-apps-spec/latest/"""
    lines = []
    removed = [h for h in _system_url_handlers() if h != default]
    if default:
        lines += ["[Default Applications]"] + [f"{m}={default}" for m in WEB_SCHEMES] + [""]
        lines += ["[Added Associations]"] + [f"{m}={default};" for m in WEB_SCHEMES] + [""]
    if removed:
        lines += ["[Removed Associations]"] + [f"{m}={';'.join(removed)};" for m in WEB_SCHEMES]
    (home / ".config").mkdir(parents=True, exist_ok=True)
    (home / ".config" / "mimeapps.list").write_text("\n".join(lines) + "\n")
