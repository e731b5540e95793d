// url::parse_web_address: only http and https addresses are web addresses.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "url/url.h"

namespace {

using namespace std::string_literals;

// The text is a std::string because one row holds NUL bytes. Its literal has the s suffix, which
// keeps the full length where a conversion from const char* would stop at the first NUL.
struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> href;  // nullopt: not a web address
};

TEST(WebAddress, Table) {
    // Accepted rows give the normalized href: scheme and host are lower-cased while "/Path" keeps
    // its capital, and port 443 disappears from https but 8443 stays. Refused rows include URLs
    // with other schemes, such as wss, as well as text that does not parse. No base is passed, so
    // "example.com/path" fails for want of a scheme.
    const Case cases[] = {
        {"plain https", "https://localhost:8443/ormel/login", "https://localhost:8443/ormel/login"},
        {"capitals lower-cased", "HTTPS://Ormel.Pellimar.EXAMPLE/Path", "https://ormel.pellimar.example/Path"},
        {"http", "http://example.com", "http://example.com/"},
        {"empty path becomes /", "https://example.com", "https://example.com/"},
        {"default port dropped", "https://example.com:443/", "https://example.com/"},
        {"surrounding spaces dropped", "  https://example.com/a  ", "https://example.com/a"},
        {"C0 controls dropped", "\x00\x01\x1f https://example.com/\x1f\x00"s, "https://example.com/"},
        {"tab and newline inside removed", "https://exa\tmple.com/\na", "https://example.com/a"},
        {"IDN host",
         "https://b\xC3\xBC"
         "cher.example/",
         "https://xn--bcher-kva.example/"},
        {"IPv6 host", "https://[0:0::1]:8443/", "https://[::1]:8443/"},
        {"mailto", "mailto:someone@example.com", std::nullopt},
        {"tel", "tel:+123456789", std::nullopt},
        {"file", "file:///etc/passwd", std::nullopt},
        {"data", "data:text/html,<p>hi</p>", std::nullopt},
        {"javascript", "javascript:alert(1)", std::nullopt},
        {"ws", "wss://example.com/socket", std::nullopt},
        {"no scheme", "example.com/path", std::nullopt},
        {"empty", "", std::nullopt},
        {"only spaces", "   ", std::nullopt},
        {"bad host", "https://exa mple.com/", std::nullopt},
        {"no host", "https://", std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto parsed = url::parse_web_address(test.text);
        // Stops at the first row whose outcome is wrong, so the href is dereferenced below only
        // when the row has one.
        ASSERT_EQ(parsed.has_value(), test.href.has_value());
        // The yes-or-no form has to give the same verdict as the parse.
        EXPECT_EQ(url::is_web_address(test.text), test.href.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->href(), *test.href);
        }
    }
}

}  // namespace
