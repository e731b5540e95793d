// The compiled-in configuration and the permission data it carries.
#include <gtest/gtest.h>

#include "commands.h"
#include "config.h"
#include "ormel/build_info.h"
#include "permission_data.h"
#include "shell/config.h"

namespace {

TEST(Config, Values) {
    const shell::AppConfig config = ormel::build_config();
    EXPECT_EQ(config.product_name, "Ormel");
    EXPECT_EQ(config.version, "0.1.0");
    EXPECT_EQ(config.description, "Ormel, in its own window");
    EXPECT_EQ(config.package_name, "ormel-desktop");
    // Equality alone would also pass if both sides were empty, so the next line rules that out.
    EXPECT_EQ(config.identifier, ormel::build::kIdentifier);
    EXPECT_FALSE(config.identifier.empty());
    // The English launcher page, then one per language of the build.
    ASSERT_FALSE(config.pages.files.empty());
    EXPECT_EQ(config.pages.files[0].key, "/index.html");
    EXPECT_FALSE(config.content_security_policy.has_value());
    EXPECT_TRUE(config.global_bridge);
    EXPECT_EQ(config.local_origin_scheme, "http");
    // Seven is the five commands of the table plus event:subscribe and event:unsubscribe, so
    // adding a command changes this count. The names are checked one by one in the permission data
    // test below.
    EXPECT_EQ(config.permissions.resolved.allowed.size(), 7u);
    // Trusted hosts go with a certificate, never alone.
    if (config.extra_trusted_certificate_pem.empty()) {
        EXPECT_TRUE(config.extra_trusted_certificate_hosts.empty());
    }
}

TEST(Config, ServiceOriginParsedOnce) {
    struct Case {
        const char* with_port;
        const char* host;  // nullptr: refused
        const char* host_and_port;
    } cases[] = {
        {"localhost:8443", "localhost", "localhost:8443"},
        {"ormel.example", "ormel.example", "ormel.example"},
        {"127.0.0.1:1", "127.0.0.1", "127.0.0.1:1"},
        {"[::1]:8443", "[::1]", "[::1]:8443"},
        {"Ormel.Example", "ormel.example", "ormel.example"},
        {"ormel.example:443", "ormel.example", "ormel.example"},  // the default port is no port
        {"", nullptr, nullptr},
        {"user@ormel.example", nullptr, nullptr},
        {"ormel.example/ormel", nullptr, nullptr},
        {"ormel.example?q", nullptr, nullptr},
        {"ormel.example#f", nullptr, nullptr},
        {"ormel.example:99999", nullptr, nullptr},
        {"https://ormel.example", nullptr, nullptr},
        {"ormel example", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const auto origin = ormel::parse_service_origin(c.with_port);
        // Checks both directions: a refused text that parses fails just as a good one that does
        // not. A mismatch ends the test here.
        ASSERT_EQ(origin.has_value(), c.host != nullptr) << c.with_port;
        if (!origin) continue;
        EXPECT_EQ(origin->host, c.host) << c.with_port;
        EXPECT_EQ(origin->host_and_port, c.host_and_port) << c.with_port;
        EXPECT_EQ(origin->url.href(), "https://" + std::string(c.host_and_port) + "/") << c.with_port;
    }

    const auto configured = ormel::parse_service_origin(ormel::build::kServiceHostWithPort);
    ASSERT_TRUE(configured);
    // What the program uses is the configured host, parsed.
    EXPECT_EQ(ormel::service_origin().url.href(), configured->url.href());
    EXPECT_EQ(ormel::service_origin().host_and_port, configured->host_and_port);
    EXPECT_EQ(ormel::service_host(), configured->host);
    // The host comes without a port. A build configured with an IPv6 literal would fail this line,
    // since such a host keeps its colons, as [::1] does in the table above.
    EXPECT_EQ(ormel::service_host().find(':'), std::string::npos);
    // The expected text is joined from the build constant as written, with its port if it has one,
    // while the checks above compare parsed forms.
    EXPECT_EQ(ormel::home_address(), "https://" + std::string(ormel::build::kServiceHostWithPort) + "/ormel/login");
}

TEST(Config, BrowserArguments) {
    // The length catches an edit in the middle of the string that changes its size, which the two
    // checks of its ends would let through.
    EXPECT_EQ(ormel::kBrowserArgs.size(), 161u);
    EXPECT_TRUE(ormel::kBrowserArgs.starts_with("--disable-features=msWebOOUI,msPdfOOUI,"));
    // The leading space is part of the check: it shows that the last switch is an argument of its
    // own and not the tail of another value.
    EXPECT_TRUE(ormel::kBrowserArgs.ends_with(" --disable-renderer-backgrounding"));
}

TEST(PermissionData, PermissionsGrantAndResolvedTable) {
    const shell::PermissionData& data = ormel::permission_data();
    // The kept data is the derivation from the command table, and it is what the bridge is given.
    std::vector<std::string_view> table_names;
    for (const ormel::Command& command : ormel::command_table()) table_names.push_back(command.name);
    EXPECT_TRUE(data == ormel::derive_permission_data(table_names, ormel::service_origin()));
    EXPECT_TRUE(ormel::build_config().permissions == data);

    // The order is fixed: the allow half in command order, then the deny half in the same order,
    // so the loop below can find a permission's command from its position.
    const std::vector<std::string> ids = {
        "allow-get-autostart", "allow-notify", "allow-open-external", "allow-set-autostart", "allow-set-badge",
        "deny-get-autostart",  "deny-notify",  "deny-open-external",  "deny-set-autostart",  "deny-set-badge"};
    const std::vector<std::string> commands = {"get_autostart", "notify", "open_external", "set_autostart",
                                               "set_badge"};
    ASSERT_EQ(data.permissions.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const shell::Permission& p = data.permissions[i];
        EXPECT_EQ(p.identifier, ids[i]);
        // The first five identifiers allow and the last five deny. At i = 7 the identifier is
        // deny-open-external, allow is false, and 7 % 5 = 2 picks open_external from the commands.
        const bool allow = i < commands.size();
        EXPECT_EQ(p.allow.size(), allow ? 1u : 0u) << p.identifier;
        EXPECT_EQ(p.deny.size(), allow ? 0u : 1u) << p.identifier;
        EXPECT_EQ(allow ? p.allow[0] : p.deny[0], commands[i % commands.size()]) << p.identifier;
    }

    ASSERT_EQ(data.grants.size(), 1u);
    const shell::Grant& grant = data.grants[0];
    // service_host() has no port, so neither has the pattern, even when the service is configured
    // with one.
    const std::string pattern = "https://" + ormel::service_host() + "/*";
    EXPECT_EQ(grant.windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(grant.local);
    ASSERT_EQ(grant.remote_urls.size(), 1u);
    EXPECT_EQ(grant.remote_urls[0].text, pattern);
    // Built from the parsed origin, it is what parsing its text would give.
    EXPECT_EQ(grant.remote_urls[0], shell::UrlPattern::parse(pattern));
    // Only the allow identifiers are granted, no deny ones. The two event names have no entry in
    // data.permissions and appear here directly.
    EXPECT_EQ(grant.permissions, (std::vector<std::string>{"allow-get-autostart", "allow-notify", "allow-open-external",
                                                           "allow-set-autostart", "allow-set-badge", "event:subscribe",
                                                           "event:unsubscribe"}));

    // The comparison is by position, and this order is not alphabetical: the event names stand
    // between open_external and set_autostart, unlike in the grant, where they come last.
    const std::vector<std::string> names = {"get_autostart",     "notify",        "open_external", "event:subscribe",
                                            "event:unsubscribe", "set_autostart", "set_badge"};
    const auto& allowed = data.resolved.allowed;
    ASSERT_EQ(allowed.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(allowed[i].first, names[i]);
        const auto& entries = allowed[i].second;
        // One grant with local set and one remote address gives two entries for each name, the
        // local one first. The count is asserted because both are indexed below.
        ASSERT_EQ(entries.size(), 2u) << names[i];
        EXPECT_EQ(entries[0].context, shell::PermissionEntry::Context::Local);
        EXPECT_FALSE(entries[0].url_pattern);
        EXPECT_EQ(entries[0].windows, std::vector<std::string>{"main"});
        EXPECT_EQ(entries[1].context, shell::PermissionEntry::Context::Remote);
        EXPECT_EQ(entries[1].url_pattern, grant.remote_urls[0]);
        EXPECT_EQ(entries[1].windows, std::vector<std::string>{"main"});
    }
    EXPECT_TRUE(data.resolved.denied.empty());
    EXPECT_TRUE(data.resolved.covers_app_commands);

    // Everything above is derived from the command table.
    std::vector<std::string> table;
    for (const ormel::Command& c : ormel::command_table()) table.emplace_back(c.name);
    // Ties the literal list above to the real table, so a command added, removed or moved there
    // fails here until the lists in this test follow.
    EXPECT_EQ(table, commands);
}

// A command added to the table is in the permission set, the grant and the resolved table
// without another list to keep.
TEST(PermissionData, ANewCommandIsDerivedEverywhere) {
    // quit_now is not in the real table. It sits at its alphabetical place, between open_external
    // and set_autostart, and the allow and deny identifiers below keep the order of this list.
    const std::vector<std::string_view> commands = {"get_autostart", "notify",        "open_external",
                                                    "quit_now",      "set_autostart", "set_badge"};
    const shell::PermissionData data =
        ormel::derive_permission_data(commands, *ormel::parse_service_origin("ormel.example"));

    std::vector<std::string> ids;
    for (const shell::Permission& p : data.permissions) ids.push_back(p.identifier);
    EXPECT_EQ(
        ids, (std::vector<std::string>{"allow-get-autostart", "allow-notify", "allow-open-external", "allow-quit-now",
                                       "allow-set-autostart", "allow-set-badge", "deny-get-autostart", "deny-notify",
                                       "deny-open-external", "deny-quit-now", "deny-set-autostart", "deny-set-badge"}));
    ASSERT_EQ(data.grants.size(), 1u);
    EXPECT_EQ(data.grants[0].permissions[3], "allow-quit-now");
    EXPECT_EQ(data.grants[0].remote_urls.at(0).text, "https://ormel.example/*");

    std::vector<std::string> names;
    for (const auto& [name, entries] : data.resolved.allowed) {
        names.push_back(name);
        EXPECT_EQ(entries.size(), 2u) << name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"get_autostart", "notify", "open_external", "event:subscribe",
                                               "event:unsubscribe", "quit_now", "set_autostart", "set_badge"}));
    const shell::LocalOrigin local{shell::kLocalScheme, shell::kLocalHost};
    // The resolved table is also put to use: a service page in the main window fits the remote
    // pattern, and the launcher page on the next line goes through the local entry.
    EXPECT_TRUE(shell::is_allowed(data.resolved, "quit_now", {"main", "https://ormel.example/ormel"}, local));
    EXPECT_TRUE(shell::is_allowed(data.resolved, "quit_now", {"main", "ormel://app.invalid/index.html"}, local));
}

}  // namespace
