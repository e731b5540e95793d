// A page asking for a new window (window.open, a link or form aimed at another window): the
// program has one window, so the address goes to the navigation policy as a new-window
// request, which hands a web address to the default browser and loads nothing here.
#include "backend.h"

namespace shell::gtk {

void ShellWindow::open_new_window_outside(WebKitNavigationAction* action) {
    if (!action) return;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri) return;
    navigations_.new_window(uri, webkit_navigation_action_is_user_gesture(action) != FALSE);
}

}  // namespace shell::gtk
