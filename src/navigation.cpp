#include "navigation.h"

#include <string_view>

#include "shell/config.h"

namespace ormel {
namespace {

bool is_service_path(std::string_view path) { return path == "/ormel" || path.starts_with("/ormel/"); }
bool is_sign_in_path(std::string_view path) { return path.starts_with("/ormel/sso/"); }

// A blob: URL's path is the serialization of its creator's origin followed by an id.
bool blob_of_top_origin(const url::Url& blob, const std::optional<url::Url>& top) {
    if (!top) return false;
    auto inner = url::parse(blob.path());
    return inner && shell::same_url_origin(*inner, *top);
}

void open_if_web(const url::Url& target, const NavigationPolicy& policy, const shell::NavigationInfo& info) {
    if (!info.may_open_outside || !policy.open_outside) return;
    if (std::optional<url::Url> web = url::parse_web_address(target.href())) policy.open_outside(*web);
}

}  // namespace

bool allow_navigation(const url::Url& target, const NavigationPolicy& policy, const shell::NavigationInfo& info) {
    // A frame of another origin steers nothing in the window: what it sends the page to goes
    // outside like any refused web address, and the sign-in detour stays as it was.
    if (info.initiator == shell::Initiator::OtherFrame) {
        open_if_web(target, policy, info);
        return false;
    }

    const std::string& scheme = target.scheme();
    const std::optional<std::string>& host = target.host();
    const std::string path = target.path();

    // 1. Service pages. A service-host page outside "/ormel" falls through to the rules below.
    if (scheme == "https" && host && *host == policy.service_host && is_service_path(path)) {
        policy.sso_active.store(is_sign_in_path(path), std::memory_order_relaxed);
        return true;
    }

    // 2. Local and inert content. Local content is served on the shell's scheme alone: an
    // http or https address of the local host would go to the network. A blob: page is the
    // top document's own only when that origin made it.
    if (scheme == shell::kLocalScheme || scheme == "about") return true;
    if (scheme == "blob" && blob_of_top_origin(target, info.top)) return true;

    // 3. Sign-in detour: any https page while it lasts; plain http never.
    if (scheme == "https" && policy.sso_active.load(std::memory_order_relaxed)) return true;

    // 4. Everything else: web addresses go to the default browser, then the window stays.
    open_if_web(target, policy, info);
    return false;
}

}  // namespace ormel
