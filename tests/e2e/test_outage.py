"""The service goes away in the middle of a session: a click on a service link fails to load,
the start page's offline notice takes over and keeps trying, and once the service is back the
window goes to the page that failed, not to the home page."""

from __future__ import annotations

import time

from harness import wait_until
from test_startup import LIGHT, wait_notice

# The whole page is one link to another service page.
PAGE = """
document.body.style.margin = 0;
document.body.innerHTML = '<a id="l" href="/ormel/links?after-outage" ' +
  'style="display:block;width:100vw;height:100vh">Links</a>';
__e2e.report(location.href, "shown");
"""


def test_a_page_lost_to_an_outage_comes_back_when_the_service_does(desktop, service, launch):
    service.add_case("outage", PAGE)
    service.inject("/ormel/login", "location.replace('/ormel/e2e/o?case=outage');")
    app = launch()
    wid = app.mapped_window()
    assert service.wait_for_report("shown", 30), app.stderr()
    wait_until(lambda: False, 0.5)

    service.set_mode("down")
    info = desktop.window_info(wid)
    desktop.x("xdotool", "windowactivate", "--sync", str(wid))
    desktop.x("xdotool", "mousemove", str(info["x"] + 400), str(info["y"] + 300), "click", "1")
    # The service comes back only once the window shows the outage: a slow machine may take
    # longer than any fixed wait to get there.
    assert wait_notice(desktop, wid, LIGHT, "outage-notice"), "the window never showed the outage"
    back = time.monotonic()
    service.set_mode("up")

    # The start page's own retry finds the service, and the window returns to the failed page.
    assert service.wait_for_request(lambda r: r.method == "HEAD" and r.path == "/ormel/login", 20, after=back), \
        "the start page did not keep trying"
    got = service.wait_for_request(lambda r: r.method == "GET" and r.path == "/ormel/links?after-outage", 20,
                                   after=back)
    assert got, app.stderr()
    wait_until(lambda: False, 1)
    assert not service.requests(lambda r: r.method == "GET" and r.path == "/ormel/login" and r.t >= back), \
        "the window went to the home page instead"
