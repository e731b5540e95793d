#include "navigation.h"

#include "shell/config.h"

namespace ormel {
namespace {

bool is_service_path(std::string_view path) { return path == "/ormel" || path.starts_with("/ormel/"); }
bool is_sign_in_path(std::string_view path) { return path.starts_with("/ormel/sso/"); }
// A parsed URL's serialization parses again to the same scheme, so its scheme alone tells
// whether it is a web address.
bool is_web_address(const url::Url& target) { return target.scheme() == "https" || target.scheme() == "http"; }

// A blob: URL has its creator's origin.
bool blob_of_top_origin(const url::Url& blob, const std::optional<url::Url>& top) {
    return top && shell::same_url_origin(blob, *top);
}

bool is_local_content(const url::Url& target, shell::LocalOrigin local) {
    if (local.scheme != "http" && local.scheme != "https") return target.scheme() == local.scheme;
    const std::optional<std::string_view> host = target.host();
    return is_web_address(target) && host && *host == local.host;
}

NavigationAction refused(const url::Url& target, const shell::NavigationInfo& info) {
    return info.may_open_outside && is_web_address(target) ? NavigationAction::OpenOutside : NavigationAction::Refuse;
}

}  // namespace

NavigationDecision decide_navigation(const url::Url& target, bool sso_active, const shell::NavigationInfo& info,
                                     std::string_view service_host, shell::LocalOrigin local) {
    // A frame of another origin steers nothing in the window: what it sends the page to goes
    // outside like any refused web address, and the sign-in detour stays as it was.
    // A new window is never the program's: its web address goes to the default browser.
    if (info.initiator == shell::Initiator::OtherFrame || info.initiator == shell::Initiator::NewWindow)
        return {refused(target, info), sso_active};

    const std::string_view scheme = target.scheme();
    const std::optional<std::string_view> host = target.host();
    const std::string_view path = target.path();

    // 1. Service pages. A service-host page outside "/ormel" falls through to the rules below.
    if (scheme == "https" && host && *host == service_host && is_service_path(path))
        return {NavigationAction::Load, is_sign_in_path(path)};

    // 2. Local and inert content, where the platform's shell serves local content: on a shell
    // with a private scheme an http or https address of the local host would go to the
    // network. A blob: page is the top document's own only when that origin made it.
    if (is_local_content(target, local) || scheme == "about") return {NavigationAction::Load, sso_active};
    if (scheme == "blob" && blob_of_top_origin(target, info.top)) return {NavigationAction::Load, sso_active};

    // 3. Sign-in detour: any https page while it lasts; plain http never. A navigation that may
    // be a frame's gets no part of it.
    if (scheme == "https" && sso_active && info.initiator != shell::Initiator::Unproven)
        return {NavigationAction::Load, sso_active};

    // 4. Everything else: web addresses go to the default browser, then the window stays.
    return {refused(target, info), sso_active};
}

bool NavigationPolicy::allow_navigation(const url::Url& target, const shell::NavigationInfo& info) {
    const NavigationDecision decision =
        decide_navigation(target, sso_active_, info, service_host_, {local_scheme_, local_host_});
    sso_active_ = decision.sso_active;
    if (decision.action == NavigationAction::OpenOutside && open_outside_) open_outside_(target);
    return decision.action == NavigationAction::Load;
}

}  // namespace ormel
