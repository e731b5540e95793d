// A window's geometry in GTK's logical pixels, as GTK reports and takes it (one unit is the
// scale factor's device pixels), so the numbers mean the same at every scale: its size,
// position and monitors as asked and as set, keeping it inside a work area, and the tracking
// of the frame the window manager puts around it, from which the window's Moved and Resized
// events come.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "backend.h"
#include "shell/work_area.h"

namespace shell::gtk {
namespace {

std::int32_t to_int(std::uint32_t side) { return static_cast<std::int32_t>(std::min<std::uint32_t>(side, INT32_MAX)); }

// Where the window manager's frame starts, relative to the client area (its left border and
// title bar), asked of the X server now.
std::pair<int, int> live_frame_offset(GtkWidget* window) {
    GdkWindow* gdk = gtk_widget_get_window(window);
    if (!gdk) return {0, 0};
    int cx = 0, cy = 0, fx = 0, fy = 0;
    gdk_window_get_origin(gdk, &cx, &cy);
    gdk_window_get_root_origin(gdk, &fx, &fy);
    return {cx - fx, cy - fy};
}

// The widths of the window manager's frame as it announces them (_NET_FRAME_EXTENTS, device
// pixels, set before it maps the window), in logical pixels. None where it announces none.
// https://specifications.freedesktop.org/wm-spec/latest/ar01s05.html#id-1.6.13
std::optional<FrameExtents> announced_frame(GdkWindow* gdk) {
    GdkAtom type = GDK_NONE;
    gint format = 0, length = 0;
    guchar* data = nullptr;
    if (!gdk_property_get(gdk, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"),
                          gdk_atom_intern_static_string("CARDINAL"), 0, 4 * sizeof(long), FALSE, &type, &format,
                          &length, &data) ||
        !data)
        return std::nullopt;
    std::optional<FrameExtents> out;
    // Format 32 arrives as longs, whatever their size.
    if (format == 32 && length >= static_cast<gint>(4 * sizeof(long))) {
        long values[4];
        std::memcpy(values, data, sizeof values);
        const int s = std::max(1, gdk_window_get_scale_factor(gdk));
        const auto logical = [s](long v) { return static_cast<std::int32_t>((std::max(0L, v) + s - 1) / s); };
        // left, right, top, bottom
        out = FrameExtents{logical(values[0]), logical(values[2]), logical(values[1]), logical(values[3])};
    }
    g_free(data);
    return out;
}

}  // namespace

Result<PhysicalSize> ShellWindow::inner_size() const {
    TRY(usable());
    return fullscreen_.size(live_inner_size());
}

PhysicalSize ShellWindow::live_inner_size() const {
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    return PhysicalSize{static_cast<std::uint32_t>(std::max(0, w)), static_cast<std::uint32_t>(std::max(0, h))};
}

Result<PhysicalPosition> ShellWindow::outer_position() const {
    TRY(usable());
    return fullscreen_.position(live_outer_position());
}

PhysicalPosition ShellWindow::live_outer_position() const {
    // A Wayland compositor tells no client where its window is (GTK would answer the shadow's
    // margin).
    if (wayland_) return PhysicalPosition{0, 0};
    // A hidden window has no position of its own (GTK answers 0,0): it keeps the one it had
    // when it was last shown, which is where showing it again puts it.
    if (!gtk_widget_get_visible(window_) && known_position_) return *known_position_;
    int x = 0, y = 0;
    // On X11 this is the position of the frame the window manager put around us.
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    return PhysicalPosition{x, y};
}

Result<std::vector<Monitor>> ShellWindow::monitors() const {
    TRY(usable());
    GdkDisplay* display = gtk_widget_get_display(window_);
    std::vector<Monitor> out;
    const int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (!monitor) continue;
        GdkRectangle area, work;
        gdk_monitor_get_geometry(monitor, &area);
        gdk_monitor_get_workarea(monitor, &work);
        const auto size = [](const GdkRectangle& r) {
            return PhysicalSize{static_cast<std::uint32_t>(std::max(0, r.width)),
                                static_cast<std::uint32_t>(std::max(0, r.height))};
        };
        out.push_back(Monitor{{area.x, area.y}, size(area), {work.x, work.y}, size(work)});
    }
    return out;
}

Result<void> ShellWindow::set_outer_position(PhysicalPosition position) {
    return apply("set_outer_position", [position](ShellWindow& w) -> Result<void> {
        if (w.wayland_) return {};  // the compositor places the window
        gtk_window_move(GTK_WINDOW(w.window_), position.x, position.y);
        w.known_position_ = position;
        w.asked_position_ = position;
        w.send_geometry_now();
        return {};
    });
}

Result<void> ShellWindow::set_inner_size(PhysicalSize size) {
    if (size.width == 0 || size.height == 0) return fail("an empty size");
    return apply("set_inner_size", [size](ShellWindow& w) -> Result<void> {
        gtk_window_resize(GTK_WINDOW(w.window_), to_int(size.width), to_int(size.height));
        w.asked_size_ = size;
        if (!w.wayland_ && gtk_widget_get_mapped(w.window_) &&
            (w.state_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) == 0)
            w.unconfirmed_size_ = std::pair{to_int(size.width), to_int(size.height)};
        w.send_geometry_now();
        return {};
    });
}

Result<void> ShellWindow::keep_in_work_area() {
    return apply("keep_in_work_area", [](ShellWindow& w) -> Result<void> {
        if (w.wayland_) return {};  // the compositor places the window
        w.fit_pending_ = true;
        // Shown already: its frame is known now. Otherwise it is fitted once the server has
        // mapped it.
        w.fit_in_work_area();
        return {};
    });
}

void ShellWindow::fit_in_work_area() {
    if (!fit_pending_ || !map_seen_) return;
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (!gdk) return;
    fit_pending_ = false;
    const std::optional<PhysicalSize> asked = std::exchange(asked_size_, std::nullopt);
    const std::optional<PhysicalPosition> asked_at = std::exchange(asked_position_, std::nullopt);
    if ((window_state() & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED)) != 0)
        return;
    auto monitors = this->monitors();
    if (!monitors) return;
    // The frame's widths as the window manager drew it around the client area, all in logical
    // pixels. The server may not have applied the last move and resize yet: the place fitted
    // is the one asked for.
    GdkRectangle outer{};
    gdk_window_get_frame_extents(gdk, &outer);
    int cx = 0, cy = 0;
    gdk_window_get_origin(gdk, &cx, &cy);
    const int cw = gdk_window_get_width(gdk), ch = gdk_window_get_height(gdk);
    // The window manager's own word first: around the time of the map the frame window may
    // not have its final size yet.
    const FrameExtents frame = announced_frame(gdk).value_or(
        FrameExtents{std::max(0, cx - outer.x), std::max(0, cy - outer.y), std::max(0, outer.x + outer.width - cx - cw),
                     std::max(0, outer.y + outer.height - cy - ch)});
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    const PhysicalSize inner = asked.value_or(
        PhysicalSize{static_cast<std::uint32_t>(std::max(1, w)), static_cast<std::uint32_t>(std::max(1, h))});
    const WindowPlace now{asked_at.value_or(PhysicalPosition{outer.x, outer.y}), inner};
    PhysicalSize least{1, 1};
    if (spec_.min_inner_size)
        least = {static_cast<std::uint32_t>(std::ceil(spec_.min_inner_size->width)),
                 static_cast<std::uint32_t>(std::ceil(spec_.min_inner_size->height))};
    const WindowPlace fitted = shell::fit_in_work_area(now, frame, *monitors, least);
    if (fitted == now) return;
    // Within GTK's own bounds now; the minimum size is the window's own to keep.
    if (fitted.inner != now.inner)
        gtk_window_resize(GTK_WINDOW(window_), to_int(fitted.inner.width), to_int(fitted.inner.height));
    if (fitted.position != now.position) {
        gtk_window_move(GTK_WINDOW(window_), fitted.position.x, fitted.position.y);
        known_position_ = fitted.position;
    }
    send_geometry_now();
}

void ShellWindow::send_geometry_now() {
    // GTK sends a mapped window's new geometry to the window manager with its next layout,
    // while a maximize or fullscreen request goes out at once. Sending it now keeps the order
    // of the calls, so the size a window is given before maximizing is the one it returns to.
    // A Wayland compositor takes sizes and states in the order the client commits them, and
    // refuses a maximize whose size was committed already: there GTK's own order stands.
    if (!wayland_ && gtk_widget_get_mapped(window_)) gtk_container_check_resize(GTK_CONTAINER(window_));
}

GdkWindowState ShellWindow::window_state() const {
    // Under Wayland GTK delivers the configure of a state change before the change's own
    // event, while GDK's state is the new one already. Under X11 the events come in order, and
    // GDK's state may be further on than the event being handled (a resize before a maximize
    // would be read as maximized): there the last event's state stands.
    if (wayland_ && window_)
        if (GdkWindow* gdk = gtk_widget_get_window(window_)) return gdk_window_get_state(gdk);
    return state_;
}

// ---- frame tracking ----

gboolean ShellWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    // Hiding the window sends one last configure with a meaningless position.
    if (!gtk_widget_get_visible(self->window_)) return FALSE;
    self->confirm_size(event->width, event->height);
    // The screen-filling geometry of a page's full screen is not the window's.
    if (self->page_fullscreen()) return FALSE;
    // Positions come from the events themselves, not from asking the X server, which may
    // already be further on (a move and a maximize handled in one go would otherwise both
    // report the maximized place). A reparenting window manager sends a synthetic configure
    // with the client's root position after every move; a real one does not carry it.
    // A Wayland compositor tells no position: no moves are reported there.
    std::optional<PhysicalPosition> position;
    if (!self->wayland_ && event->send_event) {
        self->saw_synthetic_configure_ = true;
        const bool normal = (self->state_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) == 0;
        const auto offset =
            normal && self->normal_frame_offset_ ? *self->normal_frame_offset_ : live_frame_offset(self->window_);
        position = PhysicalPosition{event->x - offset.first, event->y - offset.second};
    } else if (!self->wayland_ && !self->saw_synthetic_configure_) {
        if (auto live = self->outer_position()) position = *live;
    }
    if (position) self->known_position_ = *position;
    if (position && *position != self->last_position_) {
        self->last_position_ = *position;
        WindowEvent moved;
        moved.kind = WindowEvent::Kind::Moved;
        moved.position = *position;
        self->deliver(moved);
        if (self->destroyed()) return FALSE;
    }
    auto size = self->inner_size();
    if (size && *size != self->last_size_) {
        self->last_size_ = *size;
        WindowEvent resized;
        resized.kind = WindowEvent::Kind::Resized;
        resized.size = *size;
        self->deliver(resized);
        if (self->destroyed()) return FALSE;
    }
    // Once the burst is handled, learn the frame's offset while the window is in its normal
    // state; the next synthetic configure in that state uses it.
    if (self->configure_source_ == 0 && !self->wayland_)
        self->configure_source_ = g_idle_add(on_configure_settled, self);
    return FALSE;
}

gboolean ShellWindow::on_configure_settled(gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    self->configure_source_ = 0;
    if (!self->window_ || !gtk_widget_get_mapped(self->window_)) return G_SOURCE_REMOVE;
    if ((self->state_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) == 0)
        self->normal_frame_offset_ = live_frame_offset(self->window_);
    return G_SOURCE_REMOVE;
}

gboolean ShellWindow::on_map_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    self->map_seen_ = true;
    self->fit_in_work_area();
    return FALSE;
}

gboolean ShellWindow::on_unmap_event(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<ShellWindow*>(data)->map_seen_ = false;
    return FALSE;
}

gboolean ShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    self->state_ = event->new_window_state;
    // Once the window manager reports on the mapped window, its word is the state.
    if ((event->new_window_state & GDK_WINDOW_STATE_WITHDRAWN) == 0) {
        self->pending_maximized_.reset();
        self->pending_fullscreen_.reset();
    }
    self->track_page_fullscreen(*event);
    return FALSE;
}

}  // namespace shell::gtk
