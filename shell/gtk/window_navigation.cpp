// A window's navigations: what its navigation handler is told about each one (who started it,
// the committed top document, the user's gestures), and the engine's policy decisions.
#include <algorithm>
#include <string>

#include "backend.h"
#include "url/url.h"

namespace shell::gtk {
namespace {
constexpr std::size_t kMaxAnnounced = 8;
constexpr gint64 kAnnouncedLifeUs = 1000 * 1000;
// Page ids of the view kept besides its current one: a page the engine keeps in an old process
// for a move back in history comes back with its id.
constexpr std::size_t kMaxOldPages = 8;
}  // namespace

bool WebWindow::awaits_continuation(std::string_view target) const {
    return !continuing_.empty() && target == continuing_;
}

void WebWindow::adopt_continuation(std::uint64_t page_id) {
    continuing_.clear();
    hook_ready_ = true;
    remember_page(page_id);
}

void WebWindow::remember_page(std::uint64_t page_id) {
    if (page_id == 0 || std::ranges::find(old_pages_, page_id) != old_pages_.end()) return;
    old_pages_.push_back(page_id);
    while (old_pages_.size() > kMaxOldPages) old_pages_.pop_front();
}

void WebWindow::announce_navigation(std::string target, bool trusted) {
    if (target.size() > 64 * 1024) return;
    announced_.push_back({std::move(target), g_get_monotonic_time(), trusted});
    while (announced_.size() > kMaxAnnounced) announced_.pop_front();
}

std::optional<bool> WebWindow::decide_announced(std::string_view target, const std::optional<url::Url>& parsed,
                                                bool user_gesture) {
    const gint64 now = g_get_monotonic_time();
    while (!announced_.empty() && now - announced_.front().at > kAnnouncedLifeUs) announced_.pop_front();
    auto it = std::find_if(announced_.begin(), announced_.end(), [&](const auto& a) { return a.target == target; });
    if (it == announced_.end()) return std::nullopt;
    const bool trusted = it->trusted;
    announced_.erase(it);
    if (!parsed) return false;
    NavigationInfo info;
    info.top = committed_;
    info.initiator = Initiator::TopDocument;
    // The user's own click (the relay saw a trusted event, the engine a gesture) opens outside
    // at will. A script's click gets what window.open gets: one outside opening per gesture of
    // the user's, and only while the engine still counts that gesture as under way. Either
    // uses the gesture up, so the page's scripts get no further opening from it.
    if (!trusted || !user_gesture) info.may_open_outside = user_gesture && gestures_ != gesture_spent_;
    gesture_spent_ = gestures_;
    chain_initiator_ = Initiator::TopDocument;
    const bool allow = !spec_.navigation_handler || spec_.navigation_handler(*parsed, info);
    approved_ = allow ? std::string(target) : std::string();
    approved_at_ = now;
    return allow;
}

bool WebWindow::decide_navigation(std::string_view target, const RequestHints& hints) {
    const bool allow = judge_request(target, hints);
    // The engine may go on with a load let through here in a new web process (a page served
    // cross-origin isolated gets one of its own, and one leaving it another), whose page asks
    // for the same address again before anything of it commits.
    if (allow)
        continuing_ = target;
    else
        continuing_.clear();
    return allow;
}

bool WebWindow::judge_request(std::string_view target, const RequestHints& hints) {
    // Already decided when the top document's link click started it. A click that never became
    // this request (a fragment link, a navigation a script replaced) leaves nothing behind.
    const bool approval_fresh = g_get_monotonic_time() - approved_at_ <= kAnnouncedLifeUs;
    if (!hints.redirect && approval_fresh && !approved_.empty() && target == approved_) {
        approved_.clear();
        return true;
    }
    approved_.clear();
    if (reroute_after_outage(target)) return false;
    // The address as the engine will request it; what cannot be parsed cannot be judged.
    auto parsed = url::parse(target);
    if (!parsed) return false;
    NavigationInfo info;
    info.top = committed_;
    if (hints.redirect)
        info.initiator = chain_initiator_;  // a server's answer, judged as the navigation it continues
    else if (!own_load_.empty() && target == own_load_)
        info.initiator = Initiator::User;
    else
        info.initiator = initiator_of(*parsed, committed_, hints.referer, hints.fetch_site);
    if (!hints.redirect) {
        own_load_.clear();
        chain_initiator_ = info.initiator;
    }
    // Only the user's own loads and announced clicks open outside at will; anything else a
    // page or frame starts gets one outside opening per gesture of the user, however often it
    // navigates.
    if (info.initiator != Initiator::User) {
        info.may_open_outside = gestures_ != gesture_spent_;
        gesture_spent_ = gestures_;
    }
    if (!spec_.navigation_handler) return true;
    return spec_.navigation_handler(*parsed, info);
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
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
        auto target = uri ? url::parse(uri) : std::nullopt;

        static constexpr std::string_view kDocumentSchemes[] = {"http", "https", "about", "blob", "data", "file"};
        // A link click of the top document that the relay announced, the user's or a script's:
        // decided now, so a refusal cancels the navigation before the engine starts it.
        if (uri && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
            if (auto allow =
                    self->decide_announced(uri, target, webkit_navigation_action_is_user_gesture(action) != FALSE)) {
                if (*allow)
                    webkit_policy_decision_use(decision);
                else
                    webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
        if (target && target->scheme() != kLocalScheme &&
            std::find(std::begin(kDocumentSchemes), std::end(kDocumentSchemes), target->scheme()) ==
                std::end(kDocumentSchemes)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

}  // namespace shell::gtk
