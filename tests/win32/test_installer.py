"""The Windows installer (ormel-desktop-<version>-setup.exe) under Wine, as Windows 10: a
silent install into a fresh prefix with its files, Start-menu shortcut (the application id read
back from the link) and uninstall entry; the program started from that shortcut; an upgrade over
a running instance; the removal with and without the user's data, in the default folder and in
one with spaces and non-ASCII letters.

The tests that need the program's window share one installed prefix on one X server; each
removal has a fresh prefix of its own."""

from __future__ import annotations

import contextlib
import re
import shutil
from pathlib import Path, PureWindowsPath

import pytest

from fake_browser import fake_dll, host_build
from screen import visible_windows
from winetest import Prefix, Xvfb, build_dir, end_process, program, wait_until

UNINSTALL = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"
APP_ID_KEY = r"HKCU\Software\Classes\AppUserModelId"
RUN = r"Software\Microsoft\Windows\CurrentVersion\Run"
APPROVED = r"Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
LICENSES = ["Ormel.txt", "Brotli.txt", "libspng.txt", "zlib.txt", "mingw-w64.txt"]
# The removal runs from a copy of the uninstaller in a temporary folder, after the uninstaller
# itself has returned; its last step removes the uninstall entry.
REMOVAL_TIMEOUT = 120


def cache(name: str) -> str:
    text = (build_dir() / "CMakeCache.txt").read_text()
    return re.search(rf"^{name}:[A-Z]+=(.*)$", text, re.M).group(1).strip()


def identifier() -> str:
    return cache("ORMEL_APP_IDENTIFIER")


def installer() -> Path:
    return build_dir() / f"ormel-desktop-{cache('CMAKE_PROJECT_VERSION')}-setup.exe"


def as_windows_10(prefix: Prefix) -> Prefix:
    # Wine answers as Windows 7 unless told otherwise; the installer wants 10 or later.
    assert prefix.wine("reg", "add", r"HKCU\Software\Wine", "/v", "Version", "/t", "REG_SZ", "/d", "win10",
                       "/f").returncode == 0
    return prefix


def user_windows_dir(prefix: Prefix) -> PureWindowsPath:
    return PureWindowsPath("C:\\users", prefix.user_dir().name)


def host_path(prefix: Prefix, path: PureWindowsPath) -> Path:
    """Where a path on the prefix's drive C: lies on this machine."""
    assert path.drive.upper() == "C:", path
    return prefix.path / "drive_c" / Path(*path.parts[1:])


def default_folder(prefix: Prefix) -> PureWindowsPath:
    return user_windows_dir(prefix) / "AppData" / "Local" / "Programs" / "Ormel"


def shortcut(prefix: Prefix) -> PureWindowsPath:
    return user_windows_dir(prefix) / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / \
        "Ormel.lnk"


def data_folders(prefix: Prefix) -> list:
    """The window state and site permissions (roaming), the browser profile (local)."""
    return [prefix.appdata() / identifier(), prefix.user_dir() / "AppData" / "Local" / identifier()]


def install(prefix: Prefix, folder: PureWindowsPath | None = None) -> None:
    if folder is None:
        result = prefix.run(installer(), ["/S"], timeout=300)
    else:
        # /D= takes the rest of the command line as it stands, spaces included, and no quotes:
        # typed that way into cmd, which Wine's own quoting of arguments would not give.
        shutil.copy(installer(), prefix.path / "drive_c" / "ormel-setup.exe")
        result = prefix.wine("cmd", "/c", f"C:\\ormel-setup.exe /S /D={folder}", timeout=300)
    assert result.returncode == 0, result.stderr.decode("utf-8", "replace")


def reg_values(prefix: Prefix, key: str) -> dict:
    """A key's values by name, strings as text, DWORDs as numbers and binary data as bytes; empty
    when there is no key.
    Read from `reg export`, which writes UTF-16 (`reg query` prints in the console's code page)."""
    exported = prefix.path / "drive_c" / "reg-export.reg"
    exported.unlink(missing_ok=True)
    if prefix.wine("reg", "export", key, "C:\\reg-export.reg", "/y").returncode != 0:
        return {}
    values = {}
    for line in exported.read_text(encoding="utf-16").splitlines():
        if m := re.fullmatch(r'"((?:[^"\\]|\\.)*)"="((?:[^"\\]|\\.)*)"', line):
            values[m.group(1)] = re.sub(r"\\(.)", r"\1", m.group(2))
        elif m := re.fullmatch(r'"((?:[^"\\]|\\.)*)"=dword:([0-9a-f]{8})', line):
            values[m.group(1)] = int(m.group(2), 16)
        elif m := re.fullmatch(r'"((?:[^"\\]|\\.)*)"=hex:([0-9a-f,]*)', line):
            values[m.group(1)] = bytes.fromhex(m.group(2).replace(",", ""))
    return values


def entry(prefix: Prefix) -> dict:
    """The uninstall entry's values; empty when there is none."""
    return reg_values(prefix, UNINSTALL + "\\" + identifier())


def read_shortcut(prefix: Prefix) -> dict:
    result = prefix.run(program("shortcut_probe.exe"), [str(shortcut(prefix))])
    assert result.returncode == 0, result.stdout
    return dict((line.split(" ", 1) + [""])[:2] for line in result.stdout.decode("utf-8").splitlines())


def installed_files(folder: Path) -> set:
    return {str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file()}


def expected_files() -> set:
    files = {"ormel-desktop.exe", "uninstall.exe", "icon.png"} | {f"licenses/{name}" for name in LICENSES}
    # The embedded browser's loader and its licence go in when the build has them.
    if (build_dir() / "WebView2Loader.dll").exists():
        files.add("WebView2Loader.dll")
    if (build_dir() / "licenses" / "WebView2-LICENSE.txt").exists():
        files.add("licenses/WebView2-LICENSE.txt")
    return files


def check_install(prefix: Prefix, folder: PureWindowsPath) -> None:
    """The files, the shortcut with its application id, the uninstall entry and the application
    id's registration of an install into `folder`."""
    exe = folder / "ormel-desktop.exe"
    assert installed_files(host_path(prefix, folder)) == expected_files()

    link = read_shortcut(prefix)
    assert (link["target"], link["working_directory"], link["arguments"]) == (str(exe), str(folder), "")
    assert link["icon"] == f"{exe},0"
    # Wine's shell keeps no link properties, so there the id is read from the file itself.
    assert link.get("app_id") == identifier() and link["app_id_from"] in ("shell", "file"), link

    values = entry(prefix)
    size_kb = sum(p.stat().st_size for p in host_path(prefix, folder).rglob("*") if p.is_file()) // 1024
    assert abs(values.pop("EstimatedSize") - size_kb) <= 16, size_kb
    expected = {
        "DisplayName": "Ormel",
        "DisplayVersion": cache("CMAKE_PROJECT_VERSION"),
        "VersionMajor": int(cache("CMAKE_PROJECT_VERSION_MAJOR")),
        "VersionMinor": int(cache("CMAKE_PROJECT_VERSION_MINOR")),
        "Publisher": cache("ORMEL_COPYRIGHT_HOLDER"),
        "Contact": cache("ORMEL_PACKAGE_MAINTAINER"),
        "DisplayIcon": str(exe),
        "InstallLocation": str(folder),
        "UninstallString": f'"{folder}\\uninstall.exe"',
        "QuietUninstallString": f'"{folder}\\uninstall.exe" /S',
        "NoModify": 1,
        "NoRepair": 1,
    }
    # The windows preset's build trusts the demo certificate: a test build, and it says so.
    comments = values.pop("Comments", None)
    assert comments and comments.startswith("Test build: "), comments
    assert values == expected

    assert reg_values(prefix, APP_ID_KEY + "\\" + identifier()) == {
        "DisplayName": "Ormel", "IconUri": str(folder / "icon.png")}


def main_window(display: str):
    found = visible_windows(display, "--name", "^Ormel$")
    return found[0] if found else None


@contextlib.contextmanager
def fake_runtime(prefix: Prefix, folder: PureWindowsPath):
    """Wine has no browser runtime: while the installed program runs, the test's fake loader is
    in the real one's place; afterwards the folder holds what the installer put there again."""
    if not host_build():
        yield
        return
    host = host_path(prefix, folder)
    shutil.copy2(fake_dll(), host / "WebView2Loader.dll")
    try:
        yield
    finally:
        shutil.copy2(build_dir() / "WebView2Loader.dll", host / "WebView2Loader.dll")
        for left in host.glob("webview-fake*"):
            left.unlink()


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    """One prefix on one X server with the program installed silently in the default folder."""
    root = tmp_path_factory.mktemp("installed")
    xvfb = Xvfb(root / "xvfb").start()
    prefix = Prefix(root / "prefix", display=xvfb.display)
    try:
        as_windows_10(prefix.start())
        install(prefix)
        yield prefix, xvfb
    finally:
        prefix.stop()
        xvfb.stop()


def test_a_silent_install_puts_the_files_the_shortcut_and_the_uninstall_entry_in_place(installed):
    prefix, _ = installed
    check_install(prefix, default_folder(prefix))


def test_the_shortcut_starts_the_program_with_its_window(installed, tmp_path):
    prefix, xvfb = installed
    assert main_window(xvfb.display) is None
    # Wine's start opens a link as the Start menu does, through the shell.
    with fake_runtime(prefix, default_folder(prefix)):
        run_from_shortcut(prefix, xvfb, tmp_path)


def run_from_shortcut(prefix: Prefix, xvfb: Xvfb, tmp_path: Path) -> None:
    opener = prefix.spawn("start", [str(shortcut(prefix))], log=tmp_path / "start.log")
    try:
        assert wait_until(lambda: main_window(xvfb.display), 60), "the window did not appear"
        quit = prefix.run(str(default_folder(prefix) / "ormel-desktop.exe"), ["--quit"], timeout=60)
        assert quit.returncode == 0
        assert wait_until(lambda: main_window(xvfb.display) is None, 30), "the program did not quit"
    finally:
        end_process(opener)


def test_an_upgrade_quits_the_running_program_replaces_the_files_and_keeps_the_data(installed, tmp_path):
    prefix, xvfb = installed
    folder = default_folder(prefix)
    with fake_runtime(prefix, folder):
        roaming, local, licence = upgrade_over_running(prefix, xvfb, folder, tmp_path)
    assert (local / "EBWebView" / "Local State").read_text() == "{}"
    assert (roaming / ".site-permissions.json").read_text() == "{}"
    assert licence.read_text() != "an older licence"
    check_install(prefix, folder)


def upgrade_over_running(prefix: Prefix, xvfb: Xvfb, folder: PureWindowsPath, tmp_path: Path):
    running = prefix.spawn(str(folder / "ormel-desktop.exe"), log=tmp_path / "program.log")
    try:
        assert wait_until(lambda: main_window(xvfb.display), 60), "the window did not appear"
        # What an older version left: its version in the entry, an older licence text, and
        # the user's data, the browser profile included.
        prefix.wine("reg", "add", UNINSTALL + "\\" + identifier(), "/v", "DisplayVersion", "/d", "0.0.1", "/f")
        licence = host_path(prefix, folder / "licenses" / "Ormel.txt")
        licence.write_text("an older licence")
        roaming, local = data_folders(prefix)
        (local / "EBWebView").mkdir(parents=True, exist_ok=True)
        (local / "EBWebView" / "Local State").write_text("{}")
        roaming.mkdir(parents=True, exist_ok=True)
        (roaming / ".site-permissions.json").write_text("{}")

        install(prefix)
        # The running instance was asked to quit and ended as a quit does, writing its state.
        assert running.wait(60) == 0
        assert (roaming / ".window-state.json").exists()
    finally:
        end_process(running)
    return roaming, local, licence


def test_windows_7_is_refused_and_nothing_installed(prefix):
    assert prefix.run(installer(), ["/S"], timeout=300).returncode == 1
    assert not host_path(prefix, default_folder(prefix)).exists()
    assert entry(prefix) == {}


SPACES_AND_LETTERS = PureWindowsPath("C:\\Apps für Ärzte\\Ormel Désktop ø")


@pytest.mark.parametrize("folder, remove_data, run_value_ours, own_file", [
    pytest.param(None, False, True, True, id="keep-data"),
    pytest.param(SPACES_AND_LETTERS, True, True, False, id="remove-data-folder-with-spaces-and-letters"),
    # A value of the same name that starts another copy is left as it is.
    pytest.param(None, False, False, False, id="another-programs-run-value"),
])
def test_removal(prefix, folder, remove_data, run_value_ours, own_file):
    as_windows_10(prefix)
    install(prefix, folder)
    folder = folder or default_folder(prefix)
    check_install(prefix, folder)
    exe = folder / "ormel-desktop.exe"
    # The program runs from there (--quit with none running starts nothing).
    assert prefix.run(str(exe), ["--quit"], timeout=60).returncode == 0

    # Start at login as the program registers it, in both hives, with Settings' switch.
    command = f'"{exe if run_value_ours else "C:/elsewhere/ormel-desktop.exe"}" --hidden'
    for root in ("HKCU", "HKLM"):
        prefix.wine("reg", "add", f"{root}\\{RUN}", "/v", "Ormel", "/d", command, "/f")
        prefix.wine("reg", "add", f"{root}\\{APPROVED}", "/v", "Ormel", "/t", "REG_BINARY", "/d",
                    "020000000000000000000000", "/f")
    for data in data_folders(prefix):
        data.mkdir(parents=True, exist_ok=True)
        (data / "kept").write_text("user data")
    if own_file:
        (host_path(prefix, folder) / "notes.txt").write_text("the user's own")

    args = ["/S"] + (["/REMOVEDATA"] if remove_data else [])
    assert prefix.run(str(folder / "uninstall.exe"), args, timeout=60).returncode == 0
    assert wait_until(lambda: not entry(prefix), REMOVAL_TIMEOUT), "the uninstall entry stayed"

    assert not host_path(prefix, shortcut(prefix)).exists()
    assert reg_values(prefix, APP_ID_KEY + "\\" + identifier()) == {}
    left = installed_files(host_path(prefix, folder)) if host_path(prefix, folder).exists() else None
    assert left == ({"notes.txt"} if own_file else None)
    for root in ("HKCU", "HKLM"):
        assert reg_values(prefix, f"{root}\\{RUN}").get("Ormel") == (None if run_value_ours else command), root
        assert ("Ormel" in reg_values(prefix, f"{root}\\{APPROVED}")) == (not run_value_ours), root
    assert [d.exists() for d in data_folders(prefix)] == [not remove_data] * 2
