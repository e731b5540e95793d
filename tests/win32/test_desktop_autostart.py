"""Start at login in Wine's real registry: the Run value under HKEY_LOCAL_MACHINE (Wine runs
elevated) or, where a deny ACE refuses that, under HKEY_CURRENT_USER; the Explorer's
StartupApproved values; and the errors' "os error" text."""

from __future__ import annotations

import desktop_probe
from desktop_probe import windows_path

RUN = r"SOFTWARE\Microsoft\Windows\CurrentVersion\Run"
APPROVED = r"SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
NAME = "Ormel"
APPROVED_VALUE = "020000000000000000000000"
TURNED_OFF = "030000000100000000000000"  # what the system settings write when the user turns it off


def autostart(prefix, action):
    result = desktop_probe.run(prefix, "autostart", action)
    if action == "is-enabled":
        enabled = desktop_probe.answer(result, "enabled")
        return {"true": True, "false": False}.get(enabled, desktop_probe.answer(result, "error"))
    return desktop_probe.answer(result, "ok") if result.returncode == 0 else desktop_probe.answer(result, "error")


def run_value(prefix, hive):
    return prefix.reg_query(f"{hive}\\{RUN}", NAME)


def approval(prefix, hive):
    return prefix.reg_query(f"{hive}\\{APPROVED}", NAME)


def reg_add(prefix, key, value=None, kind=None, data=None):
    args = ["reg", "add", key, "/f"]
    if value is not None:
        args += ["/v", value, "/t", kind, "/d", data]
    assert prefix.wine(*args).returncode == 0


def command_line():
    return f'"{windows_path(desktop_probe.probe())}" --hidden'


def test_enable_and_disable_machine_wide(prefix):
    assert autostart(prefix, "is-enabled") is False
    assert autostart(prefix, "enable") == ""
    assert run_value(prefix, "HKLM") == command_line()
    assert run_value(prefix, "HKCU") is None
    # The approval key is never made by us.
    assert prefix.reg_query(f"HKLM\\{APPROVED}") is None
    assert autostart(prefix, "is-enabled") is True
    assert autostart(prefix, "disable") == ""
    assert run_value(prefix, "HKLM") is None
    assert autostart(prefix, "is-enabled") is False


def test_refused_machine_wide_falls_back_to_the_user(prefix):
    reg_add(prefix, f"HKLM\\{RUN}", NAME, "REG_SZ", r'"C:\old\ormel-desktop.exe" --hidden')
    assert desktop_probe.answer(desktop_probe.run(prefix, "deny-machine-run"), "denied") == ""
    assert autostart(prefix, "enable") == ""
    assert run_value(prefix, "HKCU") == command_line()
    assert run_value(prefix, "HKLM") == r'"C:\old\ormel-desktop.exe" --hidden'
    # Without the rights the machine-wide value stays and keeps counting, which disabling
    # reports as its failure; ours is removed all the same.
    assert autostart(prefix, "disable").startswith("cannot remove the start at login for every user: ")
    assert run_value(prefix, "HKCU") is None
    assert autostart(prefix, "is-enabled") is True


def test_the_explorer_approval_decides_and_enable_approves_where_it_writes(prefix):
    reg_add(prefix, f"HKLM\\{APPROVED}", NAME, "REG_BINARY", TURNED_OFF)
    reg_add(prefix, f"HKCU\\{APPROVED}", NAME, "REG_BINARY", TURNED_OFF)
    reg_add(prefix, f"HKCU\\{RUN}", NAME, "REG_SZ", r'"C:\moved\away.exe" --hidden')
    # Present (an old path still counts) but turned off.
    assert autostart(prefix, "is-enabled") is False
    assert autostart(prefix, "enable") == ""
    assert approval(prefix, "HKLM") == APPROVED_VALUE
    assert approval(prefix, "HKCU") == TURNED_OFF  # the other hive's refusal stays
    assert autostart(prefix, "is-enabled") is False
    # Short values, and values whose last 8 bytes are zero, approve.
    for data in ["0300000001", "FFFFFFFF0000000000000000"]:
        reg_add(prefix, f"HKCU\\{APPROVED}", NAME, "REG_BINARY", data)
        assert autostart(prefix, "is-enabled") is True, data
    # Disabling leaves the approvals alone.
    assert autostart(prefix, "disable") == ""
    assert approval(prefix, "HKLM") == APPROVED_VALUE
    assert autostart(prefix, "is-enabled") is False


def test_errors_carry_the_system_text_and_the_status(prefix):
    reg_add(prefix, f"HKCU\\{RUN}", NAME, "REG_DWORD", "1")
    assert "not a string" in autostart(prefix, "is-enabled")
    prefix.wine("reg", "delete", f"HKCU\\{RUN}", "/v", NAME, "/f")
    # Refused reading HKLM's Run key: no fallback for that, the status is the answer.
    assert desktop_probe.answer(desktop_probe.run(prefix, "deny-machine-run", "0x1"), "denied") == ""
    error = autostart(prefix, "is-enabled")
    assert error.endswith(" (os error -2147024891)"), error
    assert len(error) > len(" (os error -2147024891)")
