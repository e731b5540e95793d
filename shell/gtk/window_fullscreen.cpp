// A window's full screen, its own (asked by the program or restored) and the page's (asked by
// the page through the engine). While the page holds full screen the window reports the
// geometry and state it had before, so the page's full screen is never taken for the window's
// own; F11 and Escape leave a window full screen, which has no other way out.
#include "backend.h"

namespace shell::gtk {

Result<bool> ShellWindow::is_fullscreen() const {
    TRY(usable());
    return fullscreen_.fullscreen(window_fullscreen());
}

bool ShellWindow::window_fullscreen() const {
    if (fullscreen_after_size_) return true;
    if (pending_fullscreen_) return *pending_fullscreen_;
    return (window_state() & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Result<void> ShellWindow::set_fullscreen(bool fullscreen) {
    return apply("set_fullscreen", [fullscreen](ShellWindow& w) -> Result<void> {
        if (!gtk_widget_get_mapped(w.window_)) w.pending_fullscreen_ = fullscreen;
        if (w.fullscreen_after_size_source_) g_source_remove(std::exchange(w.fullscreen_after_size_source_, 0));
        w.fullscreen_after_size_ = false;
        if (!fullscreen) {
            gtk_window_unfullscreen(GTK_WINDOW(w.window_));
        } else if (w.unconfirmed_size_) {
            // The size given just before (a restored window's) is the one leaving full screen
            // returns to: it goes to the window manager first. A window manager that gives
            // another size answers with it too; one that never answers gets a second.
            w.fullscreen_after_size_ = true;
            w.fullscreen_after_size_source_ = g_timeout_add(1000, on_size_unconfirmed, &w);
        } else {
            gtk_window_fullscreen(GTK_WINDOW(w.window_));
        }
        return {};
    });
}

void ShellWindow::confirm_size(int width, int height) {
    if (!unconfirmed_size_) return;
    if (*unconfirmed_size_ == std::pair{width, height}) unconfirmed_size_.reset();
    if (!unconfirmed_size_ && fullscreen_after_size_) fullscreen_now();
}

void ShellWindow::fullscreen_now() {
    if (fullscreen_after_size_source_) g_source_remove(std::exchange(fullscreen_after_size_source_, 0));
    fullscreen_after_size_ = false;
    unconfirmed_size_.reset();
    if (window_) gtk_window_fullscreen(GTK_WINDOW(window_));
}

gboolean ShellWindow::on_size_unconfirmed(gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    self->fullscreen_after_size_source_ = 0;
    self->fullscreen_now();
    return G_SOURCE_REMOVE;
}

void ShellWindow::track_page_fullscreen(const GdkEventWindowState& event) {
    if ((event.changed_mask & GDK_WINDOW_STATE_FULLSCREEN) == 0 ||
        (event.new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0)
        return;
    // The engine takes the window out of full screen with the page; one that was full screen
    // of its own before goes back to it.
    if (fullscreen_.shown_out_of_fullscreen()) gtk_window_fullscreen(GTK_WINDOW(window_));
}

gboolean ShellWindow::on_enter_fullscreen(WebKitWebView*, gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    // Asked before the engine makes the window full screen: this is what it returns to.
    self->fullscreen_.page_enters({self->live_inner_size(), self->live_outer_position(), self->window_fullscreen()});
    return FALSE;  // the engine makes the window full screen
}

gboolean ShellWindow::on_leave_fullscreen(WebKitWebView*, gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    self->fullscreen_.page_leaves((self->window_state() & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    return FALSE;  // the engine takes the window out of full screen
}

void ShellWindow::on_fullscreen_page_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    if (!self->window_) return;
    // The page that held full screen is gone with its process and will never leave it.
    if (self->fullscreen_.page_gone(self->window_fullscreen())) gtk_window_unfullscreen(GTK_WINDOW(self->window_));
}

void ShellWindow::leave_page_fullscreen() {
    if (!view_ || !page_fullscreen()) return;
    // The page's own way out, from the bridge's world (the document is shared), so the engine
    // runs its whole exit and tells the page.
    static constexpr char kExit[] = "if (document.fullscreenElement) document.exitFullscreen();";
    webkit_web_view_evaluate_javascript(view_, kExit, -1, kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
}

bool ShellWindow::leaves_fullscreen(const GdkEventKey* event) {
    if (event->keyval != GDK_KEY_F11 && event->keyval != GDK_KEY_Escape) return false;
    if ((event->state & gtk_accelerator_get_default_mod_mask()) != 0) return false;
    // A page's full screen is the engine's to leave, and the page sees its Escape.
    if (!fullscreen_.key_leaves_own(window_fullscreen())) return false;
    gtk_window_unfullscreen(GTK_WINDOW(window_));
    return true;
}

}  // namespace shell::gtk
