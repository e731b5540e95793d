// The shared text helpers: the lossy UTF-8 decoder and its cuts, percent-decoding and the
// safe-name check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace {

// Checks the text helpers byte for byte through tables of input and expected result. kFffd holds
// the UTF-8 bytes of U+FFFD, the replacement character, so a row shows how many replacements a
// broken sequence gives. The sanitizing table covers whole strings, the step table a single
// decoding step at offset 0, and the cuts show that a limit never splits a character.
// Percent-decoding and the file name check follow with tables of their own.
const std::string kFffd = "\xEF\xBF\xBD";

// A broken sequence gives one replacement for the longest start that could still have become
// valid. F0 9F 98 is such a start and gives one; in ED A0 80 the second byte is already out of
// range, so each of the three bytes gives its own.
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
        // Validity is tied to sanitizing: text counts as UTF-8 exactly when cleaning it changes
        // nothing.
        EXPECT_EQ(base::is_utf8(c.in), c.in == c.out) << c.name;
    }
}

TEST(BaseText, Utf8StepsAndCutsAtCodePoints) {
    struct Step {
        std::string in;
        base::Utf8Step step;
    };
    const std::vector<Step> steps = {
        {"A", {U'A', 1, true}},
        {"\xC3\xA9", {U'\u00E9', 2, true}},
        {"\xE2\x82\xAC", {U'\u20AC', 3, true}},
        {"\xF0\x9F\x98\x80", {U'\U0001F600', 4, true}},
        {"\xF4\x8F\xBF\xBF", {U'\U0010FFFF', 4, true}},
        {"\xE2\x82"
         "A",
         {0, 2, false}},                  // the good start is replaced, the A is not
        {"\xED\xA0\x80", {0, 1, false}},  // a surrogate's second byte is out of range
        {"\x80", {0, 1, false}},
    };
    for (const Step& c : steps) {
        // For an invalid step the length says how many bytes one replacement covers, and the code
        // point is 0.
        const base::Utf8Step got = base::utf8_step(c.in, 0);
        EXPECT_EQ(got.valid, c.step.valid) << c.in;
        EXPECT_EQ(got.length, c.step.length) << c.in;
        EXPECT_EQ(got.code_point, c.step.code_point) << c.in;
    }
    // Bytes: a sequence that does not fit goes whole.
    EXPECT_EQ(base::cut_bytes("ab\xE2\x82\xAC", 4), "ab");
    // The two letters and the three bytes of the euro sign fill the limit of 5 exactly; with 4 the
    // whole sign is dropped.
    EXPECT_EQ(base::cut_bytes("ab\xE2\x82\xAC", 5), "ab\xE2\x82\xAC");
    EXPECT_EQ(base::cut_bytes("\xF0\x9F\x98\x80", 3), "");
    EXPECT_EQ(base::cut_bytes("abc", 2), "ab");
}

// A percent sign without two hex digits after it is kept and decoding resumes at the next
// character. In "%%41" the first sign stays and "%41" becomes A, giving "%A".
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
    // The explicit length 3 keeps the NUL inside the name; built from the literal alone, the view
    // would end after "a" and be a good name.
    for (std::string_view bad : {std::string_view(""), std::string_view("."), std::string_view(".."),
                                 std::string_view("a/b"), std::string_view("/"), std::string_view("a\0b", 3)})
        EXPECT_FALSE(base::is_safe_file_name(bad)) << bad;
}

}  // namespace
