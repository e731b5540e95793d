// The getters that the web-platform-tests view does not show: absent versus empty parts, the
// numeric port, opaque paths, and parsing against a parsed base.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "url/url.h"

namespace {

using namespace std::string_literals;

TEST(Api, Components) {
    const auto u = url::parse("https://user:pa%20ss@Example.com:8443/a/./b/../c?q=1#frag");
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->scheme(), "https");
    EXPECT_EQ(u->username(), "user");
    EXPECT_EQ(u->password(), "pa%20ss");
    EXPECT_EQ(u->host(), "example.com");
    EXPECT_EQ(u->port(), 8443);
    EXPECT_EQ(u->path(), "/a/c");
    EXPECT_FALSE(u->has_opaque_path());
    EXPECT_EQ(u->query(), "q=1");
    EXPECT_EQ(u->fragment(), "frag");
    EXPECT_EQ(u->host_and_port(), "example.com:8443");
}

// Every getter is a view into the serialization; these rows move the offsets around: an
// inserted "/", credentials of each shape, a port, "/." before a path without a host.
TEST(Api, ComponentsOfEachShape) {
    struct Case {
        const char* input;
        const char* href;
        const char* username;
        const char* password;
        std::optional<std::string> host;
        const char* port;
        const char* path;
        std::optional<std::string> query, fragment;
    };
    const Case cases[] = {
        {"https://h", "https://h/", "", "", "h", "", "/", std::nullopt, std::nullopt},
        {"https://h?q", "https://h/?q", "", "", "h", "", "/", "q", std::nullopt},
        {"https://h#f", "https://h/#f", "", "", "h", "", "/", std::nullopt, "f"},
        {"https://h:8443?#", "https://h:8443/?#", "", "", "h", "8443", "/", "", ""},
        {"https://h:8443/a/b?q#f", "https://h:8443/a/b?q#f", "", "", "h", "8443", "/a/b", "q", "f"},
        {"https://u@h:1/", "https://u@h:1/", "u", "", "h", "1", "/", std::nullopt, std::nullopt},
        {"https://:p@h/", "https://:p@h/", "", "p", "h", "", "/", std::nullopt, std::nullopt},
        {"https://u:p@h:65535/x", "https://u:p@h:65535/x", "u", "p", "h", "65535", "/x", std::nullopt, std::nullopt},
        {"https://:@h/", "https://h/", "", "", "h", "", "/", std::nullopt, std::nullopt},
        {"sc:/..//p", "sc:/.//p", "", "", std::nullopt, "", "//p", std::nullopt, std::nullopt},
        {"sc://u@h/p?", "sc://u@h/p?", "u", "", "h", "", "/p", "", std::nullopt},
        {"sc:///p?", "sc:///p?", "", "", "", "", "/p", "", std::nullopt},
        {"HTTP://H:80/A?B#C", "http://h/A?B#C", "", "", "h", "", "/A", "B", "C"},
        // Hosts the host parser serializes and dot segments, where the serialization is built
        // anew rather than copied.
        {"HTTPS://Ormel.EXAMPLE:8443/a/./b/../c?Q#F", "https://ormel.example:8443/a/c?Q#F", "", "", "ormel.example",
         "8443", "/a/c", "Q", "F"},
        {"https://b\xC3\xBC"
         "cher.example:1/%2e%2E/x/..",
         "https://xn--bcher-kva.example:1/", "", "", "xn--bcher-kva.example", "1", "/", std::nullopt, std::nullopt},
        {"wss://0x7f.1?q", "wss://127.0.0.1/?q", "", "", "127.0.0.1", "", "/", "q", std::nullopt},
        {"http://[0:0:0:0:0:0:0:1]:8080/./#", "http://[::1]:8080/#", "", "", "[::1]", "8080", "/", std::nullopt, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.input);
        const auto u = url::parse(test.input);
        ASSERT_TRUE(u.has_value());
        EXPECT_EQ(u->href(), test.href);
        EXPECT_EQ(u->username(), test.username);
        EXPECT_EQ(u->password(), test.password);
        EXPECT_EQ(u->host(), test.host);
        EXPECT_EQ(u->port_string(), test.port);
        EXPECT_EQ(u->host_and_port(), test.host ? *test.host + (*test.port ? ":"s + test.port : ""s) : ""s);
        EXPECT_EQ(u->path(), test.path);
        EXPECT_EQ(u->query(), test.query);
        EXPECT_EQ(u->fragment(), test.fragment);
    }
}

// The validity-only entries answer as the parsing ones do.
TEST(Api, ValidityOnly) {
    const auto base = url::parse("https://example.com/dir/page");
    const char* const inputs[] = {
        "https://example.com/a",
        "https://example.com:443/a",
        "HTTPS://EXAMPLE.COM",
        "http://[::1]/",
        "ws://h:0/",
        "ftp://h/a/../b",
        "file:///x",
        "mailto:x",
        "sc:opaque",
        "https://",
        "https://h:99999/",
        "https://exa mple/",
        "relative/path",
        "//other/p",
        "?q",
        "",
        "  https://h/  ",
        "https://xn--bcher-kva.example/",
        ("https://b\xC3\xBC"
         "cher.example/"),
        "HTTPS://EX%zzAMPLE/",
        "https://0x100000000/",
        "http://[::1/",
        "https://[::1]x/",
        "https://h/%2e%2E/../a",
    };
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        EXPECT_EQ(url::can_parse(input), url::parse(input).has_value());
        EXPECT_EQ(url::can_parse(input, &*base), url::parse(input, &*base).has_value());
        EXPECT_EQ(url::is_web_address(input), url::parse_web_address(input).has_value());
    }
}

TEST(Api, AbsentVersusEmpty) {
    struct Case {
        const char* input;
        std::optional<std::string> host, query, fragment;
        bool opaque;
    };
    const Case cases[] = {
        {"mailto:x@example.com", std::nullopt, std::nullopt, std::nullopt, true},
        {"https://example.com/?#", "example.com", "", "", false},
        {"https://example.com/", "example.com", std::nullopt, std::nullopt, false},
        {"file:///tmp/x", "", std::nullopt, std::nullopt, false},
        {"sc://", "", std::nullopt, std::nullopt, false},
        {"sc:/a?b", std::nullopt, "b", std::nullopt, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.input);
        const auto u = url::parse(test.input);
        ASSERT_TRUE(u.has_value());
        EXPECT_EQ(u->host(), test.host);
        EXPECT_EQ(u->query(), test.query);
        EXPECT_EQ(u->fragment(), test.fragment);
        EXPECT_EQ(u->has_opaque_path(), test.opaque);
    }
    // The WPT view folds absent and empty together.
    const auto empty = url::parse("https://example.com/?#");
    EXPECT_EQ(empty->search(), "");
    EXPECT_EQ(empty->hash(), "");
}

TEST(Api, DefaultPortIsAbsent) {
    EXPECT_EQ(url::parse("http://h:80/")->port(), std::nullopt);
    EXPECT_EQ(url::parse("https://h:80/")->port(), 80);
    EXPECT_EQ(url::parse("ws://h:080/")->port(), std::nullopt);
    EXPECT_EQ(url::parse("sc://h:0/")->port(), 0);
}

TEST(Api, BaseAsUrlOrText) {
    const auto base = url::parse("https://example.com/dir/page?x#y");
    ASSERT_TRUE(base.has_value());
    const struct {
        const char* input;
        const char* href;
    } cases[] = {
        {"other", "https://example.com/dir/other"},
        {"../up", "https://example.com/up"},
        {"?q", "https://example.com/dir/page?q"},
        {"#f", "https://example.com/dir/page?x#f"},
        {"//host/p", "https://host/p"},
        {"", "https://example.com/dir/page?x"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.input);
        const auto from_url = url::parse(test.input, &*base);
        const auto from_text = url::parse(test.input, std::string_view("https://example.com/dir/page?x#y"));
        ASSERT_TRUE(from_url.has_value());
        ASSERT_TRUE(from_text.has_value());
        EXPECT_EQ(from_url->href(), test.href);
        EXPECT_EQ(from_text->href(), test.href);
    }
    EXPECT_FALSE(url::parse("x", std::string_view("not a base")).has_value());
}

}  // namespace
