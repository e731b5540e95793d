// The getters that the web-platform-tests view does not show: absent versus empty parts, the
// numeric port, opaque paths, and parsing against a parsed base.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "url/url.h"

namespace {

TEST(Api, Components)
{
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

TEST(Api, AbsentVersusEmpty)
{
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

TEST(Api, DefaultPortIsAbsent)
{
    EXPECT_EQ(url::parse("http://h:80/")->port(), std::nullopt);
    EXPECT_EQ(url::parse("https://h:80/")->port(), 80);
    EXPECT_EQ(url::parse("ws://h:080/")->port(), std::nullopt);
    EXPECT_EQ(url::parse("sc://h:0/")->port(), 0);
}

TEST(Api, BaseAsUrlOrText)
{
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
