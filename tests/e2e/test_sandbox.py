"""The engine's page processes run in bubblewrap's sandbox: in namespaces of their own, under
a bwrap process, with the program's web-process extension loaded and the service page, its
navigation hook and its bridge working. Where the sandbox cannot start, or the engine's own
switch turns it off, the program says so once on standard error and the pages run without it.
"""

from __future__ import annotations

import json
import os
import re
from pathlib import Path

import pytest

from harness import _children, wait_until
from test_startup import fault_injection

# The page reached from the home page by a script's navigation (which the extension judges in
# the page process, asking the hook over its socket); it calls the bridge and reports.
PAGE = """
(async () => {
  await __e2e.report(await __e2e.attempt(() => window.__ormel.call("get_autostart", {})), "sandboxed-page");
})();
"""

NOTICE = "ormel-sandbox-WARNING: web pages run without the engine's sandbox, with this user's full rights: "


def descendants(pid: int) -> list:
    out = []
    for child in _children(pid):
        out += [child, *descendants(child)]
    return out


def command(pid: int) -> str:
    try:
        return Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
    except OSError:
        return ""


def parent(pid: int) -> int:
    try:
        return int(Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return 0


def namespace(pid: int, kind: str) -> str:
    try:
        return os.readlink(f"/proc/{pid}/ns/{kind}")
    except OSError:
        return ""


def page_processes(app) -> list:
    return [p for p in descendants(app.pid) if os.path.basename(command(p)) == "WebKitWebProcess"]


def open_service_page(service, launch, env=None):
    query = service.add_case("sandboxed-page", PAGE)
    service.inject("/ormel/login", f"location.href = {json.dumps('/ormel/e2e' + query)};")
    app = launch(env=env)
    got = service.wait_for_report("sandboxed-page", 60)
    assert got, f"the service page did not load; stderr:\n{app.stderr()}"
    assert got[0].data.get("ok") is True, got[0].data
    return app


def test_page_processes_run_in_bubblewraps_sandbox_and_the_page_works(service, launch):
    app = open_service_page(service, launch)
    pages = wait_until(lambda: page_processes(app), 10)
    assert pages, "no page process"
    for pid in pages:
        chain, p = [], parent(pid)
        while p and p != app.pid:
            chain.append(command(p))
            p = parent(p)
        assert chain and all(os.path.basename(c) == "bwrap" for c in chain), (
            f"page process {pid} runs under {chain or 'the program itself'}")
        for kind in ("pid", "net", "mnt"):
            assert namespace(pid, kind) != namespace(app.pid, kind), f"page process {pid} shares the {kind} namespace"
        maps = Path(f"/proc/{pid}/maps").read_text()
        assert "libormel-webext.so" in maps, f"page process {pid} runs without the program's extension"
    assert "sandbox" not in app.stderr(), app.stderr()
    # Set up by root, a sandbox that failed half-way has been seen to leave this on the real
    # root, which sends every later engine and toolkit the Flatpak way.
    assert not os.path.lexists("/.flatpak-info")


def deep_runtime_folder(home: Path) -> dict:
    deep = home / ("r" * 60) / ("u" * 40)
    deep.mkdir(parents=True)
    deep.chmod(0o700)
    return {"XDG_RUNTIME_DIR": str(deep)}


# Why the pages run without the sandbox: (environment for the home, the reason said).
WITHOUT_SANDBOX = {
    "bubblewrap-cannot-start": (
        lambda home: {"ORMEL_TEST_FAULT": "sandbox"},
        re.escape("bwrap: Can't find source path /nonexistent/ormel-sandbox-fault: No such file or directory")),
    "runtime-folder-too-deep-for-its-sockets": (
        deep_runtime_folder,
        r"the runtime folder's path is too long for the sandbox's bus sockets \(\d+ bytes, at most 79\)"),
    "no-session-bus": (
        lambda home: {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"},
        re.escape("the session bus cannot be reached, and the sandbox's bus filter needs it")),
    "the-engines-own-switch": (
        lambda home: {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"},
        re.escape("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set")),
}


@pytest.mark.parametrize("case", list(WITHOUT_SANDBOX))
def test_without_the_sandbox_the_program_says_so_once_and_the_page_works(service, launch, build, home, case):
    env, reason = WITHOUT_SANDBOX[case]
    env = env(home)
    if "ORMEL_TEST_FAULT" in env and not fault_injection(build):
        pytest.skip("this build takes no injected faults (ORMEL_FAULT_INJECTION is off)")
    app = open_service_page(service, launch, env)
    pages = wait_until(lambda: page_processes(app), 10)
    assert pages and all(parent(p) == app.pid for p in pages), "page processes under something else"
    lines = [line for line in app.stderr().splitlines() if "sandbox" in line]
    assert len(lines) == 1 and re.fullmatch(re.escape(NOTICE) + reason, lines[0]), app.stderr()
    assert not os.path.lexists("/.flatpak-info")
