"""The browser host of the real program under Wine, with the fake runtime in the loader's place
(fake_browser.py): what the host asks of the browser at start-up, the launcher page it serves,
the bridge's messages, renderer failures and failed loads, the window's keys, the demo
certificate, frames, downloads, permission requests and the page's full screen; and, with the
real loader and no runtime, the start-up's failure."""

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


class Running:
    """The program running with the fake runtime in `folder`, its start page's navigation
    seen; its debug log in `log`."""

    def __init__(self, prefix, folder: Path, log: Path) -> None:
        self.prefix, self.log = prefix, log
        self.fake = FakeBrowser(program_folder(folder))
        self.proc = prefix.spawn(self.fake.exe, log=log, env={"WINEDEBUG": "-all", "G_MESSAGES_DEBUG": "all"})

    def __enter__(self) -> FakeBrowser:
        try:
            self.fake.ready()
        except BaseException:
            end_process(self.proc)
            raise
        return self.fake

    def __exit__(self, *exc) -> None:
        try:
            self.prefix.run(program("ormel-desktop.exe"), ["--quit"], timeout=60)
            self.proc.wait(30)
        finally:
            end_process(self.proc)


@pytest.fixture
def browser(prefix, tmp_path):
    with Running(prefix, tmp_path / "app", tmp_path / "program.log") as fake:
        yield fake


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
            "PermissionRequested", "DownloadStarting", "NewWindowRequested", "FrameNavigationStarting",
            "FrameCreated", "ContainsFullScreenElementChanged"} <= subscribed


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


# ---- frames ----

def test_frames_of_any_origin_load(browser):
    on_service_page(browser)
    for uri in [service() + "/ormel/embedded", "https://video.example/embed/1", "data:text/html,<p>hi</p>",
                "about:blank"]:
        decided = browser.do("frame-navigate", "frame-navigation-decided", uri=uri, user=False)
        assert decided["cancelled"] is False, uri


# ---- downloads ----

def downloads_folder(prefix) -> Path:
    """The Wine user's Downloads folder, a folder of the test's own (the prefix may link it to
    this machine's)."""
    folder = prefix.user_dir() / "Downloads"
    if folder.is_symlink():
        folder.unlink()
    folder.mkdir(exist_ok=True)
    return folder


def windows_path(prefix, folder: Path, name: str) -> str:
    return rf"C:\users\{prefix.user_dir().name}\{folder.name}\{name}"


def test_downloads_start_by_the_shared_rules(browser, prefix):
    folder = downloads_folder(prefix)
    (folder / "taken.pdf").write_bytes(b"the user's own")
    files = service() + "/ormel/files/"
    # (what, the frame navigations before it in a new service page, the top navigation that
    # asks for it or None, its address, the browser's name for it, the name it is saved under
    # or None for a refusal)
    cases = [
        ("the page's link", [], files + "report.pdf", files + "report.pdf", "report.pdf", "report.pdf"),
        ("a name taken already", [], files + "taken.pdf", files + "taken.pdf", "taken.pdf", "taken (1).pdf"),
        ("no navigation: the page's own (a download attribute)", [], None, files + "a.txt", "a.txt", "a.txt"),
        ("the page's blob", [], None, "blob:" + service() + "/5d1c", "export.csv", "export.csv"),
        ("another origin's address", [], None, "https://elsewhere.example/x.bin", "x.bin", None),
        ("a frame of the service the user clicked in", [(files + "f.zip", True)], None, files + "f.zip", "f.zip",
         "f.zip"),
        ("a frame of the service with no gesture", [(files + "g.zip", False)], None, files + "g.zip", "g.zip", None),
        ("while a frame of another origin is in the page", [("https://ads.example/frame", False)],
         files + "h.pdf", files + "h.pdf", "h.pdf", None),
    ]
    for what, frames, top, uri, suggested, saved in cases:
        on_service_page(browser, "/ormel/inbox")
        for frame, user in frames:
            browser.do("frame-navigate", "frame-navigation-decided", uri=frame, user=user)
        if top:
            browser.do("navigate", "navigation-decided", uri=top, user=True, fail=CONNECTION_ABORTED)
        decided = browser.do("download", "download-decided", uri=uri, suggested=suggested)
        assert decided["handled"] is True, what  # never the browser's own download bubble
        assert decided["cancelled"] is (saved is None), what
        if saved:
            assert decided["path"] == windows_path(prefix, folder, saved), what
    # From the launcher page nothing downloads.
    browser.do("navigate", "navigation-decided", uri=START_PAGE, user=False)
    assert browser.do("download", "download-decided", uri=files + "r.pdf", suggested="r.pdf")["cancelled"] is True


def test_the_end_of_a_download_is_told(browser, prefix, tmp_path):
    downloads_folder(prefix)
    log = tmp_path / "program.log"
    # COREWEBVIEW2_DOWNLOAD_STATE: 1 interrupted, 2 completed; reasons 12 the network failed,
    # 26 cancelled (by the program itself: the user has no way to, and is told nothing).
    cases = [("cancelled.pdf", 1, 26, False), ("done.pdf", 2, 0, True), ("cut.pdf", 1, 12, True)]
    for name, state, reason, told in cases:
        on_service_page(browser)
        uri = service() + "/ormel/files/" + name
        browser.do("navigate", "navigation-decided", uri=uri, user=True, fail=CONNECTION_ABORTED)
        assert browser.do("download", "download-decided", uri=uri, suggested=name)["cancelled"] is False
        browser.do("end-download", "download-ended", state=state, reason=reason)
    # Wine registers no toast class, and the fallback's own toast fails too: its line names
    # the file the user would be told of.
    assert wait_until(lambda: "not told of cut.pdf" in log.read_text(errors="replace"), 20)
    text = log.read_text(errors="replace")
    for name, _, _, told in cases:
        assert (f"not told of {name}" in text) is told, name


# ---- permission requests ----

# COREWEBVIEW2_PERMISSION_KIND and COREWEBVIEW2_PERMISSION_STATE values of the SDK.
MICROPHONE, CAMERA, GEOLOCATION, NOTIFICATIONS, CLIPBOARD_READ = 1, 2, 3, 4, 6
ALLOW, DENY = 1, 2
ALT_A, ALT_D = ord("A"), ord("D")


def browser_top(fake: FakeBrowser) -> int:
    return fake.calls("put_Bounds")[-1]["bounds"][1]


def answer_prompt(fake: FakeBrowser, log: Path, vk: int) -> dict:
    """Waits until the prompt on show takes answers, then answers it with Alt+`vk`."""
    ready = log.read_text(errors="replace").count("the prompt takes answers")
    assert wait_until(lambda: log.read_text(errors="replace").count("the prompt takes answers") > ready, 20)
    after = len(fake.calls())
    assert fake.do("key", "key-decided", vk=vk, modifiers=["alt"])["handled"] is True
    return fake.wait_call("permission-settled", after=after)


def test_permission_requests(browser, tmp_path):
    log = tmp_path / "program.log"
    page = on_service_page(browser)
    browser.do("frame-created", "frame-created")
    assert {c["event"] for c in browser.calls("subscribe") if c["event"].startswith("Frame.")} == {
        "Frame.PermissionRequested"}  # a frame's messages are never heard
    site = re.match(r"https://[^/]+", page).group(0)
    bar_off = browser_top(browser)
    # A question the page leaves unanswered is refused.
    assert browser.do("permission", "permission-decided", uri=site + "/", kind=CAMERA)["deferred"] is True
    assert wait_until(lambda: browser_top(browser) > bar_off, 10)
    after = len(browser.calls())
    on_service_page(browser, "/ormel/settings")
    assert browser.wait_call("permission-settled", after=after)["state"] == DENY
    assert wait_until(lambda: browser_top(browser) == bar_off, 10)
    # (what, the asking origin, kind, through the frame's own event, answered with, the state)
    cases = [
        ("location, asked and allowed", site, GEOLOCATION, False, ALT_A, ALLOW),
        ("camera, asked and refused", site, CAMERA, False, ALT_D, DENY),
        ("the microphone, asked in a frame of the service", site, MICROPHONE, True, ALT_A, ALLOW),
        ("the clipboard, asked and allowed", site, CLIPBOARD_READ, False, ALT_A, ALLOW),
        ("remembered: allowed", site, GEOLOCATION, False, None, ALLOW),
        ("remembered: refused", site, CAMERA, False, None, DENY),
        ("another origin", "https://elsewhere.example", CAMERA, False, None, DENY),
        ("a frame of another origin", "https://widget.example", CLIPBOARD_READ, True, None, DENY),
        ("web notifications, always", site, NOTIFICATIONS, False, None, DENY),
    ]
    for what, origin, kind, in_frame, key, state in cases:
        decided = browser.do("permission", "permission-decided", uri=origin + "/", kind=kind, frame=in_frame)
        assert decided["saves_in_profile"] is False, what
        assert decided["handled_by_frame"] is in_frame, what
        if key is None:
            assert (decided["deferred"], decided["state"]) == (False, state), what
            continue
        assert decided["deferred"] is True, what
        # The bar above the browser area, which shrinks under it.
        assert wait_until(lambda: browser_top(browser) > bar_off, 10), what
        assert "the prompt asks: " in log.read_text(errors="replace"), what
        assert answer_prompt(browser, log, key)["state"] == state, what
        assert wait_until(lambda: browser_top(browser) == bar_off, 10), what



def test_permission_answers_are_remembered_across_a_restart(prefix, tmp_path):
    log = tmp_path / "program.log"
    with Running(prefix, tmp_path / "first", log) as fake:
        site = re.match(r"https://[^/]+", on_service_page(fake)).group(0)
        for kind, key in [(CAMERA, ALT_A), (MICROPHONE, ALT_D)]:
            assert fake.do("permission", "permission-decided", uri=site + "/", kind=kind)["deferred"] is True
            answer_prompt(fake, log, key)
    saved = json.loads((prefix.appdata() / cache_value("ORMEL_APP_IDENTIFIER") / ".site-permissions.json").read_text())
    assert saved == {site: {"camera": "allow", "microphone": "deny"}}

    with Running(prefix, tmp_path / "second", tmp_path / "second.log") as fake:
        on_service_page(fake)
        for kind, expected in [(CAMERA, (False, ALLOW)), (MICROPHONE, (False, DENY)), (GEOLOCATION, (True, 0))]:
            decided = fake.do("permission", "permission-decided", uri=site + "/", kind=kind)
            assert (decided["deferred"], decided["state"]) == expected, kind


# ---- the page's full screen ----

def test_the_page_full_screen_keeps_the_window_geometry(prefix, tmp_path):
    # The same run twice from the same saved state, once with the page taking the screen:
    # both save the same state.
    state_file = prefix.appdata() / cache_value("ORMEL_APP_IDENTIFIER") / ".window-state.json"
    with Running(prefix, tmp_path / "first", tmp_path / "first.log") as fake:
        on_service_page(fake)
    seed = state_file.read_text()
    with Running(prefix, tmp_path / "second", tmp_path / "second.log") as fake:
        on_service_page(fake)
    own = json.loads(state_file.read_text())
    state_file.write_text(seed)
    with Running(prefix, tmp_path / "third", tmp_path / "third.log") as fake:
        on_service_page(fake)
        window = fake.calls("put_Bounds")[-1]["bounds"]
        fake.do("fullscreen", "fullscreen-changed", value=True)
        assert wait_until(lambda: fake.calls("put_Bounds")[-1]["bounds"] != window, 10), "the page has no screen"
        # F11 asks the page to give the screen back; the window's own full screen is not touched.
        after = len(fake.calls())
        fake.do("key", "key-decided", vk=0x7A, modifiers=[])
        assert "exitFullscreen" in fake.wait_call("ExecuteScript", after=after)["script"]
        fake.do("fullscreen", "fullscreen-changed", value=False)
        assert wait_until(lambda: fake.calls("put_Bounds")[-1]["bounds"] == window, 10)
        # Quit while the page holds the screen: what is saved is the window's own.
        fake.do("fullscreen", "fullscreen-changed", value=True)
        assert wait_until(lambda: fake.calls("put_Bounds")[-1]["bounds"] != window, 10)
    assert json.loads(state_file.read_text()) == own
