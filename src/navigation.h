// Which pages may load in the main window. The service's pages under "/ormel" and local
// content stay inside; a sign-in detour that starts under "/ormel/sso/" may pass through any
// https site; every other web address goes to the default browser; the rest is refused.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/shell.h"
#include "url/url.h"

namespace ormel {

enum class NavigationAction {
    Load,         // the navigation goes on in the window
    OpenOutside,  // cancelled; the target, a web address, goes to the default browser
    Refuse,       // cancelled; nothing else happens
};

struct NavigationDecision {
    NavigationAction action = NavigationAction::Refuse;
    // The sign-in detour after this navigation: true while the last service page let in lay
    // under "/ormel/sso/".
    bool sso_active = false;
};

// The decision alone, from the target, the detour's state before it and what the shell knows
// of the navigation; `service_host` is compared with the target's host alone (the port plays
// no part). `local` is where the platform's shell serves local content: every address of a
// private scheme of the shell's, or http and https on the shell's web origin's host (any port).
// No other address of that host is local content. A navigation that a frame of another origin started never loads and never moves
// the detour; `blob:` pages load only for the top document's own origin; nothing goes outside
// once `info.may_open_outside` is false.
[[nodiscard]] NavigationDecision decide_navigation(const url::Url& target, bool sso_active,
                                                   const shell::NavigationInfo& info, std::string_view service_host,
                                                   shell::LocalOrigin local);

// One window's policy: keeps the sign-in detour between navigations and applies each
// decision. Only the UI thread calls it.
class NavigationPolicy {
public:
    // Hands a web address to the default browser; its outcome is not used.
    using OpenOutside = std::function<void(const url::Url& web_address)>;

    NavigationPolicy(std::string service_host, shell::LocalOrigin local, OpenOutside open_outside)
        : service_host_(std::move(service_host)), local_scheme_(local.scheme), local_host_(local.host),
          open_outside_(std::move(open_outside)) {}

    // true: the navigation goes on in the window; false: it is cancelled (after handing a web
    // address to the default browser where the decision says so).
    [[nodiscard]] bool allow_navigation(const url::Url& target, const shell::NavigationInfo& info = {});

    [[nodiscard]] bool sso_active() const { return sso_active_; }

private:
    std::string service_host_;
    std::string local_scheme_, local_host_;
    OpenOutside open_outside_;
    bool sso_active_ = false;
};

}  // namespace ormel
