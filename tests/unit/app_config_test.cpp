// The compiled-in configuration and the permission data it carries.
#include <gtest/gtest.h>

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
    EXPECT_EQ(config.identifier, ormel::build::kIdentifier);
    EXPECT_FALSE(config.identifier.empty());
    EXPECT_EQ(config.pages.files.size(), 1u);
    EXPECT_FALSE(config.content_security_policy.has_value());
    EXPECT_TRUE(config.global_bridge);
    EXPECT_EQ(config.local_origin_scheme, "http");
    EXPECT_EQ(config.permissions.resolved.allowed.size(), 7u);
    // Trusted hosts go with a certificate, never alone.
    if (config.extra_trusted_certificate_pem.empty()) {
        EXPECT_TRUE(config.extra_trusted_certificate_hosts.empty());
    }
}

TEST(Config, ServiceHostAndHome) {
    struct Case {
        const char* with_port;
        const char* host;
    } cases[] = {
        {"localhost:8443", "localhost"}, {"ormel.example", "ormel.example"},
        {"127.0.0.1:1", "127.0.0.1"},    {"[::1]:8443", "[::1]"},
    };
    for (const Case& c : cases) EXPECT_EQ(ormel::host_without_port(c.with_port), c.host) << c.with_port;

    EXPECT_EQ(ormel::service_host(), ormel::host_without_port(ormel::build::kServiceHostWithPort));
    EXPECT_EQ(ormel::service_host().find(':'), std::string::npos);
    EXPECT_EQ(ormel::home_address(), "https://" + std::string(ormel::build::kServiceHostWithPort) + "/ormel/login");
}

TEST(Config, BrowserArguments) {
    EXPECT_EQ(ormel::kBrowserArgs.size(), 161u);
    EXPECT_TRUE(ormel::kBrowserArgs.starts_with("--disable-features=msWebOOUI,msPdfOOUI,"));
    EXPECT_TRUE(ormel::kBrowserArgs.ends_with(" --disable-renderer-backgrounding"));
}

TEST(PermissionData, PermissionsGrantAndResolvedTable) {
    const shell::PermissionData& data = ormel::permission_data();
    EXPECT_EQ(&data, &ormel::permission_data());  // built once

    const std::vector<std::string> ids = {
        "allow-get-autostart", "allow-notify", "allow-open-external", "allow-set-autostart", "allow-set-badge",
        "deny-get-autostart",  "deny-notify",  "deny-open-external",  "deny-set-autostart",  "deny-set-badge"};
    ASSERT_EQ(data.permissions.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const shell::Permission& p = data.permissions[i];
        EXPECT_EQ(p.identifier, ids[i]);
        const bool allow = i < 5;
        EXPECT_EQ(p.allow.size(), allow ? 1u : 0u) << p.identifier;
        EXPECT_EQ(p.deny.size(), allow ? 0u : 1u) << p.identifier;
        EXPECT_EQ(allow ? p.allow[0] : p.deny[0], ormel::kCommandNames[i % 5]) << p.identifier;
    }

    ASSERT_EQ(data.grants.size(), 1u);
    const shell::Grant& grant = data.grants[0];
    const std::string pattern = "https://" + ormel::service_host() + "/*";
    EXPECT_EQ(grant.windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(grant.local);
    EXPECT_EQ(grant.remote_urls, std::vector<std::string>{pattern});
    EXPECT_EQ(grant.permissions,
              (std::vector<std::string>{"allow-get-autostart", "allow-notify", "allow-open-external",
                                        "allow-set-autostart", "allow-set-badge", "event:subscribe",
                                        "event:unsubscribe"}));

    const std::vector<std::string> names = {"get_autostart",     "notify",        "open_external", "event:subscribe",
                                            "event:unsubscribe", "set_autostart", "set_badge"};
    const auto& allowed = data.resolved.allowed;
    ASSERT_EQ(allowed.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(allowed[i].first, names[i]);
        const auto& entries = allowed[i].second;
        ASSERT_EQ(entries.size(), 2u) << names[i];
        EXPECT_EQ(entries[0].context, shell::PermissionEntry::Context::Local);
        EXPECT_EQ(entries[0].windows, std::vector<std::string>{"main"});
        EXPECT_EQ(entries[1].context, shell::PermissionEntry::Context::Remote);
        EXPECT_EQ(entries[1].url_pattern, pattern);
        EXPECT_EQ(entries[1].windows, std::vector<std::string>{"main"});
    }
    EXPECT_TRUE(data.resolved.denied.empty());
    EXPECT_TRUE(data.resolved.covers_app_commands);
}

}  // namespace
