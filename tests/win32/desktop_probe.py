"""The desktop services' probe program (tests/win32/programs/desktop_probe.cpp) as the
tests of the Win32 bindings run it: one job per run, its answer lines on stdout."""

from __future__ import annotations

import subprocess
from pathlib import Path
from typing import Mapping, Optional, Sequence

from winetest import Prefix, program

PROBE = "desktop_probe.exe"
# The application identifier the probe's services run under.
IDENTIFIER = "com.pellimar.ormel.probe"


def probe() -> Path:
    return program(PROBE)


def windows_path(path: Path) -> str:
    """How a Windows program in the prefix sees a path of this machine (drive Z: is /)."""
    return "Z:" + str(path).replace("/", "\\")


def stored_file(prefix: Prefix, name: str) -> Path:
    """A desktop service's file of the probe in the prefix's roaming application-data folder."""
    return prefix.appdata() / IDENTIFIER / name


def stored_location(prefix: Prefix, name: str) -> str:
    """The same file as the probe names it."""
    return f"C:\\users\\{prefix.user_dir().name}\\AppData\\Roaming\\{IDENTIFIER}\\{name}"


def run(prefix: Prefix, *args: str, env: Optional[Mapping[str, str]] = None,
        cwd: Optional[Path] = None) -> subprocess.CompletedProcess:
    return prefix.run(probe(), list(args), env=env, cwd=cwd)


def lines(result: subprocess.CompletedProcess) -> list:
    return result.stdout.decode("utf-8").splitlines()


def answer(result: subprocess.CompletedProcess, key: str) -> Optional[str]:
    """The rest of the first answer line that starts with `key` and a space."""
    for line in lines(result):
        if line.startswith(key + " "):
            return line[len(key) + 1:]
        if line == key:
            return ""
    return None
