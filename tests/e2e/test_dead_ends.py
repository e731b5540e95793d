"""Navigations of the window's page that the policy lets through but that cannot load, or
load nothing: the window must never be left on an engine error or a blank page, since it has
no address bar and no back button to leave it by.

A load refused before its document commits leaves the page as it was (its scripts and its
bridge still work); when the page is already gone, the start page takes over and forwards to
the service's home page.
"""

from __future__ import annotations

import json

import pytest

from harness import wait_until
from server import DemoService

# (id, where the service page sends its top frame, "stays" | "home")
DEAD_ENDS = [
    ("local-scheme-other-host", "ormel://other.host/", "stays"),
    ("redirect-to-local-content", "/ormel/e2e/redirect?to=ormel://app.invalid/x", "stays"),
    # The engine shows a redirect it will not follow as the redirect's own body, then fails it.
    ("redirect-to-data", "/ormel/e2e/redirect?to=data:text/html,owned", "home"),
    ("about-blank", "about:blank", "home"),
    # During a sign-in detour any https page may load; one whose certificate the engine
    # refuses does not. ({untrusted} is an https server on an address the build does not
    # trust the demo certificate for.)
    ("untrusted-certificate", "{untrusted}/idp", "stays"),
]

# The page reports, sends its top frame to TARGET, then reports every half second for 4 s
# with a bridge call, for as long as it lives.
ORIGIN_PAGE = """
(async () => {
  await __e2e.report({href: location.href}, "before");
  setTimeout(() => { location.href = TARGET; }, 200);
  for (let i = 0; i < 8; i++) {
    await new Promise(r => setTimeout(r, 500));
    const bridge = await __e2e.attempt(() => window.__ormel.call("get_autostart", {}));
    await __e2e.report({href: location.href, bridge}, "alive");
  }
})();
"""

# The home page moves on to the test page once per window; after that it reports itself.
# The test page lies under /ormel/sso/, so that the window may load https pages of any host.
HOME = """
if (!sessionStorage.getItem("e2e-went")) {
  sessionStorage.setItem("e2e-went", "1");
  location.href = "/ormel/sso/e2e?case=origin-page";
} else {
  __e2e.attempt(() => window.__ormel.call("get_autostart", {}))
    .then(bridge => __e2e.report({href: location.href, bridge}, "home-again"));
}
"""


def is_home_get(r):
    return r.method == "GET" and r.path == "/ormel/login"


@pytest.mark.parametrize("target, outcome", [c[1:] for c in DEAD_ENDS], ids=[c[0] for c in DEAD_ENDS])
def test_a_navigation_that_cannot_load_leaves_a_way_back(service, launch, desktop, build, target,
                                                          outcome):
    if "{untrusted}" not in target:
        check_the_way_back(service, launch, desktop, build, target, outcome)
        return
    untrusted = DemoService(str(build.cert), str(build.key), addresses=("127.0.0.4",)).start()
    try:
        check_the_way_back(service, launch, desktop, build,
                           target.format(untrusted=f"https://127.0.0.4:{untrusted.port}"), outcome)
        assert untrusted.requests() == [], "the engine sent a request over a refused connection"
    finally:
        untrusted.stop()


def check_the_way_back(service, launch, desktop, build, target, outcome):
    service.add_case("origin-page", f"const TARGET = {json.dumps(target)};" + ORIGIN_PAGE)
    service.inject("/ormel/login", HOME)
    app = launch()
    wid = app.mapped_window()
    before = service.wait_for_report("before", 30)
    assert before, "the test page never loaded"
    page = before[0].data["href"]

    if outcome == "stays":
        alive = service.wait_for_report("alive", 15, count=8)
        if len(alive) < 8:
            shot = desktop.screenshot(f"dead-end-{target.split(':')[0]}", wid)
            pytest.fail(f"the page did not survive its navigation to {target}; "
                        f"reports: {[r.data for r in alive]}; what the user sees: {shot}")
        assert all(r.data == {"href": page, "bridge": {"ok": True, "value": False}} for r in alive), (
            [r.data for r in alive])
        assert len(service.requests(is_home_get)) == 1, "the window left the page"
        assert not service.reports("home-again")
    else:
        again = service.wait_for_report("home-again", 30)
        if not again:
            shot = desktop.screenshot(f"dead-end-{target.split(':')[0]}", wid)
            pytest.fail(f"the window stayed on a dead end after {target}; what the user sees: {shot}")
        assert again[0].data == {"href": build.home_url, "bridge": {"ok": True, "value": False}}
    if "redirect" in target:
        assert service.requests(lambda r: r.path.startswith("/ormel/e2e/redirect"))
    assert app.running()


def test_the_start_page_tries_again_when_its_forward_fails(service, launch, desktop, build):
    # The service answers the start page's probe, then drops the home page's request: the
    # start page has forwarded and has nothing left to do, so it must not be left showing.
    service.drop_next("GET", "/ormel/login")
    service.inject("/ormel/login", """
        __e2e.attempt(() => window.__ormel.call("get_autostart", {}))
          .then(bridge => __e2e.report({href: location.href, bridge}, "home"));""")
    app = launch()
    wid = app.mapped_window()
    got = service.wait_for_report("home", 30)
    if not got:
        shot = desktop.screenshot("start-page-forward-failed", wid)
        pytest.fail(f"the window never reached the home page; requests: "
                    f"{[(r.method, r.path) for r in service.requests()]}; what the user sees: {shot}")
    assert got[0].data == {"href": build.home_url, "bridge": {"ok": True, "value": False}}
    assert len(service.requests(is_home_get)) == 2
