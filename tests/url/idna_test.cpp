// The library's own IDNA: UTS #46 conformance data, NFC against NormalizationTest, Punycode's
// published samples and overflow edges, and hosts that need current Unicode data.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "idna.h"
#include "normalize.h"
#include "punycode.h"
#include "unicode_data.h"
#include "url/url.h"

namespace {

using namespace std::string_literals;

// Only joins the directory and the name; whether the file exists is left to the callers, which
// assert on the opened stream.
std::string data_path(const char* name) { return std::string(URL_OWN_TESTDATA_DIR) + "/" + name; }

// Reads whitespace-separated hexadecimal words, so "0041 030A" gives U+0041 U+030A and an empty
// field gives an empty string. std::stoul stops at the first character that is not a hex digit, so
// it drops whatever is glued to the end of a number, and it throws on a word that has no leading
// digits.
std::u32string hex_code_points(const std::string& field) {
    std::u32string out;
    std::istringstream in(field);
    std::string word;
    while (in >> word) out.push_back(static_cast<char32_t>(std::stoul(word, nullptr, 16)));
    return out;
}

// Pins the exact version, so regenerating the tables for another Unicode release has to change
// this string too. The hosts in CurrentUnicodeHosts depend on scripts added in that release.
TEST(Idna, TablesAreCurrentUnicode) { EXPECT_EQ(url::detail::unicode::version(), "17.0.0"); }

// UTS #46 ToASCII itself, without the URL parser's ASCII shortcut.
TEST(Idna, ConformanceData) {
    std::ifstream file(data_path("idna_conformance.json"));
    ASSERT_TRUE(file) << data_path("idna_conformance.json");
    int cases = 0;
    for (const auto& test : nlohmann::json::parse(file)) {
        // A bare string in the array carries no case, so it is skipped before the count.
        if (test.is_string()) continue;
        ++cases;
        const auto input = test.at("input").get<std::string>();
        const auto got = url::detail::uts46_to_ascii(input);
        // A null output means the conversion has to fail. That differs from an empty output
        // string, which would be a successful result.
        if (test.at("output").is_null())
            EXPECT_EQ(got, std::nullopt) << input;
        else
            EXPECT_EQ(got, test.at("output").get<std::string>()) << input;
    }
    // Without a floor on the count, a data file cut down to a few entries would still pass.
    EXPECT_GT(cases, 1500);
}

// The first field of a line is the source and the rest of the line is its NFC form, both in hex.
TEST(Idna, NormalizationTestNfc) {
    std::ifstream file(data_path("nfc.txt"));
    ASSERT_TRUE(file) << data_path("nfc.txt");
    int cases = 0;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        ++cases;
        // A line without a semicolon would give the whole line for both fields, because npos + 1
        // wraps to 0, and so would be tested as text already in NFC.
        const std::size_t semicolon = line.find(';');
        const std::u32string source = hex_code_points(line.substr(0, semicolon));
        const std::u32string want = hex_code_points(line.substr(semicolon + 1));
        EXPECT_EQ(url::detail::to_nfc(source), want) << line;
        // Normalizing must be idempotent: text already in NFC comes back unchanged.
        EXPECT_EQ(url::detail::to_nfc(want), want) << line;
    }
    EXPECT_GT(cases, 3000);
}

// https://www.rfc-editor.org/rfc/rfc3492#section-7.1, and the edges of the overflow checks.
TEST(Idna, Punycode) {
    // The encoded form is the bare Punycode, without the "xn--" that hosts carry. Basic code
    // points keep their case and come first, followed by "-" if there are any; that is why "->
    // $1.00 <-" gains one more "-" although nothing is left to encode.
    struct Sample {
        const char* name;
        std::u32string text;
        std::string encoded;
    };
    const Sample samples[] = {
        {"Arabic (Egyptian)",
         U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064A\u061F",
         "egbpdaj6bu4bxfgehfvwxn"},
        {"Chinese (simplified)", U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
        {"Czech", U"Pro\u010Dprost\u011Bnemluv\u00ED\u010Desky", "Proprostnemluvesky-uyb24dma41a"},
        {"Hebrew",
         U"\u05DC\u05DE\u05D4\u05D4\u05DD\u05E4\u05E9\u05D5\u05D8\u05DC\u05D0\u05DE\u05D3\u05D1\u05E8\u05D9\u05DD\u05E2"
         U"\u05D1\u05E8\u05D9\u05EA",
         "4dbcagdahymbxekheh6e0a7fei0b"},
        {"Japanese with ASCII", U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
        {"ASCII only", U"-> $1.00 <-", "-> $1.00 <--"},
        {"astral", U"\U0001F600\U0010FFFD", "e28h03172d"},
        {"empty", U"", ""},
    };
    // Each sample runs both ways, so an encoder and a decoder that share the same mistake still
    // fail against the published string.
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(url::detail::punycode_encode(s.text), s.encoded);
        EXPECT_EQ(url::detail::punycode_decode(s.encoded), s.text);
    }
    // Decoding is case-insensitive.
    EXPECT_EQ(url::detail::punycode_decode("IHQWCRB4CV8A8DQG056PQJYE"), samples[1].text);

    // The last three are worked out by digits, with a to z as 0 to 25 and 0 to 9 as 26 to 35. "b"
    // is 1, not below the first threshold of 1, so another digit has to follow. "ib9b" adds up to
    // 8 + 35 + 35*1225 + 12250 = 55168, and 128 more is 0xD800, the first surrogate. "en32g" gives
    // 1113984, and 128 more is 0x110000, one past the last code point.
    const char* const bad[] = {
        "99999999999a",  // overflows the running index
        "zzzzzzzzzzzz",  // overflows the weight
        "a!",            // not a digit
        "\xC3\xBC-a",    // a basic part that is not ASCII
        "b",             // ends inside a number
        "ib9b",          // decodes to a surrogate
        "en32g",         // decodes past U+10FFFF
    };
    for (const char* input : bad) EXPECT_EQ(url::detail::punycode_decode(input), std::nullopt) << input;

    // The label limit, both ways.
    const std::u32string longest(url::detail::kMaxPunycodeCodePoints, U'\u00FC');
    // The longest label allowed must encode and decode; one more code point must fail in either
    // direction.
    const auto encoded = url::detail::punycode_encode(longest);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(url::detail::punycode_decode(*encoded), longest);
    EXPECT_EQ(url::detail::punycode_encode(longest + U"\u00FC"), std::nullopt);
    // "a" is the digit 0, a complete number that would insert one more U+00FC. The string is
    // therefore well-formed, and the limit is what rejects it.
    EXPECT_EQ(url::detail::punycode_decode(*encoded + "a"), std::nullopt);
}

// Hosts whose answer needs the current UTS #46 table: code points it ignores and scripts new in
// Unicode 16 and 17, as current browsers parse them.
TEST(Idna, CurrentUnicodeHosts) {
    struct Case {
        const char* name;
        std::string input;
        std::optional<std::string> host;
    };
    // Ignored code points go before a label is encoded: "a", U+115F, "b" is left as plain "ab" and
    // gets no "xn--", while the label with U+17B4 still holds U+00FC and is encoded.
    const Case cases[] = {
        {"U+115F HANGUL CHOSEONG FILLER is ignored", "a\u115Fb.example", "ab.example"},
        {"U+FFA0 HALFWIDTH HANGUL FILLER is ignored", "a\uFFA0b.example", "ab.example"},
        {"U+17B4 KHMER VOWEL INHERENT AQ is ignored", "b\u00FC\u17B4cher.de", "xn--bcher-kva.de"},
        {"U+1D175 MUSICAL SYMBOL BEGIN BEAM is ignored", "a\U0001D175b.example", "ab.example"},
        {"U+1E9E capital sharp s maps to U+00DF", "\u1E9E.de", "xn--zca.de"},
        {"Todhri (Unicode 16)", "\U000105C0.example", "xn--4u8c.example"},
        {"Garay capitals map to small (Unicode 16)", "\U00010D50\U00010D51.example", "xn--dh0dc.example"},
        {"Tolong Siki (Unicode 17)", "\U00011DB0\U00011DB1.example", "xn--7u3dc.example"},
        {"Sidetic (Unicode 17)", "\U00010940.example", "xn--ql9c.example"},
        {"Beria Erfe capital maps to small (Unicode 17)", "\U00016EA0.example", "xn--zs0f.example"},
        {"Tai Yo (Unicode 17)", "\U0001E6C0.example", "xn--uv5h.example"},
        {"mixed with Latin", "\u00E9\U00011DB0.example", "xn--9ca0296l.example"},
        {"unassigned stays disallowed", "\u0378.example", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The host parser alone and the full URL parser must agree on each host, including the one
        // that is refused.
        EXPECT_EQ(url::parse_host(c.input), c.host);
        const auto parsed = url::parse("https://"s + c.input + "/");
        EXPECT_EQ(parsed.has_value(), c.host.has_value());
        // The expectation above does not stop the test, so both sides are checked again before the
        // parsed URL is used.
        if (parsed && c.host) {
            EXPECT_EQ(parsed->host(), c.host);
        }
    }
}

}  // namespace
