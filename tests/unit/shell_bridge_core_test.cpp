// The bridge core: what a relayed request is checked for and in which order, the bridge's own
// event requests with their caps, and what the dispatch is handed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "fakes.h"
#include "permission_data.h"
#include "shell/bridge_core.h"
#include "shell/bridge_protocol.h"
#include "shell/bridge_text.h"
#include "shell/config.h"

namespace {

using shell::Json;
using shell::bridge::Bridge;
using shell::bridge::Reply;
using shell::bridge::Request;
using shell::bridge_text::not_allowed;
using shell::bridge_text::not_found;
using shell::bridge_text::unreadable;

// Sends requests through one bridge and compares the replies with the bridge's own texts. A
// request carries the page's address, a command name and argument text, and a context supplies the
// window's label, the view's address, the permission table and the dispatch. The bridge refuses
// the request, answers it itself if it is about event subscriptions, or hands the parsed arguments
// to the dispatch. The dispatch here notes each call in `seen`, so a test can tell a refusal by
// the bridge from a failure of the command.
constexpr shell::LocalOrigin kLocal{shell::kLocalScheme, shell::kLocalHost};

// Owns copies of the texts, so the records can still be read after the call that made them has
// returned.
struct Seen {
    std::string name, label, url;
    Json args;
};

// One window's bridge over the program's own permission table, with a dispatch that records
// what it was handed and answers `set_badge` alone.
class ShellBridgeCore : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so this one must stay above `home`,
    // which is built from it.
    const std::string service = "https://" + ormel::service_origin().host_and_port;
    const std::string home = service + "/ormel/inbox";
    const std::string local = std::string(shell::kLocalScheme) + "://" + std::string(shell::kLocalHost) + "/index.html";

    fakes::FakeApp app;
    Bridge bridge;
    std::vector<Seen> seen;
    // An empty optional means that the dispatch knows no such command, and the bridge turns it
    // into its not-found text. The failure "no window" comes from here alone, so seeing it in a
    // reply proves that the request got through the checks.
    shell::CommandDispatch dispatch = [this](const shell::CommandRequest& r) -> std::optional<shell::CommandReply> {
        seen.push_back({std::string(r.name), std::string(r.window_label), std::string(r.page_url), r.args});
        if (r.name != "set_badge") return std::nullopt;
        return shell::CommandReply::failure("no window");
    };

    // `page` is the address the request gives for itself and `view` is the one the context
    // reports, so a test can make them disagree. The context is built anew for each call, which
    // lets a test replace `dispatch` between two calls.
    Reply handle(std::optional<std::string_view> page, std::optional<std::string_view> name,
                 std::optional<std::string_view> args, std::string_view view, std::string_view label = "main") {
        const shell::bridge::Context context{label, view, ormel::permission_data().resolved, kLocal, dispatch, app};
        return bridge.handle(Request{page, name, args}, context);
    }
    Reply call(std::string_view name, std::string_view args) { return handle(home, name, args, home); }
};

TEST_F(ShellBridgeCore, ChecksInOrderAndAnswersWithTheBridgesTexts) {
    const std::string long_name(shell::bridge::kMaxNameBytes + 1, 'n');
    const std::string too_long(shell::bridge::kMaxRequestBytes + 1, ' ');
    // The brackets are balanced, so both texts are valid JSON and differ in depth alone: 128
    // levels are accepted and 129 are refused.
    const std::string deepest = std::string(128, '[') + std::string(128, ']');
    const std::string too_deep = std::string(129, '[') + std::string(129, ']');
    struct Case {
        const char* what;
        // An empty optional stands for a part that the request lacks, which is not the same as an
        // empty text.
        std::optional<std::string> page, name, args;
        std::string view, label;
        bool ok;
        // Compared as a prefix, so the case with a broken UTF-8 name need not fix how the bad byte
        // is shown in the answer.
        std::string error_start;  // for refusals
    } cases[] = {
        {"no address", std::nullopt, "set_badge", "{}", home, "main", false, unreadable("set_badge")},
        {"no name", home, std::nullopt, "{}", home, "main", false, unreadable("")},
        {"a name too long, cut in the answer", home, long_name, "{}", home, "main", false,
         unreadable(long_name.substr(0, 1024))},
        {"a name that is not UTF-8", home, std::string("set_\xff"), "{}", home, "main", false, "the request for"},
        {"the view on another origin", home, "set_badge", "{}", "https://elsewhere.example/ormel", "main", false,
         not_allowed("set_badge")},
        {"the view on another port", home, "set_badge", "{}", "https://" + ormel::service_host() + ":1/ormel", "main",
         false, not_allowed("set_badge")},
        {"the view without an address", home, "set_badge", "{}", "", "main", false, not_allowed("set_badge")},
        {"an address that is no URL", "not a url", "set_badge", "{}", home, "main", false, not_allowed("set_badge")},
        {"same origin, another path and fragment", home, "set_badge", "{}", service + "/ormel/other#x", "main", false,
         "no window"},
        {"another window", home, "set_badge", "{}", home, "settings", false, not_allowed("set_badge")},
        {"a name not in the table", home, "Notify", "{}", home, "main", false, not_allowed("Notify")},
        {"a page of another origin", "https://elsewhere.example/", "set_badge", "{}", "https://elsewhere.example/",
         "main", false, not_allowed("set_badge")},
        {"refused before the arguments are looked at", home, "Notify", std::nullopt, home, "main", false,
         not_allowed("Notify")},
        {"no arguments", home, "set_badge", std::nullopt, home, "main", false, unreadable("set_badge")},
        {"arguments over the cap", home, "set_badge", too_long, home, "main", false, unreadable("set_badge")},
        {"arguments nested too deep", home, "set_badge", too_deep, home, "main", false, unreadable("set_badge")},
        {"arguments nested to the cap", home, "set_badge", deepest, home, "main", false, "no window"},
        {"arguments that are no JSON", home, "set_badge", "{count: 3}", home, "main", false, unreadable("set_badge")},
        {"the launcher page", local, "set_badge", "{}", local, "main", false, "no window"},
        {"granted, but no such command", home, "open_external", "{}", home, "main", false, not_found("open_external")},
    };
    for (const Case& c : cases) {
        // The cases share one fixture, so calls noted for an earlier case would spoil the count
        // below.
        seen.clear();
        const Reply r = handle(c.page, c.name, c.args, c.view, c.label);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        // Reading a string out of a JSON value of another type throws, so the type is settled
        // first.
        ASSERT_TRUE(r.value.is_string()) << c.what;
        EXPECT_TRUE(r.value.get<std::string>().starts_with(c.error_start)) << c.what << ": " << r.value.dump();
        // Only a request that passed every check reaches the dispatch.
        const bool dispatched = c.error_start == "no window" || c.error_start.starts_with("there is no command");
        // `open_external` counts as dispatched too: the table grants it, the dispatch is called,
        // and the empty answer then becomes the not-found text.
        EXPECT_EQ(seen.size(), dispatched ? 1u : 0u) << c.what;
    }
}

TEST_F(ShellBridgeCore, TheDispatchGetsTheParsedArgumentsAndTheRealCaller) {
    const Reply r = call("set_badge", R"({"count": 3, "extra": [1, {"a": null}]})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, "no window");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "set_badge");
    EXPECT_EQ(seen[0].label, "main");
    EXPECT_EQ(seen[0].url, home);
    // Compared as JSON values, so spacing and the order of keys in the text do not matter.
    EXPECT_EQ(seen[0].args, Json::parse(R"({"count": 3, "extra": [1, {"a": null}]})"));

    // Without a dispatch every granted command is unknown.
    dispatch = nullptr;
    // A missing dispatch gives the same answer as one that does not know the command, since the
    // permission check has already passed.
    EXPECT_EQ(call("set_badge", "{}").value, not_found("set_badge"));
}

TEST_F(ShellBridgeCore, SubscriptionsAreCappedAndGoWithThePage) {
    const std::string subscribe(shell::kEventSubscribe), unsubscribe(shell::kEventUnsubscribe);
    const auto sub = [&](const std::string& event) { return call(subscribe, Json{{"event", event}}.dump()); };

    // The reply's value is the new subscription's id. Ids start at 1 and run on across event
    // names, so the next event gets 2.
    EXPECT_EQ(sub("open-url").value, 1);
    EXPECT_EQ(sub(std::string(256, 'e')).value, 2);
    // 255 letters and one two-byte character make 256 characters, so a limit counted in characters
    // would let this name through.
    const Reply long_name = sub(std::string(255, 'e') + "\xc3\xa9");  // 257 bytes
    EXPECT_FALSE(long_name.ok);
    EXPECT_TRUE(long_name.value.get<std::string>().starts_with(
        "the argument `event` of \"event:subscribe\" must be a string of at most 256 bytes, not "))
        << long_name.value.dump();
    EXPECT_FALSE(call(subscribe, "{}").ok);
    EXPECT_FALSE(call(unsubscribe, R"({"event": "open-url", "id": -1})").ok);

    // Two subscriptions exist by now, as the refused requests took no place. The loop adds 998 and
    // reaches the cap of 1000.
    for (std::size_t i = bridge.subscription_count(); i < shell::bridge::kMaxSubscriptions; ++i)
        ASSERT_TRUE(sub("open-url").ok) << i;
    EXPECT_EQ(sub("open-url").value, "too many subscriptions: a page may hold 1000");
    // One of the places belongs to the 256-byte event name, so 999 are left for this one.
    EXPECT_EQ(bridge.subscribers("open-url").size(), shell::bridge::kMaxSubscriptions - 1);
    EXPECT_EQ(bridge.subscribers("open-url").front(), 1u);

    // An unknown id or event frees nothing; a real one frees its place.
    EXPECT_TRUE(call(unsubscribe, R"({"event": "open-url", "id": 99999})").ok);
    // Id 1 exists but under "open-url", so the event and the id must both match before anything is
    // removed. The request still succeeds, and the refused subscription below shows that the
    // bridge is still full.
    EXPECT_TRUE(call(unsubscribe, R"({"event": "nothing", "id": 1})").ok);
    EXPECT_FALSE(sub("open-url").ok);
    EXPECT_EQ(call(unsubscribe, R"({"event": "open-url", "id": 1})").value, nullptr);
    EXPECT_TRUE(sub("open-url").ok);
    // Id 1 is gone and id 2 belongs to the other event, so 3 is now the oldest here. It also shows
    // that the refused requests used up no ids.
    EXPECT_EQ(bridge.subscribers("open-url").front(), 3u);
    EXPECT_TRUE(seen.empty()) << "the bridge's own requests never reach the dispatch";

    // Clearing drops the subscriptions of every event at once, and the freed places can be used
    // again.
    bridge.clear();
    EXPECT_EQ(bridge.subscription_count(), 0u);
    EXPECT_TRUE(bridge.subscribers("open-url").empty());
    EXPECT_TRUE(sub("open-url").ok);
}

// The second argument is a limit, here 2, and a result of 3 means "deeper than that" rather than
// an exact depth: the nested object case is really four levels deep. Brackets inside strings do
// not count. An escaped quote does not end a string, while the quote after an escaped backslash
// does. Brackets side by side do not add up, so `[][][]` has depth 1.
TEST(ShellBridgeJsonDepth, CountsOutsideStrings) {
    struct Case {
        const char* text;
        int depth;
    } cases[] = {
        {"3", 0},
        {"{}", 1},
        {R"({"a": [1, {"b": []}]})", 3},
        {R"(["[[[", "{{"])", 1},
        {R"(["\"[[", "\\", [[]]])", 3},
        {"[][][]", 1},
        {"[[[[[[", 3},  // stops counting past the limit
    };
    for (const Case& c : cases) EXPECT_EQ(shell::bridge::json_depth(c.text, 2), c.depth) << c.text;
}

}  // namespace
