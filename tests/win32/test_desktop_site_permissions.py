"""The remembered site permissions in the roaming application-data folder of Wine's profile:
%APPDATA%\\<identifier>\\.site-permissions.json, in the same layout as on Linux, replaced
whole, and a damaged file read for what it still holds."""

from __future__ import annotations

import desktop_probe

SERVICE = "https://ormel.example"


def permission_file(prefix):
    return desktop_probe.stored_file(prefix, ".site-permissions.json")


def answers(prefix, *remember):
    result = desktop_probe.run(prefix, "site-permissions", *remember)
    assert result.returncode == 0, result
    assert desktop_probe.answer(result, "file") == desktop_probe.stored_location(prefix, ".site-permissions.json")
    return [line for line in desktop_probe.lines(result) if line.startswith("answer ")]


def test_an_answer_is_saved_and_read_by_the_next_run(prefix):
    assert answers(prefix) == []
    assert not permission_file(prefix).parent.exists()
    assert answers(prefix, SERVICE, "camera", "allow") == [f"answer {SERVICE} camera allow"]
    assert answers(prefix, SERVICE, "geolocation", "deny") == [
        f"answer {SERVICE} geolocation deny", f"answer {SERVICE} camera allow"]
    assert permission_file(prefix).read_bytes() == (
        b'{\n  "https://ormel.example": {\n    "camera": "allow",\n    "geolocation": "deny"\n  }\n}\n')
    # Written beside the file and moved over it: nothing else is left in the folder.
    assert [p.name for p in permission_file(prefix).parent.iterdir()] == [".site-permissions.json"]
    assert answers(prefix) == [f"answer {SERVICE} geolocation deny", f"answer {SERVICE} camera allow"]


def test_a_damaged_file_keeps_what_it_still_holds_and_is_then_replaced(prefix):
    permission_file(prefix).parent.mkdir(parents=True)
    for damaged in (b"\xff{not json", b"[]", b" " * (256 * 1024 + 1)):
        permission_file(prefix).write_bytes(damaged)
        assert answers(prefix) == []
    permission_file(prefix).write_bytes(
        b'{"file:///": {"camera": "allow"}, "https://ormel.example": {"camera": "maybe", "microphone": "deny"}}')
    assert answers(prefix) == [f"answer {SERVICE} microphone deny"]
    assert answers(prefix, SERVICE, "camera", "allow") == [
        f"answer {SERVICE} camera allow", f"answer {SERVICE} microphone deny"]
    assert permission_file(prefix).read_bytes() == (
        b'{\n  "https://ormel.example": {\n    "camera": "allow",\n    "microphone": "deny"\n  }\n}\n')
    assert [p.name for p in permission_file(prefix).parent.iterdir()] == [".site-permissions.json"]
