#include "shell/navigation_ledger.h"

#include <algorithm>
#include <iterator>

namespace shell {

void NavigationLedger::committed(std::optional<url::Url> top) {
    top_ = std::move(top);
    approved_.clear();
}

void NavigationLedger::announce_click(std::string target, bool trusted) {
    if (target.size() > kMaxAnnouncedTarget) return;
    announced_.push_back({std::move(target), clock_->now(), trusted});
    while (announced_.size() > kMaxAnnounced) announced_.pop_front();
}

bool NavigationLedger::spend_gesture() {
    const bool left = gestures_ != gesture_spent_;
    gesture_spent_ = gestures_;
    return left;
}

NavigationInfo NavigationLedger::info(Initiator initiator) const {
    NavigationInfo info;
    info.top = top_;
    info.initiator = initiator;
    return info;
}

std::optional<bool> NavigationLedger::decide_click(std::string_view target, bool engine_gesture) {
    const TimePoint now = clock_->now();
    while (!announced_.empty() && now - announced_.front().at > kAnnouncedLife) announced_.pop_front();
    auto it = std::ranges::find_if(announced_, [&](const Announced& a) { return a.target == target; });
    if (it == announced_.end()) return std::nullopt;
    const bool trusted = it->trusted;
    announced_.erase(it);
    auto parsed = url::parse(target);
    if (!parsed) return false;
    NavigationInfo info = this->info(Initiator::TopDocument);
    // The user's own click (the relay saw a trusted event, the engine a gesture) opens outside
    // at will. A script's click gets what window.open gets: one outside opening per gesture of
    // the user's, and only while the engine still counts that gesture as under way. Either
    // uses the gesture up, so the page's scripts get no further opening from it.
    const bool gesture_left = spend_gesture();
    if (!trusted || !engine_gesture) info.may_open_outside = engine_gesture && gesture_left;
    chain_initiator_ = Initiator::TopDocument;
    const bool allow = !handler_ || handler_(*parsed, info);
    approved_ = allow ? std::string(target) : std::string();
    approved_at_ = now;
    return allow;
}

bool NavigationLedger::take_approval(std::string_view target, bool redirect) {
    // Already decided when the top document's link click started it. A click that never became
    // this request (a fragment link, a navigation a script replaced) leaves nothing behind.
    const bool fresh = clock_->now() - approved_at_ <= kAnnouncedLife;
    const bool passes = !redirect && fresh && !approved_.empty() && target == approved_;
    approved_.clear();
    return passes;
}

bool NavigationLedger::judge_request(std::string_view target, const RequestFacts& facts) {
    // The address as the engine will request it; what cannot be parsed cannot be judged.
    auto parsed = url::parse(target);
    if (!parsed) return false;
    Initiator initiator = Initiator::TopDocument;
    if (facts.redirect)
        initiator = chain_initiator_;  // a server's answer, judged as the navigation it continues
    else if (!own_load_.empty() && target == own_load_)
        initiator = Initiator::User;
    else
        initiator = initiator_of(*parsed, top_, facts.referer, facts.fetch_site);
    if (!facts.redirect) {
        own_load_.clear();
        chain_initiator_ = initiator;
    }
    NavigationInfo info = this->info(initiator);
    // Only the user's own loads and announced clicks open outside at will; anything else a
    // page or frame starts gets one outside opening per gesture of the user, however often it
    // navigates.
    if (initiator != Initiator::User) info.may_open_outside = spend_gesture() && facts.user_gesture.value_or(true);
    if (!handler_) return true;
    return handler_(*parsed, info);
}

void NavigationLedger::new_window(std::string_view target, bool engine_gesture) {
    if (!handler_) return;
    auto parsed = url::parse(target);
    if (!parsed) return;
    NavigationInfo info = this->info(Initiator::NewWindow);
    // The engine tells no more than that the request came with a gesture, not which frame
    // made it; so every new window gets what a frame of another origin gets: one outside
    // opening per click or key of the user on the view.
    info.may_open_outside = spend_gesture() && engine_gesture;
    // A new window never loads in this one, whatever the answer.
    static_cast<void>(handler_(*parsed, info));
}

bool NavigationLedger::engine_may_load(const url::Url& target, std::string_view local_scheme) {
    static constexpr std::string_view kDocumentSchemes[] = {"http", "https", "about", "blob", "data", "file"};
    const std::string_view scheme = target.scheme();
    return scheme == local_scheme || std::ranges::find(kDocumentSchemes, scheme) != std::end(kDocumentSchemes);
}

}  // namespace shell
