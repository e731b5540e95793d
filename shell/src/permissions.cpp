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

// The caller's address, parsed once per request.
struct Page {
    const std::optional<url::Url>& url;
    bool local;
};

bool is_local(const std::optional<url::Url>& page, LocalOrigin local) {
    return page && page->scheme() == local.scheme && page->host() && *page->host() == local.host;
}

bool entry_matches(const PermissionEntry& entry, std::string_view window_label, const Page& page) {
    const bool context_ok = entry.context == PermissionEntry::Context::Local
                                ? page.local
                                : !page.local && page.url && entry.url_pattern && entry.url_pattern->matches(*page.url);
    return context_ok && window_matches(entry.windows, window_label);
}

using Table = std::vector<std::pair<std::string, std::vector<PermissionEntry>>>;

const std::vector<PermissionEntry>* find(const Table& table, std::string_view request) {
    for (const auto& [name, entries] : table)
        if (name == request) return &entries;
    return nullptr;
}

bool any_matches(const std::vector<PermissionEntry>& entries, std::string_view window_label, const Page& page) {
    for (const PermissionEntry& e : entries)
        if (entry_matches(e, window_label, page)) return true;
    return false;
}

}  // namespace

std::optional<UrlPattern> UrlPattern::parse(std::string_view text) {
    const std::optional<url::Url> u = url::parse(text);
    if (!u || !u->host()) return std::nullopt;
    UrlPattern pattern{std::string(text), std::string(u->scheme()), std::string(*u->host()), std::string(u->path()),
                       false};
    if (!pattern.path.empty() && pattern.path.back() == '*') {
        pattern.path.pop_back();
        pattern.path_prefix = true;
    }
    return pattern;
}

bool UrlPattern::matches(const url::Url& page) const {
    // Scheme and host decide; the port plays no part, and a trailing "*" takes any path below.
    if (!page.host() || page.scheme() != scheme || *page.host() != host) return false;
    return path_prefix ? page.path().starts_with(path) : page.path() == path;
}

bool is_local_page(std::string_view page_url, LocalOrigin local) { return is_local(url::parse(page_url), local); }

bool is_allowed(const ResolvedPermissions& table, std::string_view request, const Caller& caller, LocalOrigin local) {
    return is_allowed(table, request, caller.window_label, url::parse(caller.page_url), local);
}

bool is_allowed(const ResolvedPermissions& table, std::string_view request, std::string_view window_label,
                const std::optional<url::Url>& page_url, LocalOrigin local) {
    const Page page{page_url, is_local(page_url, local)};

    // A matching deny entry wins over any allow entry.
    if (const auto* denied = find(table.denied, request); denied && any_matches(*denied, window_label, page))
        return false;

    if (const auto* allowed = find(table.allowed, request)) return any_matches(*allowed, window_label, page);

    // Not listed at all: refused when the table speaks for every application command. The
    // bridge's and services' own requests ("event:emit", ...) are never let through unlisted.
    return !table.covers_app_commands && request.find(':') == std::string_view::npos;
}

}  // namespace shell
