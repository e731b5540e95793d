"""The browser host of the real program under Wine, with the fake runtime in the loader's place
(fake_browser.py): what the host asks of the browser at start-up, the launcher page it serves,
the bridge's messages, renderer failures and failed loads, the window's keys and the demo
certificate; and, with the real loader and no runtime, the start-up's failure."""

from __future__ import annotations

import json
import re
from pathlib import Path

import pytest

from fake_browser import FakeBrowser, program_folder
from screen import visible_windows, xdotool
from winetest import REPO, build_dir, end_process, program, wait_until

# COREWEBVIEW2_PROCESS_FAILED_KIND and COREWEBVIEW2_WEB_ERROR_STATUS values of the SDK.
BROWSER_EXITED, RENDERER_EXITED, RENDERER_UNRESPONSIVE, FRAME_RENDERER_EXITED, GPU_EXITED = 0, 1, 2, 3, 6
CONNECTION_ABORTED = 9
START_PAGE = "http://app.invalid/index.html"


def cache_value(name: str) -> str:
    cache = (build_dir() / "CMakeCache.txt").read_text()
    return re.search(rf"^{name}:[A-Z]+=(.*)$", cache, re.M).group(1).strip()


def service() -> str:
    return "https://" + cache_value("ORMEL_SERVICE_HOST")


def browser_args() -> str:
    """The program's browser-argument string, as src/config.h writes it."""
    text = (REPO / "src" / "config.h").read_text()
    body = re.search(r"kBrowserArgs =\s*((?:\"[^\"]*\"\s*)+);", text).group(1)
    return "".join(re.findall(r"\"([^\"]*)\"", body))


@pytest.fixture
def browser(prefix, tmp_path):
    """The program running with the fake runtime, its start page's navigation seen; its
    debug log in program.log."""
    fake = FakeBrowser(program_folder(tmp_path / "app"))
    proc = prefix.spawn(fake.exe, log=tmp_path / "program.log", env={"WINEDEBUG": "-all", "G_MESSAGES_DEBUG": "all"})
    try:
        fake.ready()
        yield fake
    finally:
        prefix.run(program("ormel-desktop.exe"), ["--quit"], timeout=60)
        proc.wait(30)
        end_process(proc)


def on_service_page(fake: FakeBrowser, path: str = "/ormel/inbox") -> str:
    address = service() + path
    decided = fake.do("navigate", "navigation-decided", uri=address, user=True)
    assert decided["cancelled"] is False
    return address


def test_start_up_asks_the_browser_for_what_the_window_needs(browser, prefix):
    environment = browser.wait_call("CreateCoreWebView2EnvironmentWithOptions")
    assert environment["arguments"] == browser_args()
    assert environment["browser_folder_given"] is False
    user = prefix.user_dir().name
    assert environment["user_data_folder"] == rf"C:\users\{user}\AppData\Local\{cache_value('ORMEL_APP_IDENTIFIER')}"

    settings = {c["name"]: c["value"] for c in browser.calls("setting")}
    assert settings == {
        "AreDevToolsEnabled": False, "AreHostObjectsAllowed": False, "IsZoomControlEnabled": True,
        "IsBuiltInErrorPageEnabled": False, "IsStatusBarEnabled": False, "AreDefaultContextMenusEnabled": True,
        "AreDefaultScriptDialogsEnabled": True, "IsScriptEnabled": True, "IsWebMessageEnabled": True,
    }
    filters = browser.calls("AddWebResourceRequestedFilter")
    assert [(f["uri"], f["context"]) for f in filters] == [("http://app.invalid/*", 0)]  # every kind of resource

    # The bridge object, its relay, then the services' scripts; each for the top document only.
    scripts = [c["script"] for c in browser.calls("AddScriptToExecuteOnDocumentCreated")]
    assert len(scripts) >= 3
    assert all(s.startswith("if (window === window.top) {\n") and s.endswith("\n}") for s in scripts)
    assert '"__ormel"' in scripts[0] and "chrome.webview" in scripts[1]
    assert all("$" not in re.sub(r"\$\{|\$[a-z]", "", s) for s in scripts[:2]), "a constant was not written in"

    # The launcher page's colour until the page paints; always visible; the window's client area.
    assert browser.calls("put_DefaultBackgroundColor")[-1]["argb"] == [255, 0xfb, 0xf8, 0xf2]
    assert [c["value"] for c in browser.calls("put_IsVisible")] == [True]
    left, top, right, bottom = browser.calls("put_Bounds")[-1]["bounds"]
    assert right - left > 400 and bottom - top > 400
    assert [c["value"] for c in browser.calls("put_AllowExternalDrop")] == [True]

    # The start page is the shell's own load, which the navigation policy lets through.
    assert [c["uri"] for c in browser.calls("Navigate")] == [START_PAGE]
    subscribed = {c["event"] for c in browser.calls("subscribe")}
    assert {"WebMessageReceived", "WebResourceRequested", "NavigationStarting", "ContentLoading",
            "NavigationCompleted", "ProcessFailed", "AcceleratorKeyPressed", "ServerCertificateErrorDetected",
            "PermissionRequested", "DownloadStarting", "NewWindowRequested"} <= subscribed
    # Frames' messages arrive on frame objects, which the host never asks for.
    assert "FrameCreated" not in subscribed


def test_the_launcher_page_is_served_from_the_page_set(browser):
    index = (build_dir() / "generated" / "offline" / "index.html").read_text(encoding="utf-8")
    cases = [
        ("http://app.invalid/index.html", 200, "Content-Type: text/html", index),
        ("http://app.invalid/", 200, "Content-Type: text/html", index),
        # Another port of the local host is not the page set's.
        ("http://app.invalid:8080/index.html", 404, "", ""),
    ]
    for uri, status, headers, body in cases:
        response = browser.do("resource", "resource-response", lambda c, u=uri: c["uri"] == u, uri=uri)
        assert (response.get("status"), response.get("headers"), response.get("body")) == (status, headers, body), uri


def test_bridge_messages(browser):
    page = on_service_page(browser)
    valid = {"doc": "d1", "name": "get_autostart", "args": "{}"}
    invalid = 'the request for "get_autostart" cannot be read'
    cases = [
        # (what, source, message, as text, the reply's ok and value or None for no reply)
        ("valid", page, dict(valid, id=1), True, (True, False)),
        ("not text: answered without its arguments", page, dict(valid, id=2), False, (False, invalid)),
        ("arguments not JSON", page, dict(valid, id=3, args="{"), True, (False, invalid)),
        ("no name", page, {"doc": "d1", "id": 4, "args": "{}"}, True, (False, "the request cannot be read")),
        ("no id: nobody waits", page, {"doc": "d1", "name": "get_autostart", "args": "{}"}, True, None),
        ("not JSON", page, "get_autostart", True, None),
        # The address is the event's source: a message that names another page changes nothing.
        ("another page's address inside", page, dict(valid, id=5, url="http://app.invalid/index.html"), True,
         (True, False)),
        # A source of another origin than the top document is refused, and its reply would
        # reach a document of another origin: none is sent.
        ("a source other than the service", "https://elsewhere.example/ormel/inbox", dict(valid, id=6), True, None),
        ("the launcher's source", START_PAGE, dict(valid, id=7), True, None),
    ]
    sentinel = 100
    for what, source, message, as_text, expected in cases:
        after = len(browser.calls())
        payload = {"text": json.dumps(message)} if as_text else {"json": message}
        if isinstance(message, str):
            payload = {"text": message}
        browser.send(do="message", source=source, **payload)
        sentinel += 1
        browser.send(do="message", source=page, text=json.dumps(dict(valid, id=sentinel)))
        browser.wait_call("PostWebMessageAsJson", lambda c, s=sentinel: c["json"].get("id") == s, after)
        posts = [c["json"] for c in browser.calls()[after:]
                 if c.get("call") == "PostWebMessageAsJson" and c["json"].get("id") != sentinel]
        if expected is None:
            assert posts == [], what
        else:
            assert posts == [{"doc": "d1", "id": message["id"], "ok": expected[0], "value": expected[1]}], what


def test_subscriptions_go_with_their_document(browser):
    page = on_service_page(browser)
    subscribe = {"doc": "d1", "id": 1, "name": "event:subscribe", "args": json.dumps({"event": "open-url"})}
    reply = browser.do("message", "PostWebMessageAsJson", source=page, text=json.dumps(subscribe))
    assert reply["json"]["ok"] is True and isinstance(reply["json"]["value"], int)
    unsubscribe = {"doc": "d1", "id": 2, "name": "event:unsubscribe",
                   "args": json.dumps({"event": "open-url", "id": reply["json"]["value"]})}
    assert browser.do("message", "PostWebMessageAsJson", source=page, text=json.dumps(unsubscribe))["json"]["ok"]
    # A new document: its first request carries its own token, and the answer carries that one.
    on_service_page(browser, "/ormel/settings")
    again = dict(subscribe, doc="d2", id=3)
    reply = browser.do("message", "PostWebMessageAsJson", source=service() + "/ormel/settings", text=json.dumps(again))
    assert reply["json"]["doc"] == "d2" and reply["json"]["ok"] is True


def test_a_notification_falls_back_where_toasts_cannot_show(browser, tmp_path):
    # Wine registers no toast class: the toast fails, so does the fallback's own toast, and the
    # page's request fails with the fallback's error.
    page = on_service_page(browser)
    request = {"doc": "d1", "id": 1, "name": "notify", "args": json.dumps({"title": "Build", "body": "done"})}
    reply = browser.do("message", "PostWebMessageAsJson", source=page, text=json.dumps(request))
    assert reply["json"]["ok"] is False and reply["json"]["value"].startswith("cannot show the toast"), reply
    log = tmp_path / "program.log"
    assert wait_until(lambda: "desktop notification, showing the fallback: cannot show the toast" in log.read_text(
        errors="replace"), 10), log.read_text(errors="replace")


def navigations(fake: FakeBrowser, after: int) -> list:
    return [c["uri"] for c in fake.calls()[after:] if c.get("call") == "Navigate"]


def fail_process(fake: FakeBrowser, kind: int) -> None:
    fake.do("process-failed", "command", kind=kind)


def test_a_lost_renderer_is_reloaded_three_times_in_a_row_at_most(browser):
    page = on_service_page(browser)
    # Loads that never finish: each reload's renderer is lost again before its load completes.
    browser.do("hold-loads", "command", value=True)
    after = len(browser.calls())
    for _ in range(4):
        fail_process(browser, RENDERER_EXITED)
    assert wait_until(lambda: len(navigations(browser, after)) >= 3, 10)
    # A frame's renderer, the GPU process: the browser's own to start again.
    fail_process(browser, FRAME_RENDERER_EXITED)
    fail_process(browser, GPU_EXITED)
    browser.do("navigate", "navigation-decided", uri=START_PAGE, user=False)  # a marker in the log
    assert navigations(browser, after) == [page] * 3

    # A load that completes starts a new run; a hang reported again and again is one hang.
    browser.do("hold-loads", "command", value=False)
    on_service_page(browser)
    browser.do("hold-loads", "command", value=True)
    after = len(browser.calls())
    fail_process(browser, RENDERER_UNRESPONSIVE)
    fail_process(browser, RENDERER_UNRESPONSIVE)
    assert wait_until(lambda: navigations(browser, after), 10)
    browser.do("navigate", "navigation-decided", uri=START_PAGE, user=False)
    assert navigations(browser, after) == [page]


def test_a_lost_browser_is_made_again_with_everything_it_had(browser):
    page = on_service_page(browser)
    first = len(browser.calls())
    browser.send(do="process-failed", kind=BROWSER_EXITED)
    # Back where it was, through the navigation hook.
    browser.wait_call("navigation-decided", lambda c: c["uri"] == page and not c["cancelled"], first)
    again = browser.calls()[first:]
    names = [c["call"] for c in again]
    assert names.index("Close") < names.index("CreateCoreWebView2EnvironmentWithOptions") < names.index(
        "CreateCoreWebView2Controller")
    before = browser.calls()[:first]

    def given(calls):
        return [(c["call"], c.get("name"), c.get("value"), c.get("uri"), c.get("script"), c.get("event"))
                for c in calls if c["call"] in ("setting", "AddWebResourceRequestedFilter",
                                                "AddScriptToExecuteOnDocumentCreated", "subscribe",
                                                "put_DefaultBackgroundColor", "put_IsVisible")]

    assert given(again) == given(before)


def test_failed_loads_before_and_after_their_commit(browser):
    on_service_page(browser)
    cases = [
        # (what, committed first, the start page takes over)
        ("failed before its document committed: the page stays", False, False),
        ("failed after its commit: nothing worth showing is left", True, True),
    ]
    for what, commit, start_page in cases:
        after = len(browser.calls())
        browser.do("navigate", "navigation-decided", uri=service() + "/ormel/broken", user=True,
                   fail=CONNECTION_ABORTED, commit=commit)
        browser.do("navigate", "navigation-decided", uri=service() + "/ormel/marker", user=True, fail=CONNECTION_ABORTED)
        assert navigations(browser, after) == ([START_PAGE] if start_page else []), what
        on_service_page(browser)


@pytest.mark.parametrize("vk, modifiers, call, handled", [
    pytest.param(0x74, [], "Reload", True, id="F5"),
    pytest.param(ord("R"), ["ctrl"], "Reload", True, id="ctrl+R"),
    pytest.param(0x74, ["shift"], "CallDevToolsProtocolMethod", True, id="shift+F5-bypasses-the-cache"),
    pytest.param(0x25, ["alt"], "GoBack", True, id="alt+Left"),
    pytest.param(0x27, ["alt"], "GoForward", True, id="alt+Right"),
    pytest.param(0x7A, [], None, True, id="F11-full-screen"),
    # The browser's own find bar and print dialog.
    pytest.param(ord("F"), ["ctrl"], None, False, id="ctrl+F"),
    pytest.param(ord("P"), ["ctrl"], None, False, id="ctrl+P"),
    pytest.param(0x74, ["ctrl", "alt"], None, False, id="ctrl+alt+F5-is-the-page's"),
    pytest.param(0x25, [], None, False, id="Left-is-the-page's"),
])
def test_the_window_keys_come_before_the_page(browser, vk, modifiers, call, handled):
    after = len(browser.calls())
    decided = browser.do("key", "key-decided", vk=vk, modifiers=modifiers)
    assert decided["handled"] is handled
    made = [c["call"] for c in browser.calls()[after:]
            if c.get("call") in ("Reload", "GoBack", "GoForward", "CallDevToolsProtocolMethod")]
    assert made == ([call] if call else [])


def test_the_demo_certificate_is_trusted_for_its_hosts_alone(browser):
    pem = (build_dir() / "demo-tls" / "cert.pem").read_text()
    other = pem.replace(pem.splitlines()[3], pem.splitlines()[3][::-1])
    host = cache_value("ORMEL_SERVICE_HOST")
    allow, default = 0, 2  # COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION
    cases = [
        (f"https://{host}/ormel/inbox", pem, allow),
        (f"https://{host}/ormel/inbox", pem.replace("\n", "\r\n"), allow),
        (f"https://{host}/ormel/inbox", other, default),
        ("https://elsewhere.example/", pem, default),
    ]
    for uri, certificate, action in cases:
        decided = browser.do("certificate", "certificate-decided", uri=uri, pem=certificate)
        assert decided["action"] == action, (uri, certificate == pem)


@pytest.mark.parametrize("launch, then", [
    pytest.param(["--quit"], "exits", id="quit"),
    pytest.param([], "starts", id="second-launch"),
])
def test_launches_while_the_browser_starts(prefix, tmp_path, launch, then):
    # The browser does not answer yet: the window's creation waits, and the single instance
    # answers meanwhile.
    fake = FakeBrowser(program_folder(tmp_path / "app"))
    (fake.folder / "webview-fake.config").write_text(json.dumps({"controller": "held"}))
    log = tmp_path / "program.log"
    proc = prefix.spawn(fake.exe, log=log)
    try:
        fake.wait_call("controller-held", timeout=60)
        second = prefix.run(program("ormel-desktop.exe"), launch, timeout=60)
        assert second.returncode == 0, second.stderr
        if then == "exits":
            assert proc.wait(30) == 0
            assert "Failed to setup app" not in log.read_text(errors="replace")
        else:
            assert proc.poll() is None
            fake.send(do="complete-controllers")
            fake.ready()
            assert prefix.run(program("ormel-desktop.exe"), ["--quit"], timeout=60).returncode == 0
            assert proc.wait(30) == 0
    finally:
        end_process(proc)


def test_without_the_runtime_start_up_stops_with_a_message(display_prefix, xvfb, tmp_path):
    # The build's own folder: the SDK's real loader, and no runtime in the prefix (none runs
    # under Wine).
    log = tmp_path / "program.log"
    proc = display_prefix.spawn(program("ormel-desktop.exe"), log=log)
    try:
        def message_box():
            found = visible_windows(xvfb.display, "--name", "^Ormel$")
            return found[0] if found else None

        assert wait_until(message_box, 60), "no message box"
        assert "Failed to setup app: the Microsoft Edge WebView2 Runtime is not installed" in log.read_text()
        xdotool(xvfb.display, "windowactivate", "--sync", message_box())
        xdotool(xvfb.display, "key", "Return")
        assert proc.wait(30) == 1
    finally:
        end_process(proc)
    identifier = cache_value("ORMEL_APP_IDENTIFIER")
    assert not (display_prefix.appdata() / identifier).exists(), "something was saved"
