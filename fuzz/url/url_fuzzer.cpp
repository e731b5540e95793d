// libFuzzer target for the URL library: arbitrary bytes never crash the parser, a parsed URL's
// component offsets describe its href, and the href parses again to the same href, with and
// without a base.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

// Aborts (so libFuzzer keeps the input) when `condition` is false.
void check(bool condition) {
    if (!condition) std::abort();
}

// The serializer's output is a fixed point: parsing it again changes nothing.
void check_round_trip(const url::Url& parsed) {
    const auto again = url::parse(parsed.href());
    check(again.has_value());
    check(again->validate());
    check(again->href() == parsed.href());
    check(again->host() == parsed.host());
    check(again->path() == parsed.path());
    check(again->has_opaque_path() == parsed.has_opaque_path());
}

void check_components(const url::Url& parsed) {
    check(parsed.validate());
    // The web-platform-tests view agrees with the plain getters.
    check(parsed.hostname() == parsed.host().value_or(""));
    check(parsed.host_and_port().starts_with(parsed.hostname()));
    check(parsed.port_string().empty() == !parsed.port().has_value());
    check(parsed.search().empty() || parsed.search() == "?" + std::string(*parsed.query()));
    check(parsed.hash().empty() || parsed.hash() == "#" + std::string(*parsed.fragment()));
    // The href starts with the scheme and holds every component.
    const std::string& href = parsed.href();
    check(href.starts_with(parsed.protocol()));
    check(href.find(parsed.path()) != std::string::npos);
    if (parsed.query()) check(href.find("?" + std::string(*parsed.query())) != std::string::npos);
    if (parsed.fragment()) check(href.ends_with("#" + std::string(*parsed.fragment())));
    // Everything is ASCII once serialized.
    for (char c : href) check(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F);
}

const url::Url& fixed_base() {
    static const url::Url base = *url::parse("https://user:pass@ormel.pellimar.example:8443/dir/page?q=1#frag");
    return base;
}

const url::Url& fixed_file_base() {
    static const url::Url base = *url::parse("file:///C:/dir/file");
    return base;
}

const url::Url& fixed_opaque_base() {
    static const url::Url base = *url::parse("sc:opaque path?q#f");
    return base;
}

const url::Url& fixed_non_special_base() {
    static const url::Url base = *url::parse("sc://host:99/dir/x?q");
    return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (const auto parsed = url::parse(input)) {
        check_components(*parsed);
        check_round_trip(*parsed);
        const auto web = url::parse_web_address(input);
        check(web.has_value() == (parsed->scheme() == "http" || parsed->scheme() == "https"));
    }
    for (const url::Url* base : {&fixed_base(), &fixed_file_base(), &fixed_opaque_base(), &fixed_non_special_base()}) {
        if (const auto parsed = url::parse(input, base)) {
            check_components(*parsed);
            check_round_trip(*parsed);
        }
    }

    // The host parser alone: a parsed host is a fixed point too.
    for (const bool opaque : {false, true}) {
        if (const auto host = url::parse_host(input, opaque)) {
            const auto again = url::parse_host(*host, opaque);
            check(again.has_value() && *again == *host);
        }
    }
    return 0;
}
