// The permission check of the native command bridge.
#include "shell/permissions.h"

#include <optional>

#include "url/url.h"

namespace shell {
namespace {

// Window-label patterns: "*" matches any run of characters, everything else itself.
bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool window_matches(const std::vector<std::string>& patterns, std::string_view label) {
    for (const std::string& p : patterns)
        if (glob_match(p, label)) return true;
    return false;
}

bool entry_matches(const PermissionEntry& entry, const Caller& caller, bool caller_is_local) {
    const bool context_ok = entry.context == PermissionEntry::Context::Local
                                ? caller_is_local
                                : !caller_is_local && url_matches_pattern(caller.page_url, entry.url_pattern);
    return context_ok && window_matches(entry.windows, caller.window_label);
}

using Table = std::vector<std::pair<std::string, std::vector<PermissionEntry>>>;

const std::vector<PermissionEntry>* find(const Table& table, std::string_view request) {
    for (const auto& [name, entries] : table)
        if (name == request) return &entries;
    return nullptr;
}

bool any_matches(const std::vector<PermissionEntry>& entries, const Caller& caller, bool caller_is_local) {
    for (const PermissionEntry& e : entries)
        if (entry_matches(e, caller, caller_is_local)) return true;
    return false;
}

}  // namespace

bool is_local_page(std::string_view page_url, LocalOrigin local) {
    const std::optional<url::Url> u = url::parse(page_url);
    return u && u->scheme() == local.scheme && u->host() && *u->host() == local.host;
}

bool url_matches_pattern(std::string_view page_url, std::string_view pattern) {
    const std::optional<url::Url> page = url::parse(page_url);
    const std::optional<url::Url> pat = url::parse(pattern);
    if (!page || !pat || !page->host() || !pat->host()) return false;
    // Scheme and host decide; the port plays no part, and the pattern's "/*" takes any path.
    if (page->scheme() != pat->scheme() || *page->host() != *pat->host()) return false;
    const std::string_view pattern_path = pat->path();
    if (!pattern_path.empty() && pattern_path.back() == '*')
        return page->path().starts_with(std::string_view(pattern_path).substr(0, pattern_path.size() - 1));
    return page->path() == pattern_path;
}

bool is_allowed(const ResolvedPermissions& table, std::string_view request, const Caller& caller,
                LocalOrigin local) {
    const bool caller_is_local = is_local_page(caller.page_url, local);

    // A matching deny entry wins over any allow entry.
    if (const auto* denied = find(table.denied, request); denied && any_matches(*denied, caller, caller_is_local))
        return false;

    if (const auto* allowed = find(table.allowed, request)) return any_matches(*allowed, caller, caller_is_local);

    // Not listed at all: refused when the table speaks for every application command. The
    // bridge's and services' own requests ("event:emit", ...) are never let through unlisted.
    return !table.covers_app_commands && request.find(':') == std::string_view::npos;
}

}  // namespace shell
