// Permission data of the native command bridge and the check the bridge runs before any
// command. Pure data and logic; the tables are built once with the configuration.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace url {
class Url;
}  // namespace url

namespace shell {

// The bridge's own request names, besides the application's commands.
inline constexpr std::string_view kEventSubscribe = "event:subscribe";
inline constexpr std::string_view kEventUnsubscribe = "event:unsubscribe";
inline constexpr std::string_view kEventEmit = "event:emit";

struct Permission {
    std::string identifier;
    std::vector<std::string> allow;  // request names
    std::vector<std::string> deny;
    bool operator==(const Permission&) const = default;
};

// A "scheme://host/*"-style URL pattern, parsed once when the table is built. Scheme and host
// (without port) must be equal; the path must be equal too, or start with the part before a
// trailing "*". Query and fragment play no part.
struct UrlPattern {
    std::string text;  // as written
    std::string scheme;
    std::string host;
    std::string path;  // without the trailing "*"
    bool path_prefix = false;

    // nullopt when the text is no URL with a host.
    [[nodiscard]] static std::optional<UrlPattern> parse(std::string_view text);
    [[nodiscard]] bool matches(const url::Url& page) const;
    bool operator==(const UrlPattern&) const = default;
};

struct Grant {
    std::string identifier;
    std::vector<std::string> windows;      // window labels
    bool local = false;                    // local content (the embedded page set)
    std::vector<UrlPattern> remote_urls;   // such as "https://host/*"
    std::vector<std::string> permissions;  // permission identifiers, or the bridge's own request names
    bool operator==(const Grant&) const = default;
};

struct PermissionEntry {
    enum class Context { Local, Remote };
    Context context = Context::Local;
    std::optional<UrlPattern> url_pattern;  // Remote only; a remote entry without one matches nothing
    std::vector<std::string> windows;       // window-label patterns
    bool operator==(const PermissionEntry&) const = default;
};

struct ResolvedPermissions {
    // Request name -> entries, in the table's order.
    std::vector<std::pair<std::string, std::vector<PermissionEntry>>> allowed;
    std::vector<std::pair<std::string, std::vector<PermissionEntry>>> denied;
    // When true, an application command missing from `allowed` is refused.
    bool covers_app_commands = true;
    bool operator==(const ResolvedPermissions&) const = default;
};

struct PermissionData {
    std::vector<Permission> permissions;
    std::vector<Grant> grants;
    ResolvedPermissions resolved;
    bool operator==(const PermissionData&) const = default;
};

// Where the calling page is, as the native side knows it (never as the page claims it).
struct Caller {
    std::string_view window_label;
    std::string_view page_url;  // the page's real current address
};

// The local content origin of the shell: pages served from the embedded page set. A fact of
// each platform's shell (App::local_origin()): a private scheme of its own on GTK, a web
// origin on a host no server can have on Windows.
struct LocalOrigin {
    std::string_view scheme;  // the shell's private scheme, or "http"
    std::string_view host;
};

[[nodiscard]] bool is_local_page(std::string_view page_url, LocalOrigin local);

// Parses the caller's address once and matches it against the table's parsed patterns.
[[nodiscard]] bool is_allowed(const ResolvedPermissions& table, std::string_view request, const Caller& caller,
                              LocalOrigin local);
// The same for an address parsed already (nullopt: it does not parse), as the bridge has it.
[[nodiscard]] bool is_allowed(const ResolvedPermissions& table, std::string_view request, std::string_view window_label,
                              const std::optional<url::Url>& page_url, LocalOrigin local);

}  // namespace shell
