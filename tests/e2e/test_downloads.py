"""Downloads in the real window: what the service starts is saved in the download folder next
to, never over, what is there, with a notification; a broken download leaves nothing under
its name; hidden frames of another origin save nothing at all. The downloads bar below the
page shows each one's progress, cancels it, and shows a saved file in the file manager, as
the notification's click does."""

from __future__ import annotations

import json
from pathlib import Path

import pytest

from urllib.parse import urlencode

from harness import FileManager, opened_urls, wait_until, write_desktop_entry
from server import download_body


def navigate_from_home(service, *paths, gap_ms=1500):
    """The service's home page sends its own top frame to each path in turn."""
    script = "".join(f"setTimeout(() => {{ location.href = {json.dumps(p)}; }}, {200 + i * gap_ms});"
                     for i, p in enumerate(paths))
    service.inject("/ormel/login", script)


def files(folder: Path) -> dict:
    """{name: bytes} of everything in `folder`, hidden files included."""
    if not folder.is_dir():
        return {}
    return {p.name: p.read_bytes() for p in folder.iterdir()}


def install_folder_handler(home: Path, broken: bool = False) -> Path:
    """A recorder as the default handler of folders; returns the file it appends to. A broken
    one names a program that is not there, as a desktop without a file manager may."""
    record = home / "opened-folders.txt"
    script = home / "bin" / "record-folder"
    script.parent.mkdir(parents=True, exist_ok=True)
    script.write_text(f'#!/bin/sh\nfor a in "$@"; do printf \'%s\\n\' "$a" >> "{record}"; done\n')
    script.chmod(0o755)
    write_desktop_entry(home / ".local" / "share" / "applications" / "ormel-e2e-files.desktop", {
        "Type": "Application", "Name": "Test files",
        "Exec": "/nonexistent/ormel-e2e-no-file-manager %u" if broken else f"{script} %u",
        "MimeType": "inode/directory;", "NoDisplay": "true",
    })
    mimeapps = home / ".config" / "mimeapps.list"
    text = mimeapps.read_text() if mimeapps.exists() else ""
    line = "inode/directory=ormel-e2e-files.desktop"
    if "[Default Applications]\n" in text:
        text = text.replace("[Default Applications]\n", f"[Default Applications]\n{line}\n", 1)
    else:
        text = f"[Default Applications]\n{line}\n\n" + text
    mimeapps.write_text(text)
    return record


def downloaded(notifications, count, timeout=30):
    return notifications.wait_for(
        lambda e: e.get("method") == "Notify" and e["summary"].startswith("Downloaded "), timeout, count)


@pytest.mark.parametrize("where", ["fallback", "user-dirs"])
def test_the_same_name_twice_keeps_every_file(desktop, service, notifications, launch, home, where):
    if where == "fallback":
        # No user-dirs file: ~/Downloads, made on first use.
        folder, existing = home / "Downloads", {}
        names = ["report.pdf", "report (1).pdf"]
    else:
        folder = home / "Fetched"
        folder.mkdir()
        (folder / "report.pdf").write_bytes(b"the user's own report")
        existing = {"report.pdf": b"the user's own report"}
        (home / ".config" / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Fetched"\n')
        names = ["report (1).pdf", "report (2).pdf"]
    record = install_folder_handler(home)
    navigate_from_home(service, "/ormel/download/file?name=report.pdf&v=1&size=300000",
                       "/ormel/download/file?name=report.pdf&v=2&size=200000")
    launch()

    shown = downloaded(notifications, 2)
    assert [n["summary"] for n in shown] == [f"Downloaded {n}" for n in names]
    assert wait_until(lambda: len(files(folder)) == len(existing) + 2, 10), files(folder)
    assert files(folder) == {**existing,
                             names[0]: download_body("report.pdf", "1", 300000),
                             names[1]: download_body("report.pdf", "2", 200000)}

    notifications.activate(shown[0]["id"], "default")
    assert wait_until(lambda: opened_urls(record), 10), "the click opened no folder"
    assert [Path(u.removeprefix("file://")) for u in opened_urls(record)] == [folder]


def test_a_broken_download_leaves_nothing_under_its_name(desktop, service, notifications, launch,
                                                         home):
    folder = home / "Downloads"
    navigate_from_home(service, "/ormel/download/broken?name=disk.iso&size=2000000")
    launch()

    assert service.wait_for_request(lambda r: r.path.startswith("/ormel/download/broken"), 30)
    # While the server waits with half of it sent, only a hidden temporary name exists.
    partial = wait_until(lambda: [n for n in files(folder) if n.startswith(".disk.iso.") and n.endswith(".part")], 10)
    assert partial and "disk.iso" not in files(folder)
    # Then it hangs up short of the promised length, which the engine calls finished.
    failed = notifications.wait_for(
        lambda e: e.get("method") == "Notify" and e["summary"] == "Download failed", 30)
    assert failed and "disk.iso" in failed[0]["body"]
    assert files(folder) == {}


def test_hidden_frames_of_another_origin_save_nothing(desktop, service, notifications, launch, home):
    folder = home / "Downloads"
    folder.mkdir()
    (folder / "thesis.pdf").write_bytes(b"my thesis")
    navigate_from_home(service, "/ormel/download/attack?name=thesis.pdf")
    launch()

    # Every frame ran, and the attachments were asked for, each more than once.
    assert len(service.wait_for_report("frame-ran", 30, count=3)) == 3
    assert service.wait_for_request(lambda r: "again=1" in r.path, 15)
    wait_until(lambda: False, 3)
    asked = service.requests(lambda r: r.path.startswith("/ormel/download/file"))
    assert len(asked) >= 3, asked
    assert files(folder) == {"thesis.pdf": b"my thesis"}
    assert not downloaded(notifications, 1, timeout=0.5)


@pytest.mark.parametrize("frame_host, how, saved", [
    ("service", "link", True),
    ("other", "link", False),
    ("other", "top-link", False),
], ids=["service-frame", "other-origin-frame", "other-origin-frame-sends-the-top"])
def test_a_click_in_a_frame_saves_only_for_the_service(desktop, service, notifications, launch,
                                                       home, build, frame_host, how, saved):
    port = build.service_port
    hosts = {"service": f"{build.service_hostname}:{port}", "other": f"127.0.0.1:{port}"}
    # The link points at the frame's own origin, or at the service for the top frame.
    file_host = hosts["service"] if how == "top-link" else hosts[frame_host]
    to = f"https://{file_host}/ormel/download/file?" + urlencode({"name": "clicked.txt", "v": how})
    frame = f"https://{hosts[frame_host]}/ormel/download/frame?" + urlencode({"to": to, "how": how})
    navigate_from_home(service, "/ormel/download/clicked?" + urlencode({"frame": frame}))
    app = launch()
    wid = app.mapped_window()
    assert service.wait_for_report("frame-ran", 30)
    wait_until(lambda: False, 0.5)
    desktop.x("xdotool", "mousemove", "--window", str(wid), "300", "300", "click", "1")

    assert service.wait_for_request(lambda r: "clicked.txt" in r.path, 15), "the click did not land"
    folder = home / "Downloads"
    if saved:
        assert downloaded(notifications, 1)
        assert files(folder) == {"clicked.txt": download_body("clicked.txt", how, 4096)}
    else:
        wait_until(lambda: False, 3)
        assert files(folder) == {}
        assert not downloaded(notifications, 1, timeout=0.5)


# A service page makes a file itself and offers it as a link with a download name.
MADE_BY_THE_PAGE = """
const a = document.createElement("a");
a.textContent = "Save";
a.style = "display:block;position:fixed;inset:0;background:#c8e6c9";
a.href = KIND === "blob" ? URL.createObjectURL(new Blob(["made by the page"], {type: "text/plain"}))
                         : "data:text/plain,made%20by%20the%20page";
a.download = "made.txt";
document.body.appendChild(a);
__e2e.report(a.href, "frame-ran");
"""


@pytest.mark.parametrize("kind, saved", [("blob", True), ("data", False)])
def test_a_file_the_service_page_makes_is_saved_from_a_blob(desktop, service, notifications, launch,
                                                            home, kind, saved):
    """A blob: address names the page that made it; a data: address names nobody, and the
    engine says nothing else about who started it, so it is refused."""
    service.add_case("made", f"const KIND = {json.dumps(kind)};" + MADE_BY_THE_PAGE)
    navigate_from_home(service, "/ormel/e2e?case=made")
    app = launch()
    wid = app.mapped_window()
    assert service.wait_for_report("frame-ran", 30)
    wait_until(lambda: False, 0.5)
    desktop.x("xdotool", "mousemove", "--window", str(wid), "300", "300", "click", "1")
    if saved:
        assert downloaded(notifications, 1)
        assert files(home / "Downloads") == {"made.txt": b"made by the page"}
    else:
        assert not downloaded(notifications, 1, timeout=5)
        assert files(home / "Downloads") == {}


ENV = {"G_MESSAGES_DEBUG": "ormel-downloads"}


def bar_texts(app, name):
    """What the downloads bar showed for `name`, in order (GLib's sizes have a no-break space)."""
    prefix = f"the downloads bar shows {name}: "
    return [line.split(prefix, 1)[1].replace("\xa0", " ") for line in app.stderr().splitlines() if prefix in line]


def open_downloads_list(desktop, app, wid):
    """Clicks the bar's Downloads button, at the bottom left of the window."""
    before = app.stderr().count("the downloads list is open")
    info = desktop.window_info(wid)
    desktop.x("xdotool", "windowactivate", "--sync", str(wid))
    # Not --sync: the pointer may be there already, from the test before.
    desktop.x("xdotool", "mousemove", "--window", str(wid), "50", str(info["height"] - 20), "click", "1")
    assert wait_until(lambda: app.stderr().count("the downloads list is open") > before, 10), app.stderr()


def test_the_downloads_bar_shows_progress_and_cancel_removes_what_was_written(
        desktop, service, notifications, launch, home):
    folder = home / "Downloads"
    navigate_from_home(service, "/ormel/download/slow?name=big.bin&size=2000000&seconds=40")
    app = launch(env=ENV)
    wid = app.mapped_window()
    # Progress: the bar counts up while the server sends the file in pieces.
    assert wait_until(lambda: len({t for t in bar_texts(app, "big.bin") if t.endswith(" of 2.0 MB")}) >= 3, 30), \
        bar_texts(app, "big.bin")
    assert [n for n in files(folder) if n.startswith(".big.bin.") and n.endswith(".part")]

    # The list's keyboard is on the running download's Cancel.
    open_downloads_list(desktop, app, wid)
    desktop.x("xdotool", "key", "Return")
    assert wait_until(lambda: "cancelled: big.bin" in app.stderr(), 15), app.stderr()
    assert bar_texts(app, "big.bin")[-1] == "Cancelled"
    assert wait_until(lambda: files(folder) == {}, 10), files(folder)
    assert not downloaded(notifications, 1, timeout=1)
    assert app.running()


def test_show_in_folder_asks_the_file_manager_to_select_the_file(desktop, service, notifications, launch, home,
                                                                 tmp_path):
    manager = FileManager(desktop, tmp_path / "file-manager.log")
    try:
        navigate_from_home(service, "/ormel/download/file?name=notes.txt&size=5000")
        app = launch(env=ENV)
        wid = app.mapped_window()
        shown = downloaded(notifications, 1)
        assert shown
        saved = (home / "Downloads" / "notes.txt").as_uri()
        # The notification's click, then the bar's Show in Folder (after Open, which has the
        # keyboard first).
        notifications.activate(shown[0]["id"], "default")
        assert wait_until(lambda: len(manager.shown()) == 1, 10), app.stderr()
        open_downloads_list(desktop, app, wid)
        desktop.x("xdotool", "key", "Tab", "Return")
        assert wait_until(lambda: len(manager.shown()) == 2, 10), app.stderr()
        assert [e["uris"] for e in manager.shown()] == [[saved], [saved]]
    finally:
        manager.stop()


def test_a_desktop_with_no_file_manager_and_no_folder_handler_says_so_in_the_window(
        desktop, service, notifications, launch, home):
    # (With a folder handler and no file manager the folder opens: see the first test.)
    record = install_folder_handler(home, broken=True)
    navigate_from_home(service, "/ormel/download/file?name=notes.txt&size=5000")
    app = launch(env=ENV)
    app.mapped_window()
    shown = downloaded(notifications, 1)
    assert shown
    notifications.activate(shown[0]["id"], "default")
    assert wait_until(lambda: "the window says: The desktop has no file manager" in app.stderr(), 15), \
        app.stderr()
    assert not opened_urls(record)
