// The one same-origin rule: tuple origins compared whole, opaque origins equal to nothing.
#include "shell/origin.h"

#include <gtest/gtest.h>

#include <vector>

#include "url/url.h"

namespace {

TEST(Origin, TuplesAreComparedWholeAndOpaqueOriginsMatchNothing) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const std::vector<Case> cases = {
        // http(s): scheme, host and port; path, query, fragment and credentials aside.
        {"https://ormel.example/a?q#f", "https://ormel.example/b", true},
        {"https://user:pw@ormel.example/", "https://ormel.example/", true},
        {"https://ormel.example/", "http://ormel.example/", false},
        {"https://ormel.example/", "https://sub.ormel.example/", false},
        {"https://ormel.example:8443/", "https://ormel.example:8443/x", true},
        {"https://ormel.example:8443/", "https://ormel.example/", false},
        // A default port is no port.
        {"https://ormel.example:443/", "https://ormel.example/", true},
        {"http://ormel.example:80/", "http://ormel.example/", true},
        {"http://ormel.example:443/", "https://ormel.example/", false},
        // Hosts as the parser writes them: lowered, IDNA applied, IPv4 in dotted form.
        {"https://ORMEL.example/", "https://ormel.example/", true},
        {"https://bücher.example/", "https://xn--bcher-kva.example/", true},
        {"http://0x7f.1/", "http://127.0.0.1/", true},
        {"wss://ormel.example/socket", "wss://ormel.example/", true},
        // A blob: has the origin of the address in its path when that is of http(s).
        {"blob:https://ormel.example/5f0e", "https://ormel.example/inbox", true},
        {"blob:https://ormel.example/5f0e", "blob:https://ormel.example/77aa", true},
        {"blob:https://ormel.example:8443/5f0e", "https://ormel.example/", false},
        {"blob:https://other.example/5f0e", "https://ormel.example/", false},
        {"blob:blob:https://ormel.example/5f0e", "https://ormel.example/", false},
        {"blob:file:///tmp/x", "file:///tmp/x", false},
        {"blob:not-an-address", "blob:not-an-address", false},
        // The shell's own scheme has its host's origin, as the engine gives it.
        {"ormel://app.invalid/index.html", "ormel://app.invalid/de/index.html", true},
        {"blob:ormel://app.invalid/5f0e", "ormel://app.invalid/index.html", true},
        {"ormel://app.invalid/", "https://app.invalid/", false},
        {"ormel:app.invalid", "ormel:app.invalid", false},
        // Opaque: never the same, not even as the same text.
        {"file:///tmp/a.html", "file:///tmp/a.html", false},
        {"file:///tmp/a.html", "file:///tmp/b.html", false},
        {"file://server/share/a", "file://server/share/a", false},
        {"data:text/html,hi", "data:text/html,hi", false},
        {"about:blank", "about:blank", false},
        {"about:blank", "https://ormel.example/", false},
        {"mailto:a@ormel.example", "mailto:a@ormel.example", false},
        {"javascript:void(0)", "javascript:void(0)", false},
        {"other://ormel.example/", "other://ormel.example/", false},
    };
    for (const Case& c : cases) {
        const auto a = url::parse(c.a);
        const auto b = url::parse(c.b);
        ASSERT_TRUE(a && b) << c.a << " / " << c.b;
        EXPECT_EQ(shell::same_url_origin(*a, *b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(shell::same_url_origin(*b, *a), c.same) << c.b << " / " << c.a;
    }
}

}  // namespace
