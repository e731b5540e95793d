// A window's navigation bookkeeping with the program's real navigation policy behind it: who
// started a navigation, the user's gesture and where it goes decide whether it loads, goes to
// the default browser or does nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.h"
#include "navigation.h"
#include "shell/config.h"
#include "shell/navigation_ledger.h"

namespace {

using shell::NavigationLedger;

constexpr std::string_view kInbox = "https://ormel.example/ormel/inbox";
constexpr std::string_view kSignInStart = "https://ormel.example/ormel/sso/start";

enum class Outcome { Loads, Browser, Nothing };

std::ostream& operator<<(std::ostream& out, Outcome o) {
    return out << (o == Outcome::Loads ? "loads" : o == Outcome::Browser ? "browser" : "nothing");
}

// One window: its ledger in front of the program's policy, with the policy's questions counted
// and its outside openings recorded.
struct Window {
    fakes::FakeClock clock;
    std::vector<std::string> opened;
    int asked = 0;
    ormel::NavigationPolicy policy{"ormel.example",
                                   {shell::kLocalScheme, shell::kLocalHost},
                                   [this](const url::Url& u) { opened.push_back(u.href()); }};
    NavigationLedger ledger{[this](const url::Url& target, const shell::NavigationInfo& info) {
                                ++asked;
                                return policy.allow_navigation(target, info);
                            },
                            clock};

    // On a service page as the shell loads it; `page` under "/ormel/sso/" starts the sign-in
    // detour.
    explicit Window(std::string_view page = kInbox) {
        ledger.load_own(std::string(page));
        EXPECT_TRUE(ledger.decide_request(page, {}));
        ledger.committed(url::parse(page));
        asked = 0;
    }
    void wait(std::chrono::milliseconds pause) { clock.sleep_for(pause); }
    // A request of a frame of another origin, which the engine sends with its own Referer.
    bool frame_request(std::string_view target, std::optional<bool> user_gesture = std::nullopt) {
        return ledger.decide_request(target, {"https://ads.example/frame.html", "cross-site", false, user_gesture});
    }
    Outcome outcome(bool allowed) {
        if (allowed) return Outcome::Loads;
        return std::exchange(opened, {}).empty() ? Outcome::Nothing : Outcome::Browser;
    }
};

enum class Kind {
    OwnLoad,           // the shell loads it (start page, reload after a crash)
    UserClick,         // the user clicks a link of the top document
    ScriptClick,       // the top document's script clicks a link
    ScriptNavigation,  // the top document's script assigns its location
    Unproven,          // a request that shows no initiator at all
    Frame,             // a frame of another origin navigates the top
    NewWindow,         // a page asks for a new window
};
enum Gesture { kNone, kFresh, kUsed, kExpired, kGestures };
enum class Target { Service, Local, SignInDetour, Outside };

const char* name(Kind k) {
    constexpr const char* names[] = {"own load", "user's click", "script's click", "script's navigation",
                                     "unproven", "frame",        "new window"};
    return names[static_cast<int>(k)];
}

// The engine's facts for `kind` as a backend feeds them: an engine gesture while the user's is
// under way; "expired" is a gesture the engine no longer counts, which a request's facts say
// only on an engine that tells (WebView2's IsUserInitiated).
Outcome navigate(Window& w, Kind kind, std::string_view target, Gesture gesture) {
    const bool engine_gesture = gesture == kFresh || gesture == kUsed;
    const std::optional<bool> request_gesture = gesture == kExpired ? std::optional(false) : std::nullopt;
    const std::string top = w.ledger.top()->href();
    switch (kind) {
        case Kind::OwnLoad:
            w.ledger.load_own(std::string(target));
            return w.outcome(w.ledger.decide_request(target, {"", "none", false, request_gesture}));
        case Kind::UserClick:
        case Kind::ScriptClick: {
            w.ledger.announce_click(std::string(target), kind == Kind::UserClick);
            const std::optional<bool> allowed = w.ledger.decide_click(target, engine_gesture);
            EXPECT_TRUE(allowed.has_value());
            if (allowed.value_or(false)) {
                // The engine's request for the click's navigation passes as decided.
                const int asked = w.asked;
                EXPECT_TRUE(w.ledger.decide_request(target, {top, "same-origin", false, request_gesture}));
                EXPECT_EQ(w.asked, asked);
            }
            return w.outcome(allowed.value_or(false));
        }
        case Kind::ScriptNavigation:
            return w.outcome(w.ledger.decide_request(target, {top, "", false, request_gesture}));
        case Kind::Unproven:
            return w.outcome(w.ledger.decide_request(target, {"", "", false, request_gesture}));
        case Kind::Frame:
            return w.outcome(w.frame_request(target, request_gesture));
        case Kind::NewWindow:
            w.ledger.new_window(target, engine_gesture);
            return w.outcome(false);
    }
    return Outcome::Nothing;
}

TEST(NavigationLedger, InitiatorGestureAndTarget) {
    constexpr Outcome L = Outcome::Loads, B = Outcome::Browser, N = Outcome::Nothing;
    struct Case {
        Kind kind;
        Target target;
        Outcome by_gesture[kGestures];  // none, fresh, used, expired
    } cases[] = {
        {Kind::OwnLoad, Target::Service, {L, L, L, L}},
        {Kind::OwnLoad, Target::Local, {L, L, L, L}},
        {Kind::OwnLoad, Target::SignInDetour, {L, L, L, L}},
        {Kind::OwnLoad, Target::Outside, {B, B, B, B}},
        // The user's own click opens outside at will, while the engine counts it as under way.
        {Kind::UserClick, Target::Service, {L, L, L, L}},
        {Kind::UserClick, Target::Local, {L, L, L, L}},
        {Kind::UserClick, Target::SignInDetour, {L, L, L, L}},
        {Kind::UserClick, Target::Outside, {N, B, B, N}},
        // The top document's scripts steer the window, and open outside once per gesture.
        {Kind::ScriptClick, Target::Service, {L, L, L, L}},
        {Kind::ScriptClick, Target::Local, {L, L, L, L}},
        {Kind::ScriptClick, Target::SignInDetour, {L, L, L, L}},
        {Kind::ScriptClick, Target::Outside, {N, B, N, N}},
        {Kind::ScriptNavigation, Target::Service, {L, L, L, L}},
        {Kind::ScriptNavigation, Target::Local, {L, L, L, L}},
        {Kind::ScriptNavigation, Target::SignInDetour, {L, L, L, L}},
        {Kind::ScriptNavigation, Target::Outside, {N, B, N, N}},
        // Maybe a frame's: no part in the sign-in detour.
        {Kind::Unproven, Target::Service, {L, L, L, L}},
        {Kind::Unproven, Target::Local, {L, L, L, L}},
        {Kind::Unproven, Target::SignInDetour, {N, B, N, N}},
        {Kind::Unproven, Target::Outside, {N, B, N, N}},
        // A frame of another origin and a new window load nothing in the window.
        {Kind::Frame, Target::Service, {N, B, N, N}},
        {Kind::Frame, Target::Local, {N, N, N, N}},
        {Kind::Frame, Target::SignInDetour, {N, B, N, N}},
        {Kind::Frame, Target::Outside, {N, B, N, N}},
        {Kind::NewWindow, Target::Service, {N, B, N, N}},
        {Kind::NewWindow, Target::Local, {N, N, N, N}},
        {Kind::NewWindow, Target::SignInDetour, {N, B, N, N}},
        {Kind::NewWindow, Target::Outside, {N, B, N, N}},
    };
    for (const Case& c : cases) {
        for (int g = kNone; g < kGestures; ++g) {
            const Gesture gesture = static_cast<Gesture>(g);
            Window w(c.target == Target::SignInDetour ? kSignInStart : kInbox);
            if (gesture != kNone) w.ledger.note_gesture();
            if (gesture == kUsed) {
                w.ledger.new_window("https://example.org/first", true);
                ASSERT_EQ(w.opened.size(), 1U);
                w.opened.clear();
            }
            const char* target = c.target == Target::Service        ? "https://ormel.example/ormel/inbox"
                                 : c.target == Target::Local        ? "ormel://app.invalid/index.html"
                                 : c.target == Target::SignInDetour ? "https://idp.example/login"
                                                                    : "https://example.org/page";
            SCOPED_TRACE(std::string(name(c.kind)) + " to " + target + ", gesture " + std::to_string(g));
            EXPECT_EQ(navigate(w, c.kind, target, gesture), c.by_gesture[g]);
            // One gesture, one chance: whatever the page or a frame did with it, a frame's
            // outside opening that follows gets nothing. The shell's own load uses none.
            const bool gesture_left = c.kind == Kind::OwnLoad && gesture == kFresh;
            const auto still = gesture == kExpired ? std::optional(false) : std::nullopt;
            EXPECT_EQ(w.outcome(w.frame_request("https://example.org/next", still)),
                      gesture_left ? Outcome::Browser : Outcome::Nothing);
        }
    }
}

// A new gesture gives one more outside opening, however many navigations came between.
TEST(NavigationLedger, OneOutsideOpeningPerGesture) {
    Window w;
    w.ledger.note_gesture();
    EXPECT_EQ(w.outcome(w.frame_request("https://example.org/1")), Outcome::Browser);
    EXPECT_EQ(w.outcome(w.frame_request("https://example.org/2")), Outcome::Nothing);
    w.ledger.new_window("https://example.org/3", true);
    EXPECT_EQ(w.outcome(false), Outcome::Nothing);
    w.ledger.note_gesture();
    w.ledger.note_gesture();
    w.ledger.new_window("https://example.org/4", true);
    EXPECT_EQ(w.outcome(false), Outcome::Browser);
    EXPECT_EQ(w.outcome(w.frame_request("https://example.org/5")), Outcome::Nothing);
}

// A server's redirect is judged as the navigation it continues, whatever its own request shows.
TEST(NavigationLedger, RedirectKeepsTheChainsInitiator) {
    constexpr const char* kNext = "https://ormel.example/ormel/next";
    constexpr const char* kSignInNext = "https://ormel.example/ormel/sso/next";
    constexpr const char* kProvider = "https://idp.example/login";
    struct Case {
        const char* name;
        Kind first;
        std::string_view page;  // where the window is
        const char* to;         // the first request, which loads
        const char* redirect;
        Outcome result;
    } cases[] = {
        {"own load sent outside", Kind::OwnLoad, kInbox, kNext, "https://example.org/", Outcome::Browser},
        {"own load into the detour", Kind::OwnLoad, kSignInStart, kSignInNext, kProvider, Outcome::Loads},
        {"script's navigation into the detour", Kind::ScriptNavigation, kSignInStart, kSignInNext, kProvider,
         Outcome::Loads},
        {"user's click into the detour", Kind::UserClick, kSignInStart, kSignInNext, kProvider, Outcome::Loads},
        {"unproven request into the detour", Kind::Unproven, kSignInStart, kSignInNext, kProvider, Outcome::Nothing},
        {"script's navigation sent outside", Kind::ScriptNavigation, kInbox, kNext, "https://example.org/",
         Outcome::Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w(c.page);
        w.ledger.note_gesture();
        ASSERT_EQ(navigate(w, c.first, c.to, kFresh), Outcome::Loads);
        // The redirect's own request would show the user (the engine's "none") or nothing.
        EXPECT_EQ(w.outcome(w.ledger.decide_request(c.redirect, {"", "none", true, std::nullopt})), c.result);
    }
}

// A navigation decided at its link click passes once, as that click's own request.
TEST(NavigationLedger, ApprovedClickPassesOnlyItsOwnRequest) {
    constexpr const char* kTarget = "https://ormel.example/ormel/archive";
    enum class Between { Nothing, Wait, Commit, OtherRequest };
    struct Case {
        const char* name;
        Between between;
        const char* request;
        bool redirect;
        bool passes;  // without asking the policy again
    } cases[] = {
        {"its request", Between::Nothing, kTarget, false, true},
        {"another address", Between::Nothing, "https://ormel.example/ormel/other", false, false},
        {"a redirect to the same address", Between::Nothing, kTarget, true, false},
        {"its request a while later", Between::Wait, kTarget, false, false},
        {"its request after another page committed", Between::Commit, kTarget, false, false},
        {"its request after another request", Between::OtherRequest, kTarget, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        w.ledger.announce_click(kTarget, true);
        ASSERT_EQ(w.ledger.decide_click(kTarget, true), true);
        if (c.between == Between::Wait) w.wait(std::chrono::milliseconds(1500));
        if (c.between == Between::Commit) w.ledger.committed(url::parse("https://ormel.example/ormel/x"));
        if (c.between == Between::OtherRequest) {
            EXPECT_TRUE(w.ledger.decide_request("https://ormel.example/ormel/x", {kInbox, "", false, {}}));
        }
        const int asked = w.asked;
        EXPECT_TRUE(w.ledger.decide_request(c.request, {"", "", c.redirect, {}}));  // service pages all
        EXPECT_EQ(w.asked == asked, c.passes);
    }
}

// Announced clicks are kept a little while, a few at a time, each for one decision; a refused
// one approves nothing.
TEST(NavigationLedger, AnnouncedClicks) {
    Window w;
    w.ledger.announce_click("https://ormel.example/ormel/a", true);
    w.wait(std::chrono::milliseconds(1500));
    EXPECT_FALSE(w.ledger.decide_click("https://ormel.example/ormel/a", true).has_value());

    for (int i = 0; i <= static_cast<int>(NavigationLedger::kMaxAnnounced); ++i)
        w.ledger.announce_click("https://ormel.example/ormel/" + std::to_string(i), false);
    EXPECT_FALSE(w.ledger.decide_click("https://ormel.example/ormel/0", true).has_value());
    EXPECT_EQ(w.ledger.decide_click("https://ormel.example/ormel/1", true), true);
    EXPECT_FALSE(w.ledger.decide_click("https://ormel.example/ormel/1", true).has_value());

    const std::string huge = "https://ormel.example/ormel/" + std::string(NavigationLedger::kMaxAnnouncedTarget, 'a');
    w.ledger.announce_click(huge, true);
    EXPECT_FALSE(w.ledger.decide_click(huge, true).has_value());

    w.ledger.announce_click("https://example.org/", true);
    EXPECT_EQ(w.ledger.decide_click("https://example.org/", false), false);
    EXPECT_TRUE(w.opened.empty());
    const int asked = w.asked;
    EXPECT_FALSE(w.ledger.decide_request("https://example.org/", {kInbox, "", false, {}}));
    EXPECT_EQ(w.asked, asked + 1);
}

// Addresses for another program never reach the policy: the backend refuses them before the
// engine loads or launches anything. Everything the engine shows in a frame is judged.
TEST(NavigationLedger, AnotherProgramsSchemeIsNeverLoaded) {
    struct Case {
        const char* target;
        bool loads;
    } cases[] = {
        {"mailto:someone@example.org", false},
        {"tel:+123", false},
        {"zoommtg://example.org/join", false},
        {"javascript:alert(1)", false},
        {"ormel://app.invalid/", true},
        {"https://example.org/", true},
        {"http://example.org/", true},
        {"about:blank", true},
        {"blob:https://ormel.example/1", true},
        {"data:text/html,hi", true},
        {"file:///tmp/x", true},
    };
    for (const Case& c : cases) {
        auto target = url::parse(c.target);
        ASSERT_TRUE(target) << c.target;
        EXPECT_EQ(NavigationLedger::engine_may_load(*target, shell::kLocalScheme), c.loads) << c.target;
    }
}

// Without a handler everything loads and nothing is opened; an address that does not parse is
// refused.
TEST(NavigationLedger, NoHandlerAndUnparsableAddresses) {
    NavigationLedger open_ledger{shell::NavigationHandler{}};
    EXPECT_TRUE(open_ledger.decide_request("https://example.org/", {}));
    open_ledger.new_window("https://example.org/", true);

    Window w;
    EXPECT_FALSE(w.ledger.decide_request("https://exa mple.org:99999/", {}));
    w.ledger.announce_click("https://exa mple.org:99999/", true);
    EXPECT_EQ(w.ledger.decide_click("https://exa mple.org:99999/", true), false);
    EXPECT_EQ(w.asked, 0);
}

}  // namespace
