#include "navigation.h"

#include <string_view>

#include "shell/config.h"

namespace ormel {
namespace {

bool is_service_path(std::string_view path) { return path == "/ormel" || path.starts_with("/ormel/"); }
bool is_sign_in_path(std::string_view path) { return path.starts_with("/ormel/sso/"); }

}  // namespace

bool allow_navigation(const url::Url& target, const NavigationPolicy& policy) {
    const std::string_view scheme = target.scheme();
    const std::optional<std::string_view> host = target.host();
    const std::string_view path = target.path();

    // 1. Service pages. A service-host page outside "/ormel" falls through to the rules below.
    if (scheme == "https" && host && *host == policy.service_host && is_service_path(path)) {
        policy.sso_active.store(is_sign_in_path(path), std::memory_order_relaxed);
        return true;
    }

    // 2. Local and inert content.
    if (scheme == shell::kLocalScheme || scheme == "about" || scheme == "blob") return true;
    if ((scheme == "http" || scheme == "https") && host && *host == shell::kLocalHost) return true;

    // 3. Sign-in detour: any https page while it lasts; plain http never.
    if (scheme == "https" && policy.sso_active.load(std::memory_order_relaxed)) return true;

    // 4. Everything else: web addresses go to the default browser, then the window stays.
    if (policy.open_outside && url::is_web_address(target.href())) policy.open_outside(target);
    return false;
}

}  // namespace ormel
