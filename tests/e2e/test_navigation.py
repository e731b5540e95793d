"""Which pages load in the window and which go to the default browser, with the real browser
engine deciding: plain link clicks on a service page, new-window clicks, and the sign-in
detour through another host.

A "default browser" is installed in the test's home (a desktop entry for http/https that
records each address it is given), so an outside opening is seen where the desktop would
hand it on.
"""

from __future__ import annotations

import json

import pytest

from harness import install_url_handler, opened_urls, wait_until

# Clicks a link to TARGET on this page, then reports where the page is 1.5 s later. If the
# page itself was replaced, the report comes from the new page instead (or not at all).
CLICK = """
(async () => {
  const a = document.createElement("a");
  a.href = TARGET; a.textContent = "link";
  Object.assign(a, EXTRA);
  document.body.appendChild(a);
  a.dispatchEvent(new MouseEvent("click", {bubbles: true, cancelable: true, button: 0,
                                           ctrlKey: !!EXTRA.ctrl}));
  await new Promise(r => setTimeout(r, 1500));
  await __e2e.report({stayed: location.href}, "origin-page");
})();
"""


def start_on(service, launch, script):
    """Starts the program; the home page moves on to /ormel/e2e running `script`."""
    query = service.add_case("origin-page", script)
    service.inject("/ormel/login", f"location.href = {json.dumps('/ormel/e2e' + query)};")
    return launch()


def click_script(link, **extra):
    return (f"const TARGET = {json.dumps(link)}; const EXTRA = {json.dumps(extra)};" + CLICK)


# A plain click on a service page: where does the link go? {svc} is https://<service host>,
# {host} the service host with its port, {name} without, {port} the port.
PLAIN_CLICKS = [
    # (id, link, "inside" | "outside" | "nothing", the address opened outside)
    ("service-page", "{svc}/ormel/links", "inside", None),
    ("service-host-in-capitals", "https://{NAME}:{port}/ormel/links", "inside", None),
    ("service-root", "{svc}/", "outside", "{svc}/"),
    ("path-in-other-case", "{svc}/Ormel/login", "outside", "{svc}/Ormel/login"),
    ("path-continuing-ormel", "{svc}/ormelx", "outside", "{svc}/ormelx"),
    ("service-over-http", "http://{host}/ormel/login", "outside", "http://{host}/ormel/login"),
    ("another-host", "https://127.0.0.1:{port}/ormel/login", "outside",
     "https://127.0.0.1:{port}/ormel/login"),
    ("another-site", "https://example.org/some where", "outside", "https://example.org/some%20where"),
    ("mail-address", "mailto:someone@example.org", "nothing", None),
]


def fill(template, build):
    return template and template.format(
        svc=f"https://{build.service_host}", host=build.service_host,
        NAME=build.service_hostname.upper(), port=build.service_port)


@pytest.mark.parametrize("link, outcome, opened", [c[1:] for c in PLAIN_CLICKS],
                         ids=[c[0] for c in PLAIN_CLICKS])
def test_plain_click_on_a_service_page(service, launch, home, build, link, outcome, opened):
    target, opened = fill(link, build), fill(opened, build)
    record = install_url_handler(home)
    start_on(service, launch, click_script(target))

    if outcome == "inside":
        assert service.wait_for_request(lambda r: r.method == "GET" and r.path == "/ormel/links",
                                        20), f"{target} did not load in the window"
        wait_until(lambda: False, 1.0)
        assert not opened_urls(record)
        return
    got = service.wait_for_report("origin-page", 30)
    assert got and got[0].data["stayed"].startswith(f"https://{build.service_host}/ormel/e2e"), (
        f"the window left the service page for {target}")
    if outcome == "outside":
        assert wait_until(lambda: opened_urls(record), 10) == [opened]
    else:
        wait_until(lambda: False, 1.0)
        assert opened_urls(record) == []


def test_outside_link_without_a_default_browser_still_keeps_the_window(service, launch, home):
    # No handler for https in this home: the opening fails, the navigation is refused anyway.
    start_on(service, launch, click_script("https://example.org/nowhere"))
    got = service.wait_for_report("origin-page", 30)
    assert got and "/ormel/e2e" in got[0].data["stayed"]


@pytest.mark.parametrize("extra", [{"target": "_blank"}, {"ctrl": True}],
                         ids=["target-blank", "ctrl-click"])
@pytest.mark.parametrize("link, opened", [
    ("https://example.org/new", "https://example.org/new"),
    ("mailto:someone@example.org", None),
])
def test_new_window_clicks_go_to_the_default_browser_and_the_page_stays(
        service, launch, home, build, extra, link, opened):
    # The page gets no new window: a web address goes to the default browser, a mail
    # address opens nothing.
    record = install_url_handler(home)
    start_on(service, launch, click_script(link, **extra))
    got = service.wait_for_report("origin-page", 30)
    assert got and "/ormel/e2e" in got[0].data["stayed"]
    if opened:
        assert wait_until(lambda: opened_urls(record), 10) == [opened]
    else:
        wait_until(lambda: False, 1.0)
        assert opened_urls(record) == []


def test_sign_in_detour_through_another_host(service, launch, home, build):
    record = install_url_handler(home)
    svc = f"https://{build.service_host}"
    idp = f"https://127.0.0.1:{build.service_port}"

    # Each step reports where it is, then follows a link to the next.
    steps = [
        ("sso-start", f"{svc}/ormel/sso/start", f"{idp}/idp/login"),
        ("idp", f"{idp}/idp/login", f"{svc}/ormel/sso/return"),
        ("sso-return", f"{svc}/ormel/sso/return", f"{idp}/idp/second"),
        ("idp-again", f"{idp}/idp/second", f"http://127.0.0.1:{build.service_port}/plain"),
    ]
    for i, (case, _, next_url) in enumerate(steps):
        nxt = steps[i + 1][0] if i + 1 < len(steps) else None
        target = next_url + (f"?case={nxt}" if nxt else "")
        service.add_case(case, f"""
            (async () => {{
              await __e2e.report({{href: location.href}}, {json.dumps(case)});
              if ({json.dumps(case)} === "idp-again") {{
                // http is never let in, not even during the detour; the page stays.
                const a = document.createElement("a"); a.href = {json.dumps(target)};
                document.body.appendChild(a); a.click();
                await new Promise(r => setTimeout(r, 1500));
                await __e2e.report({{stayed: location.href}}, "idp-stayed");
                location.href = {json.dumps(svc + "/ormel/login?case=home")};
              }} else {{
                location.href = {json.dumps(target)};
              }}
            }})();""")
    # Back on a service page outside /ormel/sso/, another host goes to the browser again.
    service.add_case("home", f"""
        (async () => {{
          await __e2e.report({{href: location.href}}, "home");
          location.href = {json.dumps(idp + "/idp/after")};
          await new Promise(r => setTimeout(r, 1500));
          await __e2e.report({{stayed: location.href}}, "home-stayed");
        }})();""")
    service.inject("/ormel/login", f"location.href = {json.dumps('/ormel/sso/start?case=sso-start')};")
    launch()

    for case, href, _ in steps:
        got = service.wait_for_report(case, 20)
        assert got, f"step {case} never loaded in the window; opened outside: {opened_urls(record)}"
        assert got[0].data["href"].startswith(href + "?case="), (case, got[0].data)
    stayed = service.wait_for_report("idp-stayed", 20)
    assert stayed and stayed[0].data["stayed"].startswith(f"{idp}/idp/second")
    assert service.wait_for_report("home", 20)
    after = service.wait_for_report("home-stayed", 20)
    assert after and after[0].data["stayed"].startswith(f"{svc}/ormel/login")
    assert wait_until(lambda: len(opened_urls(record)) >= 2, 10)
    assert opened_urls(record) == [f"http://127.0.0.1:{build.service_port}/plain",
                                   f"{idp}/idp/after"]


class ConnectionRecorder:
    """A TCP listener on loopback that only records who connects, and when."""

    def __init__(self) -> None:
        import socket
        import threading
        self.connections: list = []
        self._sock = socket.socket()
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(16)
        self._sock.settimeout(0.2)
        self.port = self._sock.getsockname()[1]
        self._closed = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self) -> None:
        import socket
        import time
        while not self._closed.is_set():
            try:
                conn, peer = self._sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.connections.append((time.monotonic(), peer))
            conn.close()

    def close(self) -> None:
        self._closed.set()
        self._thread.join(timeout=5)
        self._sock.close()


def test_a_refused_link_tells_its_host_nothing(service, launch, home):
    # The engine would open a connection to a clicked link's host while the navigation is
    # still being decided, and to a host a page names in a preconnect hint: a refused host
    # learns of the click that way. Nothing may reach it; the link still goes to the default
    # browser.
    recorder = ConnectionRecorder()
    try:
        outside = f"https://127.0.0.1:{recorder.port}"
        record = install_url_handler(home)
        hint = f'<link rel="preconnect" href="{outside}/hint">'
        start_on(service, launch, f"document.head.insertAdjacentHTML('beforeend', {json.dumps(hint)});"
                 + click_script(f"{outside}/clicked"))
        got = service.wait_for_report("origin-page", 30)
        assert got and "/ormel/e2e" in got[0].data["stayed"]
        assert wait_until(lambda: opened_urls(record), 10) == [f"{outside}/clicked"]
        wait_until(lambda: False, 1.0)
        assert recorder.connections == []
    finally:
        recorder.close()
