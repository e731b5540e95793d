// The window's keys and the mouse's side buttons: reload, back and forward, print, full
// screen and find. Which key means what is decided by shell::key_action; here it is applied.
// Nothing here loads an address of its own: reloads and history moves reach the navigation
// hook like any navigation, and history never goes back to the start page.
#include "backend.h"
#include "shell/keys.h"
#include "shell/log.h"

namespace shell::gtk {
namespace {

constexpr std::string_view kLogDomain = "ormel-window";

Key key_of(guint keyval) {
    switch (gdk_keyval_to_lower(keyval)) {
        case GDK_KEY_F3:
            return Key::F3;
        case GDK_KEY_F5:
            return Key::F5;
        case GDK_KEY_F11:
            return Key::F11;
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left:
            return Key::Left;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right:
            return Key::Right;
        case GDK_KEY_f:
            return Key::F;
        case GDK_KEY_p:
            return Key::P;
        case GDK_KEY_r:
            return Key::R;
        default:
            return Key::Other;
    }
}

Modifiers modifiers_of(guint state) {
    const guint mods = state & gtk_accelerator_get_default_mod_mask();
    return {.ctrl = (mods & GDK_CONTROL_MASK) != 0,
            .shift = (mods & GDK_SHIFT_MASK) != 0,
            .alt = (mods & GDK_MOD1_MASK) != 0,
            .super = (mods & (GDK_SUPER_MASK | GDK_META_MASK | GDK_HYPER_MASK)) != 0};
}

}  // namespace

bool ShellWindow::handle_shortcut(const GdkEventKey* event) {
    // Escape closes the find bar first; in a page's full screen it stays the page's.
    if (event->keyval == GDK_KEY_Escape && (event->state & gtk_accelerator_get_default_mod_mask()) == 0 && find_bar_ &&
        find_bar_->is_open() && !page_fullscreen()) {
        find_bar_->close();
        return true;
    }
    return apply_key_action(key_action(key_of(event->keyval), modifiers_of(event->state)));
}

bool ShellWindow::handle_side_button(const GdkEventButton* event) {
    if (event->type != GDK_BUTTON_PRESS) return false;
    return apply_key_action(mouse_button_action(event->button));
}

void ShellWindow::go_in_history(int step) {
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view_);
    WebKitBackForwardListItem* item = webkit_back_forward_list_get_nth_item(list, step);
    if (!item) return;
    // The start page only forwards to the home page, and an about: page shows nothing: going
    // there would lose the page the user is on.
    const char* uri = webkit_back_forward_list_item_get_uri(item);
    if (!uri || g_str_has_prefix(uri, local_prefix().c_str()) || g_str_has_prefix(uri, "about:")) return;
    webkit_web_view_go_to_back_forward_list_item(view_, item);
}

bool ShellWindow::apply_key_action(KeyAction action) {
    if (!view_ || !window_) return false;
    switch (action) {
        case KeyAction::None:
            return false;
        case KeyAction::Reload:
            webkit_web_view_reload(view_);
            return true;
        case KeyAction::ReloadBypassingCache:
            webkit_web_view_reload_bypass_cache(view_);
            return true;
        case KeyAction::Back:
            go_in_history(-1);
            return true;
        case KeyAction::Forward:
            go_in_history(1);
            return true;
        case KeyAction::Print: {
            WebKitPrintOperation* operation = webkit_print_operation_new(view_);
            prepare_print(operation);
            // Printing goes on after the dialog; the operation lives until it has finished.
            if (webkit_print_operation_run_dialog(operation, GTK_WINDOW(window_)) ==
                WEBKIT_PRINT_OPERATION_RESPONSE_PRINT)
                g_signal_connect(operation, "finished", G_CALLBACK(g_object_unref), nullptr);
            else
                g_object_unref(operation);
            return true;
        }
        case KeyAction::ToggleFullscreen:
            // The page's full screen ends the page's way; the window's own is toggled.
            if (page_fullscreen())
                leave_page_fullscreen();
            else
                log::dropped(kLogDomain, set_fullscreen(!window_fullscreen()), "full screen from the key");
            return true;
        case KeyAction::Find:
        case KeyAction::FindNext:
        case KeyAction::FindPrevious:
            if (!find_bar_) return false;
            if (action == KeyAction::Find)
                find_bar_->open();
            else
                find_bar_->step(action == KeyAction::FindNext ? FindBar::Direction::Next
                                                              : FindBar::Direction::Previous);
            return true;
    }
    return false;
}

}  // namespace shell::gtk
