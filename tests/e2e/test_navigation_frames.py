"""What a frame of another origin inside a service page, clicked once by the user, can do to
the window (nothing: the top frame stays on the service page, and the default browser gets at
most one address per click), and that a refused navigation leaves the page's own requests
alone. The frame is served from https://127.0.0.1:<service port>, another origin to the
program; the click is a real one, sent to the window with xdotool.
"""

from __future__ import annotations

import json

import pytest

from harness import ConnectionRecorder, install_url_handler, opened_urls, wait_until

# The service page: a frame of another origin over the whole window, and a report of where
# the top frame is, 4 s after the frame said it was ready.
TOP = """
document.body.style.margin = 0;
const f = document.createElement("iframe");
f.src = FRAME;
f.style = "position:fixed;left:0;top:0;width:100vw;height:100vh;border:0";
document.body.appendChild(f);
setTimeout(() => __e2e.report({href: location.href}, "top-stayed"), 6000);
"""

# The frame: one button over all of it; its click runs the attack.
FRAME = """
document.body.style.margin = 0;
document.body.innerHTML = '<button id="b" style="width:100vw;height:100vh">Win a prize</button>';
document.getElementById("b").onclick = () => { ATTACK };
__e2e.report({}, "frame-ready");
"""


def attack(service, launch, desktop, build, script, top_path="/ormel/e2e"):
    """Starts the program on a service page holding the attack frame, clicks the frame once and
    returns what the top frame reported about itself."""
    other = f"https://127.0.0.1:{build.service_port}"
    svc = f"https://{build.service_host}"
    consts = f"const SVC = {json.dumps(svc)}, OTHER = {json.dumps(other)};"
    service.add_case("frame", consts + FRAME.replace("ATTACK", script))
    service.add_case("top", f"const FRAME = {json.dumps(other + '/frame?case=frame')};" + TOP)
    service.inject("/ormel/login", f"location.href = '{top_path}?case=top';")
    app = launch()
    wid = app.mapped_window()
    assert service.wait_for_report("frame-ready", 30), "the frame never loaded in its page"
    wait_until(lambda: False, 0.5)
    info = desktop.window_info(wid)
    desktop.x("xdotool", "mousemove", str(info["x"] + 400), str(info["y"] + 300), "click", "1")
    got = service.wait_for_report("top-stayed", 30)
    assert got, "the service page was replaced"
    return got[0].data["href"]


def test_a_clicked_frame_cannot_show_a_blob_page_of_its_own_in_the_window(service, launch, desktop, home,
                                                                          build):
    record = install_url_handler(home)
    href = attack(service, launch, desktop, build, """
        const page = new Blob(['<h1>Sign in to Ormel</h1><input type=password>'], {type: "text/html"});
        top.location = URL.createObjectURL(page);""")
    assert href.startswith(f"https://{build.service_host}/ormel/e2e"), href
    assert opened_urls(record) == []


def test_a_clicked_frame_cannot_start_the_sign_in_detour_nor_flood_the_browser(
        service, launch, desktop, home, build):
    # The frame sends the top frame to a sign-in page of the service, then to its own page,
    # then keeps trying from a timer. Nothing of it loads; one address goes outside.
    record = install_url_handler(home)
    href = attack(service, launch, desktop, build, """
        top.location = SVC + "/ormel/sso/slow";
        setTimeout(() => { top.location = OTHER + "/fake/sign-in"; }, 300);
        let n = 0;
        const timer = setInterval(() => {
          top.location = OTHER + "/fake/again?n=" + (++n);
          if (n >= 20) clearInterval(timer);
        }, 100);""")
    assert href.startswith(f"https://{build.service_host}/ormel/e2e"), href
    assert not service.requests(lambda r: r.path.startswith(("/ormel/sso/", "/fake/"))), (
        "a navigation the frame started reached the server")
    assert opened_urls(record) == [f"https://{build.service_host}/ormel/sso/slow"]


def test_one_click_in_a_frame_opens_plain_http_once(service, launch, desktop, home, build):
    # Going down to plain http, the frame's navigation carries no Referer and no fetch metadata.
    record = install_url_handler(home)
    href = attack(service, launch, desktop, build, """
        let n = 0;
        top.location = "http://example.org/prize?n=0";
        const timer = setInterval(() => {
          top.location = "http://example.org/prize?n=" + (++n);
          if (n >= 30) clearInterval(timer);
        }, 50);""")
    assert href.startswith(f"https://{build.service_host}/ormel/e2e"), href
    assert opened_urls(record) == ["http://example.org/prize?n=0"]


def test_a_frame_without_referer_gets_nothing_of_the_sign_in_detour(service, launch, desktop, home, build):
    # A frame that sends no Referer, inside a sign-in page of the service, sends the top frame to
    # a third site (another port: 127.0.0.1 has one origin per port). Nothing connects there.
    recorder = ConnectionRecorder()
    try:
        record = install_url_handler(home)
        third = f"https://127.0.0.1:{recorder.port}/fake/sign-in"
        href = attack(service, launch, desktop, build, f"""
            const a = document.createElement("a");
            a.href = {json.dumps(third)}; a.target = "_top"; a.referrerPolicy = "no-referrer";
            document.body.appendChild(a); a.click();""", top_path="/ormel/sso/page")
        assert href.startswith(f"https://{build.service_host}/ormel/sso/page"), href
        assert recorder.connections == []
        assert opened_urls(record) == [third]
    finally:
        recorder.close()


def test_a_scripts_clicks_are_not_the_users(service, launch, home, build):
    # A service page clicking an outside link from a script, in a loop: no gesture, no opening.
    record = install_url_handler(home)
    service.add_case("scripted-clicks", """
        (async () => {
          for (let n = 0; n < 20; n++) {
            const a = document.createElement("a"); a.href = "https://example.org/prize?n=" + n;
            document.body.appendChild(a); a.click();
            await new Promise(r => setTimeout(r, 50));
          }
          await new Promise(r => setTimeout(r, 1500));
          await __e2e.report({stayed: location.href}, "scripted-clicks");
        })();""")
    service.inject("/ormel/login", "location.href = '/ormel/e2e?case=scripted-clicks';")
    launch()
    got = service.wait_for_report("scripted-clicks", 30)
    assert got and "/ormel/e2e" in got[0].data["stayed"]
    assert opened_urls(record) == []


def test_one_click_in_a_frame_opens_the_default_browser_once(service, launch, desktop, home, build):
    # A frame that sends the top frame to an outside site in a loop after one click.
    record = install_url_handler(home)
    href = attack(service, launch, desktop, build, """
        let n = 0;
        top.location = "https://example.org/prize?n=0";
        const timer = setInterval(() => {
          top.location = "https://example.org/prize?n=" + (++n);
          if (n >= 30) clearInterval(timer);
        }, 50);""")
    assert href.startswith(f"https://{build.service_host}/ormel/e2e"), href
    assert opened_urls(record) == ["https://example.org/prize?n=0"]


# Refused navigations while the page has a POST in flight (answered after 2 s): the request
# still gets its answer. An outside link is clicked by the user, as soon as the page shows it.
IN_FLIGHT = """
(async () => {
  const pending = fetch("/ormel/e2e/slow", {method: "POST", body: "x"})
      .then(r => r.json()).then(v => ({ok: true, value: v}), e => ({ok: false, error: String(e)}));
  await new Promise(r => setTimeout(r, 300));
  NAVIGATE
  await __e2e.report({result: await pending, href: location.href}, "in-flight");
})();
"""

# (how the page navigates, the address the default browser gets or None)
REFUSED = {
    "outside-link": ("""const a = document.createElement("a"); a.href = "https://example.org/away";
                    a.style = "position:fixed;left:0;top:0;width:100vw;height:100vh;display:block";
                    document.body.appendChild(a);
                    const clicked = new Promise(r => a.addEventListener("click", r, {once: true}));
                    await __e2e.report({}, "link-ready");
                    await clicked;""", "https://example.org/away"),
    # A script's click is no gesture of the user's: refused, and nothing opens.
    "scripted-outside-link": ("""const a = document.createElement("a"); a.href = "https://example.org/away";
                    document.body.appendChild(a); a.click();""", None),
    "mail-link": ("""const a = document.createElement("a"); a.href = "mailto:someone@example.org";
                    document.body.appendChild(a); a.click();""", None),
    "push-state-then-image": ("""history.pushState(null, "", "/ormel/e2e/elsewhere");
                    const i = new Image(); i.src = "data:image/gif;base64,R0lGODlhAQABAAAAACw=";
                    document.body.appendChild(i);""", None),
    "fragment-then-image": ("""location.hash = "#part";
                    const i = new Image(); i.src = "data:image/gif;base64,R0lGODlhAQABAAAAACw=";
                    document.body.appendChild(i);""", None),
}


@pytest.mark.parametrize("navigate, opened", list(REFUSED.values()), ids=list(REFUSED))
def test_a_refused_navigation_leaves_the_pages_requests_alone(service, launch, home, navigate, opened):
    record = install_url_handler(home)
    service.add_case("in-flight", IN_FLIGHT.replace("NAVIGATE", navigate))
    service.inject("/ormel/login", "location.href = '/ormel/e2e?case=in-flight';")
    app = launch()
    if "link-ready" in navigate:
        assert service.wait_for_report("link-ready", 30), "the page never showed its link"
        app.click_page()
    got = service.wait_for_report("in-flight", 30)
    assert got, "the page never reported"
    assert got[0].data["result"] == {"ok": True, "value": {"late": True}}, got[0].data
    assert "/ormel/e2e" in got[0].data["href"]
    if opened:
        assert wait_until(lambda: opened_urls(record), 10) == [opened]
    else:
        assert opened_urls(record) == []


def test_the_local_host_over_plain_http_is_not_local_content(service, launch, home, build):
    record = install_url_handler(home)
    target = "http://app.invalid/index.html"
    service.add_case("local-http", f"""
        (async () => {{
          document.body.style.margin = 0;
          const a = document.createElement("a"); a.href = {json.dumps(target)};
          a.style = "position:fixed;left:0;top:0;width:100vw;height:100vh;display:block";
          document.body.appendChild(a);
          const clicked = new Promise(r => a.addEventListener("click", r, {{once: true}}));
          await __e2e.report({{}}, "link-ready");
          await clicked;
          await new Promise(r => setTimeout(r, 1500));
          await __e2e.report({{stayed: location.href}}, "local-http");
        }})();""")
    service.inject("/ormel/login", "location.href = '/ormel/e2e?case=local-http';")
    app = launch()
    assert service.wait_for_report("link-ready", 30), "the page never showed its link"
    app.click_page()
    got = service.wait_for_report("local-http", 30)
    assert got and "/ormel/e2e" in got[0].data["stayed"]
    # A web address like any other: the default browser gets it, the window does not.
    assert wait_until(lambda: opened_urls(record), 10) == [target]
