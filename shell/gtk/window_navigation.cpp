// A window's navigations: what its navigation handler is told about each one (who started it,
// the committed top document, the user's gestures), and the engine's policy decisions.
#include <algorithm>
#include <string>

#include "backend.h"
#include "url/url.h"

namespace shell::gtk {
namespace {
// Page ids of the view kept besides its current one: a page the engine keeps in an old process
// for a move back in history comes back with its id.
constexpr std::size_t kMaxOldPages = 8;
}  // namespace

bool ShellWindow::awaits_continuation(std::string_view target) const {
    return !continuing_.empty() && target == continuing_;
}

void ShellWindow::adopt_continuation(std::uint64_t page_id) {
    continuing_.clear();
    hook_ready_ = true;
    remember_page(page_id);
}

void ShellWindow::remember_page(std::uint64_t page_id) {
    if (page_id == 0 || std::ranges::find(old_pages_, page_id) != old_pages_.end()) return;
    old_pages_.push_back(page_id);
    while (old_pages_.size() > kMaxOldPages) old_pages_.pop_front();
}

bool ShellWindow::decide_navigation(std::string_view target, const RequestFacts& facts) {
    const bool allow = judge_request(target, facts);
    // The engine may go on with a load let through here in a new web process (a page served
    // cross-origin isolated gets one of its own, and one leaving it another), whose page asks
    // for the same address again before anything of it commits.
    if (allow)
        continuing_ = target;
    else
        continuing_.clear();
    return allow;
}

bool ShellWindow::judge_request(std::string_view target, const RequestFacts& facts) {
    if (navigations_.take_approval(target, facts.redirect)) return true;
    if (reroute_after_outage(target)) return false;
    return navigations_.judge_request(target, facts);
}

gboolean ShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    // Pages get no new windows; refusing here keeps window.open() from even starting. Its
    // web address goes to the default browser instead (new_window.cpp).
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        self->open_new_window_outside(
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Addresses for another program (mail, telephone, ...) load in no frame. Refused here,
    // before the engine starts a load, the page's own requests go on untouched; the navigation
    // policy opens nothing for them either.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // A link click of the top document that the relay announced, the user's or a script's:
        // decided now, so a refusal cancels the navigation before the engine starts it.
        if (uri && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
            if (auto allow =
                    self->navigations_.decide_click(uri, webkit_navigation_action_is_user_gesture(action) != FALSE)) {
                if (*allow)
                    webkit_policy_decision_use(decision);
                else
                    webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
        auto target = uri ? url::parse(uri) : std::nullopt;
        if (target && !NavigationLedger::engine_may_load(*target, kLocalScheme)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

}  // namespace shell::gtk
