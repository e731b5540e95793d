// The shared text helpers: the lossy UTF-8 decoder, percent-decoding and the safe-name check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(BaseText, Utf8ReplacementFollowsTheDecoder) {
    struct Case {
        const char* name;
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"ascii", "--hidden", "--hidden"},
        {"two to four bytes", "é€😀", "é€😀"},
        {"lone continuation", "a\x80z", "a" + kFffd + "z"},
        {"truncated at the end", "\xF0\x9F\x98", kFffd},
        {"truncated before ascii",
         "\xE2\x82"
         "A",
         kFffd + "A"},
        {"overlong two bytes", "\xC0\x80", kFffd + kFffd},
        {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
        {"0xFF", "\xFF", kFffd},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base::utf8_sanitize(c.in), c.out) << c.name;
        EXPECT_EQ(base::is_utf8(c.in), c.in == c.out) << c.name;
    }
}

TEST(BaseText, PercentDecodeKeepsWhatIsNoEscape) {
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"a%20b", "a b"},
        {"%41%4a%4A", "AJJ"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz", "%zz"},
        {"%%41", "%A"},
        {"%00x", std::string("\0x", 2)},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(base::percent_decode(c.in), c.out) << c.in;
}

TEST(BaseText, SafeFileNames) {
    for (std::string_view good : {"com.pellimar.ormel", "a", "...", ".hidden", "a b"})
        EXPECT_TRUE(base::is_safe_file_name(good)) << good;
    for (std::string_view bad : {std::string_view(""), std::string_view("."), std::string_view(".."),
                                 std::string_view("a/b"), std::string_view("/"), std::string_view("a\0b", 3)})
        EXPECT_FALSE(base::is_safe_file_name(bad)) << bad;
}

}  // namespace
