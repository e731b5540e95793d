// Argument reading with the bridge's JSON type rules, and its error texts.
#include <gtest/gtest.h>

#include "shell/bridge_args.h"
#include "shell/bridge_text.h"

namespace {

using shell::args::Json;

// Checks how one argument is read out of a command's parsed JSON. A reader takes the command's
// name, the arguments and a key, and gives a result that holds either the value or an error with a
// message. The cases write their JSON as text and parse it here, so the way a number is spelled
// takes part in what is tested. The last test covers refusal texts that are built without any
// JSON.
Json parse(const char* text) { return Json::parse(text); }

// The spelling of a number matters, not just its value: 3.0 and 1e0 are whole and -0 is zero, yet
// they are refused. 4294967295 is the largest value of 32 bits. Cut to 32 bits, 4294967296 would
// become 0, so the range has to be checked before narrowing.
TEST(BridgeArgs, UnsignedThirtyTwoBit) {
    struct Case {
        const char* json;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {R"({"count":0})", 0u},
        {R"({"count":3})", 3u},
        {R"({"count":4294967295})", 4294967295u},
        {R"({"count":4294967296})", std::nullopt},
        {R"({"count":18446744073709551616})", std::nullopt},
        {R"({"count":-1})", std::nullopt},
        {R"({"count":-0})", std::nullopt},
        {R"({"count":2.5})", std::nullopt},
        {R"({"count":3.0})", std::nullopt},
        {R"({"count":1e0})", std::nullopt},
        {R"({"count":"3"})", std::nullopt},
        {R"({"count":true})", std::nullopt},
        {R"({"count":null})", std::nullopt},
        {R"({"count":[1]})", std::nullopt},
        {R"({})", std::nullopt},
        {R"([3])", std::nullopt},
        {R"(3)", std::nullopt},
    };
    for (const Case& c : cases) {
        auto r = shell::args::u32("set_badge", parse(c.json), "count");
        // An assertion that ends the test, because the comparison below dereferences `c.value`,
        // which is empty for the refused cases.
        ASSERT_EQ(r.ok(), c.value.has_value()) << c.json;
        if (r) {
            EXPECT_EQ(*r, *c.value) << c.json;
        } else {
            EXPECT_NE(r.error().message.find("`count`"), std::string::npos) << r.error().message;
        }
    }
}

TEST(BridgeArgs, ErrorTextsNameCommandKeyAndValue) {
    // The error of a read, or "" when it reads.
    const auto error = [](const auto& result) { return result.ok() ? std::string() : result.error().message; };
    // `got` is filled while the table is built, so the reads have run before the loop starts and
    // the loop merely compares texts.
    struct Case {
        std::string got;
        const char* text;
    } cases[] = {
        {error(shell::args::u32("set_badge", parse(R"({"count":-1})"), "count")),
         "the argument `count` of \"set_badge\" must be a whole number from 0 to 4294967295, not -1"},
        {error(shell::args::string("notify", parse(R"({"body":"b"})"), "title")),
         "\"notify\" needs the argument `title`"},
        {error(shell::args::boolean("set_autostart", parse(R"({"on":"true"})"), "on")),
         "the argument `on` of \"set_autostart\" must be true or false, not \"true\""},
        {error(shell::args::optional_string("notify", parse(R"({"url":5})"), "url")),
         "the argument `url` of \"notify\" must be a string or null, not 5"},
        {error(shell::args::string("open_external", parse(R"({"url":null})"), "url")),
         "the argument `url` of \"open_external\" must be a string, not null"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.text);
    // A long value is cut, so a page cannot blow up the error text.
    const std::string huge = R"({"count":")" + std::string(10000, 'x') + R"("})";
    // The value is a string where a number is wanted, so the read is sure to fail and `error()`
    // may be asked for directly.
    EXPECT_LT(shell::args::u32("set_badge", Json::parse(huge), "count").error().message.size(), 200u);
}

TEST(BridgeArgs, BooleanStringAndOptionalString) {
    EXPECT_EQ(*shell::args::boolean("set_autostart", parse(R"({"on":true})"), "on"), true);
    EXPECT_EQ(*shell::args::boolean("set_autostart", parse(R"({"on":false})"), "on"), false);
    // Numbers and strings are not turned into booleans: 1 and 0 are refused just as "true" in
    // quotes is, and a missing key does not count as false.
    for (const char* bad : {R"({"on":1})", R"({"on":0})", R"({"on":"true"})", R"({"on":null})", R"({})"})
        EXPECT_FALSE(shell::args::boolean("set_autostart", parse(bad), "on")) << bad;

    EXPECT_EQ(*shell::args::string("open_external", parse(R"({"url":""})"), "url"), "");
    // The JSON parser decodes the escape, so the reader returns the two UTF-8 bytes of the
    // character.
    EXPECT_EQ(*shell::args::string("open_external", parse(R"({"url":"h\u00e9"})"), "url"), "h\xc3\xa9");
    // The last text is a bare string, not an object. It has no key to look up and is refused
    // although its type would fit.
    for (const char* bad : {R"({"url":1})", R"({"url":null})", R"({"url":["a"]})", R"("a")"})
        EXPECT_FALSE(shell::args::string("open_external", parse(bad), "url")) << bad;

    // Three outcomes need two fields: a missing key or null reads well as nothing, a string reads
    // as itself even when empty, and another type fails.
    struct Case {
        const char* json;
        bool ok;
        std::optional<std::string> value;
    } optional_cases[] = {
        {R"({})", true, std::nullopt},         {R"({"url":null})", true, std::nullopt},
        {R"({"url":"x y"})", true, "x y"},     {R"({"url":""})", true, ""},
        {R"({"url":5})", false, std::nullopt}, {R"({"url":false})", false, std::nullopt},
        {R"(null)", true, std::nullopt},
    };
    for (const Case& c : optional_cases) {
        auto r = shell::args::optional_string("notify", parse(c.json), "url");
        ASSERT_EQ(r.ok(), c.ok) << c.json;
        // This asks whether the read succeeded, not whether there is a string: for `{}` the result
        // is good and `*r` is an empty optional.
        if (r) {
            EXPECT_EQ(*r, c.value) << c.json;
        } else {
            EXPECT_NE(r.error().message.find("`url`"), std::string::npos);
        }
    }
}

TEST(BridgeArgs, ShortStringCountsBytes) {
    const auto read = [](const Json& args) { return shell::args::short_string("event:subscribe", args, "event", 4); };
    EXPECT_EQ(*read(parse(R"({"event":""})")), "");
    EXPECT_EQ(*read(parse(R"({"event":"abcd"})")), "abcd");
    EXPECT_EQ(*read(parse(R"({"event":"\u00e9\u00e9"})")), "\xc3\xa9\xc3\xa9");  // 2 characters, 4 bytes
    // Three characters but 2 + 2 + 1 = 5 bytes, one over the limit of 4.
    EXPECT_FALSE(read(parse(R"({"event":"\u00e9\u00e9x"})")));
    EXPECT_EQ(read(parse(R"({"event":"abcde"})")).error().message,
              "the argument `event` of \"event:subscribe\" must be a string of at most 4 bytes, not \"abcde\"");
    EXPECT_FALSE(read(parse(R"({"event":4})")));
    EXPECT_NE(read(parse(R"({})")).error().message.find("needs the argument `event`"), std::string::npos);
}

TEST(BridgeText, NamesTheRequest) {
    EXPECT_EQ(shell::bridge_text::not_allowed("notify"), "this page may not call \"notify\"");
    EXPECT_EQ(shell::bridge_text::not_found("frobnicate"), "there is no command \"frobnicate\"");
    EXPECT_EQ(shell::bridge_text::unreadable("set_badge"), "the request for \"set_badge\" cannot be read");
    // An empty name gets a sentence of its own, without a pair of empty quotes.
    EXPECT_EQ(shell::bridge_text::unreadable(""), "the request cannot be read");
    EXPECT_EQ(shell::bridge_text::too_many_subscriptions(1000), "too many subscriptions: a page may hold 1000");
}

}  // namespace
