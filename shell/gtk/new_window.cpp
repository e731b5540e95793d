// A page asking for a new window (window.open, a link or form aimed at another window): the
// program has one window, so the address goes to the navigation policy as a new-window
// request, which hands a web address to the default browser and loads nothing here.
#include "backend.h"
#include "url/url.h"

namespace shell::gtk {

void WebWindow::open_new_window_outside(WebKitNavigationAction* action) {
    if (!action || !spec_.navigation_handler) return;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    auto target = uri ? url::parse(uri) : std::nullopt;
    if (!target) return;
    NavigationInfo info;
    info.top = committed_;
    info.initiator = Initiator::NewWindow;
    // The engine tells no more than that the request came with a gesture, not which frame
    // made it; so every new window gets what a frame of another origin gets: one outside
    // opening per click or key of the user on the view.
    info.may_open_outside = webkit_navigation_action_is_user_gesture(action) && gestures_ != gesture_spent_;
    gesture_spent_ = gestures_;
    // A new window never loads in this one, whatever the answer.
    static_cast<void>(spec_.navigation_handler(*target, info));
}

}  // namespace shell::gtk
