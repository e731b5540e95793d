// The parser's working form of a URL: https://url.spec.whatwg.org/#concept-url
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace url::detail {

struct Record {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;  // serialized
    std::optional<std::uint16_t> port;
    // A URL has either a list path or an opaque one. A list path is kept serialized, each
    // segment after a '/' ("/a/b" is « "a", "b" », "" is « »): no segment holds a '/', so the
    // list is exact, and its memory grows with its bytes rather than with its segments.
    std::string path;
    bool has_opaque_path = false;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // https://url.spec.whatwg.org/#include-credentials
    [[nodiscard]] bool includes_credentials() const { return !username.empty() || !password.empty(); }
};

// The list-path operations the parser needs, on the serialized form.
// The first segment, or "" for an empty path.
inline std::string_view first_path_segment(std::string_view path) {
    if (path.empty()) return {};
    path.remove_prefix(1);
    return path.substr(0, path.find('/'));
}
// Whether the path has exactly one segment.
inline bool has_one_path_segment(std::string_view path) {
    return !path.empty() && path.find('/', 1) == std::string_view::npos;
}

// Builds the stored, serialized Url.
struct UrlAccess {
    static Url from_record(const Record& record);
    // The fast path writes the serialization itself and fills in the offsets.
    static std::string& href(Url& url) { return url.href_; }
    static void set_offsets(Url& url, std::size_t scheme_end, std::size_t host_start, std::size_t host_end,
                            std::size_t path_start, std::size_t query_start, std::size_t fragment_start,
                            std::optional<std::uint16_t> port) {
        url.scheme_end_ = scheme_end;
        url.username_end_ = host_start;
        url.host_start_ = host_start;
        url.host_end_ = host_end;
        url.path_start_ = path_start;
        url.query_start_ = query_start;
        url.fragment_start_ = fragment_start;
        url.port_ = port ? *port : Url::kNoPort;
        url.has_host_ = true;
        url.opaque_path_ = false;
    }
    // Default-initialized: `Url()` would first zero the whole object.
    static Url make() {
        Url url;
        return url;
    }
    static constexpr std::size_t kNone = Url::kNone;
};

// https://url.spec.whatwg.org/#concept-basic-url-parser without url and state override
// (this library has no setters) and with UTF-8 as the only encoding. Reads the base's
// components straight from its serialization. Fills `url` (a new record) and returns true, or
// returns false for failure.
bool basic_parse(std::string_view input, const Url* base, Record& url);

// The fast path for input that is already a normal special URL with a host and no
// credentials, but for the scheme's case, the host's serialization and an empty path: a
// single scan (and the host parser where the host is not already normal) and a single copy.
// Failure when such input has a host the host parser refuses, which the full parser would
// refuse too; NotNormal, leaving `out` unspecified, for anything else: the caller then runs
// the full parser, which gives the same result for whatever this accepts.
enum class Normal { Accepted, NotNormal, Failure };
Normal parse_normal(std::string_view input, Url& out);
// What parse_normal() would answer, without building anything.
Normal is_normal(std::string_view input);

// The full parser alone, without the fast path (the fuzzer compares the two).
std::optional<Url> parse_full(std::string_view input, const Url* base);

}  // namespace url::detail
