"""The frame of every page the service serves: its style, and the report helper the
end-to-end tests' pages use (window.__e2e)."""

from __future__ import annotations

import html

_STYLE = """
:root { color-scheme: light dark; }
body { font: 16px system-ui, sans-serif; margin: 2rem auto; max-width: 46rem; padding: 0 1rem;
       background: #fbf8f2; color: #211c15; }
@media (prefers-color-scheme: dark) { body { background: #13110d; color: #f2eadb; } }
h1 { font: 500 28px Georgia, serif; }
button { margin: 0.2rem 0.4rem 0.2rem 0; }
#log { white-space: pre-wrap; font-family: monospace; border-top: 1px solid #8884; padding-top: .5rem; }
nav a { margin-right: 1rem; }
"""

# A helper every test page has: report(data) posts to this page's own origin and resolves
# when the service has recorded it.
_REPORT_JS = """
window.__e2e = {
  case: new URLSearchParams(location.search).get("case") || location.pathname,
  report(data, kase) {
    return fetch("/ormel/e2e/report", {
      method: "POST", headers: {"Content-Type": "application/json"},
      body: JSON.stringify({case: kase || window.__e2e.case, data: data}),
    });
  },
  // Runs fn and reports its result or its error as {ok, value} / {ok: false, error}.
  async attempt(fn) {
    try { return {ok: true, value: await fn()}; }
    catch (e) { return {ok: false, error: (e && e.message !== undefined) ? String(e.message) : e}; }
  },
};
"""


def page(title: str, body_html: str, script: str = "", head_extra: str = "") -> bytes:
    scripts = f"<script>{_REPORT_JS}</script>"
    if script:
        scripts += f"<script>{script}</script>"
    return (
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
        f"<title>{html.escape(title)}</title><style>{_STYLE}</style>{head_extra}</head>"
        f"<body>{body_html}{scripts}</body></html>"
    ).encode("utf-8")


def hosts(host_header: str) -> tuple:
    """(service host with port, the identity provider's host with port). The stand-in
    provider is this same server under 127.0.0.1, which is another host to the program."""
    host = host_header or "localhost"
    port = ""
    if host.startswith("["):
        end = host.find("]")
        port = host[end + 1:]
    elif ":" in host:
        port = host[host.rfind(":"):]
    return host, "127.0.0.1" + port
