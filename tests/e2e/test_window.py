"""The window's own behaviour towards the user and its pages: keyboard and wheel zoom, files
dropped on it, and the launcher page served for any path of the program's local content."""

from __future__ import annotations

import json

import pytest

import subprocess
import time

from harness import E2E_DIR, _read_line, wait_until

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


def test_the_zoom_level_is_kept_over_a_restart_and_ctrl_0_resets_it(desktop, service, launch, home, build):
    saved = home / ".config" / build.identifier / ".zoom-level"
    service.add_case("zoom", WIDTH_PAGE)
    service.inject("/ormel/login", "location.href = '/ormel/e2e?case=zoom';")
    env = {"G_MESSAGES_DEBUG": "ormel-zoom"}
    app = launch(env=env)
    wid = app.mapped_window()
    first = service.wait_for_report("width", 30)
    assert first
    base = first[0].data
    desktop.x("xdotool", "windowactivate", "--sync", str(wid))
    desktop.x("xdotool", "key", "ctrl+plus", "ctrl+plus")
    assert wait_until(lambda: "the zoom shows 121 %" in app.stderr(), 10), app.stderr()
    assert wait_until(lambda: saved.exists() and saved.read_text() == "1.21\n", 10)
    zoomed = wait_until(lambda: widths(service)[-1] if widths(service)[-1] < base else None, 10)
    assert zoomed, widths(service)
    app.stop()

    reports = len(widths(service))
    app = launch(env=env)
    wid = app.mapped_window()
    assert wait_until(lambda: len(widths(service)) > reports, 30)
    assert widths(service)[reports] == zoomed, "the restart did not keep the zoom"
    desktop.x("xdotool", "windowactivate", "--sync", str(wid))
    desktop.x("xdotool", "key", "ctrl+0")
    assert wait_until(lambda: widths(service)[-1] == base, 10), widths(service)
    assert "the zoom shows 100 %" in app.stderr()
    assert wait_until(lambda: saved.read_text() == "1\n", 10)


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


DROP_PAGE = """
addEventListener("dragover", (e) => e.preventDefault());
addEventListener("drop", async (e) => {
  e.preventDefault();
  const files = await Promise.all([...e.dataTransfer.files].map(
      async (f) => ({name: f.name, type: f.type, size: f.size, bytes: [...new Uint8Array(await f.arrayBuffer())]})));
  __e2e.report({files, types: [...e.dataTransfer.types], target: e.target.localName}, "drop");
});
__e2e.report(location.origin, "ready");
"""


@pytest.mark.parametrize("page", ["service", "other-site"])
def test_a_dropped_file_reaches_the_services_page_with_its_bytes(desktop, service, launch, home, build, tmp_path,
                                                                   page):
    dropped = tmp_path / "dropped file.txt"
    dropped.write_bytes("hello, wörld\n".encode() + bytes(range(256)) * 40)
    service.add_case("drop", DROP_PAGE)
    if page == "service":
        service.inject("/ormel/login", "location.href = '/ormel/e2e?case=drop';")
    else:
        # The sign-in detour's other site loads in the window, and takes no files.
        idp = f"https://127.0.0.1:{build.service_port}"
        service.add_case("detour", f"location.href = {json.dumps(idp + '/idp/login?case=drop')};")
        service.inject("/ormel/login", "location.href = '/ormel/sso/start?case=detour';")
    app = launch(env={"G_MESSAGES_DEBUG": "ormel-drop"})
    wid = app.mapped_window()
    ready = service.wait_for_report("ready", 30)
    assert ready
    assert (ready[0].data == f"https://{build.service_host}") == (page == "service"), ready[0].data

    # A real drag with the pointer, from a GTK window that offers the file as a file manager
    # does, to the middle of the program's window.
    source = subprocess.Popen(
        ["/usr/bin/python3", str(E2E_DIR / "fixtures" / "drag_source.py"), str(dropped)],
        env=desktop.env_for(home), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
    try:
        assert _read_line(source, 15) == "ready"
        src = desktop.window_info(wait_until(lambda: desktop.find_windows("^Drag source$"), 10)[0])
        dst = desktop.window_info(wid)
        x0, y0, x1, y1 = src["x"] + 100, src["y"] + 100, dst["x"] + 600, dst["y"] + 400
        desktop.x("xdotool", "mousemove", "--sync", str(x0), str(y0), "mousedown", "1")
        for i in range(1, 21):
            desktop.x("xdotool", "mousemove", "--sync", str(x0 + (x1 - x0) * i // 20),
                      str(y0 + (y1 - y0) * i // 20))
            time.sleep(0.05)
        time.sleep(0.3)
        desktop.x("xdotool", "mouseup", "1")
        if page == "other-site":
            assert "files dragged over a page that takes none" in app.stderr()
            assert not service.wait_for_report("drop", 5)
            return
        got = service.wait_for_report("drop", 15)
        assert got, f"the page got no drop event:\n{app.stderr()}"
        content = dropped.read_bytes()
        assert got[0].data["files"] == [{"name": "dropped file.txt", "type": "text/plain", "size": len(content),
                                         "bytes": list(content)}], got[0].data["types"]
        assert got[0].data["types"] == ["Files"]
    finally:
        source.terminate()
        source.wait(timeout=5)
