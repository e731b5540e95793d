// The zoom shortcuts of a window's page: Ctrl with plus, minus and 0, and Ctrl with the mouse
// wheel. Off unless the window's spec asks for them.
#include <algorithm>
#include <cmath>

#include "backend.h"

namespace shell::gtk {
namespace {

constexpr double kZoomStep = 1.1;
constexpr double kZoomMin = 0.3;
constexpr double kZoomMax = 5.0;

}  // namespace

void WebWindow::zoom_by(double factor) {
    double level = factor == 0 ? 1.0 : webkit_web_view_get_zoom_level(view_) * factor;
    level = std::clamp(level, kZoomMin, kZoomMax);
    if (std::fabs(level - 1.0) < 0.02) level = 1.0;
    webkit_web_view_set_zoom_level(view_, level);
}

bool WebWindow::zoom_key(const GdkEventKey* event) {
    if (!spec_.zoom_shortcuts) return false;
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

gboolean WebWindow::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    if (!self->spec_.zoom_shortcuts || (event->state & GDK_CONTROL_MASK) == 0) return FALSE;
    double dy = 0;
    if (event->direction == GDK_SCROLL_UP)
        dy = -1;
    else if (event->direction == GDK_SCROLL_DOWN)
        dy = 1;
    else if (event->direction == GDK_SCROLL_SMOOTH)
        gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), nullptr, &dy);
    if (dy < 0)
        self->zoom_by(kZoomStep);
    else if (dy > 0)
        self->zoom_by(1.0 / kZoomStep);
    return TRUE;
}

}  // namespace shell::gtk
