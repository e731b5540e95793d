// A URL parser following the WHATWG URL Standard: https://url.spec.whatwg.org/
// No GTK, WebKit or program code here, and no dependency beyond the standard library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace url {

namespace detail {
struct UrlAccess;
}  // namespace detail

// A parsed URL. Components are stored as the Standard's serializer writes them,
// so the getters are cheap reads. Construct only through parse().
class Url {
public:
    // "https", "http", "file", ... (no trailing ':'), always lower case.
    [[nodiscard]] const std::string& scheme() const;
    [[nodiscard]] const std::string& username() const;
    [[nodiscard]] const std::string& password() const;
    // The serialized host ("example.com", "127.0.0.1", "[::1]"), never with the port;
    // std::nullopt when the URL has no host (e.g. "mailto:x"). An empty host is "".
    [[nodiscard]] const std::optional<std::string>& host() const;
    // The port, or nullopt when absent or equal to the scheme's default port.
    [[nodiscard]] std::optional<std::uint16_t> port() const;
    // The serialized path: "/a/b" for a list path, the opaque text otherwise.
    [[nodiscard]] std::string path() const;
    [[nodiscard]] bool has_opaque_path() const;
    // Without the leading '?' / '#'; nullopt when absent (distinct from empty).
    [[nodiscard]] const std::optional<std::string>& query() const;
    [[nodiscard]] const std::optional<std::string>& fragment() const;
    // The URL serializer's output.
    [[nodiscard]] const std::string& href() const;

    // The web-platform-tests view of the components ("https:", "example.com:8080", "?q", ...).
    [[nodiscard]] std::string protocol() const;    // scheme + ":"
    [[nodiscard]] std::string host_and_port() const;  // "host" or "host:port"
    [[nodiscard]] std::string hostname() const;    // host or ""
    [[nodiscard]] std::string port_string() const;  // "" when no port
    [[nodiscard]] std::string search() const;      // "" or "?..."
    [[nodiscard]] std::string hash() const;        // "" or "#..."

private:
    // Only the parser builds and takes apart URLs (src/record.h).
    friend struct detail::UrlAccess;
    Url() = default;

    std::string scheme_, username_, password_;
    std::optional<std::string> host_;
    std::optional<std::uint16_t> port_;
    std::string path_;  // serialized: "/a/b" for a list path, the text of an opaque one
    bool opaque_path_ = false;
    std::optional<std::string> query_, fragment_;
    std::string href_;
};

// Parses UTF-8 text (invalid sequences read as U+FFFD) against an optional base.
// nullopt is the Standard's "failure".
[[nodiscard]] std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
[[nodiscard]] std::optional<Url> parse(std::string_view input, std::string_view base);

// The host parser alone, as the web-platform-tests' toascii cases use it:
// the serialized host, or nullopt on failure.
[[nodiscard]] std::optional<std::string> parse_host(std::string_view input, bool is_opaque = false);

// The web-address check: parse with no base; only "http" and "https" are web addresses.
[[nodiscard]] std::optional<Url> parse_web_address(std::string_view text);

}  // namespace url
