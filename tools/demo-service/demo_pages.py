"""The demo's own pages: home, commands, links, the sign-in detour through the stand-in
identity provider, and not-found."""

from __future__ import annotations

import html

from page_frame import hosts as _hosts, page as _page

_NAV = ('<nav><a href="/ormel/login">Home</a><a href="/ormel/commands">Commands</a>'
        '<a href="/ormel/links">Links</a><a href="/ormel/sso/start">Sign in again</a></nav>')

_COMMANDS_JS = """
const out = document.getElementById("log");
function show(what, v) { out.textContent += what + " -> " + JSON.stringify(v) + "\\n"; }
async function run(name, args) {
  try { show(name, await window.__ormel.call(name, args)); }
  catch (e) { show(name + " refused", e && e.message !== undefined ? e.message : e); }
}
document.getElementById("notify").onclick = () => run("notify",
  {title: "Ormel", body: "A message from the demo service", url: location.origin + "/ormel/login#from-notification"});
document.getElementById("badge").onclick = () => run("set_badge",
  {count: Number(document.getElementById("count").value)});
document.getElementById("get-auto").onclick = () => run("get_autostart", {});
document.getElementById("auto-on").onclick = () => run("set_autostart", {on: true});
document.getElementById("auto-off").onclick = () => run("set_autostart", {on: false});
document.getElementById("external").onclick = () => run("open_external",
  {url: "https://example.org/from-ormel"});
if (window.__ormel) {
  window.__ormel.subscribe("open-url", (u) => show("open-url event", u))
    .then(() => show("subscribed", "open-url"), (e) => show("subscribe refused", String(e)));
} else {
  show("no bridge", "this page is not in the Ormel window");
}
"""


def route(path: str, query: dict, host_header: str, inject: str) -> tuple:
    """(status, body, extra headers) for a GET of a demo page; `inject` is a test's script for
    that page ("" when none)."""
    service, idp = _hosts(host_header)
    if path == "/":
        return 200, _page("Demo service", "<h1>Demo service</h1><p>Its root page lies outside "
                          "the Ormel pages; the Ormel window sends it to the browser.</p>"
                          '<p><a href="/ormel/login">Ormel</a></p>', inject), {}
    if path in ("/ormel", "/ormel/", "/ormel/login"):
        body = ("<h1>Ormel \u2014 signed in as demo</h1>" + _NAV +
                "<p>This is the demo service. Try the native commands on the "
                '<a href="/ormel/commands">commands page</a>, or follow the '
                '<a href="/ormel/links">links</a> to see which stay in the window.</p>')
        return 200, _page("Ormel", body, inject), {}
    if path == "/ormel/commands":
        body = ("<h1>Commands</h1>" + _NAV +
                '<p><button id="notify">notify</button></p>'
                '<p><input id="count" type="number" value="3" min="0"> '
                '<button id="badge">set_badge</button></p>'
                '<p><button id="get-auto">get_autostart</button>'
                '<button id="auto-on">set_autostart on</button>'
                '<button id="auto-off">set_autostart off</button></p>'
                '<p><button id="external">open_external</button></p>'
                '<div id="log"></div>')
        return 200, _page("Ormel commands", body, _COMMANDS_JS + inject), {}
    if path == "/ormel/links":
        body = ("<h1>Links</h1>" + _NAV + "<ul>"
                '<li><a href="/ormel/commands">A service page</a> (stays)</li>'
                '<li><a href="/">The service root</a> (default browser)</li>'
                '<li><a href="https://example.org/">Another site</a> (default browser)</li>'
                '<li><a href="https://example.org/" target="_blank">Another site, new window</a> (nothing)</li>'
                '<li><a href="mailto:demo@example.org">A mail address</a> (nothing)</li>'
                "</ul>")
        return 200, _page("Ormel links", body, inject), {}
    if path.startswith("/ormel/sso/"):
        if path == "/ormel/sso/return":
            body = ("<h1>Signed in</h1><p>Back from the identity provider.</p>"
                    '<p><a href="/ormel/login">Continue to Ormel</a></p>')
        else:
            body = ("<h1>Sign in</h1><p>Ormel signs you in through an identity provider on "
                    f'another site.</p><p><a href="https://{idp}/idp/login?return='
                    f'{html.escape(service)}">Continue to the identity provider</a></p>')
        return 200, _page("Ormel sign-in", body, inject), {}
    if path == "/idp/login":
        back = (query.get("return") or [service])[0]
        body = ("<h1>Demo ID</h1><p>Signed in as demo.</p>"
                f'<p><a href="https://{html.escape(back)}/ormel/sso/return">Return to Ormel</a></p>')
        return 200, _page("Demo ID", body, inject), {}
    if path.startswith("/ormel/"):
        return 404, _page("Not found", "<h1>Not found</h1>" + _NAV, inject), {}
    return 404, _page("Not found", "<h1>Not found</h1>", inject), {}
