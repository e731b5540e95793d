// Hostile input: huge, deeply nested or malformed text gives a result or a failure quickly
// (each test has ctest's default time limit) without reading out of bounds (the sanitizer
// build and the fuzzer check that part).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

using namespace std::string_literals;

constexpr std::size_t kMiB = 1024 * 1024;

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Inputs built to make a parser do work out of proportion to their size: many segments,
// labels, escapes or '@' signs. Each gives its exact result (the benchmark shows that time
// and memory grow in step with the size).
TEST(BadInput, HostileFamilies) {
    struct Case {
        const char* name;
        std::string input;
        std::optional<std::string> href;  // nullopt: failure
    };
    const std::string slashes(kMiB, '/');
    const Case cases[] = {
        {"1 MiB of '/'", "https://h/"s + slashes, "https://h/"s + slashes},
        {"1 MiB of '/' after an empty host", "sc://"s + slashes, "sc://"s + slashes},
        {"1 MiB of '\\' read as '/'", "https://h/"s + std::string(kMiB, '\\'), "https://h/"s + slashes},
        {"100 000 'a/../'", "https://h/"s + repeat("a/../", 100000), "https://h/"},
        {"200 000 './'", "https://h/"s + repeat("./", 200000) + "x", "https://h/x"},
        {"200 000 '../' above the root", "https://h/"s + repeat("../", 200000) + "x", "https://h/x"},
        {"100 000 encoded '..'", "https://h/x/"s + repeat("%2e%2E/", 100000), "https://h/"},
        {"100 000 segments, every other one removed", "https://h/"s + repeat("ab/c/../", 100000),
         "https://h/"s + repeat("ab/", 100000)},
        {"'..' against 100 000 base segments",
         "file:///"s + repeat("s/", 100000) + repeat("../", 100000) + "C:", "file:///C:"},
        {"query of 100 000 escapes", "https://h/?"s + repeat("%41 \xC3\xA9<'", 100000),
         "https://h/?"s + repeat("%41%20%C3%A9%3C%27", 100000)},
        {"fragment of 100 000 escapes", "https://h/#"s + repeat("` \xC3\xA9", 100000),
         "https://h/#"s + repeat("%60%20%C3%A9", 100000)},
        {"path of 100 000 escapes", "https://h/"s + repeat("\xC3\xA9 {}", 100000),
         "https://h/"s + repeat("%C3%A9%20%7B%7D", 100000)},
        {"200 000 ASCII labels", "https://"s + repeat("a.", 200000) + "example/",
         "https://"s + repeat("a.", 200000) + "example/"},
        {"100 000 upper-case labels", "https://"s + repeat("A.", 100000) + "EXAMPLE/",
         "https://"s + repeat("a.", 100000) + "example/"},
        {"10 000 non-ASCII labels", "https://"s + repeat("\xC3\xBC.", 10000) + "example/",
         "https://"s + repeat("xn--tda.", 10000) + "example/"},
        {"100 000 labels ending in a number", "https://"s + repeat("1.", 100000) + "1/", std::nullopt},
        {"100 000 '@' signs", "https://"s + repeat("u@", 100000) + "h/", "https://u"s + repeat("%40u", 99999) + "@h/"},
        {"100 000 ':' in the credentials", "https://u"s + repeat(":", 100000) + "@h/",
         "https://u:"s + repeat("%3A", 99999) + "@h/"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto parsed = url::parse(test.input);
        ASSERT_EQ(parsed.has_value(), test.href.has_value());
        if (parsed) {
            EXPECT_TRUE(parsed->href() == *test.href) << parsed->href().substr(0, 60);
        }
        EXPECT_EQ(url::can_parse(test.input), test.href.has_value());
    }
}

TEST(BadInput, OneMebibyteInEveryComponent) {
    const std::string big(kMiB, 'a');
    const std::string inputs[] = {
        "https://"s + big + "/",                 // host
        "https://example.com/"s + big,           // path
        "https://example.com/?"s + big,          // query
        "https://example.com/#"s + big,          // fragment
        "https://"s + big + ":"s + big + "@h/",  // credentials
        "sc:"s + big,                            // opaque path
    };
    for (const std::string& input : inputs) {
        const auto parsed = url::parse(input);
        ASSERT_TRUE(parsed.has_value()) << input.substr(0, 40);
        EXPECT_GE(parsed->href().size(), kMiB) << input.substr(0, 40);
    }
    // Leading zeros do not make a port too big.
    EXPECT_EQ(url::parse("https://example.com:"s + std::string(kMiB, '0') + "1/")->port(), 1);
    // Without a scheme there is nothing to parse against.
    EXPECT_FALSE(url::parse(big).has_value());
    EXPECT_EQ(url::parse(big, std::string_view("https://example.com/"))->path().size(), kMiB + 1);
}

TEST(BadInput, OneMebibyteThatFails) {
    const std::string inputs[] = {
        "https://"s + std::string(kMiB, '%') + "/",
        "https://["s + std::string(kMiB, ':') + "]/",
        "https://example.com:"s + std::string(kMiB, '9') + "/",
        "https://"s + std::string(kMiB / 2, '@') + "/",
        // Non-ASCII, so through UTS #46 and Punycode.
        "https://"s +
            [] {
                std::string s;
                for (std::size_t i = 0; s.size() < kMiB; ++i) s += (i % 64 == 63) ? "." : "\xC3\xBC";
                return s;
            }() +
            "\x01/",
    };
    for (const std::string& input : inputs) EXPECT_FALSE(url::parse(input).has_value()) << input.substr(0, 40);
}

TEST(BadInput, DeepIpv6Garbage) {
    std::string nested;
    for (int i = 0; i < 100000; ++i) nested += "[::";
    for (int i = 0; i < 100000; ++i) nested += "]";
    std::string long_pieces;
    for (int i = 0; i < 100000; ++i) long_pieces += "ffff:";
    std::string dotted;
    for (int i = 0; i < 100000; ++i) dotted += "1.";
    const std::string hosts[] = {
        nested,
        "["s + long_pieces + "]",
        "[::"s + dotted + "]",
        "["s + std::string(100000, ':') + "1]",
        "[::ffff:"s + std::string(100000, '1') + ".0.0.1]",
        "[1:2:3:4:5:6:7:8:9]",
        "[::1.2.3.4.5]",
        "[::1.2.3]",
        "[1::2::3]",
        "[:1]",
        "[1:]",
        "[::1",
    };
    for (const std::string& host : hosts) {
        EXPECT_FALSE(url::parse("http://"s + host + "/").has_value()) << host.substr(0, 40);
        EXPECT_FALSE(url::parse_host(host).has_value()) << host.substr(0, 40);
    }
}

TEST(BadInput, PercentEncodedNoise) {
    std::string noise;
    for (int i = 0; i < 100000; ++i) noise += "%"s + std::string(1, "0123456789abcdefXYZ%"[i % 20]) + "f";
    const auto in_path = url::parse("https://example.com/"s + noise);
    ASSERT_TRUE(in_path.has_value());
    EXPECT_FALSE(url::parse("https://"s + noise + "/").has_value());
    EXPECT_FALSE(url::parse("https://%ff%fe%c3/").has_value());  // decodes to invalid UTF-8
}

// Hosts built to make IDNA slow or large. Processing goes label by label, so each of these
// takes time in proportion to its length (a whole-name pass used to make many labels
// quadratic); the label limit bounds Punycode, whose cost grows with the square of a label.
TEST(BadInput, HostileInternationalHosts) {
    const std::string u = "\xC3\xBC";           // ü, Punycode "tda"
    const std::string alef = "\xD7\x90";        // א, Punycode "4db"
    const std::string virama = "\xE0\xA5\x8D";  // U+094D, allows a joiner after it
    const std::string zwj = "\xE2\x80\x8D";
    std::string distinct;  // 1000 different CJK ideographs in one label
    for (char32_t c = 0x4E00; c < 0x4E00 + 1000; ++c) {
        distinct += static_cast<char>(0xE0 | (c >> 12));
        distinct += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        distinct += static_cast<char>(0x80 | (c & 0x3F));
    }
    // The limit is per label: 1000 code points pass, however many such labels follow.
    const std::string distinct_ace = url::parse_host(distinct).value_or("failed");
    const std::string longest_ace = url::parse_host(repeat(u, 1000)).value_or("failed");
    ASSERT_TRUE(distinct_ace.starts_with("xn--"));
    ASSERT_TRUE(longest_ace.starts_with("xn--"));
    struct Case {
        const char* name;
        std::string host;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"20 000 non-ASCII labels", repeat(u + ".", 20000) + "x", repeat("xn--tda.", 20000) + "x"},
        {"160 000 non-ASCII labels", repeat(u + ".", 160000) + "x", repeat("xn--tda.", 160000) + "x"},
        {"20 000 labels in a right-to-left domain", repeat(alef + ".", 20000) + alef,
         repeat("xn--4db.", 20000) + "xn--4db"},
        {"20 000 Punycode labels checked again", repeat("xn--tda.", 20000) + u, repeat("xn--tda.", 20000) + "xn--tda"},
        {"20 000 joiners after viramas", repeat("a" + virama + zwj + ".", 20000) + "x",
         repeat(url::parse_host("a" + virama + zwj).value_or("failed") + ".", 20000) + "x"},
        {"labels at the length limit", repeat(repeat(u, 1000) + ".", 100) + "x", repeat(longest_ace + ".", 100) + "x"},
        {"labels of 1000 different code points", repeat(distinct + ".", 50) + "x",
         repeat(distinct_ace + ".", 50) + "x"},
        {"one label past the limit", repeat(u, 1001), std::nullopt},
        {"one label of 1 MiB", repeat(u, kMiB / 2), std::nullopt},
        {"200 000 combining marks to reorder", "a" + repeat("\xCC\x81\xCC\x96", 100000), std::nullopt},
        {"a Punycode label that decodes past the limit", u + ".xn--" + repeat("a", 1001), std::nullopt},
        {"a Punycode number that overflows", u + ".xn--" + repeat("9", 100000), std::nullopt},
        {"1 MiB of ignored code points", repeat("\xC2\xAD", kMiB / 2), std::nullopt},  // soft hyphens: empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(url::parse_host(c.host), c.want);
    }
}

// Each maximal invalid subpart of UTF-8 reads as one U+FFFD (%EF%BF%BD once encoded).
TEST(BadInput, InvalidUtf8) {
    struct Case {
        const char* name;
        std::string path;
        std::string want;
    };
    const std::string r = "%EF%BF%BD";
    const Case cases[] = {
        {"lone continuation byte", "\x80", r},
        {"two continuation bytes", "\x80\xBF", r + r},
        {"overlong C0", "\xC0\xAF", r + r},
        {"truncated two-byte at end", "\xC3", r},
        {"truncated three-byte at end", "\xE2\x82", r},
        {"truncated three-byte before ASCII", "\xE2\x82x", r + "x"},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"overlong E0", "\xE0\x80\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"F5 and up", "\xF5\xFF", r + r},
        {"truncated four-byte", "\xF0\x9F\x98", r},
        {"valid four-byte", "\xF0\x9F\x98\x80", "%F0%9F%98%80"},
        {"tab inside a broken sequence", "\xC3\t\xA9", r + r},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto parsed = url::parse("https://example.com/"s + test.path);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->path(), "/"s + test.want);
    }
    // In a host, U+FFFD is not allowed.
    EXPECT_FALSE(url::parse("https://exa\xFFmple.com/").has_value());
    EXPECT_EQ(url::parse_host("\xFF"), std::nullopt);
}

}  // namespace
