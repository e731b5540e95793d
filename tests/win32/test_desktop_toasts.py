"""The toast documents under Wine: the template chosen from the version RtlGetVersion
reports, the exact text, and what MSXML 6 makes of it (the characters as typed); and the
toast itself, which Wine cannot show (it registers no toast class), failing so that the
fallback takes over."""

from __future__ import annotations

import pytest

import desktop_probe

TITLE = "Build <main> & \"tests\""
BODY = "it's done\nline 2\t\u00e9 &amp;"


def escaped(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;").replace("'", "&apos;"))


def toast_run(prefix):
    result = desktop_probe.run(prefix, "toast", TITLE, BODY)
    assert result.returncode == 0, result
    return result


def parsed(result, which):
    """(element name, text, attributes) in document order, as MSXML 6 parsed them."""
    out = []
    for line in desktop_probe.lines(result):
        if line.startswith(which + " element "):
            fields = line.split(" ")[2:]
            name, text, attributes = fields[0], bytes.fromhex(fields[1]).decode(), fields[2:]
            out.append((name, text, attributes))
    return out


@pytest.mark.parametrize("version, major, template", [
    (None, "6", "ToastText04"),  # Wine's default is Windows 7, major version 6
    ("win10", "10", "ToastGeneric"),
])
def test_documents_as_text_and_as_msxml6_reads_them(prefix, version, major, template):
    if version:
        assert prefix.wine("reg", "add", r"HKCU\Software\Wine", "/v", "Version", "/t", "REG_SZ", "/d", version,
                           "/f").returncode == 0
    result = toast_run(prefix)
    assert desktop_probe.answer(result, "major") == major
    binding = f'<binding template="{template}">'
    assert bytes.fromhex(desktop_probe.answer(result, "toast text")).decode() == (
        f'<toast><visual>{binding}<text id="1">{escaped(TITLE)}</text><text id="2">{escaped(BODY)}</text>'
        '</binding></visual></toast>')
    assert bytes.fromhex(desktop_probe.answer(result, "fallback text")).decode() == (
        f'<toast duration="short"><visual>{binding}<text id="1">{escaped(TITLE)}</text><text id="2"></text>'
        f'<text id="3">{escaped(BODY)}</text></binding></visual><audio silent="true"/></toast>')

    toast = parsed(result, "toast")
    assert [(name, attributes) for name, _, attributes in toast] == [
        ("toast", []), ("visual", []), ("binding", [f"template={template}"]), ("text", ["id=1"]),
        ("text", ["id=2"])]
    # Markup and entities in the texts come back as the characters typed.
    assert [text for name, text, _ in toast if name == "text"] == [TITLE, BODY]

    fallback = parsed(result, "fallback")
    assert [(name, attributes) for name, _, attributes in fallback] == [
        ("toast", ["duration=short"]), ("visual", []), ("binding", [f"template={template}"]),
        ("text", ["id=1"]), ("text", ["id=2"]), ("text", ["id=3"]), ("audio", ["silent=true"])]
    assert [text for name, text, _ in fallback if name == "text"] == [TITLE, "", BODY]


def test_showing_a_toast_fails_where_the_runtime_has_no_toast_classes(prefix):
    # The Windows Runtime's functions are there, its classes are not: REGDB_E_CLASSNOTREG.
    failed = desktop_probe.answer(toast_run(prefix), "show failed")
    assert failed.startswith("cannot show the toast: ") and failed.endswith(f"(os error {0x80040154 - 2**32})"), failed
