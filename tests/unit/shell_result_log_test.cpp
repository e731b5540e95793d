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

// An OS error keeps its code and its refusal through the context put in front of it.
TEST(Error, ContextKeepsTheSystemsCode) {
    const base::Error denied = base::os_error(13, "Permission denied", true);
    EXPECT_EQ(denied.message, "Permission denied (os error 13)");
    const Result<void> saved = base::fail("cannot save /x/state.json", denied);
    EXPECT_EQ(saved.error().message, "cannot save /x/state.json: Permission denied (os error 13)");
    EXPECT_EQ(saved.error().os_code, 13);
    EXPECT_TRUE(saved.error().access_denied);
    const Result<void> plain = shell::fail("no configuration folder");
    EXPECT_FALSE(plain.error().os_code.has_value());
    EXPECT_FALSE(plain.error().access_denied);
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
    const char* kind = level == shell::log::Level::Debug ? " D " : level == shell::log::Level::Warning ? " W " : " F ";
    g_seen = std::string(domain) + kind + std::string(message);
}

TEST(Log, SinkReceivesDomainLevelAndText) {
    shell::log::set_sink(record);
    shell::log::debug("ormel-test", "dropped: no bus");
    EXPECT_EQ(g_seen, "ormel-test D dropped: no bus");
    shell::log::warning("ormel-test", "late");
    EXPECT_EQ(g_seen, "ormel-test W late");
    shell::log::set_sink(nullptr);
}

// A debug line is built only when it goes somewhere; a dropped error says what was dropped.
TEST(Log, DebugLinesAreBuiltOnlyWhenTheirDomainIsOn) {
    int built = 0;
    const auto line = [&] {
        ++built;
        return std::string("built");
    };
    if (!shell::log::debug_on("ormel-test-off")) {
        shell::log::debug("ormel-test-off", line);
        shell::log::dropped("ormel-test-off", Result<void>(shell::fail("no bus")), line);
        EXPECT_EQ(built, 0);
    }
    shell::log::set_sink(record);
    g_seen.clear();
    shell::log::dropped("ormel-test", Result<int>(7), line);
    EXPECT_EQ(g_seen, "");
    EXPECT_EQ(built, 0);
    shell::log::debug("ormel-test", line);
    EXPECT_EQ(g_seen, "ormel-test D built");
    shell::log::dropped("ormel-test", Result<void>(shell::fail("no bus")), "the icon");
    EXPECT_EQ(g_seen, "ormel-test D the icon: no bus");
    shell::log::failure("ormel-test", "cannot start");
    EXPECT_EQ(g_seen, "ormel-test F cannot start");
    shell::log::set_sink(nullptr);
    EXPECT_EQ(built, 1);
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
