// Which pages may load in the main window. The service's pages under "/ormel" and local
// content stay inside; a sign-in detour that starts under "/ormel/sso/" may pass through any
// https site; every other web address goes to the default browser; the rest is refused.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "shell/shell.h"
#include "url/url.h"

namespace ormel {

struct NavigationPolicy {
    // Compared with the target's host alone; the port plays no part.
    std::string service_host;
    // Hands a web address to the default browser; its outcome is not used.
    std::function<void(const url::Url& web_address)> open_outside;
    // True while the last service page let in lay under "/ormel/sso/". Only the UI thread
    // touches it; the atomic lets the hook hold the policy through a const reference.
    mutable std::atomic<bool> sso_active{false};
};

// true: the navigation goes on in the window; false: it is cancelled (after handing a web
// address to the default browser). A navigation that a frame of another origin started never
// loads and never moves the sign-in detour; `blob:` pages load only for the top document's own
// origin.
[[nodiscard]] bool allow_navigation(const url::Url& target, const NavigationPolicy& policy,
                                    const shell::NavigationInfo& info = {});

}  // namespace ormel
