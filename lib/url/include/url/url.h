// A URL parser following the WHATWG URL Standard: https://url.spec.whatwg.org/
// No GTK, WebKit or program code here, and no dependency beyond the standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace url {

namespace detail {
struct UrlAccess;
}  // namespace detail

// A parsed URL: its serialization in one string plus the offsets of its components, so every
// getter is a view into href() (valid as long as the Url lives and is not assigned to).
// Construct only through parse().
class Url {
public:
    // "https", "http", "file", ... (no trailing ':'), always lower case.
    [[nodiscard]] std::string_view scheme() const { return view(0, scheme_end_); }
    [[nodiscard]] std::string_view username() const;
    [[nodiscard]] std::string_view password() const;
    // The serialized host ("example.com", "127.0.0.1", "[::1]"), never with the port;
    // std::nullopt when the URL has no host (e.g. "mailto:x"). An empty host is "".
    [[nodiscard]] std::optional<std::string_view> host() const;
    // The port, or nullopt when absent or equal to the scheme's default port.
    [[nodiscard]] std::optional<std::uint16_t> port() const;
    // The serialized path: "/a/b" for a list path, the opaque text otherwise.
    [[nodiscard]] std::string_view path() const { return view(path_start_, path_end()); }
    [[nodiscard]] bool has_opaque_path() const { return opaque_path_; }
    // Without the leading '?' / '#'; nullopt when absent (distinct from empty).
    [[nodiscard]] std::optional<std::string_view> query() const;
    [[nodiscard]] std::optional<std::string_view> fragment() const;
    // The URL serializer's output.
    [[nodiscard]] const std::string& href() const { return href_; }

    // The web-platform-tests view of the components ("https:", "example.com:8080", "?q", ...).
    [[nodiscard]] std::string_view protocol() const { return view(0, scheme_end_ + 1); }  // scheme + ":"
    [[nodiscard]] std::string_view host_and_port() const;                                 // "host" or "host:port"
    [[nodiscard]] std::string_view hostname() const;                                      // host or ""
    [[nodiscard]] std::string_view port_string() const;                                   // "" when no port
    [[nodiscard]] std::string_view search() const;                                        // "" or "?..."
    [[nodiscard]] std::string_view hash() const;                                          // "" or "#..."

    // Whether the component offsets describe href(): every component where the serializer
    // writes it, between the separators it writes, in order. Every URL that parse() returns
    // passes; the tests and the fuzzers assert it after each parse.
    [[nodiscard]] bool validate() const;

private:
    // Only the parser builds URLs (src/record.h).
    friend struct detail::UrlAccess;
    Url() = default;

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    [[nodiscard]] std::string_view view(std::size_t from, std::size_t to) const {
        return std::string_view(href_).substr(from, to - from);
    }
    [[nodiscard]] std::size_t path_end() const {
        return query_start_ != kNone ? query_start_ : fragment_start_ != kNone ? fragment_start_ : href_.size();
    }

    // href_ is scheme ":" ["//" [username [":" password] "@"] host [":" port]] ["/."] path
    // ["?" query] ["#" fragment].
    std::string href_;
    std::size_t scheme_end_ = 0;    // the ':' after the scheme
    std::size_t username_end_ = 0;  // the end of the username (the host's start without credentials)
    std::size_t host_start_ = 0;    // after "@" or "//"
    std::size_t host_end_ = 0;      // the ':' before the port, or the path's start
    std::size_t path_start_ = 0;
    std::size_t query_start_ = kNone;     // the '?'
    std::size_t fragment_start_ = kNone;  // the '#'
    std::uint32_t port_ = kNoPort;
    bool has_host_ = false;
    bool opaque_path_ = false;
    static constexpr std::uint32_t kNoPort = 0x10000;
};

// Parses UTF-8 text (invalid sequences read as U+FFFD) against an optional base.
// nullopt is the Standard's "failure".
[[nodiscard]] std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
[[nodiscard]] std::optional<Url> parse(std::string_view input, std::string_view base);

// Whether parse() would succeed, without building the URL.
[[nodiscard]] bool can_parse(std::string_view input, const Url* base = nullptr);

// The host parser alone, as the web-platform-tests' toascii cases use it:
// the serialized host, or nullopt on failure.
[[nodiscard]] std::optional<std::string> parse_host(std::string_view input, bool is_opaque = false);

// The web-address check: parse with no base; only "http" and "https" are web addresses.
[[nodiscard]] std::optional<Url> parse_web_address(std::string_view text);
// The same question when the answer is all the caller needs.
[[nodiscard]] bool is_web_address(std::string_view text);

}  // namespace url
