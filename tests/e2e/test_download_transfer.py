"""Downloads whose bytes the program moves itself, in place of the engine: the server sees
the session's request (its cookies too), the file arrives whole, and quitting half-way leaves
no partial file. Whatever the program's own request is not answered as the engine's was (an
error, a one-time link already spent) stays with the engine, as if the program had not asked."""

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


def open_from_a_page(service, path, case="fetch"):
    """The service's page, with the session cookie, sends its top frame to `path`."""
    q = service.add_case(case, f"setTimeout(() => {{ location.href = {json.dumps(path)}; }}, 300);",
                         headers={"Set-Cookie": f"{SESSION_COOKIE}; Path=/; Secure; HttpOnly"})
    navigate_from_home(service, "/ormel/e2e" + q)


# query, what the notification says (None: saved), and the log line of whoever wrote it.
@pytest.mark.parametrize("query, failure, writer", [
    ("name=session.bin&size=4096&cookie=" + quote(SESSION_COOKIE), None,
     "transferred by the program: session.bin"),
    ("name=large.bin&size=5000000", None, "transferred by the program: large.bin"),
    # The program's request comes second: a link that answers once is the engine's to fetch.
    ("name=once.bin&size=4096&once=t1", None, "the engine writes once.bin: the server answered 410 Gone"),
    # Not a 2xx for the engine: the program asks nothing, and the engine's reason is told.
    ("name=error.bin&size=4096&status=500", "error.bin: Internal Server Error", "the engine writes error.bin\n"),
    ("name=denied.bin&size=4096&status=401", "denied.bin: Unauthorized", "the engine writes denied.bin\n"),
], ids=["needs-the-session-cookie", "a-few-mib-byte-for-byte", "a-one-time-link", "server-error",
        "unauthorized"])
def test_the_program_fetches_what_the_engine_would(desktop, service, notifications, launch, home,
                                                   query, failure, writer):
    path = "/ormel/download/file?" + query
    open_from_a_page(service, path)
    app = launch(env=ENV)
    folder = home / "Downloads"
    name = query.split("&")[0].removeprefix("name=")
    if failure is None:
        assert downloaded(notifications, 1), app.stderr()
        size = int(query.split("size=")[1].split("&")[0])
        assert files(folder) == {name: download_body(name, "1", size)}
    else:
        shown = failed(notifications)
        assert shown and shown[0]["body"] == failure, shown
        assert files(folder) == {}
    assert writer in app.stderr(), app.stderr()
    if failure is not None:
        # The server is asked once, by the engine alone.
        assert len(service.requests(lambda r: r.path == path)) == 1


def test_the_program_asks_as_the_engine_asked(desktop, service, notifications, launch, home):
    path = "/ormel/download/file?name=asked.bin&size=4096"
    open_from_a_page(service, path)
    # The engine's Accept-Language follows the character-type locale (the texts stay English).
    app = launch(env={**ENV, "LC_CTYPE": "fr_FR.UTF-8"})
    assert downloaded(notifications, 1), app.stderr()
    assert "transferred by the program: asked.bin" in app.stderr()
    engine, ours = service.requests(lambda r: r.path == path)
    assert engine.header("Accept-Language") == "fr-FR"
    assert dict(ours.headers) == dict(engine.headers)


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
