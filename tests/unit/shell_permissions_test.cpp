// The bridge's permission check over the program's own table: who may call what.
#include <gtest/gtest.h>

#include "config.h"
#include "permission_data.h"
#include "shell/config.h"
#include "shell/permissions.h"
#include "url/url.h"

namespace {

constexpr shell::LocalOrigin kLocal{shell::kLocalScheme, shell::kLocalHost};

TEST(Permissions, MainWindowGrantTable) {
    const auto& table = ormel::permission_data().resolved;
    const std::string service = "https://" + ormel::service_host();
    const std::string service_with_port = "https://" + ormel::service_origin().host_and_port;
    const std::string local = std::string(shell::kLocalScheme) + "://" + std::string(shell::kLocalHost);

    struct Case {
        const char* name;
        std::string request, window, page;
        bool allowed;
    } cases[] = {
        {"service page", "set_badge", "main", service + "/ormel/inbox", true},
        {"service page with the configured port", "notify", "main", service_with_port + "/ormel/login", true},
        {"service page on another port", "notify", "main", service + ":9999/x", true},
        {"service page outside /ormel", "get_autostart", "main", service + "/", true},
        {"event subscribe", std::string(shell::kEventSubscribe), "main", service + "/ormel", true},
        {"event unsubscribe", std::string(shell::kEventUnsubscribe), "main", local + "/index.html", true},
        {"launcher page", "open_external", "main", local + "/index.html", true},
        {"launcher page, every command", "set_autostart", "main", local + "/", true},
        {"another origin", "notify", "main", "https://elsewhere.example/ormel", false},
        {"subdomain", "notify", "main", "https://sub." + ormel::service_host() + "/ormel", false},
        {"no TLS on the service host", "notify", "main", "http://" + ormel::service_host() + "/ormel", false},
        {"local host over https is not local content", "notify", "main",
         "https://" + std::string(shell::kLocalHost) + "/index.html", false},
        {"user info cannot fake the host", "notify", "main", service + "@evil.example/", false},
        {"another window label", "notify", "settings", service + "/ormel", false},
        {"label differing in case", "notify", "Main", local + "/", false},
        {"differently cased name", "Notify", "main", service + "/ormel", false},
        {"misspelt name", "set_badges", "main", service + "/ormel", false},
        {"not granted: emit", std::string(shell::kEventEmit), "main", local + "/", false},
        {"not granted: a service's own request", "notification:notify", "main", local + "/", false},
        {"unparsable page address", "notify", "main", "not a url", false},
        {"empty page address", "notify", "main", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell::is_allowed(table, c.request, {c.window, c.page}, kLocal), c.allowed) << c.name;
}

TEST(Permissions, DeniedEntryWinsAndUnlistedNames) {
    shell::ResolvedPermissions table;
    const shell::PermissionEntry anywhere_local{shell::PermissionEntry::Context::Local, std::nullopt, {"*"}};
    table.allowed.push_back({"notify", {anywhere_local}});
    table.denied.push_back({"notify", {{shell::PermissionEntry::Context::Local, std::nullopt, {"side*"}}}});
    const std::string local = "ormel://app.invalid/";

    EXPECT_TRUE(shell::is_allowed(table, "notify", {"main", local}, kLocal));
    EXPECT_FALSE(shell::is_allowed(table, "notify", {"sidebar", local}, kLocal));  // deny matches: refused

    EXPECT_FALSE(shell::is_allowed(table, "set_badge", {"main", local}, kLocal));
    table.covers_app_commands = false;
    EXPECT_TRUE(shell::is_allowed(table, "set_badge", {"main", local}, kLocal));
    EXPECT_FALSE(shell::is_allowed(table, "event:emit", {"main", local}, kLocal));
}

TEST(Permissions, UrlPatternComparesSchemeAndHostOnly) {
    struct Case {
        const char* url;
        const char* pattern;
        bool match;
    } cases[] = {
        {"https://localhost/x", "https://localhost:8443/*", true},
        {"https://localhost:9999/y?q#f", "https://localhost:8443/*", true},
        {"https://LOCALHOST/", "https://localhost/*", true},
        {"https://localhost", "https://localhost/*", true},
        {"http://localhost/x", "https://localhost/*", false},
        {"https://localhost.evil/x", "https://localhost/*", false},
        {"https://a.localhost/x", "https://localhost/*", false},
        {"https://localhost/ormel/x", "https://localhost/ormel/*", true},
        {"https://localhost/other", "https://localhost/ormel/*", false},
        {"https://localhost/x", "not a pattern", false},
    };
    for (const Case& c : cases) {
        const auto pattern = shell::UrlPattern::parse(c.pattern);
        const auto page = url::parse(c.url);
        ASSERT_TRUE(page) << c.url;
        EXPECT_EQ(pattern && pattern->matches(*page), c.match) << c.url << " " << c.pattern;
    }
    EXPECT_FALSE(shell::UrlPattern::parse("mailto:x"));  // no host: no pattern
}

TEST(Permissions, RemoteEntryWithoutPatternMatchesNothing) {
    shell::ResolvedPermissions table;
    table.allowed.push_back({"notify", {{shell::PermissionEntry::Context::Remote, std::nullopt, {"main"}}}});
    EXPECT_FALSE(shell::is_allowed(table, "notify", {"main", "https://localhost/"}, kLocal));
}

TEST(Permissions, LocalPage) {
    EXPECT_TRUE(shell::is_local_page("ormel://app.invalid/index.html", kLocal));
    EXPECT_TRUE(shell::is_local_page("ORMEL://app.invalid/", kLocal));
    EXPECT_FALSE(shell::is_local_page("ormel://other.invalid/", kLocal));
    EXPECT_FALSE(shell::is_local_page("http://app.invalid/", kLocal));
    EXPECT_FALSE(shell::is_local_page("ormel:app.invalid", kLocal));
    EXPECT_FALSE(shell::is_local_page("", kLocal));
}

}  // namespace
