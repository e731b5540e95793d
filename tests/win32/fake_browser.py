"""The program with the fake browser runtime (tests/win32/fake_webview) in its loader's place:
a folder of the test's own holding a copy of the executable and the fake as
WebView2Loader.dll. The fake writes every call the host makes to webview-fake.log there, one
JSON object a line, and carries out the commands a test appends to webview-fake.commands."""

from __future__ import annotations

import json
import shutil
from pathlib import Path
from typing import Callable, Optional

from winetest import build_dir, program, wait_until

FAKE_DLL = "webview2_fake.dll"


def fake_dll() -> Path:
    return build_dir() / "tests" / "win32" / "fake_webview" / FAKE_DLL


def host_build() -> bool:
    """Whether this build has the browser host (else its windows show the stand-in area)."""
    return fake_dll().exists()


def with_fake_loader(exe: Path, root: Path) -> Path:
    """`exe` copied into `root` with the fake loader beside it; in a build without the browser
    host, `exe` itself."""
    if not host_build():
        return exe
    root.mkdir(parents=True, exist_ok=True)
    shutil.copy2(exe, root / exe.name)
    shutil.copy2(fake_dll(), root / "WebView2Loader.dll")
    return root / exe.name


def program_folder(root: Path) -> Path:
    """A folder with the executable and the fake loader beside it."""
    root.mkdir(parents=True, exist_ok=True)
    shutil.copy2(program("ormel-desktop.exe"), root / "ormel-desktop.exe")
    shutil.copy2(fake_dll(), root / "WebView2Loader.dll")
    return root


class FakeBrowser:
    def __init__(self, folder: Path) -> None:
        self.folder = folder
        self.log = folder / "webview-fake.log"
        self.commands = folder / "webview-fake.commands"

    @property
    def exe(self) -> Path:
        return self.folder / "ormel-desktop.exe"

    def calls(self, name: Optional[str] = None) -> list:
        if not self.log.exists():
            return []
        lines = [json.loads(line) for line in self.log.read_text(encoding="utf-8").splitlines() if line.strip()]
        return [c for c in lines if name is None or c.get("call") == name]

    def send(self, **command) -> None:
        with open(self.commands, "a", encoding="utf-8") as f:
            f.write(json.dumps(command) + "\n")

    def wait_call(self, name: str, where: Callable[[dict], bool] = lambda c: True, after: int = 0,
                  timeout: float = 30) -> dict:
        """The first call `name` after the first `after` log lines that `where` accepts."""
        found = []

        def seen():
            found[:] = [c for c in self.calls()[after:] if c.get("call") == name and where(c)]
            return bool(found)

        assert wait_until(seen, timeout), f"no {name} call; the log: {self.calls()[after:]}"
        return found[0]

    def do(self, name: str, reply: str, where: Callable[[dict], bool] = lambda c: True, **command) -> dict:
        """Sends a command and returns the first `reply` call it led to."""
        after = len(self.calls())
        self.send(do=name, **command)
        self.wait_call("command", lambda c: c.get("do") == name, after)
        return self.wait_call(reply, where, after)

    def ready(self, timeout: float = 60) -> None:
        """The start page's navigation went through the host."""
        self.wait_call("navigation-decided", lambda c: c["uri"].startswith("http://app.invalid/"), timeout=timeout)
