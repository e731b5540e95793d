// A window's navigation bookkeeping around its navigation handler: the user's gestures and the
// outside openings they allow, the link clicks of the top document heard of before the engine
// asks, the navigation already decided that its request then passes, the shell's own loads and
// the initiator a chain of redirects keeps. The backend feeds it what its engine tells and does
// what it answers; the handler (the program's navigation policy) decides each navigation.
//
// How a backend feeds it:
// - every click or key of the user on the view: note_gesture(). An engine that hides the input
//   from the host counts each fact it marks as the user's (WebView2: IsUserInitiated of a
//   frame's or the top document's navigation) instead, before feeding that fact.
// - every address the shell loads itself (start page, reload after a crash): load_own(), just
//   before the engine is told to load it.
// - every committed top document: committed().
// - a link click of the top document that the page's relay script reports before the engine
//   acts on it: announce_click(); then, where the engine asks about the link's navigation
//   before it starts (WebKitGTK's decide-policy), decide_click() with the engine's gesture flag.
// - each request of the top frame before it goes out (WebKitGTK's navigation hook in the web
//   process; WebView2's NavigationStarting, IsRedirected as `redirect`, IsUserInitiated as
//   `user_gesture`, the Referer of its request headers): decide_request(), or take_approval()
//   and judge_request() with a detour of the backend's own in between.
// - a page's request for a new window (WebKitGTK's NEW_WINDOW_ACTION, WebView2's
//   NewWindowRequested with IsUserInitiated): new_window(), after which nothing loads.
// - an address for another program (mail, telephone, ...): engine_may_load() is false for it;
//   the backend refuses it before the engine starts a load or launches anything (WebView2's
//   LaunchingExternalUriScheme: cancel), and nothing is asked or opened.
// Only the UI thread calls it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "shell/shell.h"
#include "url/url.h"

namespace shell {

// What the engine tells of one request of the top frame before it is sent.
struct RequestFacts {
    std::string_view referer;     // "" when absent
    std::string_view fetch_site;  // Sec-Fetch-Site, "" when absent
    bool redirect = false;        // a server's answer to the navigation's request before
    // Whether the engine counts a gesture of the user's as under way for this navigation; none
    // where the engine does not say (WebKitGTK's hook).
    std::optional<bool> user_gesture;
};

class NavigationLedger {
public:
    // Link clicks heard of and not yet met by the engine: the newest few, for about a second.
    static constexpr std::size_t kMaxAnnounced = 8;
    static constexpr std::chrono::milliseconds kAnnouncedLife{1000};
    static constexpr std::size_t kMaxAnnouncedTarget = 64 * 1024;

    // An empty `handler` lets everything load and opens nothing.
    explicit NavigationLedger(NavigationHandler handler, const base::Clock& clock = base::steady_clock())
        : handler_(std::move(handler)), clock_(&clock) {}

    // ---- facts ----
    void note_gesture() { ++gestures_; }
    void load_own(std::string target) { own_load_ = std::move(target); }
    // The address the shell loads next, until its request is judged; "" when none.
    [[nodiscard]] const std::string& own_load() const { return own_load_; }
    // A new top document (none when its address does not parse); a decision made for the one
    // before no longer passes.
    void committed(std::optional<url::Url> top);
    [[nodiscard]] const std::optional<url::Url>& top() const { return top_; }
    // `trusted`: the user's own click, not a script's.
    void announce_click(std::string target, bool trusted);

    // ---- decisions ----
    // The handler's answer for a link click of the top document, or none when `target` was not
    // announced (lately). `engine_gesture`: the engine still counts a gesture of the user's as
    // under way. The user's own click opens outside at will; a script's gets one outside
    // opening per gesture, as window.open does. A navigation let through here is approved:
    // its request passes without asking again.
    [[nodiscard]] std::optional<bool> decide_click(std::string_view target, bool engine_gesture);
    // Whether the request is the approved navigation's own (not a redirect, the same address,
    // within a second); the approval is gone afterwards either way.
    [[nodiscard]] bool take_approval(std::string_view target, bool redirect);
    // The handler's answer for a request of the top frame, from who started it: the shell (its
    // own load, or the engine's "none" fetch site), the top document or another frame, as the
    // request shows (shell::initiator_of); a redirect is judged as the navigation it continues.
    // Whatever is not the shell's gets one outside opening per gesture of the user, however
    // often it navigates. An address that does not parse is refused.
    [[nodiscard]] bool judge_request(std::string_view target, const RequestFacts& facts);
    [[nodiscard]] bool decide_request(std::string_view target, const RequestFacts& facts) {
        return take_approval(target, facts.redirect) || judge_request(target, facts);
    }
    // A page asks for a new window: never loaded here; the handler may open its address
    // outside, once per gesture and only with the engine's gesture under way.
    void new_window(std::string_view target, bool engine_gesture);

    // Whether the engine may load `target` in a frame at all: web, inert and document schemes
    // and the shell's own `local_scheme`; any other is another program's.
    [[nodiscard]] static bool engine_may_load(const url::Url& target, std::string_view local_scheme);

private:
    using TimePoint = base::Clock::TimePoint;
    struct Announced {
        std::string target;
        TimePoint at;
        bool trusted = false;
    };

    // Whether a gesture of the user's is left for an outside opening; uses it up either way.
    bool spend_gesture();
    [[nodiscard]] NavigationInfo info(Initiator initiator) const;

    NavigationHandler handler_;
    const base::Clock* clock_;
    std::optional<url::Url> top_;
    std::string own_load_;
    Initiator chain_initiator_ = Initiator::TopDocument;
    std::uint64_t gestures_ = 0;
    std::uint64_t gesture_spent_ = 0;  // the gesture count when an outside opening last used one
    std::deque<Announced> announced_;
    std::string approved_;
    TimePoint approved_at_{};
};

}  // namespace shell
