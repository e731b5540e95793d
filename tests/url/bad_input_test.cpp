// Hostile input: huge, deeply nested or malformed text gives a result or a failure quickly
// (each test has ctest's default time limit) without reading out of bounds (the sanitizer
// build and the fuzzer check that part).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "url/url.h"

namespace {

using namespace std::string_literals;

constexpr std::size_t kMiB = 1024 * 1024;

TEST(BadInput, OneMebibyteInEveryComponent)
{
    const std::string big(kMiB, 'a');
    const std::string inputs[] = {
        "https://"s + big + "/",                        // host
        "https://example.com/"s + big,                  // path
        "https://example.com/?"s + big,                 // query
        "https://example.com/#"s + big,                 // fragment
        "https://"s + big + ":"s + big + "@h/",          // credentials
        "sc:"s + big,                                   // opaque path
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

TEST(BadInput, OneMebibyteThatFails)
{
    const std::string inputs[] = {
        "https://"s + std::string(kMiB, '%') + "/",
        "https://["s + std::string(kMiB, ':') + "]/",
        "https://example.com:"s + std::string(kMiB, '9') + "/",
        "https://"s + std::string(kMiB / 2, '@') + "/",
        // Non-ASCII, so through UTS #46 and Punycode.
        "https://"s + [] {
            std::string s;
            for (std::size_t i = 0; s.size() < kMiB; ++i) s += (i % 64 == 63) ? "." : "\xC3\xBC";
            return s;
        }() + "\x01/",
    };
    for (const std::string& input : inputs) EXPECT_FALSE(url::parse(input).has_value()) << input.substr(0, 40);
}

TEST(BadInput, DeepIpv6Garbage)
{
    std::string nested;
    for (int i = 0; i < 100000; ++i) nested += "[::";
    for (int i = 0; i < 100000; ++i) nested += "]";
    std::string long_pieces;
    for (int i = 0; i < 100000; ++i) long_pieces += "ffff:";
    std::string dotted;
    for (int i = 0; i < 100000; ++i) dotted += "1.";
    const std::string hosts[] = {
        nested, "["s + long_pieces + "]", "[::"s + dotted + "]", "["s + std::string(100000, ':') + "1]",
        "[::ffff:"s + std::string(100000, '1') + ".0.0.1]", "[1:2:3:4:5:6:7:8:9]", "[::1.2.3.4.5]",
        "[::1.2.3]", "[1::2::3]", "[:1]", "[1:]", "[::1",
    };
    for (const std::string& host : hosts) {
        EXPECT_FALSE(url::parse("http://"s + host + "/").has_value()) << host.substr(0, 40);
        EXPECT_FALSE(url::parse_host(host).has_value()) << host.substr(0, 40);
    }
}

TEST(BadInput, PercentEncodedNoise)
{
    std::string noise;
    for (int i = 0; i < 100000; ++i) noise += "%"s + std::string(1, "0123456789abcdefXYZ%"[i % 20]) + "f";
    const auto in_path = url::parse("https://example.com/"s + noise);
    ASSERT_TRUE(in_path.has_value());
    EXPECT_FALSE(url::parse("https://"s + noise + "/").has_value());
    EXPECT_FALSE(url::parse("https://%ff%fe%c3/").has_value());  // decodes to invalid UTF-8
}

std::string repeat(const std::string& piece, std::size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Hosts built to make IDNA slow or large. Processing goes label by label, so each of these
// takes time in proportion to its length (a whole-name pass used to make many labels
// quadratic); the label limit bounds Punycode, whose cost grows with the square of a label.
TEST(BadInput, HostileInternationalHosts)
{
    const std::string u = "\xC3\xBC";           // ü, Punycode "tda"
    const std::string alef = "\xD7\x90";        // א, Punycode "4db"
    const std::string virama = "\xE0\xA5\x8D"; // U+094D, allows a joiner after it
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
        {"20 000 labels in a right-to-left domain", repeat(alef + ".", 20000) + alef, repeat("xn--4db.", 20000) + "xn--4db"},
        {"20 000 Punycode labels checked again", repeat("xn--tda.", 20000) + u, repeat("xn--tda.", 20000) + "xn--tda"},
        {"20 000 joiners after viramas", repeat("a" + virama + zwj + ".", 20000) + "x",
         repeat(url::parse_host("a" + virama + zwj).value_or("failed") + ".", 20000) + "x"},
        {"labels at the length limit", repeat(repeat(u, 1000) + ".", 100) + "x", repeat(longest_ace + ".", 100) + "x"},
        {"labels of 1000 different code points", repeat(distinct + ".", 50) + "x", repeat(distinct_ace + ".", 50) + "x"},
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
TEST(BadInput, InvalidUtf8)
{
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
