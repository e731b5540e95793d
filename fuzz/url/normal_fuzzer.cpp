// libFuzzer target for the URL library's fast path: whatever input it accepts, the full
// parser (the reference) accepts too, with every component the same, and whatever it refuses
// (a host the host parser refuses) the full parser refuses too; the host parser's
// shortcut for normal domains changes nothing its steps would do; the validity-only entries
// answer as parse() does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host.h"
#include "record.h"
#include "url/url.h"

namespace {

// Aborts (so libFuzzer keeps the input) when `condition` is false.
void check(bool condition) {
    if (!condition) std::abort();
}

void check_same(const url::Url& fast, const url::Url& full) {
    check(fast.validate());
    check(full.validate());
    check(fast.href() == full.href());
    check(fast.scheme() == full.scheme());
    check(fast.username() == full.username());
    check(fast.password() == full.password());
    check(fast.host() == full.host());
    check(fast.port() == full.port());
    check(fast.path() == full.path());
    check(fast.has_opaque_path() == full.has_opaque_path());
    check(fast.query() == full.query());
    check(fast.fragment() == full.fragment());
    check(fast.protocol() == full.protocol());
    check(fast.host_and_port() == full.host_and_port());
    check(fast.hostname() == full.hostname());
    check(fast.port_string() == full.port_string());
    check(fast.search() == full.search());
    check(fast.hash() == full.hash());
}

const url::Url& fixed_base() {
    static const url::Url base = *url::parse("https://user:pass@ormel.pellimar.example:8443/dir/page?q=1#frag");
    return base;
}

// Runs the fast path on `input` and, when it accepts, compares with the full parser, with
// and without a base (normal input is absolute, so the base plays no part).
void compare(std::string_view input) {
    url::Url fast = url::detail::UrlAccess::make();
    const url::detail::Normal normal = url::detail::parse_normal(input, fast);
    check(normal == url::detail::is_normal(input));
    if (normal == url::detail::Normal::NotNormal) return;
    if (normal == url::detail::Normal::Failure) {
        // A host the host parser refuses: the full parser fails too, with or without a base.
        check(!url::detail::parse_full(input, nullptr));
        check(!url::detail::parse_full(input, &fixed_base()));
        return;
    }
    const auto full = url::detail::parse_full(input, nullptr);
    check(full.has_value());
    check_same(fast, *full);
    const auto against_base = url::detail::parse_full(input, &fixed_base());
    check(against_base.has_value());
    check_same(fast, *against_base);
}

// The host parser's steps leave what the normal-domain scan accepts as it is.
void check_domain(std::string_view input) {
    const std::size_t prefix = url::detail::normal_domain_prefix(input);
    check(prefix <= input.size());
    if (prefix == 0) return;
    const std::string_view domain = input.substr(0, prefix);
    const auto host = url::detail::parse_host_steps(domain, false);
    check(host.has_value() && *host == domain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    compare(input);
    check_domain(input);
    // Random bytes are seldom normal; a parsed URL's serialization often is, and so is the
    // input behind a scheme.
    const auto parsed = url::detail::parse_full(input, nullptr);
    if (parsed) {
        compare(parsed->href());
        if (const auto host = parsed->host()) check_domain(*host);
    }
    compare("https://" + std::string(input));
    compare("HTTPS://" + std::string(input));
    if (parsed) {
        // The same URL with capitals in its scheme and host, which the fast path lower-cases.
        std::string upper = parsed->href();
        const std::size_t host_end = upper.size() - parsed->path().size() - parsed->search().size() -
                                     parsed->hash().size() - (parsed->port() ? parsed->port_string().size() + 1 : 0);
        for (std::size_t i = 0; i < host_end; ++i)
            if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
        compare(upper);
    }

    // The public entries agree with the full parser.
    const auto public_parse = url::parse(input);
    check(public_parse.has_value() == parsed.has_value());
    if (parsed) check_same(*public_parse, *parsed);
    check(url::can_parse(input) == parsed.has_value());
    check(url::is_web_address(input) == url::parse_web_address(input).has_value());
    check(url::can_parse(input, &fixed_base()) == url::parse(input, &fixed_base()).has_value());
    return 0;
}
