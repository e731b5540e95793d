"""The Windows executable as built: what it imports, how the loader treats it, the resources
Windows reads from it, and the arguments its entry hands the program."""

from __future__ import annotations

import re
import subprocess

import pytest

from winetest import program

OBJDUMP = "x86_64-w64-mingw32-objdump"

# DLLs every Windows 10 installation has. Anything else (a C++ runtime, winpthread, zlib)
# would have to ship beside the executable, so the build links those statically.
SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "dwmapi.dll", "gdi32.dll",
    "gdiplus.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll", "ntdll.dll", "ole32.dll",
    "oleaut32.dll", "rpcrt4.dll", "shcore.dll", "shell32.dll", "shlwapi.dll", "user32.dll",
    "userenv.dll", "uxtheme.dll", "version.dll", "windowscodecs.dll", "winmm.dll", "ws2_32.dll",
    "bcrypt.dll", "secur32.dll", "wininet.dll", "winhttp.dll", "msxml6.dll", "propsys.dll",
    "runtimeobject.dll", "combase.dll",
}


@pytest.fixture(scope="module")
def headers() -> str:
    return subprocess.run([OBJDUMP, "-p", str(program("ormel-desktop.exe"))], check=True,
                          capture_output=True, text=True, timeout=60).stdout


def test_imports_only_system_dlls(headers):
    imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)}
    assert "kernel32.dll" in imported
    assert imported <= SYSTEM_DLLS, f"not a system DLL: {sorted(imported - SYSTEM_DLLS)}"


def test_gui_program_the_loader_may_move(headers):
    assert re.search(r"^Subsystem\s+00000002\s+\(Windows GUI\)", headers, re.M)
    flags = headers.split("DllCharacteristics", 1)[1].split("\n\n", 1)[0]
    for flag in ("HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT"):
        assert flag in flags


def probe(prefix, exe) -> dict:
    r = prefix.run(program("resource_probe.exe"), [str(exe)])
    assert r.returncode == 0, r.stderr
    out = {}
    for line in r.stdout.decode().splitlines():
        name, _, value = line.partition("\t")
        out[name] = bytes.fromhex(value).decode("utf-8")
    return out


def test_version_block_and_icon_group(prefix):
    res = probe(prefix, program("ormel-desktop.exe"))
    assert {k: res.get(k) for k in ("CompanyName", "FileDescription", "ProductName", "FileVersion",
                                     "ProductVersion", "OriginalFilename")} == {
        "CompanyName": "Pellimar",
        "FileDescription": "Ormel",
        "ProductName": "Ormel",
        "FileVersion": "0.1.0",
        "ProductVersion": "0.1.0",
        "OriginalFilename": "ormel-desktop.exe",
    }
    assert res["FixedFileVersion"] == res["FixedProductVersion"] == "0.1.0.0"
    assert res["Translation"] == "040904b0"
    # The seven images of icons/icon.ico, each one Windows can make an icon of.
    assert res["IconGroup"].split() == [f"{s}x{s}@32:ok" for s in (16, 24, 32, 48, 64, 128, 256)]


def test_manifest(prefix):
    manifest = probe(prefix, program("ormel-desktop.exe"))["Manifest"]
    assert re.search(r'name="Microsoft\.Windows\.Common-Controls"\s+version="6\.0\.0\.0"', manifest)
    for setting in (r"<dpiAwareness[^>]*>PerMonitorV2</dpiAwareness>",
                    r"<longPathAware[^>]*>true</longPathAware>",
                    r"<activeCodePage[^>]*>UTF-8</activeCodePage>",
                    r'requestedExecutionLevel level="asInvoker"'):
        assert re.search(setting, manifest), setting


@pytest.mark.parametrize("args", [
    ["--hidden"],
    ["é€😀", "with space", 'a "quoted" word', "trailing\\", ""],
    ["C:\\Users\\Åsa\\Documents", "--x=ü"],
], ids=["switch", "unicode-and-quoting", "paths"])
def test_arguments_reach_the_entry_as_utf8(prefix, args):
    r = prefix.run(program("print_args.exe"), args)
    assert r.returncode == 0, r.stderr
    got = [bytes.fromhex(line).decode("utf-8") for line in r.stdout.decode().splitlines()]
    assert got[1:] == args
    assert got[0].lower().endswith("print_args.exe")
