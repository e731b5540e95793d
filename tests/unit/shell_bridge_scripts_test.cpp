// The bridge's page scripts run in Node: the page world's bridge object and the isolated
// world's relay in one stand-in window, with a message handler that records what reaches the
// native side and answers { ok, value } as the native side does.
#include <gtest/gtest.h>

#include <string>

#include "needs_tool.h"
#include "desktop_script_runner.h"
#include "shell/bridge_protocol.h"
#include "shell/bridge_scripts.h"

namespace {

using nlohmann::json;

// A window that is an event target of its own; the relay's text waits in RELAY, so a test can
// start it after the page's script.
std::string prelude() {
    // `posted` and `answer` are globals, so a test's script can read the messages and put its own
    // answers in place. The default answer echoes the name and arguments it was sent, which shows
    // a test what reached the native side. The relay's source is dumped as JSON to get a quoted
    // and escaped string literal.
    return R"JS(
globalThis.window = new EventTarget();
window.top = window;
globalThis.location = { href: "https://service.test/ormel/inbox" };
var posted = [];
var answer = (m) => (m.name === "fail" ? { ok: false, value: "it failed" } : { ok: true, value: [m.name, m.args] });
window.webkit = { messageHandlers: { )JS" +
           std::string(shell::bridge::kHandler) + R"JS(: {
  postMessage(m) { posted.push(m); return Promise.resolve(answer(m)); },
} } };
var RELAY = )JS" +
           json(std::string(shell::scripts::bridge_relay())).dump() + ";\n";
}

// The indirect eval runs the relay in the global scope, as a script of its own would run, and
// reads `RELAY` from the prelude. With `relay_first` false nothing starts the relay, and the
// test's body has to do it.
shell::Result<json> run(const std::string& body, bool relay_first = true) {
    const std::string page(shell::scripts::bridge_page());
    const std::string start_relay = "(0, eval)(RELAY);\n";
    return test_scripts::run_in_node(relay_first ? start_relay + page : page, body, prelude());
}

// Turns a rejected promise into an ordinary value, so a refused call can be returned and compared
// instead of ending the script.
const std::string kSettle =
    "const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));\n";

TEST(ShellBridgeScripts, CallsCarryTheRealAddressAndSettleWithTheAnswer) {
    REQUIRE_TOOL("node");
    // Two calls have arguments that cannot be sent. The cyclic object makes JSON.stringify throw,
    // and the long one is over the cap because `{"pad":""}` adds 10 bytes to a string that already
    // fills it. The replaced built-ins come last, so that they touch just the final call.
    auto out = run(kSettle + R"JS(
      const ok = await settle(window.__ormel.call("set_badge", { count: 3 }));
      const failed = await settle(window.__ormel.call("fail"));
      const cyclic = {}; cyclic.self = cyclic;
      const unwritable = await settle(window.__ormel.call("set_badge", cyclic));
      const long = await settle(window.__ormel.call("set_badge", { pad: "x".repeat()JS" +
                   std::to_string(shell::bridge::kMaxRequestBytes) + R"JS() }));
      // A page that replaces what the bridge uses later changes nothing.
      JSON.stringify = () => "{}"; Map.prototype.get = () => undefined;
      const after = await settle(window.__ormel.call("notify", { title: "t" }));
      return { ok, failed, unwritable, long, after, posted: posted.map((m) => [m.url, m.name, m.args]) };
    )JS");
    ASSERT_TRUE(out) << out.error().message;
    // The arguments cross to the native side as JSON text, not as an object, hence the escaped
    // quotes in the echoed value.
    EXPECT_EQ((*out)["ok"], json::parse(R"({"ok": true, "value": ["set_badge", "{\"count\":3}"]})"));
    // The call rejects with the native side's text itself, not with an Error object wrapped around
    // it.
    EXPECT_EQ((*out)["failed"], json::parse(R"({"ok": false, "error": "it failed"})"));
    // Arguments that are not JSON, or too long, go as none: the native side answers with its error.
    EXPECT_EQ((*out)["unwritable"]["value"], json::parse(R"(["set_badge", null])"));
    EXPECT_EQ((*out)["long"]["value"], json::parse(R"(["set_badge", null])"));
    // With the page's JSON.stringify the arguments would read "{}", and with its Map.prototype.get
    // a lookup of the waiting call would find nothing. The bridge must therefore keep its own
    // references from before the page could change them.
    EXPECT_EQ((*out)["after"], json::parse(R"({"ok": true, "value": ["notify", "{\"title\":\"t\"}"]})"));
    for (const auto& m : (*out)["posted"]) EXPECT_EQ(m[0], "https://service.test/ormel/inbox");
}

TEST(ShellBridgeScripts, RequestsWaitForARelayThatStartsLater) {
    REQUIRE_TOOL("node");
    // `first` must not be awaited before the relay is started: nothing could answer it until then,
    // and the script would wait for good.
    auto out = run(R"JS(
      const first = window.__ormel.call("get_autostart");
      const before = posted.length;
      (0, eval)(RELAY);
      return { before, answer: await first, after: posted.length };
    )JS",
                   /*relay_first=*/false);
    ASSERT_TRUE(out) << out.error().message;
    // Nothing was posted before the relay ran and exactly one message after, so the waiting
    // request was neither lost nor sent twice. A call without arguments sends "{}".
    EXPECT_EQ(*out, json::parse(R"({"before": 0, "answer": ["get_autostart", "{}"], "after": 1})"));
}

TEST(ShellBridgeScripts, TheRelayAnswersRequestsNotOfItsForm) {
    REQUIRE_TOOL("node");
    // `raw` sends the request event by hand, past the page's bridge object, so the relay meets
    // forms which that object would not produce. It listens before it dispatches, so that no reply
    // can be missed, and takes the reply with its own id. After 200 ms of silence it settles with
    // "no answer", which makes a missing reply something the test can compare.
    auto out = run(R"JS(
      const raw = (detail) => new Promise((resolve) => {
        const id = detail && detail.id;
        const on = (e) => { if (e.detail.id === id) { window.removeEventListener()JS" +
                   json(std::string(shell::bridge::kReplyEvent)).dump() + R"JS(, on); resolve(e.detail); } };
        window.addEventListener()JS" +
                   json(std::string(shell::bridge::kReplyEvent)).dump() + R"JS(, on);
        window.dispatchEvent(new CustomEvent()JS" +
                   json(std::string(shell::bridge::kRequestEvent)).dump() +
                   R"JS(, { detail }));
        setTimeout(() => resolve("no answer"), 200);
      });
      return {
        object_args: await raw({ id: 7, name: "set_badge", args: { count: 3 } }),
        long_name: (await raw({ id: 8, name: "n".repeat(5000), args: "{}" })).value[0].length,
        no_name: await raw({ id: 9, args: "{}" }),
        no_id: await raw({ name: "set_badge", args: "{}" }),
        not_an_object: await raw("[1, \"set_badge\", \"{}\"]"),
      };
    )JS");
    ASSERT_TRUE(out) << out.error().message;
    // Arguments given as an object are not written out as JSON by the relay. They go as null, like
    // arguments that could not be sent at all.
    EXPECT_EQ((*out)["object_args"], json::parse(R"({"id": 7, "ok": true, "value": ["set_badge", null]})"));
    // Cut just past what the native side takes, so that it still refuses the name as too long.
    EXPECT_EQ((*out)["long_name"], shell::bridge::kMaxNameBytes + 1);
    // A missing name is passed on as an empty one, so the caller still gets a reply under its id.
    EXPECT_EQ((*out)["no_name"], json::parse(R"({"id": 9, "ok": true, "value": ["", "{}"]})"));
    // Without an id a reply could not be matched to a call, so the relay stays silent, as it does
    // for a detail that is a plain string.
    EXPECT_EQ((*out)["no_id"], "no answer");
    EXPECT_EQ((*out)["not_an_object"], "no answer");
}

TEST(ShellBridgeScripts, EventsReachTheSubscribersOfTheirName) {
    REQUIRE_TOOL("node");
    // The answers are replaced to hand out ids 1, 2 and 3 to the subscriptions. The wrapped
    // setTimeout must be in place before the first event: it catches what a callback without delay
    // throws, which Node would otherwise treat as an uncaught error. `later` keeps the real timer,
    // and the final wait of 20 ms uses it to let those callbacks run.
    auto out = run(R"JS(
      let next = 1;
      answer = (m) => ({ ok: true, value: m.name === )JS" +
                   json(std::string(shell::kEventSubscribe)).dump() + R"JS( ? next++ : null });
      // A callback's error is thrown again on its own, after the other callbacks ran.
      const got = [], thrown = [], later = setTimeout;
      globalThis.setTimeout = (f, ms) => (ms ? later(f, ms) : later(() => { try { f(); } catch (e) { thrown.push(String(e)); } }));
      const a = await window.__ormel.subscribe("open-url", (e) => { got.push(["a", e.id, e.payload]); throw new Error("x"); });
      const b = await window.__ormel.subscribe("open-url", (e) => got.push(["b", e.id, e.payload]));
      await window.__ormel.subscribe("other", (e) => got.push(["other", e.id]));
      const emit = window[)JS" +
                   json(std::string(shell::bridge::kRelayEmit)).dump() + R"JS(];
      emit("open-url", JSON.stringify("https://service.test/x"));
      await window.__ormel.unsubscribe("open-url", a);
      emit("open-url", JSON.stringify({ n: [1, null] }));
      const bad = await window.__ormel.subscribe("e", 5).then(() => "resolved", (e) => String(e));
      await new Promise((r) => later(r, 20));
      return { a, b, got, thrown, bad, last: posted[posted.length - 1].args };
    )JS");
    ASSERT_TRUE(out) << out.error().message;
    // The first event reaches a and b, each with its own id, although a throws. The second comes
    // after a has unsubscribed and reaches b alone. "other" hears neither, and payloads arrive
    // parsed from their JSON text.
    EXPECT_EQ((*out)["got"], json::parse(R"([["a", 1, "https://service.test/x"], ["b", 2, "https://service.test/x"],
                                             ["b", 2, {"n": [1, null]}]])"));
    EXPECT_EQ((*out)["thrown"], json::parse(R"(["Error: x"])"));
    EXPECT_EQ((*out)["bad"], "TypeError: subscribe needs a function to call with each event");
    // The last message is still the unsubscribe request for a, so the subscription with 5 for a
    // function was refused before anything was posted.
    EXPECT_EQ((*out)["last"], R"({"event":"open-url","id":1})");
}

// Which clicks the relay tells the native side of, before the engine asks whether their
// navigation may start: link clicks that navigate this frame, with whether the user made them.
TEST(ShellBridgeScripts, TheRelayAnnouncesLinkClicksOfThisFrame) {
    struct Case {
        const char* name;
        const char* link;       // JS object: the link's attributes
        const char* init;       // JS object: event fields besides a trusted primary click's
        const char* announced;  // JSON: what the relay posts, null for nothing
    } cases[] = {
        {"the user's click", R"({href: "https://example.org/a"})", "{}",
         R"({"announce": "https://example.org/a", "trusted": true})"},
        {"the user's click on a link to the top", R"({href: "https://example.org/a", target: "_TOP"})", "{}",
         R"({"announce": "https://example.org/a", "trusted": true})"},
        {"a script's click", R"({href: "https://example.org/a"})", "{isTrusted: false}",
         R"({"announce": "https://example.org/a", "trusted": false})"},
        // The engine follows a script's click as a plain one, whatever it claims.
        {"a script's ctrl click", R"({href: "https://example.org/a"})", "{isTrusted: false, ctrlKey: true}",
         R"({"announce": "https://example.org/a", "trusted": false})"},
        {"a script's middle button", R"({href: "https://example.org/a"})", "{isTrusted: false, button: 1}",
         R"({"announce": "https://example.org/a", "trusted": false})"},
        {"a script's right button", R"({href: "https://example.org/a"})", "{isTrusted: false, button: 2}", "null"},
        {"the user's ctrl click", R"({href: "https://example.org/a"})", "{ctrlKey: true}", "null"},
        {"the user's middle button", R"({href: "https://example.org/a"})", "{button: 1}", "null"},
        {"cancelled by the page", R"({href: "https://example.org/a"})", "{defaultPrevented: true}", "null"},
        {"a script's click on a new-window link", R"({href: "https://example.org/a", target: "_blank"})",
         "{isTrusted: false}", "null"},
        {"a download link", R"({href: "https://example.org/a", download: ""})", "{}", "null"},
        {"a link without address", "{}", "{isTrusted: false}", "null"},
    };
    // `link` and `init` are JavaScript source and are pasted as they stand, and only the name
    // needs quoting. The comma left after the last row is allowed in a JavaScript array and adds
    // no element.
    std::string table = "[";
    for (const Case& c : cases) table += "[" + json(c.name).dump() + ", " + c.link + ", " + c.init + "],";
    table += "]";
    // A script cannot create an event whose isTrusted is true, so the relay's click listeners are
    // collected and called with plain objects instead. The replaced addEventListener must be in
    // place before the relay starts, which is why the relay does not go first here. The link sits
    // between a text node and a div in the path, so the relay has to search for it.
    auto out = run(R"JS(
      const clicks = [], listen = window.addEventListener.bind(window);
      window.addEventListener = (type, fn, options) => (type === "click" ? clicks.push(fn) : listen(type, fn, options));
      (0, eval)(RELAY);
      globalThis.document = { querySelector: () => null };
      const link = (attrs) => ({ nodeType: 1, namespaceURI: "http://www.w3.org/1999/xhtml", localName: "a",
                                 href: attrs.href, hasAttribute: (k) => k in attrs,
                                 getAttribute: (k) => (k in attrs ? attrs[k] : null) });
      const out = {};
      for (const [name, attrs, init] of )JS" +
                       table + R"JS() {
        const before = posted.length;
        const ev = Object.assign({ isTrusted: true, button: 0, ctrlKey: false, shiftKey: false, metaKey: false,
                                   altKey: false, defaultPrevented: false }, init);
        ev.composedPath = () => [{ nodeType: 3 }, link(attrs), { nodeType: 1, localName: "div" }];
        for (const f of clicks) f(ev);
        out[name] = posted.length > before ? posted[before] : null;
      }
      return out;
    )JS",
                   /*relay_first=*/false);
    ASSERT_TRUE(out) << out.error().message;
    // The whole message is compared, so an announcement carries its two fields and nothing else,
    // unlike a call with its address, name and arguments.
    for (const Case& c : cases) EXPECT_EQ((*out)[c.name], json::parse(c.announced)) << c.name;
}

}  // namespace
