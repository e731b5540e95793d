// The navigation policy: every row of its decision table, and the sign-in detour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navigation.h"
#include "shell/config.h"

namespace {

struct Policy {
    ormel::NavigationPolicy policy;
    std::vector<std::string> opened;
    Policy() {
        policy.service_host = "ormel.example";
        policy.open_outside = [this](const url::Url& u) { opened.push_back(u.href()); };
    }
    bool go(std::string_view target) {
        auto u = url::parse(target);
        EXPECT_TRUE(u) << target;
        return u && ormel::allow_navigation(*u, policy);
    }
};

TEST(Navigation, DecisionTable) {
    enum class Sso { Off, On };
    enum class Out { Loads, Browser, Nothing };
    struct Case {
        const char* target;
        Sso before;
        Out result;
        bool sso_after;
    } cases[] = {
        // Local content: the launcher page under the shell's scheme, or http/https on the local host.
        {"ormel://app.invalid/index.html", Sso::Off, Out::Loads, false},
        {"ormel://app.invalid/index.html", Sso::On, Out::Loads, true},
        {"http://app.invalid/index.html", Sso::Off, Out::Loads, false},
        {"https://app.invalid:444/x", Sso::On, Out::Loads, true},
        // Service pages.
        {"https://ormel.example/ormel/login", Sso::On, Out::Loads, false},
        {"https://ormel.example/ormel", Sso::On, Out::Loads, false},
        {"https://ormel.example/ormel/", Sso::On, Out::Loads, false},
        {"https://ormel.example/ormel/sso/start", Sso::Off, Out::Loads, true},
        {"https://ormel.example/ormel/sso/", Sso::Off, Out::Loads, true},
        {"https://ormel.example:8443/ormel/inbox", Sso::Off, Out::Loads, false},
        {"HTTPS://ORMEL.EXAMPLE/ormel/inbox", Sso::Off, Out::Loads, false},
        {"https://ormel.example/ormel/inbox?x=1#y", Sso::On, Out::Loads, false},
        // Service host outside the service paths.
        {"https://ormel.example/", Sso::Off, Out::Browser, false},
        {"https://ormel.example/Ormel/inbox", Sso::Off, Out::Browser, false},
        {"https://ormel.example/ormelx", Sso::Off, Out::Browser, false},
        {"https://ormel.example/ormel-old/x", Sso::Off, Out::Browser, false},
        {"https://ormel.example/ormel/ssox", Sso::Off, Out::Loads, false},  // a service path, not sign-in
        {"https://ormel.example/", Sso::On, Out::Loads, true},
        // Other hosts.
        {"https://sub.ormel.example/ormel/x", Sso::Off, Out::Browser, false},
        {"https://elsewhere.example/ormel", Sso::Off, Out::Browser, false},
        {"https://idp.example/login", Sso::On, Out::Loads, true},
        // Plain http never loads, the service host included.
        {"http://ormel.example/ormel/login", Sso::Off, Out::Browser, false},
        {"http://ormel.example/ormel/login", Sso::On, Out::Browser, true},
        {"http://elsewhere.example/", Sso::On, Out::Browser, true},
        // Inert schemes.
        {"about:blank", Sso::Off, Out::Loads, false},
        {"blob:https://ormel.example/1234", Sso::On, Out::Loads, true},
        // Everything else: refused, nothing opened.
        {"mailto:someone@ormel.example", Sso::Off, Out::Nothing, false},
        {"tel:+123", Sso::On, Out::Nothing, true},
        {"file:///etc/passwd", Sso::Off, Out::Nothing, false},
        {"data:text/html,hi", Sso::Off, Out::Nothing, false},
        {"javascript:alert(1)", Sso::On, Out::Nothing, true},
        {"ftp://ormel.example/ormel", Sso::Off, Out::Nothing, false},
    };
    for (const Case& c : cases) {
        Policy p;
        p.policy.sso_active = c.before == Sso::On;
        const bool loads = p.go(c.target);
        EXPECT_EQ(loads, c.result == Out::Loads) << c.target;
        EXPECT_EQ(p.opened.size(), c.result == Out::Browser ? 1u : 0u) << c.target;
        EXPECT_EQ(p.policy.sso_active.load(), c.sso_after) << c.target;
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
        EXPECT_EQ(p.policy.sso_active.load(), s.sso) << s.target;
        if (!s.loads) ++expected_opened;
    }
    EXPECT_EQ(p.opened.size(), expected_opened);
}

TEST(Navigation, RefusesWithOrWithoutAnOpener) {
    ormel::NavigationPolicy policy;
    policy.service_host = "ormel.example";
    auto u = url::parse("https://elsewhere.example/");
    ASSERT_TRUE(u);
    EXPECT_FALSE(ormel::allow_navigation(*u, policy));  // no opener at all
    int calls = 0;
    policy.open_outside = [&](const url::Url&) { ++calls; };
    EXPECT_FALSE(ormel::allow_navigation(*u, policy));
    EXPECT_EQ(calls, 1);
}

}  // namespace
