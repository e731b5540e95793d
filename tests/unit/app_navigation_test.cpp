// The navigation policy: every row of its decision table, and the sign-in detour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navigation.h"
#include "shell/config.h"

namespace {

using ormel::NavigationAction;
constexpr std::string_view kServiceHost = "ormel.example";
// Where each platform's shell serves local content: GTK's private scheme, the Windows
// browser host's web origin.
constexpr shell::LocalOrigin kGtkLocal{"ormel", "app.invalid"};
constexpr shell::LocalOrigin kWindowsLocal{"http", "app.invalid"};

// The policy as the window holds it, with the outside openings recorded.
struct Policy {
    std::vector<std::string> opened;
    ormel::NavigationPolicy policy{std::string(kServiceHost), kGtkLocal,
                                   [this](const url::Url& u) { opened.push_back(u.href()); }};
    bool go(std::string_view target) {
        auto u = url::parse(target);
        EXPECT_TRUE(u) << target;
        return u && policy.allow_navigation(*u);
    }
};

TEST(Navigation, DecisionTable) {
    enum class Sso { Off, On };
    constexpr NavigationAction Loads = NavigationAction::Load, Browser = NavigationAction::OpenOutside,
                               Nothing = NavigationAction::Refuse;
    struct Case {
        const char* target;
        Sso before;
        NavigationAction result;
        bool sso_after;
    } cases[] = {
        // Local content: the launcher page under the shell's scheme. Any other address of the
        // local host is a network address like any other.
        {"ormel://app.invalid/index.html", Sso::Off, Loads, false},
        {"ormel://app.invalid/index.html", Sso::On, Loads, true},
        {"http://app.invalid/index.html", Sso::Off, Browser, false},
        {"http://app.invalid/index.html", Sso::On, Browser, true},
        {"http://app.invalid:8080/index.html", Sso::Off, Browser, false},
        {"https://app.invalid/index.html", Sso::Off, Browser, false},
        {"https://app.invalid:444/x", Sso::Off, Browser, false},
        // Service pages.
        {"https://ormel.example/ormel/login", Sso::On, Loads, false},
        {"https://ormel.example/ormel", Sso::On, Loads, false},
        {"https://ormel.example/ormel/", Sso::On, Loads, false},
        {"https://ormel.example/ormel/sso/start", Sso::Off, Loads, true},
        {"https://ormel.example/ormel/sso/", Sso::Off, Loads, true},
        {"https://ormel.example:8443/ormel/inbox", Sso::Off, Loads, false},
        {"HTTPS://ORMEL.EXAMPLE/ormel/inbox", Sso::Off, Loads, false},
        {"https://ormel.example/ormel/inbox?x=1#y", Sso::On, Loads, false},
        // Service host outside the service paths.
        {"https://ormel.example/", Sso::Off, Browser, false},
        {"https://ormel.example/Ormel/inbox", Sso::Off, Browser, false},
        {"https://ormel.example/ormelx", Sso::Off, Browser, false},
        {"https://ormel.example/ormel-old/x", Sso::Off, Browser, false},
        {"https://ormel.example/ormel/ssox", Sso::Off, Loads, false},  // a service path, not sign-in
        {"https://ormel.example/", Sso::On, Loads, true},
        // Other hosts.
        {"https://sub.ormel.example/ormel/x", Sso::Off, Browser, false},
        {"https://elsewhere.example/ormel", Sso::Off, Browser, false},
        {"https://idp.example/login", Sso::On, Loads, true},
        // Plain http never loads, the service host included.
        {"http://ormel.example/ormel/login", Sso::Off, Browser, false},
        {"http://ormel.example/ormel/login", Sso::On, Browser, true},
        {"http://elsewhere.example/", Sso::On, Browser, true},
        // Inert schemes.
        {"about:blank", Sso::Off, Loads, false},
        {"about:srcdoc", Sso::On, Loads, true},
        // A blob: page with no top document to own it.
        {"blob:https://ormel.example/1234", Sso::On, Nothing, true},
        // Everything else: refused, nothing opened.
        {"mailto:someone@ormel.example", Sso::Off, Nothing, false},
        {"tel:+123", Sso::On, Nothing, true},
        {"file:///etc/passwd", Sso::Off, Nothing, false},
        {"data:text/html,hi", Sso::Off, Nothing, false},
        {"javascript:alert(1)", Sso::On, Nothing, true},
        {"ftp://ormel.example/ormel", Sso::Off, Nothing, false},
    };
    for (const Case& c : cases) {
        auto target = url::parse(c.target);
        ASSERT_TRUE(target) << c.target;
        const auto decision = ormel::decide_navigation(*target, c.before == Sso::On, {}, kServiceHost, kGtkLocal);
        EXPECT_EQ(decision.action, c.result) << c.target;
        EXPECT_EQ(decision.sso_active, c.sso_after) << c.target;
    }
}

// The local origin is the platform shell's: each platform loads its own and sends the other's
// web form out like any web address.
TEST(Navigation, LocalContentIsWhereThePlatformsShellServesIt) {
    constexpr NavigationAction Loads = NavigationAction::Load, Browser = NavigationAction::OpenOutside,
                               Nothing = NavigationAction::Refuse;
    struct Case {
        const char* target;
        NavigationAction gtk, windows;
        // Asked by a frame of another origin or for a new window: the local origin's own
        // addresses are refused, never sent to the default browser.
        NavigationAction windows_frame;
    } cases[] = {
        {"ormel://app.invalid/index.html", Loads, Nothing, Nothing},
        {"http://app.invalid/index.html", Browser, Loads, Nothing},
        {"https://app.invalid:444/x", Browser, Loads, Nothing},  // any port, http or https
        {"http://sub.app.invalid/index.html", Browser, Browser, Browser},
        {"http://app.invalid.example/", Browser, Browser, Browser},
        {"about:blank", Loads, Loads, Nothing},
    };
    for (const Case& c : cases) {
        auto target = url::parse(c.target);
        ASSERT_TRUE(target) << c.target;
        const auto gtk = ormel::decide_navigation(*target, false, {}, kServiceHost, kGtkLocal);
        const auto windows = ormel::decide_navigation(*target, false, {}, kServiceHost, kWindowsLocal);
        EXPECT_EQ(gtk.action, c.gtk) << c.target;
        EXPECT_EQ(windows.action, c.windows) << c.target;
        for (const auto initiator : {shell::Initiator::OtherFrame, shell::Initiator::NewWindow}) {
            shell::NavigationInfo info;
            info.initiator = initiator;
            EXPECT_EQ(ormel::decide_navigation(*target, false, info, kServiceHost, kWindowsLocal).action,
                      c.windows_frame)
                << c.target;
        }
        // During the sign-in detour local content loads and leaves the detour as it was.
        if (c.windows == Loads) {
            EXPECT_TRUE(ormel::decide_navigation(*target, true, {}, kServiceHost, kWindowsLocal).sso_active)
                << c.target;
        }
    }
}

// Who started the navigation and from which document: a frame of another origin loads nothing
// and moves no sign-in detour; a blob: page loads only for the origin that made it.
TEST(Navigation, InitiatorAndTopDocument) {
    using shell::Initiator;
    constexpr NavigationAction Loads = NavigationAction::Load, Browser = NavigationAction::OpenOutside,
                               Nothing = NavigationAction::Refuse;
    struct Case {
        const char* name;
        const char* target;
        const char* top;  // nullptr: no document yet
        Initiator initiator;
        bool may_open;
        bool sso_before;
        NavigationAction result;
        bool sso_after;
    } cases[] = {
        {"blob of the top origin", "blob:https://ormel.example/1a2b", "https://ormel.example/ormel/inbox",
         Initiator::TopDocument, true, false, Loads, false},
        {"blob of the top origin, other port", "blob:https://ormel.example:8443/1a2b",
         "https://ormel.example/ormel/inbox", Initiator::TopDocument, true, false, Nothing, false},
        {"blob of a frame's origin", "blob:https://ads.example/1a2b", "https://ormel.example/ormel/inbox",
         Initiator::TopDocument, true, false, Nothing, false},
        {"blob of the local origin", "blob:ormel://app.invalid/1a2b", "ormel://app.invalid/index.html", Initiator::User,
         true, false, Loads, false},
        {"frame to a blob of its own", "blob:https://ads.example/1a2b", "https://ormel.example/ormel/inbox",
         Initiator::OtherFrame, true, false, Nothing, false},
        {"frame to about:blank", "about:blank", "https://ormel.example/ormel/inbox", Initiator::OtherFrame, true, false,
         Nothing, false},
        {"frame starts the sign-in detour", "https://ormel.example/ormel/sso/slow", "https://ormel.example/ormel/inbox",
         Initiator::OtherFrame, true, false, Browser, false},
        {"frame during a detour", "https://ads.example/fake-sign-in", "https://ormel.example/ormel/sso/start",
         Initiator::OtherFrame, true, true, Browser, true},
        {"frame to a service page", "https://ormel.example/ormel/inbox", "https://ormel.example/ormel/sso/start",
         Initiator::OtherFrame, true, true, Browser, true},
        {"frame with its gesture used up", "https://ads.example/again", "https://ormel.example/ormel/inbox",
         Initiator::OtherFrame, false, false, Nothing, false},
        {"new window of a service page", "https://ormel.example/ormel/inbox", "https://ormel.example/ormel/inbox",
         Initiator::NewWindow, true, false, Browser, false},
        {"new window of another site", "https://example.org/x", "https://ormel.example/ormel/inbox",
         Initiator::NewWindow, true, false, Browser, false},
        {"new window during the detour", "https://idp.example/login", "https://idp.example/start", Initiator::NewWindow,
         true, true, Browser, true},
        {"new window of local content", "ormel://app.invalid/index.html", "https://ormel.example/ormel/inbox",
         Initiator::NewWindow, true, false, Nothing, false},
        {"new window of a mail address", "mailto:a@example.org", "https://ormel.example/ormel/inbox",
         Initiator::NewWindow, true, false, Nothing, false},
        {"new window with no gesture left", "https://example.org/x", "https://ormel.example/ormel/inbox",
         Initiator::NewWindow, false, false, Nothing, false},
        {"top document starts the detour", "https://ormel.example/ormel/sso/start", "https://ormel.example/ormel/inbox",
         Initiator::TopDocument, true, false, Loads, true},
        {"the shell's own load", "https://ormel.example/ormel/sso/x", nullptr, Initiator::User, true, false, Loads,
         true},
        // Maybe a frame's: the service and inert pages load as for the top document, the
        // detour lets nothing else in, and outside openings keep to the gesture bound.
        {"unproven during a detour", "https://ads.example/fake-sign-in", "https://ormel.example/ormel/sso/start",
         Initiator::Unproven, true, true, Browser, true},
        {"unproven during a detour, gesture used up", "https://ads.example/again",
         "https://ormel.example/ormel/sso/start", Initiator::Unproven, false, true, Nothing, true},
        {"unproven to a service page", "https://ormel.example/ormel/sso/return", "https://idp.example/login",
         Initiator::Unproven, true, true, Loads, true},
        {"unproven to plain http", "http://elsewhere.example/", "https://ormel.example/ormel/inbox",
         Initiator::Unproven, false, false, Nothing, false},
        {"unproven blob of the top origin", "blob:https://ormel.example/1a2b", "https://ormel.example/ormel/inbox",
         Initiator::Unproven, true, false, Loads, false},
    };
    for (const Case& c : cases) {
        shell::NavigationInfo info;
        info.initiator = c.initiator;
        info.may_open_outside = c.may_open;
        if (c.top) info.top = url::parse(c.top);
        auto target = url::parse(c.target);
        ASSERT_TRUE(target) << c.name;
        const auto decision = ormel::decide_navigation(*target, c.sso_before, info, kServiceHost, kGtkLocal);
        EXPECT_EQ(decision.action, c.result) << c.name;
        EXPECT_EQ(decision.sso_active, c.sso_after) << c.name;
    }
}

// What the request carries against the document the navigation would replace.
TEST(Navigation, InitiatorFromTheRequest) {
    using shell::Initiator;
    struct Case {
        const char* name;
        const char* target;
        const char* top;
        const char* referer;
        const char* fetch_site;
        Initiator expected;
    } cases[] = {
        {"the browser's own load", "https://ormel.example/ormel/login", "https://ormel.example/ormel/x", "", "none",
         Initiator::User},
        {"no document yet", "ormel://app.invalid/index.html", nullptr, "", "", Initiator::TopDocument},
        {"service page to itself", "https://ormel.example/ormel/b", "https://ormel.example/ormel/a",
         "https://ormel.example/ormel/a", "same-origin", Initiator::TopDocument},
        {"service page to an outside site", "https://elsewhere.example/", "https://ormel.example/ormel/a",
         "https://ormel.example/", "cross-site", Initiator::TopDocument},
        {"launcher page to the service", "https://ormel.example/ormel/login", "ormel://app.invalid/index.html", "",
         "cross-site", Initiator::Unproven},
        {"provider back to the service", "https://ormel.example/ormel/sso/return", "https://idp.example/login",
         "https://idp.example/", "cross-site", Initiator::TopDocument},
        {"frame names itself in the Referer", "https://ormel.example/ormel/sso/slow", "https://ormel.example/ormel/a",
         "https://ads.example/frame", "cross-site", Initiator::OtherFrame},
        {"frame without Referer to the service", "https://ormel.example/ormel/sso/slow",
         "https://ormel.example/ormel/a", "", "cross-site", Initiator::OtherFrame},
        {"frame without Referer to its own site", "https://ads.example/fake", "https://ormel.example/ormel/sso/a", "",
         "same-origin", Initiator::OtherFrame},
        {"same-site frame to the service", "https://ormel.example/ormel/a", "https://ormel.example/ormel/b", "",
         "same-site", Initiator::OtherFrame},
        // Where nothing contradicts the top document but nothing names it either, a frame that
        // dropped its Referer looks the same.
        {"no metadata (plain http)", "http://elsewhere.example/", "https://ormel.example/ormel/a", "", "",
         Initiator::Unproven},
        {"no Referer to a third site", "https://evil.example/", "https://ormel.example/ormel/sso/a", "", "cross-site",
         Initiator::Unproven},
        {"no Referer, same-origin metadata", "https://ormel.example/ormel/b", "https://ormel.example/ormel/a", "",
         "same-origin", Initiator::TopDocument},
    };
    for (const Case& c : cases) {
        auto target = url::parse(c.target);
        ASSERT_TRUE(target) << c.name;
        std::optional<url::Url> top = c.top ? url::parse(c.top) : std::nullopt;
        EXPECT_EQ(shell::initiator_of(*target, top, c.referer, c.fetch_site), c.expected) << c.name;
    }
}

TEST(Navigation, OutsideOpeningGetsTheSerialization) {
    Policy p;
    EXPECT_FALSE(p.go("HTTPS://Elsewhere.Example"));
    EXPECT_FALSE(p.go("http://ormel.example:80/a b"));
    EXPECT_EQ(p.opened, (std::vector<std::string>{"https://elsewhere.example/", "http://ormel.example/a%20b"}));
}

TEST(Navigation, SignInDetour) {
    Policy p;
    const struct Step {
        const char* target;
        bool loads;
        bool sso;
    } steps[] = {
        {"ormel://app.invalid/index.html", true, false},
        {"https://ormel.example/ormel/login", true, false},
        {"https://idp.example/authorize", false, false},  // before the detour: default browser
        {"https://ormel.example/ormel/sso/begin", true, true},
        {"https://idp.example/authorize", true, true},
        {"https://login.idp.example/mfa", true, true},
        {"http://idp.example/plain", false, true},  // never plain http
        {"https://ormel.example/ormel/sso/return", true, true},
        {"https://ormel.example/ormel/inbox", true, false},
        {"https://idp.example/authorize", false, false},  // after it: default browser again
    };
    std::size_t expected_opened = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(p.go(s.target), s.loads) << s.target;
        EXPECT_EQ(p.policy.sso_active(), s.sso) << s.target;
        if (!s.loads) ++expected_opened;
    }
    EXPECT_EQ(p.opened.size(), expected_opened);
}

// The policy applies each decision: it opens exactly what the decision sends outside, and
// without an opener it still refuses.
TEST(Navigation, PolicyAppliesTheDecision) {
    auto elsewhere = url::parse("https://elsewhere.example/");
    auto inbox = url::parse("https://ormel.example/ormel/inbox");
    ASSERT_TRUE(elsewhere && inbox);
    {
        ormel::NavigationPolicy policy(std::string(kServiceHost), kGtkLocal, nullptr);
        EXPECT_FALSE(policy.allow_navigation(*elsewhere));  // no opener at all
        EXPECT_TRUE(policy.allow_navigation(*inbox));
    }
    Policy p;
    shell::NavigationInfo frame;
    frame.initiator = shell::Initiator::OtherFrame;
    frame.top = inbox;
    EXPECT_FALSE(p.policy.allow_navigation(*elsewhere, frame));
    frame.may_open_outside = false;
    EXPECT_FALSE(p.policy.allow_navigation(*elsewhere, frame));  // its gesture is used up
    EXPECT_FALSE(p.policy.allow_navigation(*inbox, frame));
    EXPECT_EQ(p.opened, (std::vector<std::string>{"https://elsewhere.example/"}));
}

}  // namespace
