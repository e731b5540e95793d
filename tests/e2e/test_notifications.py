"""Desktop notifications as a notification server on the session bus receives them, their
activation (the window comes forward, pages get "open-url"), a server that refuses (the
fallback) or is slow to answer, and the page's own Notification interface."""

from __future__ import annotations

import json

import pytest

from harness import NotifyServer, wait_until

# Subscribes to "open-url" (each event reported as "event"), then sends NOTIFY and reports
# its outcome as "notified".
NOTIFY_PAGE = """
(async () => {
  await window.__ormel.subscribe("open-url", (e) => __e2e.report(e.payload, "event"));
  const out = await __e2e.attempt(() => window.__ormel.call("notify", NOTIFY));
  await __e2e.report(out, "notified");
})();
"""


def open_notify_page(service, launch, args):
    service.add_case("page", f"const NOTIFY = {json.dumps(args)};" + NOTIFY_PAGE)
    service.inject("/ormel/login", "location.href = '/ormel/e2e?case=page';")
    return launch()


def hide(desktop, app):
    wid = app.mapped_window()
    desktop.close_request(wid)
    assert wait_until(lambda: not desktop.is_viewable(wid), 10)
    return wid


@pytest.mark.parametrize("url", ["not an address at all \u2713", None],
                         ids=["with-url", "without-url"])
def test_activation_shows_the_hidden_window_and_emits_the_url(desktop, service, launch,
                                                              notifications, build, url):
    args = {"title": "Ormel e2e", "body": "Click me"}
    if url is not None:
        args["url"] = url
    app = open_notify_page(service, launch, args)
    got = service.wait_for_report("notified", 30)
    assert got and got[0].data == {"ok": True, "value": None}
    shown = notifications.wait_for(lambda e: e.get("method") == "Notify", 10)
    assert shown
    n = shown[0]
    assert (n["app_name"], n["summary"], n["body"]) == ("Ormel", "Ormel e2e", "Click me")
    assert "default" in n["actions"][::2]
    assert n["hints"].get("desktop-entry") == build.identifier

    wid = hide(desktop, app)
    notifications.activate(n["id"], "default")
    assert wait_until(lambda: desktop.is_viewable(wid), 10), "activation did not show the window"
    if url is not None:
        events = service.wait_for_report("event", 10)
        assert events and events[0].data == url
    else:
        wait_until(lambda: False, 1.5)
        assert not service.reports("event")


ASTRAL = "\U0001F600"


@pytest.mark.parametrize("title, body, summary, shown_body", [
    ("t" * 201, "b" * 501, "t" * 200, "b" * 500),
    (ASTRAL * 200, "b" * 500, ASTRAL * 200, "b" * 500),
    (ASTRAL * 201, ASTRAL * 501, ASTRAL * 200, ASTRAL * 500),
], ids=["ascii-over", "astral-at-limit", "astral-over"])
def test_title_and_body_are_cut_by_characters(desktop, service, launch, notifications, title,
                                              body, summary, shown_body):
    open_notify_page(service, launch, {"title": title, "body": body})
    assert service.wait_for_report("notified", 30)
    shown = notifications.wait_for(lambda e: e.get("method") == "Notify", 10)
    assert shown and shown[0]["summary"] == summary and shown[0]["body"] == shown_body


@pytest.mark.parametrize("caps, shown_body", [
    ("actions,body", "<b>Tom & Jerry</b>"),
    ("actions,body,body-markup", "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;"),
], ids=["plain-server", "markup-server"])
def test_body_shows_as_typed_on_either_kind_of_server(desktop, service, launch, tmp_path, caps,
                                                      shown_body):
    server = NotifyServer(desktop, tmp_path / "notify-caps.log", caps=caps)
    try:
        open_notify_page(service, launch, {"title": "Ormel", "body": "<b>Tom & Jerry</b>"})
        assert service.wait_for_report("notified", 30)
        shown = server.wait_for(lambda e: e.get("method") == "Notify", 10)
        assert shown and shown[0]["body"] == shown_body
    finally:
        server.stop()


@pytest.mark.parametrize("failing, outcome, calls", [
    # The notification is refused, its fallback (no actions) is shown: the command succeeds.
    ("with-actions", {"ok": True, "value": None}, 2),
    # Both are refused: nothing was shown, and the page is told so.
    ("all", {"ok": False,
             "error": "the notification server did not show it: notifications are failing (test)"}, 2),
])
def test_a_notification_the_server_refuses_falls_back_and_fails_only_when_both_do(
        desktop, service, launch, notifications, failing, outcome, calls):
    notifications.set_failing(failing)
    open_notify_page(service, launch, {"title": "Ormel e2e", "body": "refused",
                                       "url": "https://example.org/x"})
    got = service.wait_for_report("notified", 30)
    assert got and got[0].data == outcome, got[0].data if got else None
    sent = notifications.wait_for(lambda e: e.get("method") == "Notify", 10)
    wait_until(lambda: False, 1.0)
    sent = notifications.notifications()
    assert len(sent) == calls, sent
    assert sent[0]["actions"] and sent[0].get("failed")
    # The fallback: the same title, the body on the third line, no actions, no sound.
    assert sent[1]["summary"] == "Ormel e2e" and sent[1]["body"] == "\nrefused" and not sent[1]["actions"]
    assert sent[1].get("failed", False) == (failing == "all")


def test_a_slow_server_holds_the_window_a_bounded_time_and_doubles_nothing(
        desktop, service, launch, notifications):
    # The server answers nothing, not even its capabilities, until the test lets it.
    notifications.set_holding(True)
    args = {"title": "Ormel e2e", "body": "slow server", "url": "https://example.org/slow"}
    app = open_notify_page(service, launch, args)
    got = service.wait_for_report("notified", 30)
    # The show waits for the server's answer a bounded time only; then the server is taken
    # to have the notification, so no fallback is shown beside what it may yet show.
    assert got and got[0].data == {"ok": True, "value": None}, got
    assert not notifications.entries(lambda e: "answered" in e)
    held = notifications.notifications()
    assert len(held) == 1 and held[0].get("held")
    wid = hide(desktop, app)  # the window answers while the server still holds

    notifications.set_holding(False)
    assert notifications.wait_for(lambda e: e.get("answered") == "Notify", 10)
    wait_until(lambda: False, 1.5)
    assert len(notifications.notifications()) == 1, "a fallback was shown as well"
    assert not desktop.is_viewable(wid)
    # The capabilities were asked once, when the server appeared, not per notification.
    assert len(notifications.entries(lambda e: e.get("method") == "GetCapabilities")) == 1


def test_page_notification_interface_is_replaced_and_shows_nothing(desktop, service, launch,
                                                                   notifications):
    service.add_case("page", """
        (async () => {
          const out = {permission: Notification.permission};
          out.construct = await __e2e.attempt(() => { new Notification("t", {body: "b"}); return "ok"; });
          out.assign = await __e2e.attempt(() => { "use strict"; Notification.permission = "denied"; return Notification.permission; });
          out.request = await __e2e.attempt(() => Notification.requestPermission());
          await __e2e.report(out, "page");
        })();""")
    service.inject("/ormel/login", "location.href = '/ormel/e2e?case=page';")
    launch()
    got = service.wait_for_report("page", 30)
    assert got
    out = got[0].data
    assert out["permission"] == "granted"
    assert out["construct"] == {"ok": True, "value": "ok"}
    assert out["assign"]["ok"] is False
    assert out["request"] == {"ok": False,
                              "error": 'this page may not call "notification:request_permission"'}, out["request"]
    wait_until(lambda: False, 1.0)
    assert not notifications.notifications()
