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

import pytest

from harness import wait_until

ENV = {"G_MESSAGES_DEBUG": "ormel-permissions"}
ASKING = "geolocation: asking the user"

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


def answer_prompt(app, desktop, wid, key):
    assert wait_until(lambda: ASKING in app.stderr(), 30), app.stderr()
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


# The service page holds two frames of another origin, one of them with the location
# delegated to it, and one frame of its own; each asks, and the other origin's also try the
# camera and the clipboard.
FRAMES = """
for (const [src, allow] of [[OTHER + "/frame?case=frame&n=plain", ""],
                            [OTHER + "/frame?case=frame&n=delegated", "geolocation; camera; clipboard-read"],
                            ["/ormel/e2e/own?case=frame&n=own", ""]]) {
  const f = document.createElement("iframe");
  f.allow = allow;
  f.src = src;
  document.body.appendChild(f);
}
"""

FRAME = ASK + """
const n = new URLSearchParams(location.search).get("n");
const failure = (p) => p.then(() => "allowed", e => e.name);
(async () => {
  const others = n === "own" ? {} : {
    camera: await failure(navigator.mediaDevices.getUserMedia({video: true})),
    clipboard: await failure(navigator.clipboard.readText()),
  };
  await ask("frame-" + n);
  if (n !== "own") await __e2e.report(others, "others-" + n);
})();
"""


def test_frames_of_another_origin_are_refused_without_a_prompt_and_one_of_the_service_is_asked(
        service, launch, desktop, home, build):
    svc, other = f"https://{build.service_host}", f"https://127.0.0.1:{build.service_port}"
    service.add_case("frame", FRAME)
    app, wid = start(service, launch, "frames", f"const OTHER = {json.dumps(other)};" + FRAMES)
    refused = {"origin": other, "before": "denied", "outcome": "denied", "after": "denied"}
    for n in ("plain", "delegated"):
        got = service.wait_for_report("frame-" + n, 30)
        assert got and got[0].data == refused, (n, got and got[0].data, app.stderr())
        got = service.wait_for_report("others-" + n, 30)
        assert got and got[0].data == {"camera": "NotAllowedError", "clipboard": "NotAllowedError"}, (n, got)
    answer_prompt(app, desktop, wid, "alt+a")
    got = service.wait_for_report("frame-own", 30)
    assert got and got[0].data == {"origin": svc, "before": "prompt", "outcome": "allowed", "after": "granted"}, \
        app.stderr()
    # One prompt, the service's: the other origin was never asked about nor remembered.
    assert app.stderr().count("asking the user") == 1, app.stderr()
    assert json.loads(permission_file(home, build).read_text()) == {svc: {"geolocation": "allow"}}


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
    assert wait_until(lambda: "clipboard-read: asking the user" in app.stderr(), 30), app.stderr()
    desktop.x("xdotool", "windowactivate", "--sync", str(wid))
    desktop.x("xdotool", "key", key)
    assert [r.data for r in service.wait_for_report("read", 30)] == [outcome], app.stderr()
    app.click_page()
    assert [r.data for r in service.wait_for_report("read", 30, count=2)] == [outcome, outcome], app.stderr()
    assert app.stderr().count("asking the user") == 1, app.stderr()
