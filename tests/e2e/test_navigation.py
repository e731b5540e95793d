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

from harness import ConnectionRecorder, install_url_handler, opened_urls, wait_until
from test_faults import renderers


def is_home_get(r):
    return r.method == "GET" and r.path == "/ormel/login"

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


# A link to TARGET over the whole page, for the user to click; once clicked, reports where the
# page is 1.5 s later. Only the user's own clicks open outside at will.
REAL_CLICK = """
(async () => {
  document.body.style.margin = 0;
  const a = document.createElement("a");
  a.href = TARGET; a.textContent = "link";
  if (typeof LINK_TARGET === "string") a.target = LINK_TARGET;
  a.style = "position:fixed;left:0;top:0;width:100vw;height:100vh;display:block";
  document.body.appendChild(a);
  const clicked = new Promise(r => a.addEventListener("click", r, {once: true}));
  await __e2e.report({}, "link-ready");
  await clicked;
  await new Promise(r => setTimeout(r, 1500));
  await __e2e.report({stayed: location.href}, "origin-page");
})();
"""


def start_on(service, launch, script):
    """Starts the program; the home page moves on to /ormel/e2e running `script`."""
    query = service.add_case("origin-page", script)
    service.inject("/ormel/login", f"location.href = {json.dumps('/ormel/e2e' + query)};")
    return launch()


def start_and_click(service, launch, link, before="", modifiers=()):
    """Starts the program on a service page with a link to `link` over it, and clicks it."""
    app = start_on(service, launch, before + f"const TARGET = {json.dumps(link)};" + REAL_CLICK)
    assert service.wait_for_report("link-ready", 30), "the link page never loaded"
    app.click_page(modifiers=modifiers)
    return app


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
    start_and_click(service, launch, target)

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


# How a new-window click is made: (script before the page's, modifiers of a real click, or
# None for a script's click with these link properties).
NEW_WINDOW_CLICKS = {
    "target-blank": ('const LINK_TARGET = "_blank";', (), None),
    "ctrl-click": ("", ("ctrl",), None),
    "script-target-blank": ("", (), {"target": "_blank"}),
    "script-ctrl-click": ("", (), {"ctrl": True}),
}


@pytest.mark.parametrize("how", list(NEW_WINDOW_CLICKS.values()), ids=list(NEW_WINDOW_CLICKS))
@pytest.mark.parametrize("link, opened", [
    ("https://example.org/new", "https://example.org/new"),
    ("mailto:someone@example.org", None),
])
def test_new_window_clicks_go_to_the_default_browser_and_the_page_stays(
        service, launch, home, build, how, link, opened):
    # The page gets no new window: the user's click on a web address sends it to the default
    # browser, a mail address opens nothing, and a script's click, with no gesture of the
    # user's, opens nothing either.
    before, modifiers, scripted = how
    record = install_url_handler(home)
    if scripted is None:
        start_and_click(service, launch, link, before=before, modifiers=modifiers)
    else:
        start_on(service, launch, click_script(link, **scripted))
        opened = None
    got = service.wait_for_report("origin-page", 30)
    assert got and "/ormel/e2e" in got[0].data["stayed"]
    if opened:
        assert wait_until(lambda: opened_urls(record), 10) == [opened]
    else:
        wait_until(lambda: False, 1.0)
        assert opened_urls(record) == []


# A button over the page; a click on it or a key press runs fifty script-made clicks on
# new-window links to another site.
FLOOD = """
(async () => {
  document.body.style.margin = 0;
  const b = document.createElement("button");
  b.textContent = "go";
  b.style = "position:fixed;left:0;top:0;width:100vw;height:100vh";
  document.body.appendChild(b);
  const flood = () => {
    for (let n = 0; n < 50; n++) {
      const a = document.createElement("a");
      a.href = "https://example.org/flood?n=" + n; a.target = "_blank";
      document.body.appendChild(a); a.click();
    }
    __e2e.report({}, "flooded");
  };
  b.addEventListener("click", flood);
  addEventListener("keydown", flood);
  b.focus();
  await __e2e.report({}, "flood-ready");
})();
"""


@pytest.mark.parametrize("gesture", ["click", "key"])
def test_one_gesture_opens_the_default_browser_once(service, launch, desktop, home, gesture):
    record = install_url_handler(home)
    app = start_on(service, launch, FLOOD)
    assert service.wait_for_report("flood-ready", 30), "the page never showed its button"
    if gesture == "click":
        app.click_page()
    else:
        desktop.x("xdotool", "windowactivate", "--sync", str(app.mapped_window()))
        desktop.x("xdotool", "key", "x")
    assert service.wait_for_report("flooded", 20), "the gesture never reached the page"
    wait_until(lambda: len(opened_urls(record)) > 1, 3.0)
    assert opened_urls(record) == ["https://example.org/flood?n=0"], opened_urls(record)


def test_sign_in_detour_through_another_host(service, launch, home, build):
    record = install_url_handler(home)
    svc = f"https://{build.service_host}"
    idp = f"https://127.0.0.1:{build.service_port}"

    # Each step reports where it is, then moves on to the next; the last two wait for the
    # user's click on a link over the page.
    steps = [
        ("sso-start", f"{svc}/ormel/sso/start", f"{idp}/idp/login"),
        ("idp", f"{idp}/idp/login", f"{svc}/ormel/sso/return"),
        ("sso-return", f"{svc}/ormel/sso/return", f"{idp}/idp/second"),
        ("idp-again", f"{idp}/idp/second", f"http://127.0.0.1:{build.service_port}/plain"),
    ]
    link = """
        document.body.style.margin = 0;
        const a = document.createElement("a"); a.href = %s; a.textContent = "link";
        a.style = "position:fixed;left:0;top:0;width:100vw;height:100vh;display:block";
        document.body.appendChild(a);
        const clicked = new Promise(r => a.addEventListener("click", r, {once: true}));"""
    for i, (case, _, next_url) in enumerate(steps):
        nxt = steps[i + 1][0] if i + 1 < len(steps) else None
        target = next_url + (f"?case={nxt}" if nxt else "")
        service.add_case(case, f"""
            (async () => {{
              if ({json.dumps(case)} === "idp-again") {{
                // http is never let in, not even during the detour; the page stays.
                {link % json.dumps(target)}
                await __e2e.report({{href: location.href}}, {json.dumps(case)});
                await clicked;
                await new Promise(r => setTimeout(r, 1500));
                await __e2e.report({{stayed: location.href}}, "idp-stayed");
                location.href = {json.dumps(svc + "/ormel/login?case=home")};
              }} else {{
                await __e2e.report({{href: location.href}}, {json.dumps(case)});
                location.href = {json.dumps(target)};
              }}
            }})();""")
    # Back on a service page outside /ormel/sso/, another host goes to the browser again.
    service.add_case("home", f"""
        (async () => {{
          {link % json.dumps(idp + "/idp/after")}
          await __e2e.report({{href: location.href}}, "home");
          await clicked;
          await new Promise(r => setTimeout(r, 1500));
          await __e2e.report({{stayed: location.href}}, "home-stayed");
        }})();""")
    service.inject("/ormel/login", f"location.href = {json.dumps('/ormel/sso/start?case=sso-start')};")
    app = launch()

    for case, href, _ in steps:
        got = service.wait_for_report(case, 20)
        assert got, f"step {case} never loaded in the window; opened outside: {opened_urls(record)}"
        assert got[0].data["href"].startswith(href + "?case="), (case, got[0].data)
    app.click_page()
    stayed = service.wait_for_report("idp-stayed", 20)
    assert stayed and stayed[0].data["stayed"].startswith(f"{idp}/idp/second")
    assert service.wait_for_report("home", 20)
    app.click_page()
    after = service.wait_for_report("home-stayed", 20)
    assert after and after[0].data["stayed"].startswith(f"{svc}/ormel/login")
    assert wait_until(lambda: len(opened_urls(record)) >= 2, 10)
    assert opened_urls(record) == [f"http://127.0.0.1:{build.service_port}/plain",
                                   f"{idp}/idp/after"]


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
        start_and_click(service, launch, f"{outside}/clicked",
                        before=f"document.head.insertAdjacentHTML('beforeend', {json.dumps(hint)});")
        got = service.wait_for_report("origin-page", 30)
        assert got and "/ormel/e2e" in got[0].data["stayed"]
        assert wait_until(lambda: opened_urls(record), 10) == [f"{outside}/clicked"]
        wait_until(lambda: False, 1.0)
        assert recorder.connections == []
    finally:
        recorder.close()


# A service page served cross-origin isolated. The engine gives such a page a web process of
# its own: the page arrives in a new process, swapped in while its navigation is under way.
ISOLATION_HEADERS = {"Cross-Origin-Opener-Policy": "same-origin",
                     "Cross-Origin-Embedder-Policy": "require-corp"}

# Reports that it loaded, with a bridge call; then sends its top frame to another host by
# script (no gesture of the user's: refused, the page stays), then puts a link to TARGET over
# the page for the user's click and reports where the page is 1.5 s after it.
ISOLATED = """
(async () => {
  const bridge = await __e2e.attempt(() => window.__ormel.call("get_autostart", {}));
  await __e2e.report({href: location.href, isolated: self.crossOriginIsolated, bridge}, "isolated");
  location.href = ELSEWHERE;
  await new Promise(r => setTimeout(r, 1500));
  document.body.style.margin = 0;
  const a = document.createElement("a");
  a.href = TARGET; a.textContent = "link";
  a.style = "position:fixed;left:0;top:0;width:100vw;height:100vh;display:block";
  document.body.appendChild(a);
  const clicked = new Promise(r => a.addEventListener("click", r, {once: true}));
  await __e2e.report({href: location.href}, "link-ready");
  await clicked;
  await new Promise(r => setTimeout(r, 1500));
  await __e2e.report({stayed: location.href}, "isolated-stayed");
})();
"""


@pytest.mark.parametrize("link, outcome", [
    ("{svc}/ormel/links", "inside"),
    ("https://example.org/isolated", "outside"),
], ids=["service-page", "another-site"])
def test_a_cross_origin_isolated_page_stays_and_keeps_its_bridge(service, launch, home, build,
                                                                    link, outcome):
    record = install_url_handler(home)
    svc = f"https://{build.service_host}"
    target = fill(link, build)
    elsewhere = f"https://127.0.0.1:{build.service_port}/ormel/e2e?case=elsewhere"
    service.add_case("elsewhere", "__e2e.report(location.href, 'elsewhere');")
    query = service.add_case(
        "isolated", f"const TARGET = {json.dumps(target)}, ELSEWHERE = {json.dumps(elsewhere)};" + ISOLATED,
        headers=ISOLATION_HEADERS)
    service.inject("/ormel/login", f"location.href = {json.dumps('/ormel/e2e' + query)};")
    app = launch()

    got = service.wait_for_report("isolated", 30)
    assert got, f"the isolated page never reported; {app.stderr()}"
    assert got[0].data == {"href": f"{svc}/ormel/e2e{query}", "isolated": True,
                           "bridge": {"ok": True, "value": False}}, got[0].data
    assert service.wait_for_report("link-ready", 10), "the isolated page did not stay"
    processes = set(renderers(app.pid))
    assert not service.requests(lambda r: r.host.startswith("127.0.0.1")), (
        "a script's navigation to another host reached it")

    app.click_page()
    if outcome == "inside":
        assert service.wait_for_request(lambda r: r.method == "GET" and r.path == "/ormel/links",
                                        20), f"{target} did not load in the window"
        wait_until(lambda: False, 1.0)
        assert not opened_urls(record)
    else:
        stayed = service.wait_for_report("isolated-stayed", 20)
        assert stayed and stayed[0].data["stayed"] == f"{svc}/ormel/e2e{query}"
        assert wait_until(lambda: opened_urls(record), 10) == [target]
        assert set(renderers(app.pid)) == processes, "the page went to another web process"

    # No fallback to the start page, which would forward to the home page again, and no load
    # of the page again: the window stayed where the user was led.
    wait_until(lambda: False, 6.0)
    assert len(service.requests(is_home_get)) == 1, "the window fell back to the start page"
    assert len(service.reports("isolated")) == 1
    assert not service.reports("elsewhere")
