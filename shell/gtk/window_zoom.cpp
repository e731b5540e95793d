// The zoom shortcuts of a window's page: Ctrl with plus, minus and 0, and Ctrl with the mouse
// wheel. Off unless the window's WindowSpec asks for them. The window starts at its
// `zoom_level`; each change is shown over the page for a moment and told to `on_zoom_changed`.
#include <glib/gi18n-lib.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "backend.h"
#include "base/translation.h"
#include "shell/log.h"

namespace shell::gtk {
namespace {

// Key presses and wheel turns both end in zoom_by, which scales the level the view holds now,
// brings it into range, sets it, shows it in a label and then reports a real change. The view is
// the one place the current level is kept. The start level passes the same range check but shows
// no label and calls nobody.
constexpr std::string_view kLogDomain = "ormel-zoom";
constexpr double kZoomStep = 1.1;
constexpr guint kZoomShownMs = 1500;

double sane_level(double level) {
    if (!std::isfinite(level)) return 1.0;
    level = std::clamp(level, kMinZoomLevel, kMaxZoomLevel);
    return std::fabs(level - 1.0) < 0.02 ? 1.0 : level;
}

}  // namespace

void ShellWindow::apply_start_zoom() {
    const double level = sane_level(spec_.zoom_level);
    if (level != 1.0) webkit_web_view_set_zoom_level(view_, level);
}

// A factor of 0 means back to 1.0. At a limit the clamped level equals the old one, so the label
// still appears but the callback is not called.
void ShellWindow::zoom_by(double factor) {
    const double before = webkit_web_view_get_zoom_level(view_);
    const double level = sane_level(factor == 0 ? 1.0 : before * factor);
    webkit_web_view_set_zoom_level(view_, level);
    show_zoom_level(level);
    if (level != before && spec_.on_zoom_changed) spec_.on_zoom_changed(level);
}

void ShellWindow::show_zoom_level(double level) {
    if (!zoom_label_) {
        zoom_label_ = gtk_label_new("");
        GtkStyleContext* style = gtk_widget_get_style_context(zoom_label_);
        gtk_style_context_add_class(style, "osd");
        gtk_style_context_add_class(style, "app-notification");
        gtk_widget_set_halign(zoom_label_, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(zoom_label_, GTK_ALIGN_START);
        gtk_widget_set_margin_top(zoom_label_, 12);
        // Keeps a gtk_widget_show_all on a parent from revealing the label.
        gtk_widget_set_no_show_all(zoom_label_, TRUE);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), zoom_label_);
        // Clicks go through to the page.
        gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay_), zoom_label_, TRUE);
    }
    // TRANSLATORS: the page's zoom level, shown for a moment when it changes ("110 %").
    const std::string text = base::fill(_("%s %%"), {std::to_string(std::lround(level * 100))});
    gtk_label_set_text(GTK_LABEL(zoom_label_), text.c_str());
    gtk_widget_show(zoom_label_);
    log::debug(kLogDomain, "the zoom shows " + text);
    // Restarts the countdown, so the label stays for the full time after the last of several quick
    // changes.
    if (zoom_shown_source_) g_source_remove(zoom_shown_source_);
    zoom_shown_source_ = g_timeout_add(kZoomShownMs, on_zoom_shown, this);
}

gboolean ShellWindow::on_zoom_shown(gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    // Returning G_SOURCE_REMOVE ends this source, so its id must not be left for show_zoom_level
    // to remove.
    self->zoom_shown_source_ = 0;
    if (self->zoom_label_) gtk_widget_hide(self->zoom_label_);
    return G_SOURCE_REMOVE;
}

bool ShellWindow::zoom_key(const GdkEventKey* event) {
    if (!spec_.zoom_shortcuts) return false;
    // The mask drops Caps Lock and Num Lock. Shift is let through, as many layouts need it to type
    // plus.
    const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
    if ((mods & GDK_CONTROL_MASK) == 0 || (mods & (GDK_MOD1_MASK | GDK_SUPER_MASK)) != 0) return false;
    switch (event->keyval) {
        case GDK_KEY_plus:
        case GDK_KEY_equal:
        case GDK_KEY_KP_Add:
            zoom_by(kZoomStep);
            return true;
        case GDK_KEY_minus:
        case GDK_KEY_underscore:
        case GDK_KEY_KP_Subtract:
            zoom_by(1.0 / kZoomStep);
            return true;
        case GDK_KEY_0:
        case GDK_KEY_KP_0:
            zoom_by(0);
            return true;
        default:
            return false;
    }
}

gboolean ShellWindow::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    if (!self->spec_.zoom_shortcuts || (event->state & GDK_CONTROL_MASK) == 0) return FALSE;
    double dy = 0;
    if (event->direction == GDK_SCROLL_UP)
        dy = -1;
    else if (event->direction == GDK_SCROLL_DOWN)
        dy = 1;
    else if (event->direction == GDK_SCROLL_SMOOTH)
        gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), nullptr, &dy);
    // Only the sign counts: a smooth delta of -0.3 zooms in one whole step, as -1 does.
    if (dy < 0)
        self->zoom_by(kZoomStep);
    else if (dy > 0)
        self->zoom_by(1.0 / kZoomStep);
    // Taken even when dy is 0, so Ctrl with a sideways scroll does not move the page.
    return TRUE;
}

}  // namespace shell::gtk
