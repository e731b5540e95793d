"""The demo service's own pages in the real window: the commands page's buttons work, the
links page's links go where their labels say, and the sign-in detour returns."""

from __future__ import annotations

from harness import install_url_handler, opened_urls, wait_until

PRESS_ALL = """
addEventListener("load", async () => {
  for (const id of ["notify", "badge", "get-auto", "auto-on", "get-auto", "auto-off", "external"]) {
    document.getElementById(id).click();
    await new Promise(r => setTimeout(r, 300));
  }
  await new Promise(r => setTimeout(r, 700));
  await __e2e.report(document.getElementById("log").textContent.trim().split("\\n"), "log");
});
"""


def test_commands_page_buttons(desktop, service, launch, notifications, home):
    record = install_url_handler(home)
    service.inject("/ormel/login", "location.href = '/ormel/commands';")
    service.inject("/ormel/commands", PRESS_ALL)
    launch()
    got = service.wait_for_report("log", 30)
    assert got, "the commands page never reported"
    lines = got[0].data
    assert 'subscribed -> "open-url"' in lines  # whenever the subscription came back
    assert [line for line in lines if not line.startswith("subscribed")] == [
        "notify -> null",
        "set_badge -> null",
        "get_autostart -> false",
        "set_autostart -> null",
        "get_autostart -> true",
        "set_autostart -> null",
        "open_external -> null",
    ]
    assert notifications.notifications()
    assert wait_until(lambda: opened_urls(record), 10) == ["https://example.org/from-ormel"]


def test_sign_in_detour_returns_to_the_home_page(desktop, service, launch, home, build):
    record = install_url_handler(home)
    follow = """addEventListener("load", () => document.querySelector("a[href*='%s']").click());"""
    service.inject("/ormel/sso/start", follow % "/idp/login")
    service.inject("/idp/login", follow % "/ormel/sso/return")
    service.inject("/ormel/sso/return", follow % "/ormel/login")
    service.inject("/ormel/login", """
        if (!sessionStorage.getItem("signed-in")) {
          sessionStorage.setItem("signed-in", "1");
          addEventListener("load", () => document.querySelector("a[href='/ormel/sso/start']").click());
        } else {
          __e2e.report(location.href, "home");
        }""")
    launch()
    assert service.wait_for_report("home", 30), "the detour did not come back"
    idp = service.requests(lambda r: r.path.startswith("/idp/login"))
    assert idp and idp[0].host == f"127.0.0.1:{build.service_port}"
    assert opened_urls(record) == []
