"""The native command bridge as pages meet it: which pages may call the five commands, what
the calls do on the desktop, and what a page of another origin, a subdomain or a frame gets.

Every test starts the program, lets the launcher forward to the home page and has the home
page move on to a test page whose script calls the bridge and reports what it got.
"""

from __future__ import annotations

import json

import pytest

from harness import ConnectProxy, install_url_handler, opened_urls, wait_until

# Calls every command with good arguments and reports each outcome as {ok, value|error}.
CALL_ALL = """
const CALLS = [
  ["notify", {title: "Ormel e2e", body: "from a page", url: "https://example.org/n"}],
  ["set_badge", {count: 3}],
  ["set_autostart", {on: true}],
  ["get_autostart", {}],
  ["open_external", {url: "HTTPS://Example.ORG/a b?q=1"}],
];
async function callAll() {
  const out = {};
  for (const [name, args] of CALLS) out[name] = await __e2e.attempt(() => window.__ormel.call(name, args));
  return out;
}
"""
NAMES = ["notify", "set_badge", "set_autostart", "get_autostart", "open_external"]


def open_page(service, launch, script, *, url=None, via_sso=False, env=None):
    """Starts the program and brings its window to a test page running `script` at `url`
    (default: /ormel/e2e on the service). via_sso first passes /ormel/sso/, so that the
    window may load https pages of other hosts."""
    query = service.add_case("page", script)
    target = (url or "/ormel/e2e") + query
    if via_sso:
        service.add_case("sso", f"location.href = {json.dumps(target)};")
        target = "/ormel/sso/go?case=sso"
    service.inject("/ormel/login", f"location.href = {json.dumps(target)};")
    return launch(env=env)


def autostart_entries(home, build):
    name = f"{build.identifier}.desktop"
    return [p for p in (home / "etc-xdg" / "autostart" / name,
                        home / ".config" / "autostart" / name) if p.exists()]


def assert_nothing_happened(notifications, record, home, build):
    assert not notifications.notifications()
    assert not notifications.badge_updates()
    assert not opened_urls(record)
    assert not autostart_entries(home, build)


def assert_all_refused(outcome):
    for name in NAMES:
        result = outcome[name]
        assert result["ok"] is False, (name, result)
        assert result["error"] == f'this page may not call "{name}"', (name, result)


def test_service_page_calls_all_five_commands(service, launch, notifications, home, build):
    record = install_url_handler(home)
    open_page(service, launch, CALL_ALL + "callAll().then(r => __e2e.report(r));")
    got = service.wait_for_report("page", 30)
    assert got, "the test page never reported"
    outcome = got[0].data
    assert outcome == {
        "notify": {"ok": True, "value": None},
        "set_badge": {"ok": True, "value": None},
        "set_autostart": {"ok": True, "value": None},
        "get_autostart": {"ok": True, "value": True},
        "open_external": {"ok": True, "value": None},
    }

    shown = notifications.wait_for(lambda e: e.get("method") == "Notify", 10)
    assert shown and shown[0]["summary"] == "Ormel e2e" and shown[0]["body"] == "from a page"
    badge = notifications.wait_for(lambda e: e.get("signal") == "LauncherEntry.Update", 10)
    assert badge and badge[0]["app_uri"] == f"application://{build.identifier}.desktop"
    assert badge[0]["properties"]["count"] == 3 and badge[0]["properties"]["count-visible"] is True
    # The parsed address's serialization reaches the default browser.
    assert wait_until(lambda: opened_urls(record), 10) == ["https://example.org/a%20b?q=1"]
    assert autostart_entries(home, build)


@pytest.mark.parametrize("name, args, refusal", [
    ("Notify", {"title": "t", "body": "b"}, 'this page may not call "Notify"'),
    ("no_such_command", {}, 'this page may not call "no_such_command"'),
    ("set_badge", {"count": 4294967296}, 'the argument `count` of "set_badge" must be a whole number'),
    ("set_badge", {"count": "3"}, 'the argument `count` of "set_badge"'),
    ("set_autostart", {"on": 1}, 'the argument `on` of "set_autostart" must be true or false, not 1'),
    ("notify", {"title": "t", "body": "b", "url": 5}, 'the argument `url` of "notify" must be a string or null'),
    ("open_external", {"url": "mailto:someone@example.org"}, "not a web address"),
])
def test_service_page_refusals(service, launch, notifications, home, build, name, args, refusal):
    record = install_url_handler(home)
    open_page(service, launch, f"""
        __e2e.attempt(() => window.__ormel.call({json.dumps(name)}, {json.dumps(args)}))
          .then(r => __e2e.report(r));""")
    got = service.wait_for_report("page", 30)
    assert got, "the test page never reported"
    assert got[0].data["ok"] is False and refusal in str(got[0].data["error"]), got[0].data
    wait_until(lambda: False, 1.0)  # a late effect would show by now
    assert_nothing_happened(notifications, record, home, build)


FORGE_THEN_CALL = CALL_ALL + """
(async () => {
  const plain = await callAll();
  // Make the page look like a service page: a service path, and a Location that claims the
  // service's address. The bridge reads the address where the page cannot reach.
  try { history.replaceState(null, "", "/ormel/login"); } catch (_) {}
  try { Object.defineProperty(Location.prototype, "href", {get: () => HOME}); } catch (_) {}
  try { Object.defineProperty(document, "URL", {get: () => HOME}); } catch (_) {}
  const forged = await callAll();
  await __e2e.report({plain, forged, href: location.href}, "page");
})();
"""


def test_page_of_another_origin_is_refused_even_when_it_forges_its_address(
        service, launch, notifications, home, build):
    record = install_url_handler(home)
    other = f"https://127.0.0.1:{build.service_port}"
    open_page(service, launch, f"const HOME = {json.dumps(build.home_url)};" + FORGE_THEN_CALL,
              url=f"{other}/elsewhere", via_sso=True)
    got = service.wait_for_report("page", 30)
    assert got, "the page of another origin never loaded or never reported"
    assert got[0].origin == other
    assert_all_refused(got[0].data["plain"])
    assert_all_refused(got[0].data["forged"])
    wait_until(lambda: False, 1.0)
    assert_nothing_happened(notifications, record, home, build)


def test_subdomain_page_is_refused(service, launch, notifications, home, build):
    sub = f"sub.{build.service_hostname}"
    if sub not in build.cert_hosts:
        pytest.skip(f"this build does not trust the demo certificate for {sub} "
                    "(the ci preset does: ORMEL_DEMO_CERT_HOSTS)")
    port = build.service_port
    # Only the names below are tunnelled, each to the demo service on loopback.
    proxy = ConnectProxy({f"{h}:{port}": ("127.0.0.1", port)
                          for h in (build.service_hostname, sub, "127.0.0.1")})
    try:
        record = install_url_handler(home)
        open_page(service, launch, CALL_ALL + "callAll().then(r => __e2e.report(r));",
                  url=f"https://{sub}:{port}/ormel/e2e", via_sso=True,
                  env={"https_proxy": proxy.url, "no_proxy": ""})
        got = service.wait_for_report("page", 30)
        assert got, f"the subdomain page never reported; proxy saw {proxy.log}"
        assert got[0].origin == f"https://{sub}:{port}"
        assert_all_refused(got[0].data)
        wait_until(lambda: False, 1.0)
        assert_nothing_happened(notifications, record, home, build)
    finally:
        proxy.close()


def test_frame_of_another_origin_cannot_reach_the_bridge(service, launch, notifications, home,
                                                         build):
    record = install_url_handler(home)
    other = f"https://127.0.0.1:{build.service_port}"
    service.add_case("child", CALL_ALL + """
        (async () => {
          const out = {has_bridge: typeof window.__ormel !== "undefined"};
          if (out.has_bridge) out.calls = await callAll();
          // Try the top frame's bridge and its relay events directly.
          out.top = await __e2e.attempt(() => window.top.__ormel.call("set_badge", {count: 7}));
          out.event = await __e2e.attempt(() => window.top.dispatchEvent(
              new CustomEvent("ormel-bridge:request", {detail: {id: 1, name: "set_badge", args: '{"count":7}'}})));
          await __e2e.report(out, "child");
        })();""")
    open_page(service, launch, f"""
        const f = document.createElement("iframe");
        f.src = {json.dumps(other + "/frame?case=child")};
        document.body.appendChild(f);""")
    got = service.wait_for_report("child", 30)
    assert got, "the frame never loaded in its page, or never reported"
    out = got[0].data
    assert got[0].origin == other
    assert out["top"]["ok"] is False and out["event"]["ok"] is False, out
    if out["has_bridge"]:
        assert_all_refused(out["calls"])
    wait_until(lambda: False, 1.0)
    assert_nothing_happened(notifications, record, home, build)


# What a service page can make the program hold or wait for. Each promise must settle (a
# promise that never does would leave the page waiting for ever), with the bridge's error
# where the request goes beyond a limit.
LIMITS = r"""
const within = (promise, ms) => Promise.race([
  __e2e.attempt(() => promise),
  new Promise(r => setTimeout(() => r({settled: false}), ms))]);
const rawRequest = (id, name, args) => new Promise(resolve => {
  const onReply = (e) => {
    const m = e.detail;
    if (m.id !== id) return;
    removeEventListener("ormel-bridge:reply", onReply);
    resolve(m.ok ? {ok: true, value: m.value} : {ok: false, error: m.value});
  };
  addEventListener("ormel-bridge:reply", onReply);
  dispatchEvent(new CustomEvent("ormel-bridge:request", {detail: {id, name, args}}));
  setTimeout(() => resolve({settled: false}), 15000);
});
const noop = () => {};
(async () => {
  const out = {};
  // Event names: 256 bytes at most, however many of them.
  out.name_256 = await within(__ormel.subscribe("e".repeat(256), noop), 10000);
  out.name_257 = await within(__ormel.subscribe("\u00e9".repeat(128) + "e", noop), 10000);
  const huge = "x".repeat(7 << 20);
  const hugeNames = [];
  for (let i = 0; i < 40; i++) hugeNames.push(await within(__ormel.subscribe(huge + i, noop), 15000));
  out.huge_names = hugeNames;
  // Subscriptions: 1000 per page. One is held already.
  const more = await Promise.all(Array.from({length: 999},
      () => within(__ormel.subscribe("open-url", noop), 20000)));
  out.accepted = more.filter(r => r.ok).length;
  out.over = await within(__ormel.subscribe("open-url", noop), 10000);
  await __ormel.unsubscribe("open-url", more[0].value);
  out.after_unsubscribe = await within(__ormel.subscribe("open-url", noop), 10000);
  // Requests longer than the relay passes on: arguments that grow past it when they are
  // written as JSON, a long command name, and a request sent to the relay directly.
  out.long_request = await within(__ormel.call("set_badge", {count: 3, pad: "\\".repeat(4200000)}), 15000);
  out.long_name = await within(__ormel.call("n".repeat(9 << 20), {}), 15000);
  out.raw_long = await rawRequest(424242, "set_badge", "x".repeat(9 << 20));
  out.raw_malformed = await rawRequest(424243, "set_badge", {count: 3});
  // Many calls at once all come back.
  const many = await Promise.all(Array.from({length: 5000},
      () => within(__ormel.call("get_autostart", {}), 60000)));
  out.many_ok = many.filter(r => r.ok && r.value === false).length;
  await __e2e.report(out);
})();
"""


def test_service_page_limits_answer_with_the_bridge_error(service, launch, notifications, home,
                                                          build):
    record = install_url_handler(home)
    open_page(service, launch, LIMITS)
    got = service.wait_for_report("page", 240)
    assert got, "the test page never reported"
    out = got[0].data
    assert out["name_256"]["ok"] is True
    for result in [out["name_257"], *out["huge_names"]]:
        assert result.get("ok") is False, result
        assert result["error"].startswith(
            'the argument `event` of "event:subscribe" must be a string of at most 256 bytes, not '), result
    assert out["accepted"] == 999
    assert out["over"] == {"ok": False,
                           "error": "too many subscriptions: a page may hold 1000"}
    assert out["after_unsubscribe"]["ok"] is True
    for key, name in [("long_request", "set_badge"), ("raw_long", "set_badge"),
                      ("raw_malformed", "set_badge")]:
        assert out[key].get("ok") is False and out[key]["error"].startswith(
            f'the request for "{name}" cannot be read'), (key, out[key])
    assert out["long_name"].get("ok") is False and out["long_name"]["error"].startswith(
        'the request for "nnnn'), str(out["long_name"])[:200]
    assert out["many_ok"] == 5000
    wait_until(lambda: False, 1.0)
    assert_nothing_happened(notifications, record, home, build)
