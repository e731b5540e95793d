"""The window's own behaviour towards the user and its pages: keyboard and wheel zoom, and the
launcher page served for any path of the program's local content."""

from __future__ import annotations

import json

import pytest

from harness import wait_until

# Reports the page's CSS width now and after every resize; zoom changes it.
WIDTH_PAGE = """
__e2e.report(innerWidth, "width");
addEventListener("resize", () => __e2e.report(innerWidth, "width"));
"""


def widths(service):
    return [r.data for r in service.reports("width")]


@pytest.mark.parametrize("zoom_in, reset", [
    (["key", "ctrl+plus"], ["key", "ctrl+0"]),
    (["key", "ctrl+equal"], ["key", "ctrl+0"]),
    (["click", "4"], ["key", "ctrl+0"]),  # wheel up with Ctrl held
], ids=["ctrl-plus", "ctrl-equal", "ctrl-wheel"])
def test_zoom_shortcuts(desktop, service, launch, zoom_in, reset):
    service.add_case("zoom", WIDTH_PAGE)
    service.inject("/ormel/login", "location.href = '/ormel/e2e?case=zoom';")
    app = launch()
    wid = app.mapped_window()
    first = service.wait_for_report("width", 30)
    assert first
    base = first[0].data

    desktop.x("xdotool", "windowactivate", "--sync", str(wid))
    info = desktop.window_info(wid)
    desktop.x("xdotool", "mousemove", str(info["x"] + 600), str(info["y"] + 400))
    if zoom_in[0] == "click":
        desktop.x("xdotool", "keydown", "ctrl", "click", zoom_in[1], "keyup", "ctrl")
    else:
        desktop.x("xdotool", *zoom_in)
    assert wait_until(lambda: widths(service)[-1] < base, 10), f"no zoom: {widths(service)}"

    desktop.x("xdotool", *reset)
    assert wait_until(lambda: widths(service)[-1] == base, 10), f"no reset: {widths(service)}"


@pytest.mark.parametrize("path", ["/", "/nothing-here.png", "/index", "/some/deep/path/"])
def test_any_local_path_serves_the_launcher_page(desktop, service, launch, path):
    # A service page sends the window to the program's local content; the launcher page
    # there probes the home address again and forwards back to it.
    local = f"ormel://app.invalid{path}"
    service.add_case("go", f"location.href = {json.dumps(local)};")
    service.inject("/ormel/login", "if (!sessionStorage.getItem('went')) {"
                                   " sessionStorage.setItem('went', '1');"
                                   " location.href = '/ormel/e2e?case=go'; }")
    launch()
    went = service.wait_for_request(lambda r: r.path == "/ormel/e2e?case=go", 30)
    assert went
    probe = service.wait_for_request(lambda r: r.method == "HEAD" and r.path == "/ormel/login",
                                     20, after=went.t)
    assert probe, f"{local} did not serve the launcher page"
    assert service.wait_for_request(lambda r: r.method == "GET" and r.path == "/ormel/login",
                                    20, after=probe.t)
