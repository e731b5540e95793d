"""Pages asking for the user's location or clipboard, in the real window: a page of the service
is asked about once (the prompt's Allow or Deny pressed with its key, Alt+A or Alt+D, through
xdotool), the answer is kept beside the window state and applied after a restart without a
prompt; a frame of another origin is refused without one.

Nothing on the test machine provides a position, so an allowed request ends in "position
unavailable" or a time-out (error 2 or 3), a refused one in "permission denied" (error 1);
the page's own permission query shows the stored state.
"""

from __future__ import annotations

import json
import subprocess
import sys

import pytest

from harness import wait_until

ENV = {"G_MESSAGES_DEBUG": "ormel-permissions"}
ASKING = "geolocation: asking the user"
# The bar takes a press only a moment after it appears.
READY = "the prompt takes answers"

# ask() reports the permission state before, the request's outcome and the state after.
ASK = """
async function state() {
  try { return (await navigator.permissions.query({name: "geolocation"})).state; }
  catch (e) { return "query failed: " + e; }
}
async function ask(kase) {
  const before = await state();
  const outcome = await new Promise(done => navigator.geolocation.getCurrentPosition(
      () => done("position"), e => done(e.code === 1 ? "denied" : "allowed"), {timeout: 5000}));
  await __e2e.report({origin: location.origin, before, outcome, after: await state()}, kase);
}
"""

TOP = ASK + "ask('asked');"


def permission_file(home, build):
    return home / ".config" / build.identifier / ".site-permissions.json"


def answer_prompt(app, desktop, wid, key, asking=ASKING):
    assert wait_until(lambda: asking in app.stderr() and READY in app.stderr(), 30), app.stderr()
    desktop.x("xdotool", "windowactivate", "--sync", str(wid))
    desktop.x("xdotool", "key", key)


def start(service, launch, case="top", script=TOP):
    service.add_case(case, script)
    service.inject("/ormel/login", f"location.replace('/ormel/e2e/geo?case={case}');")
    app = launch(env=ENV)
    return app, app.mapped_window()


# A denial the engine shows only to a document that met it: a new page reads "prompt" until
# its own request is refused (without a prompt).
@pytest.mark.parametrize("key, stored, outcome, state, restarted", [
    ("alt+a", "allow", "allowed", "granted", "granted"),
    ("alt+d", "deny", "denied", "denied", "prompt"),
])
def test_a_location_request_is_asked_once_and_its_answer_applies_after_a_restart(
        service, launch, desktop, home, build, key, stored, outcome, state, restarted):
    svc = f"https://{build.service_host}"
    app, wid = start(service, launch)
    answer_prompt(app, desktop, wid, key)
    got = service.wait_for_report("asked", 30)
    assert got, app.stderr()
    assert got[0].data == {"origin": svc, "before": "prompt", "outcome": outcome, "after": state}
    assert json.loads(permission_file(home, build).read_text()) == {svc: {"geolocation": stored}}
    app.stop()

    app, wid = start(service, launch)
    got = service.wait_for_report("asked", 30, count=2)
    assert len(got) == 2, app.stderr()
    assert got[1].data == {"origin": svc, "before": restarted, "outcome": outcome, "after": state}, app.stderr()
    assert ASKING not in app.stderr()


def test_a_damaged_entry_is_asked_again_and_the_sound_ones_are_kept(service, launch, desktop, home, build):
    svc = f"https://{build.service_host}"
    path = permission_file(home, build)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({svc: {"camera": "deny", "geolocation": 42}, "not an origin": {"camera": "allow"}}))
    app, wid = start(service, launch)
    answer_prompt(app, desktop, wid, "alt+a")
    got = service.wait_for_report("asked", 30)
    assert got and got[0].data["outcome"] == "allowed", app.stderr()
    assert json.loads(path.read_text()) == {svc: {"camera": "deny", "geolocation": "allow"}}


# The service page holds two frames of another origin, one of them with the location, the
# camera and the clipboard delegated to it; each asks for them. The engine names no frame in a
# request, so once a frame of another origin was loaded a frame of the service's own is refused
# too, also after the page removed the delegated one; the next page, with a frame of its own
# alone, asks.
FRAMES = """
const frames = {};
const add = (n, src, allow) => {
  const f = document.createElement("iframe");
  f.allow = allow;
  f.src = src;
  document.body.appendChild(f);
  frames[n] = f;
  return new Promise(done => addEventListener("message", function on(e) {
    if (e.data !== n) return;
    removeEventListener("message", on);
    done();
  }));
};
(async () => {
  await Promise.all([add("plain", OTHER + "/frame?case=frame&n=plain", ""),
                     add("delegated", OTHER + "/frame?case=frame&n=delegated", "geolocation; camera; clipboard-read")]);
  await add("beside", "/ormel/e2e/own?case=frame&n=beside", "");
  frames.delegated.remove();
  await add("own", "/ormel/e2e/own?case=frame&n=own", "");
  location.replace("/ormel/e2e/clean?case=frames-clean");
})();
"""
CLEAN = """
const f = document.createElement("iframe");
f.src = "/ormel/e2e/own?case=frame&n=clean";
document.body.appendChild(f);
"""

FRAME = ASK + """
const n = new URLSearchParams(location.search).get("n");
const failure = (p) => p.then(() => "allowed", e => e.name);
(async () => {
  if (n === "plain" || n === "delegated") await __e2e.report({
    camera: await failure(navigator.mediaDevices.getUserMedia({video: true})),
    clipboard: await failure(navigator.clipboard.readText()),
  }, "others-" + n);
  await ask("frame-" + n);
  parent.postMessage(n, "*");
})();
"""


# Whether or not the service was allowed the location before, a frame of another origin gets
# neither it nor a prompt, nor does its query read it as granted.
@pytest.mark.parametrize("stored, key, before", [(None, "alt+a", "prompt"), ("allow", None, "granted")])
def test_frames_of_another_origin_are_refused_without_a_prompt_and_one_of_the_service_is_asked(
        service, launch, desktop, home, build, stored, key, before):
    svc, other = f"https://{build.service_host}", f"https://127.0.0.1:{build.service_port}"
    path = permission_file(home, build)
    if stored:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(json.dumps({svc: {"geolocation": stored}}))
    service.add_case("frame", FRAME)
    service.add_case("frames-clean", CLEAN)
    app, wid = start(service, launch, "frames", f"const OTHER = {json.dumps(other)};" + FRAMES)
    for n in ("plain", "delegated"):
        got = service.wait_for_report("frame-" + n, 30)
        assert got and got[0].data["origin"] == other and got[0].data["outcome"] == "denied", (n, got, app.stderr())
        assert "granted" not in (got[0].data["before"], got[0].data["after"]), (n, got[0].data)
        got = service.wait_for_report("others-" + n, 30)
        assert got and got[0].data["clipboard"] == "NotAllowedError" and got[0].data["camera"] != "allowed", (n, got)
    # The engine shows a document "prompt" for a denial until its own request met one.
    for n in ("beside", "own"):
        got = service.wait_for_report("frame-" + n, 30)
        assert got and got[0].data == {"origin": svc, "before": "prompt", "outcome": "denied", "after": "denied"}, \
            (n, app.stderr())
    if key:
        answer_prompt(app, desktop, wid, key)
    got = service.wait_for_report("frame-clean", 30)
    assert got and got[0].data == {"origin": svc, "before": before, "outcome": "allowed", "after": "granted"}, \
        app.stderr()
    # At most one prompt, the service's: the other origin was never asked about nor remembered.
    assert app.stderr().count("asking the user") == (1 if key else 0), app.stderr()
    assert json.loads(path.read_text()) == {svc: {"geolocation": "allow"}}


# Reading the clipboard needs a click; each click reads once and reports whether it was let.
CLIPBOARD = """
document.body.innerHTML = '<button id="b" style="position:fixed;inset:0;width:100vw;height:100vh">Paste</button>';
document.getElementById("b").onclick = () => navigator.clipboard.readText().then(
    () => __e2e.report("allowed", "read"), e => __e2e.report(e.name, "read"));
__e2e.report({}, "ready");
"""


@pytest.mark.parametrize("key, outcome", [("alt+a", "allowed"), ("alt+d", "NotAllowedError")])
def test_a_clipboard_read_is_asked_once(service, launch, desktop, home, build, key, outcome):
    app, wid = start(service, launch, "clipboard", CLIPBOARD)
    assert service.wait_for_report("ready", 30), app.stderr()
    app.click_page()
    answer_prompt(app, desktop, wid, key, "clipboard-read: asking the user")
    assert [r.data for r in service.wait_for_report("read", 30)] == [outcome], app.stderr()
    app.click_page()
    assert [r.data for r in service.wait_for_report("read", 30, count=2)] == [outcome, outcome], app.stderr()
    assert app.stderr().count("asking the user") == 1, app.stderr()


# A click in a frame of another origin that the page gave the clipboard to: the read is
# refused without a prompt, as the engine cannot say which frame asks.
CLIPBOARD_FRAME = """
const f = document.createElement("iframe");
f.allow = "clipboard-read";
f.src = OTHER + "/frame?case=clipboard&n=delegated";
f.style = "position:fixed;inset:0;width:100vw;height:100vh;border:0";
document.body.appendChild(f);
"""


def test_a_clipboard_read_in_a_frame_of_another_origin_is_refused_without_a_prompt(service, launch, build):
    other = f"https://127.0.0.1:{build.service_port}"
    service.add_case("clipboard", CLIPBOARD)
    app, _ = start(service, launch, "clipboard-frame", f"const OTHER = {json.dumps(other)};" + CLIPBOARD_FRAME)
    got = service.wait_for_report("ready", 30)
    assert got and got[0].origin == other, app.stderr()
    app.click_page()
    assert [r.data for r in service.wait_for_report("read", 30)] == ["NotAllowedError"], app.stderr()
    assert "asking the user" not in app.stderr()


# A frame of another origin that the page gave the location or the clipboard, where a walk of
# the page's DOM cannot see it: in a closed shadow root, or in a document of the service's
# own origin held by an <embed>. The service has both for good; the frame gets neither, and no
# prompt.
FULL = "position:fixed;inset:0;width:100vw;height:100vh;border:0"
HIDDEN = """
const frame = () => {
  const f = document.createElement("iframe");
  f.allow = KIND === "clipboard" ? "clipboard-read" : "geolocation";
  f.src = OTHER + "/frame?case=hidden-" + KIND;
  f.style = FULL;
  return f;
};
if (HOW === "shadow") {
  const host = document.createElement("div");
  document.body.appendChild(host);
  host.attachShadow({mode: "closed"}).appendChild(frame());
} else if (HOW === "embed") {
  const e = document.createElement("embed");
  e.type = "text/html";
  e.src = "/ormel/e2e/holder?case=holder-" + KIND;
  e.style = FULL;
  document.body.appendChild(e);
} else {
  document.body.appendChild(frame());
}
"""


def hidden_case(service, other, how, kind):
    def page(where):
        consts = {"OTHER": other, "KIND": kind, "HOW": where, "FULL": FULL}
        return "".join(f"const {k} = {json.dumps(v)};" for k, v in consts.items()) + HIDDEN
    service.add_case("holder-" + kind, page("plain"))
    service.add_case("hidden-geolocation", ASK + "ask('hidden');")
    service.add_case("hidden-clipboard", CLIPBOARD)
    return page(how)


@pytest.mark.parametrize("how", ["shadow", "embed"])
@pytest.mark.parametrize("kind", ["geolocation", "clipboard"])
def test_a_hidden_frame_of_another_origin_never_borrows_the_services_grant(
        service, launch, home, build, how, kind):
    svc, other = f"https://{build.service_host}", f"https://127.0.0.1:{build.service_port}"
    path = permission_file(home, build)
    path.parent.mkdir(parents=True, exist_ok=True)
    stored = {svc: {"geolocation": "allow", "clipboard-read": "allow"}}
    path.write_text(json.dumps(stored))
    app, _ = start(service, launch, f"hidden-{how}-{kind}", hidden_case(service, other, how, kind))
    if kind == "geolocation":
        got = service.wait_for_report("hidden", 30)
        assert got and got[0].data["origin"] == other, app.stderr()
        assert got[0].data["outcome"] == "denied" and got[0].data["after"] != "granted", (got[0].data, app.stderr())
    else:
        got = service.wait_for_report("ready", 30)
        assert got and got[0].origin == other, app.stderr()
        app.click_page()
        assert [r.data for r in service.wait_for_report("read", 30)] == ["NotAllowedError"], app.stderr()
    assert "asking the user" not in app.stderr()
    assert json.loads(path.read_text()) == stored


# A page that asks on mousedown, and a second click, meant for the page, where the bar's Allow
# will be: at once under a pointer already there (a double click), or right after the bar came
# elsewhere. It must not answer the question; Alt+D, once the bar takes answers, does.
SURPRISE = ASK + """
document.body.innerHTML = '<button id="b" style="position:fixed;inset:0;width:100vw;height:100vh">Go</button>';
let asked = false;
document.getElementById("b").onmousedown = () => { if (!asked) { asked = true; ask("asked"); } };
__e2e.report({}, "ready");
"""


@pytest.mark.parametrize("first", ["on allow", "mid-page"])
def test_a_second_click_on_a_page_that_asks_at_mousedown_does_not_answer_the_prompt(
        service, launch, desktop, home, build, first):
    svc = f"https://{build.service_host}"
    app, wid = start(service, launch, "surprise", SURPRISE)
    assert service.wait_for_report("ready", 30), app.stderr()
    info = desktop.window_info(wid)
    # The bar's Allow sits at the right end of a bar along the top of the window.
    allow = [str(info["x"] + info["width"] - 40), str(info["y"] + 24)]
    start_at = allow if first == "on allow" else [str(info["x"] + info["width"] // 2), str(info["y"] + 400)]
    desktop.x("xdotool", "mousemove", *start_at, "click", "1", "sleep", "0.15", "mousemove", *allow, "click", "1")
    answer_prompt(app, desktop, wid, "alt+d")
    got = service.wait_for_report("asked", 30)
    assert got and got[0].data["outcome"] == "denied", (got and got[0].data, app.stderr())
    assert json.loads(permission_file(home, build).read_text()) == {svc: {"geolocation": "deny"}}


# A page whose hidden frame of another origin has the location delegated, left and come back to
# through the history: the engine may bring the page back as it was, with its frame, which
# then requests nothing. The frame asks each time it is shown again; it never gets the
# service's grant.
BF_TOP = """
const host = document.createElement("div");
document.body.appendChild(host);
const f = document.createElement("iframe");
f.allow = "geolocation";
f.src = OTHER + "/frame?case=bf-frame";
host.attachShadow({mode: "closed"}).appendChild(f);
addEventListener("message", (e) => {
  if (e.data === "shown" && !sessionStorage.getItem("left")) {
    sessionStorage.setItem("left", "1");
    location.href = "/ormel/e2e/away?case=bf-away";
  }
});
"""
BF_FRAME = ASK + """
addEventListener("pageshow", (e) => {
  if (!sessionStorage.getItem("shown")) {
    sessionStorage.setItem("shown", "1");
    parent.postMessage("shown", "*");
  } else {
    ask("back");
  }
});
"""


def test_a_hidden_frame_of_another_origin_brought_back_through_the_history_is_refused(
        service, launch, home, build):
    svc, other = f"https://{build.service_host}", f"https://127.0.0.1:{build.service_port}"
    path = permission_file(home, build)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({svc: {"geolocation": "allow"}}))
    # Pages the engine may keep: the service's are not ("no-store").
    keep = {"Cache-Control": "max-age=0"}
    service.add_case("bf-frame", BF_FRAME, keep)
    service.add_case("bf-away", "__e2e.report({}, 'away').then(() => history.back());")
    service.add_case("bf-top", f"const OTHER = {json.dumps(other)};" + BF_TOP, keep)
    service.inject("/ormel/login", "location.replace('/ormel/e2e/geo?case=bf-top');")
    app = launch(env=ENV)
    assert service.wait_for_report("away", 30), app.stderr()
    got = service.wait_for_report("back", 30)
    assert got and got[0].data["origin"] == other, app.stderr()
    assert got[0].data["outcome"] == "denied" and got[0].data["after"] != "granted", (got[0].data, app.stderr())
    assert "asking the user" not in app.stderr()


# The page reports its visible height and where its heading is, at first and at each resize,
# and asks for the location at the first press of a button.
PLACED = ASK + """
const h1 = document.querySelector("h1");
const place = () => ({height: innerHeight, heading: h1.getBoundingClientRect().top});
__e2e.report(place(), "placed");
addEventListener("resize", () => __e2e.report(place(), "placed"));
let asked = false;
addEventListener("mousedown", () => { if (!asked) { asked = true; ask("asked"); } });
"""


# A press in the middle of the page brings the bar above it; one at its top, where the bar
# would come, brings it below. Either way the page makes room for it.
@pytest.mark.parametrize("where", ["above", "below"])
def test_the_prompt_bar_pushes_the_page_aside_and_closing_it_refuses_once(
        service, launch, desktop, home, build, where):
    app, wid = start(service, launch, "placed", PLACED)
    first = service.wait_for_report("placed", 30)
    assert first, app.stderr()
    full = first[0].data
    placed = lambda: [r.data for r in service.reports("placed")]
    width = desktop.window_info(wid)["width"]
    press_y = full["height"] // 2 if where == "above" else 8
    desktop.x("xdotool", "mousemove", "--window", str(wid), str(width // 2), str(press_y), "click", "1")
    # While it asks, the page is shorter by the bar and its heading is where it was in it: in
    # sight, not under the bar.
    assert wait_until(lambda: placed()[-1]["height"] < full["height"], 30), (placed(), app.stderr())
    assert placed()[-1]["heading"] == full["heading"]
    assert wait_until(lambda: READY in app.stderr(), 15), app.stderr()
    # The bar's close button, at its right end, refuses without remembering.
    bar = full["height"] - placed()[-1]["height"]
    close_y = bar // 2 if where == "above" else full["height"] - bar // 2
    desktop.x("xdotool", "mousemove", "--window", str(wid), str(width - 24), str(close_y), "click", "1")
    got = service.wait_for_report("asked", 30)
    assert got and got[0].data["outcome"] == "denied", app.stderr()
    assert "geolocation: the user closed the question" in app.stderr()
    assert wait_until(lambda: placed()[-1] == full, 15), placed()
    assert not permission_file(home, build).exists()


# The names of the push buttons of the program's windows, as a screen reader reads them.
BUTTON_NAMES = """
import json, sys, gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
names = []
def walk(o, depth):
    if o is None or depth > 40:
        return
    if o.get_role() == Atspi.Role.PUSH_BUTTON:
        names.append(o.get_name())
    for i in range(o.get_child_count()):
        walk(o.get_child_at_index(i), depth + 1)
d = Atspi.get_desktop(0)
for i in range(d.get_child_count()):
    a = d.get_child_at_index(i)
    if a and a.get_process_id() == int(sys.argv[1]):
        for j in range(a.get_child_count()):
            walk(a.get_child_at_index(j), 0)
print(json.dumps(names))
"""


@pytest.mark.parametrize("lang, name", [("C.UTF-8", "Not now"), ("de_DE.UTF-8", "Nicht jetzt")])
def test_the_prompt_bars_close_button_has_a_name_a_screen_reader_says(service, launch, desktop, home, lang, name):
    service.add_case("top", TOP)
    service.inject("/ormel/login", "location.replace('/ormel/e2e/geo?case=top');")
    # With the toolkit's accessibility bridge on, as on a desktop with a screen reader.
    app = launch(env={**ENV, "LANG": lang, "NO_AT_BRIDGE": None, "GTK_A11Y": None})
    app.mapped_window()
    assert wait_until(lambda: ASKING in app.stderr(), 30), app.stderr()

    def buttons():
        r = subprocess.run([sys.executable, "-c", BUTTON_NAMES, str(app.pid)], env=desktop.env_for(home),
                           capture_output=True, text=True, timeout=60)
        return json.loads(r.stdout) if r.returncode == 0 and r.stdout.strip() else []
    assert wait_until(lambda: name in buttons(), 30), buttons()


def test_a_remembered_answer_is_taken_back_from_the_pages_context_menu(service, launch, desktop, home, build):
    svc = f"https://{build.service_host}"
    app, wid = start(service, launch)
    answer_prompt(app, desktop, wid, "alt+a")
    assert service.wait_for_report("asked", 30), app.stderr()
    assert json.loads(permission_file(home, build).read_text()) == {svc: {"geolocation": "allow"}}

    # The context menu's last item opens the site's permissions, the keyboard on the first
    # answer's Forget.
    desktop.x("xdotool", "mousemove", "--window", str(wid), "400", "300", "click", "3")
    wait_until(lambda: False, 1)
    desktop.x("xdotool", "key", "Up", "Return")
    assert wait_until(lambda: "show 1 answers" in app.stderr(), 15), app.stderr()
    dialog = wait_until(lambda: desktop.find_windows("^Site Permissions$", pid=app.pid), 10)
    assert dialog
    desktop.x("xdotool", "windowactivate", "--sync", str(dialog[0]), check=False)
    desktop.x("xdotool", "key", "Return")
    assert wait_until(lambda: "geolocation forgotten" in app.stderr(), 15), app.stderr()
    assert json.loads(permission_file(home, build).read_text()) == {}
    assert wait_until(lambda: "show 0 answers" in app.stderr(), 10), app.stderr()
    desktop.x("xdotool", "key", "Escape")

    # The page asks again, and is asked about again.
    desktop.x("xdotool", "windowactivate", "--sync", str(wid))
    desktop.x("xdotool", "key", "F5")
    assert wait_until(lambda: app.stderr().count(ASKING) == 2, 30), app.stderr()
