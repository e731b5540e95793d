// Permission data of the native command bridge and the check the bridge runs before any
// command. Pure data and logic; the tables are built once with the configuration.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The bridge's own request names, besides the application's commands.
inline constexpr std::string_view kEventSubscribe = "event:subscribe";
inline constexpr std::string_view kEventUnsubscribe = "event:unsubscribe";
inline constexpr std::string_view kEventEmit = "event:emit";

struct Permission {
    std::string identifier;
    std::vector<std::string> allow;  // request names
    std::vector<std::string> deny;
};

struct Grant {
    std::string identifier;
    std::vector<std::string> windows;       // window labels
    bool local = false;                     // local content (the embedded page set)
    std::vector<std::string> remote_urls;   // URL patterns such as "https://host/*"
    std::vector<std::string> permissions;   // permission identifiers
};

struct PermissionEntry {
    enum class Context { Local, Remote };
    Context context = Context::Local;
    std::string url_pattern;           // Remote only
    std::vector<std::string> windows;  // window-label patterns
};

struct ResolvedPermissions {
    // Request name -> entries, in the table's order.
    std::vector<std::pair<std::string, std::vector<PermissionEntry>>> allowed;
    std::vector<std::pair<std::string, std::vector<PermissionEntry>>> denied;
    // When true, an application command missing from `allowed` is refused.
    bool covers_app_commands = true;
};

struct PermissionData {
    std::vector<Permission> permissions;
    std::vector<Grant> grants;
    ResolvedPermissions resolved;
};

// Where the calling page is, as the native side knows it (never as the page claims it).
struct Caller {
    std::string_view window_label;
    std::string_view page_url;  // the page's real current address
};

// The local content origin of the shell: pages served from the embedded page set.
struct LocalOrigin {
    std::string_view scheme;  // the shell's private scheme
    std::string_view host;
};

[[nodiscard]] bool is_local_page(std::string_view page_url, LocalOrigin local);

// Matches "scheme://host/*"-style patterns: scheme and host (without port) must be equal,
// any path, query or fragment.
[[nodiscard]] bool url_matches_pattern(std::string_view page_url, std::string_view pattern);

[[nodiscard]] bool is_allowed(const ResolvedPermissions& table, std::string_view request,
                              const Caller& caller, LocalOrigin local);

}  // namespace shell
