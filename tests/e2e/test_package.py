"""The Debian package as a user gets it: built with cpack from the build under test, unpacked
into a scratch root, its control fields, contents and desktop files checked, and the program
it installs started from its desktop entry in a private desktop session.

The machine's own packages are never touched: the program runs in a private mount namespace
where the unpacked package is laid over the install prefix (a read-only overlay), so it finds
its installed parts at the paths it was built for, as after `apt-get install`.
"""

from __future__ import annotations

import configparser
import os
import re
import shlex
import shutil
import subprocess
import xml.etree.ElementTree as ET
from dataclasses import dataclass
from pathlib import Path

import pytest

from harness import REPO, App, copy_artifact

VALIDATE = REPO / "packaging" / "validate.sh"


def cache_value(build, key: str) -> str:
    m = re.search(rf"^{key}:\w+=(.*)$", (build.dir / "CMakeCache.txt").read_text(), re.M)
    assert m, f"{key} is not in the build's cache"
    return m.group(1)


@dataclass
class Package:
    deb: Path
    root: Path      # the unpacked file-system tree
    prefix: str     # install prefix inside it, e.g. "/usr"
    fields: dict    # control fields
    files: set      # regular files and links, relative to the prefix

    @property
    def usr(self) -> Path:
        return self.root / self.prefix.lstrip("/")


def control_fields(deb: Path) -> dict:
    """Control fields, continuation lines joined with newlines.
    https://www.debian.org/doc/debian-policy/ch-controlfields.html"""
    text = subprocess.run(["dpkg-deb", "-f", str(deb)], capture_output=True, text=True,
                          check=True, timeout=60).stdout
    fields, key = {}, None
    for line in text.splitlines():
        if line[:1] in (" ", "\t") and key:
            fields[key] += "\n" + line.strip()
        elif ":" in line:
            key, value = line.split(":", 1)
            fields[key] = value.strip()
    return fields


@pytest.fixture(scope="module")
def package(build, tmp_path_factory) -> Package:
    out = tmp_path_factory.mktemp("cpack")
    # cpack installs the build (already built) and writes the package into `out`.
    r = subprocess.run(["cpack", "--config", str(build.dir / "CPackConfig.cmake"), "-B", str(out)],
                       cwd=str(out), capture_output=True, text=True, timeout=600)
    assert r.returncode == 0, r.stdout + r.stderr
    debs = sorted(out.glob("*.deb"))
    assert len(debs) == 1, debs
    root = out / "root"
    subprocess.run(["dpkg-deb", "-x", str(debs[0]), str(root)], check=True, timeout=120)

    prefix = cache_value(build, "CMAKE_INSTALL_PREFIX").rstrip("/") or "/"
    usr = root / prefix.lstrip("/")
    files = {str(p.relative_to(usr)) for p in usr.rglob("*") if not p.is_dir()}
    outside = [p for p in root.rglob("*") if not p.is_dir() and usr not in p.parents]
    assert not outside, f"files outside the prefix {prefix}: {outside}"
    return Package(debs[0], root, prefix, control_fields(debs[0]), files)


def depends_names(field: str) -> set:
    """Package names in a Depends field; every alternative counts."""
    names = set()
    for clause in field.split(","):
        for alt in clause.split("|"):
            name = alt.strip().split(" ", 1)[0].split(":", 1)[0]
            if name:
                names.add(name)
    return names


def needed_sonames(elf: Path) -> list:
    out = subprocess.run(["readelf", "-d", str(elf)], capture_output=True, text=True,
                         check=True, timeout=60).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def owning_package(soname: str) -> str:
    """The installed Debian package that provides the library the loader finds for soname."""
    cache = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True, check=True,
                           timeout=60).stdout
    m = re.search(rf"^\s*{re.escape(soname)} \(libc6,x86-64\) => (\S+)$", cache, re.M) or \
        re.search(rf"^\s*{re.escape(soname)} \([^)]*\) => (\S+)$", cache, re.M)
    assert m, f"the loader does not know {soname}"
    target = os.path.realpath(m.group(1))
    owners = subprocess.run(["dpkg", "-S", f"*/{soname}"], capture_output=True, text=True,
                            timeout=60).stdout
    for line in owners.splitlines():
        pkgs, path = line.split(": ", 1)
        if os.path.realpath(path) == target:
            return pkgs.split(",")[0].strip().split(":", 1)[0]
    raise AssertionError(f"no installed package owns {m.group(1)}")


def linguas() -> list:
    """The languages of po/LINGUAS, each installed as a catalogue."""
    return [line.strip() for line in (REPO / "po" / "LINGUAS").read_text().splitlines()
            if line.strip() and not line.startswith("#")]


def trusts_demo_cert(build) -> bool:
    return cache_value(build, "ORMEL_TRUST_DEMO_CERT").upper() in ("ON", "1", "TRUE", "YES")


def is_test_build(build) -> bool:
    """Trusts the demo certificate, or opens a service on this computer."""
    host = re.sub(r":\d*$", "", cache_value(build, "ORMEL_SERVICE_HOST"))
    loopback = re.fullmatch(r"localhost|.+\.localhost|127\.[\d.]+|\[::1\]", host) is not None
    return trusts_demo_cert(build) or loopback


def test_package_names_itself_and_declares_every_library_it_links(build, package):
    version = cache_value(build, "CMAKE_PROJECT_VERSION")
    demo = is_test_build(build)
    # A test build's package sorts before the release of its version, so neither passes for
    # the other and the release replaces it.
    package_version = f"{version}~demo" if demo else version
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()
    f = package.fields
    assert package.deb.name == f"ormel-desktop_{package_version}_{arch}.deb"
    assert (f["Package"], f["Version"], f["Architecture"]) == ("ormel-desktop", package_version, arch)
    if demo:
        r = subprocess.run(["dpkg", "--compare-versions", package_version, "lt", version])
        assert r.returncode == 0, f"{package_version} does not sort before {version}"
    assert f["Description"].split("\n")[0] == cache_value(build, "CMAKE_PROJECT_DESCRIPTION")
    assert re.fullmatch(r".+ <[^@\s]+@[^@\s]+>", f["Maintainer"]), f["Maintainer"]
    assert f.get("Section") and f.get("Priority")
    # Anyone installing a test build is told that it trusts the demo certificate.
    description = " ".join(f["Description"].split())
    assert ("demo service's certificate" in description) == trusts_demo_cert(build), f["Description"]
    assert ("Test build:" in description) == demo, f["Description"]

    # Every library the installed executables load comes from a declared dependency, so
    # `apt-get install ./ormel-desktop_*.deb` pulls in all of them.
    depends = depends_names(f.get("Depends", ""))
    elves = [package.usr / p for p in package.files
             if (package.usr / p).is_file() and (package.usr / p).read_bytes()[:4] == b"\x7fELF"]
    assert package.usr / "bin" / "ormel-desktop" in elves
    missing = {}
    for elf in elves:
        for soname in needed_sonames(elf):
            owner = owning_package(soname)
            if owner not in depends:
                missing[soname] = owner
    assert not missing, f"Depends ({f.get('Depends')}) lacks the owners of {missing}"
    # The engine starts its sandbox's programs by path, which no library records.
    assert {"bubblewrap", "xdg-dbus-proxy"} <= depends, f.get("Depends")
    # Spell checking needs a dictionary and a page's location needs GeoClue.
    recommends = depends_names(f.get("Recommends", ""))
    assert {"hunspell-en-us", "geoclue-2.0"} <= recommends, f.get("Recommends")


def test_package_holds_the_program_its_desktop_files_and_icons_and_no_secret(build, package):
    app_id = build.identifier
    expected = {
        "bin/ormel-desktop",
        f"share/applications/{app_id}.desktop",
        f"share/metainfo/{app_id}.metainfo.xml",
        *(f"share/icons/hicolor/{s}/apps/{app_id}.png"
          for s in ("16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "128x128@2",
                    "256x256", "512x512")),
        f"share/icons/hicolor/scalable/apps/{app_id}.svg",
        "share/doc/ormel-desktop/copyright",
        "share/doc/ormel-desktop/changelog.gz",
        "share/man/man1/ormel-desktop.1.gz",
        *(f"share/locale/{lang}/LC_MESSAGES/ormel-desktop.mo" for lang in linguas()),
    }
    assert expected <= package.files, expected - package.files
    # Beyond those, only the program's private folder (its web-process extension).
    libdir = cache_value(build, "CMAKE_INSTALL_LIBDIR")
    private = f"{libdir}/ormel-desktop/"
    stray = sorted(p for p in package.files - expected if not p.startswith(private))
    assert not stray, f"unexpected files in the package: {stray}"

    # The demo certificate may be compiled into a test build; its private key never is.
    for rel in package.files:
        assert b"PRIVATE KEY" not in (package.usr / rel).read_bytes(), rel

    # The desktop entry, the metainfo and the icons as desktops read them.
    r = subprocess.run([str(VALIDATE), "--prefix", package.prefix, str(package.root), app_id],
                       capture_output=True, text=True, timeout=120)
    if r.returncode == 77:
        pytest.skip(r.stderr.strip())
    assert r.returncode == 0, r.stdout + r.stderr

    # Version and description come from the build's one definition.
    version = cache_value(build, "CMAKE_PROJECT_VERSION")
    meta = ET.parse(package.usr / f"share/metainfo/{app_id}.metainfo.xml").getroot()
    assert [e.get("version") for e in meta.iter("release")] == [version]
    assert meta.findtext("summary") == cache_value(build, "CMAKE_PROJECT_DESCRIPTION")


def test_lintian_accepts_the_package(package):
    """Debian's own checker, at every level it has: an error or a warning fails the test."""
    if shutil.which("lintian") is None:
        # On CI the install script has put it there: its absence is a broken set-up.
        if os.environ.get("CI"):
            pytest.fail("lintian is not installed, although scripts/install-deps.sh installs it")
        pytest.skip("lintian is not installed (scripts/install-deps.sh installs it)")
    r = subprocess.run(["lintian", "-EvIL", "+pedantic", "--fail-on", "error,warning",
                        str(package.deb)], capture_output=True, text=True, timeout=600)
    tags = [line for line in r.stdout.splitlines() if re.match(r"[EWIPXO]: ", line)]
    assert r.returncode == 0, "\n".join(tags) or r.stdout + r.stderr
    # Info and pedantic tags do not fail lintian itself, but this package has none either.
    assert not tags, "\n".join(tags)


def run_postrm(package: Package, tmp_path: Path, entries: dict, action: str) -> dict:
    """Runs the package's postrm with `action` in a private mount namespace whose
    /etc/xdg/autostart is an empty scratch folder holding `entries` (file name: text).
    Returns the entries left there afterwards."""
    tmp_path.mkdir(parents=True, exist_ok=True)
    control = tmp_path / "control"
    subprocess.run(["dpkg-deb", "-e", str(package.deb), str(control)], check=True, timeout=60)
    postrm = control / "postrm"
    assert postrm.is_file() and os.access(postrm, os.X_OK), "the package has no executable postrm"
    folder = tmp_path / "autostart"
    folder.mkdir()
    for name, text in entries.items():
        (folder / name).write_text(text)
    script = ('mount --bind "$1" /etc/xdg/autostart && "$2" "$3" && '
              'for f in /etc/xdg/autostart/*; do [ -e "$f" ] && basename "$f"; done; true')
    r = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                        str(folder), str(postrm), action], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    return {name: (folder / name).read_text() for name in r.stdout.split()}


def test_purge_removes_only_the_programs_own_machine_wide_login_entry(build, package, tmp_path):
    if shutil.which("unshare") is None or not Path("/etc/xdg/autostart").is_dir() or \
            subprocess.run(["unshare", "--mount", "true"], capture_output=True).returncode != 0:
        pytest.skip("no private mount namespace over /etc/xdg/autostart here (needs CAP_SYS_ADMIN)")
    app_id = build.identifier
    ours = f"{app_id}.desktop"
    installed = f"{package.prefix}/bin/ormel-desktop"
    entry = "[Desktop Entry]\nType=Application\nName=Ormel\nExec={}\nX-GNOME-Autostart-enabled=true\n"
    other = {"other.desktop": entry.format("/usr/bin/other --hidden")}
    cases = [
        # (name, our entry's Exec or None, action, our entry is left)
        ("as the program writes it", f'"{installed}" --hidden', "purge", False),
        ("unquoted", f"{installed} --hidden", "purge", False),
        ("another copy of the program", '"/opt/ormel/bin/ormel-desktop" --hidden', "purge", True),
        ("a wrapper that starts it", f'sh -c "{installed} --hidden"', "purge", True),
        ("a longer name", f'"{installed}-beta" --hidden', "purge", True),
        ("removed, not purged", f'"{installed}" --hidden', "remove", True),
        ("no entry at all", None, "purge", False),
    ]
    for i, (name, exec_value, action, kept) in enumerate(cases):
        entries = dict(other)
        if exec_value is not None:
            entries[ours] = entry.format(exec_value)
        left = run_postrm(package, tmp_path / str(i), entries, action)
        # Nobody else's entry is ever touched.
        assert left.get("other.desktop") == other["other.desktop"], name
        assert (ours in left) == kept, f"{name}: {sorted(left)}"


class InstalledApp(App):
    """The program as the desktop entry starts it, inside a mount namespace where the unpacked
    package lies over its install prefix. unshare and sh exec into the program, so the PID the
    harness watches is the program's own."""

    def __init__(self, *args, package: Package, argv: list, **kwargs) -> None:
        super().__init__(*args, **kwargs)
        self.package = package
        self.argv = argv

    def start(self) -> "InstalledApp":
        script = 'mount -t overlay overlay -o "lowerdir=$1:$2" "$2" && shift 2 && exec "$@"'
        cmd = ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
               str(self.package.usr), self.package.prefix, *self.argv]
        self.proc = subprocess.Popen(cmd, env=self.env, cwd=str(self.home),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=open(self.stderr_path, "wb"))
        return self


def overlay_available(package: Package) -> bool:
    probe = 'mount -t overlay overlay -o "lowerdir=$1:$2" "$2"'
    r = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", probe, "sh",
                        str(package.usr), package.prefix], capture_output=True, timeout=30)
    return r.returncode == 0


def desktop_entry(path: Path) -> dict:
    cp = configparser.ConfigParser(interpolation=None)
    cp.optionxform = str
    cp.read(path)
    return dict(cp["Desktop Entry"])


def exec_argv(exec_value: str) -> list:
    """The Exec key's program and arguments with the field codes a launcher fills in removed
    (no file or URL is passed here). https://specifications.freedesktop.org/desktop-entry-spec/latest/exec-variables.html"""
    return [a for a in shlex.split(exec_value) if not re.fullmatch(r"%[fFuUdDnNickvm]", a)]


def test_installed_program_starts_from_its_desktop_entry(request, build, package, desktop, home):
    if shutil.which("unshare") is None or not overlay_available(package):
        pytest.skip("no private mount namespace with overlayfs here (needs CAP_SYS_ADMIN)")
    entry = desktop_entry(package.usr / f"share/applications/{build.identifier}.desktop")
    argv = exec_argv(entry["Exec"])
    # A launcher finds the program on PATH, where the package put it.
    path = f"{package.prefix}/bin:/usr/local/bin:/usr/bin:/bin"
    app = InstalledApp(desktop, build, home, (), {"PATH": path}, name="installed",
                       package=package, argv=argv)
    app.start()
    try:
        wid = app.mapped_window()
        # The window is the installed program's, not a build-tree copy's.
        assert os.readlink(f"/proc/{app.pid}/exe") == f"{package.prefix}/bin/{argv[0]}"
        assert desktop.find_windows("^Ormel$", app.pid) == [wid]
        # Docks and task bars match the window to this entry by its WM_CLASS.
        r = desktop.x("xprop", "-id", str(wid), "WM_CLASS")
        wm_class = re.findall(r'"([^"]*)"', r.stdout)
        assert entry["StartupWMClass"] in wm_class, \
            f"StartupWMClass={entry['StartupWMClass']} but the window has {r.stdout.strip()}"
        assert app.running(), app.stderr()
    finally:
        app.stop()
        copy_artifact(app.stderr_path, f"{request.node.name}.installed.stderr.txt")
