// The web-platform-tests URL data (url/resources/*.json), run through the parser the way
// url-constructor.any.js and toascii.window.js use the URL constructor.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "url/url.h"

namespace {

using namespace std::string_literals;

using nlohmann::json;

// A file that cannot be opened is recorded as a failure and gives an empty array, so the caller's
// loop does nothing and its check on the count fails as well. Malformed JSON throws instead.
json load(const std::string& name) {
    const std::string path = std::string(URL_TESTDATA_DIR) + "/"s + name;
    std::ifstream file(path);
    if (!file) {
        ADD_FAILURE() << "cannot open " << path;
        return json::array();
    }
    return json::parse(file);
}

// The differences between a parsed URL and a case's expected components, one per line.
std::string compare_components(const url::Url& actual, const json& expected) {
    // The keys follow the names of the JavaScript URL properties, which differ from the accessors
    // here: "host" includes the port and is compared with host_and_port(), while "hostname" leaves
    // it out.
    const std::pair<const char*, std::string_view> fields[] = {
        {"href", actual.href()},         {"protocol", actual.protocol()},  {"username", actual.username()},
        {"password", actual.password()}, {"host", actual.host_and_port()}, {"hostname", actual.hostname()},
        {"port", actual.port_string()},  {"pathname", actual.path()},      {"search", actual.search()},
        {"hash", actual.hash()},
    };
    std::ostringstream differences;
    for (const auto& [name, value] : fields) {
        // at() throws when a key is absent, so a case that expects success must list all of these
        // components.
        const auto wanted = expected.at(name).get<std::string>();
        if (value != wanted) differences << "  " << name << ": got \"" << value << "\", want \"" << wanted << "\"\n";
    }
    // An empty result means that everything matched; the caller relies on that.
    return differences.str();
}

TEST(WebPlatformTests, UrlTestData) {
    int cases = 0;
    int passed = 0;
    for (const json& test : load("urltestdata.json")) {
        if (test.is_string()) continue;  // a comment
        ++cases;
        const auto input = test.at("input").get<std::string>();
        // Cases that should parse may omit the "failure" key, which then reads as false.
        const bool want_failure = test.value("failure", false);

        std::optional<url::Url> parsed;
        if (test.at("base").is_null()) {
            parsed = url::parse(input);
        } else {
            // A base that fails to parse makes the case a failure, as the URL constructor
            // throws for it.
            parsed = url::parse(input, test.at("base").get<std::string>());
        }

        // Stays empty while the case is good. The order of the branches matters: the URL is
        // dereferenced only once it is known to exist, and its offsets are validated before
        // components are compared, so broken offsets are reported as such and not as a list of
        // wrong values.
        std::string problem;
        if (want_failure) {
            if (parsed) problem = "  parsed as \""s + parsed->href() + "\", want failure\n";
        } else if (!parsed) {
            problem = "  failed, want \""s + test.at("href").get<std::string>() + "\"\n";
        } else if (!parsed->validate()) {
            problem = "  the component offsets do not describe \""s + parsed->href() + "\"\n";
        } else {
            problem = compare_components(*parsed, test);
            // The href must read back as itself.
            if (problem.empty()) {
                // Parsed without the base, even when the case had one, because a serialized URL is
                // absolute.
                const auto again = url::parse(parsed->href());
                if (!again || !again->validate() || again->href() != parsed->href())
                    problem = "  href does not parse back to itself\n";
            }
        }
        // ADD_FAILURE does not end the test, so the remaining cases still run and the printed
        // tally covers the whole file.
        if (problem.empty())
            ++passed;
        else
            ADD_FAILURE() << "input \"" << input << "\" base " << test.at("base").dump() << "\n" << problem;
    }
    std::cout << "urltestdata.json: " << passed << " of " << cases << " cases pass\n";
    EXPECT_GT(cases, 0);
}

TEST(WebPlatformTests, ToAscii) {
    int cases = 0;
    int passed = 0;
    for (const json& test : load("toascii.json")) {
        if (test.is_string()) continue;
        ++cases;
        const auto input = test.at("input").get<std::string>();
        // A null output stands for a host that must be refused, by the host parser and inside a
        // URL alike.
        const std::optional<std::string> want =
            test.at("output").is_null() ? std::nullopt : std::optional(test.at("output").get<std::string>());
        const std::string shown_want = want ? "\""s + *want + "\"" : "failure";

        // Messages are appended here, so one case can report both a wrong parse_host result and a
        // wrong URL.
        std::string problem;
        // The host parser alone.
        const auto host = url::parse_host(input);
        // Compares two optionals: two failures are equal, but a failure and an empty host are not.
        if (host != want) problem += "  parse_host: got "s + (host ? "\""s + *host + "\"" : "failure") + "\n";
        // And inside a URL, as toascii.window.js does with new URL(`https://${input}/x`).
        const auto parsed = url::parse("https://"s + input + "/x");
        // The input must fill exactly the host. With no port given, host_and_port() and hostname()
        // both have to equal the expected text, and "/x" must remain as the path, which catches
        // input that spills into another component.
        if (!want) {
            if (parsed) problem += "  URL parsed as \""s + parsed->href() + "\"\n";
        } else if (!parsed) {
            problem += "  URL failed\n";
        } else if (!parsed->validate()) {
            problem += "  the component offsets do not describe \""s + parsed->href() + "\"\n";
        } else if (parsed->host_and_port() != *want || parsed->hostname() != *want || parsed->path() != "/x" ||
                   parsed->href() != "https://"s + *want + "/x") {
            problem += "  URL parsed as \""s + parsed->href() + "\"\n";
        }
        if (problem.empty())
            ++passed;
        else
            ADD_FAILURE() << "input \"" << input << "\", want " << shown_want << "\n" << problem;
    }
    std::cout << "toascii.json: " << passed << " of " << cases << " cases pass\n";
    EXPECT_GT(cases, 0);
}

// Only the UTF-8 column applies: this parser has no other encoding.
TEST(WebPlatformTests, PercentEncodingUtf8) {
    int cases = 0;
    for (const json& test : load("percent-encoding.json")) {
        if (test.is_string()) continue;
        ++cases;
        const auto input = test.at("input").get<std::string>();
        const auto want = test.at("output").at("utf-8").get<std::string>();
        // The input goes into the query and the fragment, but only the query is compared with the
        // expected text. The fragment is covered just by validate(), as its set of escaped
        // characters is a different one.
        const auto parsed = url::parse("https://doesnotmatter.invalid/?"s + input + "#"s + input);
        // Unlike the two tests above, this one ends at the first input that does not parse.
        ASSERT_TRUE(parsed.has_value()) << input;
        EXPECT_TRUE(parsed->validate()) << parsed->href();
        // search() includes the leading "?", which the expected text lacks.
        EXPECT_EQ(parsed->search(), "?"s + want) << input;
    }
    EXPECT_GT(cases, 0);
}

}  // namespace
