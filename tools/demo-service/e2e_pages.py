"""Pages only the end-to-end tests use: the pages whose script a test supplies (?case=),
a redirect to any address, and pages whose hidden frames of another origin try to save files."""

from __future__ import annotations

import html
import json
from typing import Optional
from urllib.parse import urlencode

from page_frame import hosts as _hosts, page as _page


def route(path: str, query: dict, host_header: str, cases: dict, inject: str) -> Optional[tuple]:
    """(status, body, extra headers) for a GET of a test page, or None for any other path.
    `cases`: case name -> (script text, extra response headers), served for ?case=<name> on
    any path."""
    case = (query.get("case") or [None])[0]
    if case is not None and case in cases:
        script, headers = cases[case]
        return 200, _page(f"e2e {case}", f"<h1>{html.escape(case)}</h1>", script), dict(headers)

    service, idp = _hosts(host_header)

    if path == "/ormel/e2e/redirect":
        # A service page that answers with a redirect to any address, as a service might
        # send a user on after a form.
        target = (query.get("to") or ["/ormel/login"])[0]
        return 302, _page("Moved", "<p>Moved.</p>"), {"Location": target}

    if path == "/ormel/download/attack":
        # Hidden frames of another origin (the identity provider's host) that try to save
        # files: an attachment of their own, one they navigate to themselves (twice), a
        # service attachment, and the top frame sent to a service attachment.
        name = (query.get("name") or ["thesis.pdf"])[0]
        q = urlencode({"name": name, "v": "attack"})
        own = f"https://{idp}/ormel/download/file?{q}"
        theirs = f"https://{service}/ormel/download/file?{q}"
        frames = [own] + [f"https://{idp}/ormel/download/frame?" + urlencode({"to": to, "how": how})
                          for to, how in ((own, "self"), (theirs, "self"), (theirs, "top"))]
        body = "<h1>A page with hidden frames</h1>" + "".join(
            f'<iframe style="display:none" src="{html.escape(f)}"></iframe>' for f in frames)
        return 200, _page("Ormel attack", body, inject), {}
    if path == "/ormel/download/clicked":
        # One frame over the whole page, so a click anywhere lands in it.
        frame = (query.get("frame") or [""])[0]
        body = (f'<iframe src="{html.escape(frame)}" style="position:fixed;inset:0;width:100%;'
                'height:100%;border:0"></iframe>')
        return 200, _page("Ormel frame", body, inject), {}
    if path == "/ormel/download/frame":
        # how: "self" or "top" navigates at once, twice; "link" or "top-link" waits for a
        # click on a link over the whole frame.
        to = (query.get("to") or [""])[0]
        how = (query.get("how") or [""])[0]
        if how in ("link", "top-link"):
            target = ' target="_top"' if how == "top-link" else ""
            body = (f'<a href="{html.escape(to)}"{target} style="display:block;position:fixed;'
                    'inset:0;background:#c8e6c9">Save</a>')
            return 200, _page("Frame", body, "__e2e.report(location.href, 'frame-ran');"), {}
        target = "top.location" if how == "top" else "location"
        # The top frame is sent last: refusing that navigation stops the page's loads, frames'
        # included, which would hide whether the other frames' own attempts were refused.
        delay = 1500 if how == "top" else 0
        script = (f"const to = {json.dumps(to)};"
                  f"__e2e.report(to, 'frame-ran').finally(() => setTimeout(() => {{ {target}.href = to;"
                  f" setTimeout(() => {{ {target}.href = to + '&again=1'; }}, 500); }}, {delay}));")
        return 200, _page("Frame", "<p>frame</p>", script), {}
    return None
