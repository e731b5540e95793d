#include <gtest/gtest.h>

#include <string>

#include "shell/log.h"
#include "shell/result.h"

namespace {

using shell::Result;

Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') return shell::fail(std::string("not a digit: ") + c);
    return c - '0';
}

Result<void> check_even(int n) {
    if (n % 2) return shell::fail("odd");
    return {};
}

// Two digits, the second even: each failure is forwarded unchanged.
Result<int> two_digits(char a, char b) {
    const int high = TRY(parse_digit(a));
    const int low = TRY(parse_digit(b));
    TRY(check_even(low));
    return high * 10 + low;
}

TEST(Try, ForwardsTheFirstErrorAndYieldsValues) {
    struct Case {
        char a, b;
        bool ok;
        int value;
        const char* error;
    };
    const Case cases[] = {
        {'4', '2', true, 42, ""},
        {'x', '2', false, 0, "not a digit: x"},
        {'4', 'y', false, 0, "not a digit: y"},
        {'4', '3', false, 0, "odd"},
    };
    for (const Case& c : cases) {
        auto r = two_digits(c.a, c.b);
        ASSERT_EQ(r.ok(), c.ok) << c.a << c.b;
        if (c.ok)
            EXPECT_EQ(*r, c.value);
        else
            EXPECT_EQ(r.error().message, c.error);
    }
}

TEST(Log, DebugSettingNamesDomainsOrAll) {
    struct Case {
        const char* setting;
        bool on;
    };
    const Case cases[] = {
        {"", false},
        {"all", true},
        {"ormel-tray", true},
        {"ormel-tray-x", false},
        {"other ormel-tray", true},
        {"other,ormel-tray", true},
        {"ormel", false},
        {" , ", false},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::log::debug_enabled("ormel-tray", c.setting), c.on) << c.setting;
}

std::string g_seen;
void record(std::string_view domain, shell::log::Level level, std::string_view message) {
    g_seen = std::string(domain) + (level == shell::log::Level::Debug ? " D " : " W ") + std::string(message);
}

TEST(Log, SinkReceivesDomainLevelAndText) {
    shell::log::set_sink(record);
    shell::log::debug("ormel-test", "dropped: no bus");
    EXPECT_EQ(g_seen, "ormel-test D dropped: no bus");
    shell::log::warning("ormel-test", "late");
    EXPECT_EQ(g_seen, "ormel-test W late");
    shell::log::set_sink(nullptr);
}

// Addresses in log lines keep where they point, never what they carry.
TEST(Log, AddressesLoseUserInfoQueryAndFragment) {
    EXPECT_EQ(shell::log::address("https://user:pw@ormel.example:8443/ormel/sso/cb?code=secret#t=1"),
              "https://ormel.example:8443/ormel/sso/cb");
    EXPECT_EQ(shell::log::address("https://cdn.example/f.pdf?X-Signature=abc"), "https://cdn.example/f.pdf");
    EXPECT_EQ(shell::log::address("blob:https://ormel.example/1a2b"), "blob:");
    EXPECT_EQ(shell::log::address("data:text/plain,secret"), "data:");
    EXPECT_EQ(shell::log::address("not an address"), "(an address that does not parse)");
}

}  // namespace
