"""Downloads whose bytes the program moves itself, in place of the engine: the server sees
the session's request (its cookies too), the file arrives whole, a server's error is a
failure, and quitting half-way leaves no partial file."""

from __future__ import annotations

import json
import signal
from urllib.parse import quote

import pytest

from harness import wait_until
from server import download_body
from test_downloads import downloaded, files, navigate_from_home

ENV = {"G_MESSAGES_DEBUG": "ormel-downloads"}
# Set by the service's page, out of the page's reach: only the cookie manager knows it.
SESSION_COOKIE = "ormel-session=s3cret"


def failed(notifications, timeout=30):
    return notifications.wait_for(
        lambda e: e.get("method") == "Notify" and e["summary"] == "Download failed", timeout)


@pytest.mark.parametrize("query, saved", [
    ("name=session.bin&size=4096&cookie=" + quote(SESSION_COOKIE), True),
    ("name=large.bin&size=5000000", True),
    ("name=error.bin&size=4096&status=500", False),
], ids=["needs-the-session-cookie", "a-few-mib-byte-for-byte", "server-error"])
def test_the_program_fetches_what_the_engine_would(desktop, service, notifications, launch, home,
                                                   query, saved):
    path = "/ormel/download/file?" + query
    q = service.add_case("fetch", f"setTimeout(() => {{ location.href = {json.dumps(path)}; }}, 300);",
                         headers={"Set-Cookie": f"{SESSION_COOKIE}; Path=/; Secure; HttpOnly"})
    navigate_from_home(service, "/ormel/e2e" + q)
    app = launch(env=ENV)
    folder = home / "Downloads"
    name = query.split("&")[0].removeprefix("name=")
    if saved:
        assert downloaded(notifications, 1), app.stderr()
        size = int(query.split("size=")[1].split("&")[0])
        assert files(folder) == {name: download_body(name, "1", size)}
    else:
        shown = failed(notifications)
        assert shown and name in shown[0]["body"] and "500" in shown[0]["body"], shown
        assert files(folder) == {}
    assert "transferred by the program: " + name in app.stderr()


def test_quitting_half_way_leaves_no_partial_file(desktop, service, notifications, launch, home):
    folder = home / "Downloads"
    navigate_from_home(service, "/ormel/download/broken?name=disk.iso&size=2000000&hold=30")
    app = launch(env=ENV)
    # Half of it is written under the hidden name while the server holds the rest back.
    assert wait_until(lambda: any(n.startswith(".disk.iso.") and len(b) == 1000000
                                  for n, b in files(folder).items()), 20), files(folder)
    app.proc.send_signal(signal.SIGTERM)
    assert app.wait_exit() == 0, app.stderr()
    assert files(folder) == {}
    assert not failed(notifications, timeout=0.5)
    assert "transferred by the program: disk.iso" in app.stderr()
