// The UTF-16 converter: exact for well-formed text, one U+FFFD per unpaired surrogate or
// invalid UTF-8 sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "base/utf16.h"

namespace {

// Converts between UTF-16 and UTF-8 in both directions and compares the results exactly, broken
// input included. The first two tests are tables, one for each direction, with a replacement
// character where a surrogate has no partner or a byte sequence is invalid. The third builds one
// string of nearly all code points and sends it there and back. On Windows a last test covers the
// wide string variants.
TEST(BaseUtf16, ToUtf8ReplacesUnpairedSurrogates) {
    struct Case {
        const char* name;
        std::u16string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"empty", u"", ""},
        {"ascii and NUL", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        {"two and three bytes", u"\u00E9\u20AC\uFFFF", "\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF"},
        {"a pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"the last code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {"high alone at the end", u"a\xD83D", "a\xEF\xBF\xBD"},
        {"high before a letter", u"\xD83Dz", "\xEF\xBF\xBDz"},
        {"low alone", u"\xDE00", "\xEF\xBF\xBD"},
        {"reversed pair", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"two highs then a low: the second pairs", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(base::utf16_to_utf8(c.in), c.out) << c.name;
}

// The count of replacements follows the UTF-8 decoder: an encoded surrogate gives three, one for
// each byte, while a sequence cut short at the end gives one.
TEST(BaseUtf16, ToUtf16ReplacesInvalidSequences) {
    struct Case {
        const char* name;
        std::string in;
        std::u16string out;
    };
    const std::vector<Case> cases = {
        {"well formed", "C:\\Users\\\xC3\xA9\xF0\x9F\x98\x80", u"C:\\Users\\\u00E9\U0001F600"},
        {"lone continuation", "a\x80z", u"a\uFFFDz"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"truncated at the end", "\xF0\x9F\x98", u"\uFFFD"},
        {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(base::utf8_to_utf16(c.in), c.out) << c.name;
}

TEST(BaseUtf16, EveryCodePointRoundTrips) {
    std::u16string all;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        // Surrogates are no characters: a lone one would come back as U+FFFD and break the
        // comparison.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (c < 0x10000) {
            all.push_back(static_cast<char16_t>(c));
        } else {
            // Above U+FFFF the code point less 0x10000 is split into two groups of ten bits.
            // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower bits 0x200 give
            // DE00.
            all.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            all.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    const std::string utf8 = base::utf16_to_utf8(all);
    EXPECT_TRUE(base::is_utf8(utf8));
    // One byte up to U+007F, two up to U+07FF, three up to U+FFFF less the 0x800 surrogates, four
    // above. U+0000 is left out, hence 0x7F and not 0x80.
    EXPECT_EQ(utf8.size(), 0x7Fu + 2 * 0x780u + 3 * (0x10000u - 0x800u - 0x800u) + 4 * 0x100000u);
    EXPECT_EQ(base::utf8_to_utf16(utf8), all);
}

#if defined(_WIN32)
TEST(BaseUtf16, WideStringsAreUtf16) {
    EXPECT_EQ(base::wide_to_utf8(L"\u00E9\xD800"), "\xC3\xA9\xEF\xBF\xBD");
    EXPECT_EQ(base::utf8_to_wide("\xF0\x9F\x98\x80"), L"\U0001F600");
}
#endif

}  // namespace
