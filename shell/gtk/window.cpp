// A window of the shell: a GtkWindow holding one WebKitWebView, with the window operations
// in physical pixels, window events for the services and handlers, zoom shortcuts and the
// engine settings that keep a hidden window's page at full speed.
#include <cmath>
#include <string>

#include "backend.h"
#include "shell/bridge_scripts.h"
#include "shell/log.h"
#include "url/url.h"

namespace shell::gtk {
namespace {

constexpr std::string_view kLogDomain = "ormel-window";

constexpr double kZoomStep = 1.1;
constexpr double kZoomMin = 0.3;
constexpr double kZoomMax = 5.0;

// Engine features that slow a page down while its window is hidden or covered. Switching
// them off keeps timers and animations of the service's page running at full rate while the
// window sits in the tray.
constexpr const char* kBackgroundThrottlingFeatures[] = {
    "HiddenPageDOMTimerThrottling",
    "HiddenPageCSSAnimationSuspension",
    "DOMTimersThrottling",
};

// Engine features that reach out to a host before any request of the page is decided: a
// clicked link's host gets a connection while the navigation hook is still to refuse it, and
// hosts a page names as hints get a lookup or a connection. A refused host would learn of the
// click. (The older enable-dns-prefetching setting does nothing any more.)
constexpr const char* kSpeculativeConnectionFeatures[] = {
    "LinkPreconnect",
    "LinkPreconnectEarlyHints",
    "LinkDNSPrefetch",
};

GPtr<WebKitSettings> make_settings() {
    auto settings = GPtr<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        const char* id = webkit_feature_get_identifier(feature);
        for (const char* name : kBackgroundThrottlingFeatures)
            if (g_strcmp0(id, name) == 0) webkit_settings_set_feature_enabled(settings.get(), feature, FALSE);
        for (const char* name : kSpeculativeConnectionFeatures)
            if (g_strcmp0(id, name) == 0) webkit_settings_set_feature_enabled(settings.get(), feature, FALSE);
    }
    webkit_feature_list_unref(features);
    return settings;
}

std::int32_t to_logical(std::int32_t physical, int scale) {
    return static_cast<std::int32_t>(std::lround(static_cast<double>(physical) / scale));
}

}  // namespace

WebWindow::WebWindow(ShellApp& app, WindowSpec spec) : app_(app), spec_(std::move(spec)) {}

WebWindow::~WebWindow() { destroy(); }

Result<void> WebWindow::create(WebKitWebContext* context) {
    content_ = GPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    add_page_scripts();

    auto settings = make_settings();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                         content_.get(), "settings", settings.get(), nullptr));
    if (!view_) return fail("the web view cannot be created");
    watch_navigation_gestures(view_);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The title is fixed: page titles never reach the window.
    gtk_window_set_title(GTK_WINDOW(window_), spec_.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), std::max(1, static_cast<int>(std::lround(spec_.inner_size.width))),
                                std::max(1, static_cast<int>(std::lround(spec_.inner_size.height))));
    if (spec_.min_inner_size) {
        // The view fills the window, so its minimum is the window's minimum inner size.
        gtk_widget_set_size_request(GTK_WIDGET(view_), static_cast<int>(std::lround(spec_.min_inner_size->width)),
                                    static_cast<int>(std::lround(spec_.min_inner_size->height)));
    }
    // The view fills the window; the find bar floats over it.
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
    gtk_container_add(GTK_CONTAINER(window_), overlay);
    gtk_widget_show(GTK_WIDGET(view_));
    gtk_widget_show(overlay);
    find_bar_ = std::make_unique<FindBar>(GTK_OVERLAY(overlay), view_);

    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(view_, "scroll-event", G_CALLBACK(on_scroll), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(on_enter_fullscreen), this);
    g_signal_connect(view_, "leave-fullscreen", G_CALLBACK(on_leave_fullscreen), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_fullscreen_page_gone), this);
    // Without interception, files dropped on the window go to the page: the web view is the
    // only drop target, and WebKit hands drops to the page as drag-and-drop events. With it,
    // the shell keeps dragged files away from the page.
    if (spec_.file_drop_interception) {
        g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
        g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
    }
    return {};
}

void WebWindow::add_page_scripts() {
    auto add = [&](const char* source, const char* world) {
        WebKitUserScript* script =
            world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                                     nullptr)
                  : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_.get(), script);
        webkit_user_script_unref(script);
    };
    if (app_.config().global_bridge) {
        add(scripts::bridge_relay().data(), kBridgeWorld);
        add(scripts::bridge_page().data(), nullptr);
        // The handler exists only in the isolated world: a page's own
        // window.webkit.messageHandlers has no entry for it.
        webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), kBridgeHandler,
                                                                               kBridgeWorld);
        const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
        g_signal_connect(content_.get(), signal.c_str(), G_CALLBACK(on_bridge_message), this);
    }
    for (const auto& script : app_.service_page_scripts()) add(script.source.c_str(), nullptr);
}

void WebWindow::start() {
    std::string page = spec_.start_page;
    while (!page.empty() && page.front() == '/') page.erase(0, 1);
    start_uri_ = local_prefix() + page;
    own_load_ = start_uri_;
    webkit_web_view_load_uri(view_, start_uri_.c_str());
    // Shown before the services' hooks, so that what they restore is asked of a mapped window:
    // the window manager keeps a position it is moved to then, where it would pull a window
    // mapped at that position fully onto the screen.
    if (spec_.visible) gtk_widget_show(window_);
}

std::string WebWindow::local_prefix() { return std::string(kLocalScheme) + "://" + std::string(kLocalHost) + "/"; }

void WebWindow::destroy() {
    if (configure_source_) g_source_remove(std::exchange(configure_source_, 0));
    if (start_page_source_) g_source_remove(std::exchange(start_page_source_, 0));
    if (outage_source_) g_source_remove(std::exchange(outage_source_, 0));
    if (!window_) return;
    find_bar_.reset();
    GtkWidget* window = std::exchange(window_, nullptr);
    WebKitWebView* view = std::exchange(view_, nullptr);
    g_signal_handlers_disconnect_by_data(window, this);
    if (view) g_signal_handlers_disconnect_by_data(view, this);
    if (content_) {
        g_signal_handlers_disconnect_by_data(content_.get(), this);
        if (app_.config().global_bridge)
            webkit_user_content_manager_unregister_script_message_handler_in_world(content_.get(), kBridgeHandler,
                                                                                   kBridgeWorld);
    }
    bridge_.clear();
    // NOTE: a view whose page has held full screen crashes the engine a few loop rounds after
    // it is destroyed (WebKitGTK 2.50), even when the page left full screen long before.
    // Ending its web process first avoids it; the page was going away with the view anyway.
    if (view && page_held_fullscreen_) webkit_web_view_terminate_web_process(view);
    gtk_widget_destroy(window);
}

Result<void> WebWindow::alive() const {
    if (!window_) return fail("the window is gone");
    return {};
}

int WebWindow::scale() const { return window_ ? std::max(1, gtk_widget_get_scale_factor(window_)) : 1; }

std::uint64_t WebWindow::page_id() const { return view_ ? webkit_web_view_get_page_id(view_) : 0; }

namespace {
constexpr std::size_t kMaxAnnounced = 8;
constexpr gint64 kAnnouncedLifeUs = 1000 * 1000;
}  // namespace

void WebWindow::announce_navigation(std::string target) {
    if (target.size() > 64 * 1024) return;
    announced_.emplace_back(std::move(target), g_get_monotonic_time());
    while (announced_.size() > kMaxAnnounced) announced_.pop_front();
}

std::optional<bool> WebWindow::decide_announced(std::string_view target, const std::optional<url::Url>& parsed) {
    const gint64 now = g_get_monotonic_time();
    while (!announced_.empty() && now - announced_.front().second > kAnnouncedLifeUs) announced_.pop_front();
    auto it = std::find_if(announced_.begin(), announced_.end(), [&](const auto& a) { return a.first == target; });
    if (it == announced_.end()) return std::nullopt;
    announced_.erase(it);
    if (!parsed) return false;
    NavigationInfo info;
    info.top = committed_;
    info.initiator = Initiator::TopDocument;
    chain_initiator_ = Initiator::TopDocument;
    const bool allow = !spec_.navigation_handler || spec_.navigation_handler(*parsed, info);
    approved_ = allow ? std::string(target) : std::string();
    return allow;
}

bool WebWindow::decide_navigation(std::string_view target, const RequestHints& hints) {
    // Already decided when the top document's link click started it.
    if (!hints.redirect && !approved_.empty() && target == approved_) {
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
    // A frame gets one outside opening per gesture of the user, however often it navigates.
    if (info.initiator == Initiator::OtherFrame) {
        info.may_open_outside = gestures_ != gesture_spent_;
        gesture_spent_ = gestures_;
    }
    if (!spec_.navigation_handler) return true;
    return spec_.navigation_handler(*parsed, info);
}

void WebWindow::deliver(const WindowEvent& event) { app_.deliver_window_event(*this, event); }

// ---- window operations ----
// Operations requested from another thread are applied on the UI thread, in order.
#define ORMEL_ON_UI_THREAD(call)                                                          \
    do {                                                                                  \
        if (!app_.on_ui_thread()) {                                                       \
            app_.post([label = spec_.label](App& app) {                                   \
                if (auto* w = app.window(label)) static_cast<void>(w->call);              \
            });                                                                           \
            return {};                                                                    \
        }                                                                                 \
    } while (0)

Result<void> WebWindow::show() {
    ORMEL_ON_UI_THREAD(show());
    if (auto r = alive(); !r) return r;
    gtk_widget_show(window_);
    return {};
}

Result<void> WebWindow::hide() {
    ORMEL_ON_UI_THREAD(hide());
    if (auto r = alive(); !r) return r;
    if (gtk_widget_get_visible(window_)) {
        if (auto position = outer_position()) known_position_ = *position;
    }
    gtk_widget_hide(window_);
    return {};
}

Result<void> WebWindow::unminimize() {
    ORMEL_ON_UI_THREAD(unminimize());
    if (auto r = alive(); !r) return r;
    // Deiconifying leaves the maximized state as it was.
    gtk_window_deiconify(GTK_WINDOW(window_));
    return {};
}

Result<void> WebWindow::minimize() {
    ORMEL_ON_UI_THREAD(minimize());
    if (auto r = alive(); !r) return r;
    gtk_window_iconify(GTK_WINDOW(window_));
    return {};
}

Result<void> WebWindow::set_focus() {
    ORMEL_ON_UI_THREAD(set_focus());
    if (auto r = alive(); !r) return r;
    if (!gtk_widget_get_visible(window_)) return fail("the window is hidden");
    // A token handed over by another process (a second launch) lets the window manager
    // raise us; without one the request carries the current time.
    std::string token = app_.take_activation_token();
    if (!token.empty()) {
        gtk_window_set_startup_id(GTK_WINDOW(window_), token.c_str());
    }
    gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return {};
}

Result<bool> WebWindow::is_visible() const {
    if (auto r = alive(); !r) return unexpected(r.error());
    return static_cast<bool>(gtk_widget_get_visible(window_));
}

Result<bool> WebWindow::is_minimized() const {
    if (auto r = alive(); !r) return unexpected(r.error());
    return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> WebWindow::is_maximized() const {
    if (auto r = alive(); !r) return unexpected(r.error());
    if (pending_maximized_) return *pending_maximized_;
    return (state_ & GDK_WINDOW_STATE_MAXIMIZED) != 0;
}

Result<bool> WebWindow::is_fullscreen() const {
    if (auto r = alive(); !r) return unexpected(r.error());
    if (page_fullscreen()) return before_page_fullscreen_.fullscreen;
    return window_fullscreen();
}

bool WebWindow::window_fullscreen() const {
    if (pending_fullscreen_) return *pending_fullscreen_;
    return (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Result<bool> WebWindow::is_decorated() const {
    if (auto r = alive(); !r) return unexpected(r.error());
    return static_cast<bool>(gtk_window_get_decorated(GTK_WINDOW(window_)));
}

Result<PhysicalSize> WebWindow::inner_size() const {
    if (auto r = alive(); !r) return unexpected(r.error());
    if (page_fullscreen()) return before_page_fullscreen_.size;
    return live_inner_size();
}

PhysicalSize WebWindow::live_inner_size() const {
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    const int s = scale();
    return PhysicalSize{static_cast<std::uint32_t>(std::max(0, w * s)), static_cast<std::uint32_t>(std::max(0, h * s))};
}

Result<PhysicalPosition> WebWindow::outer_position() const {
    if (auto r = alive(); !r) return unexpected(r.error());
    if (page_fullscreen()) return before_page_fullscreen_.position;
    return live_outer_position();
}

PhysicalPosition WebWindow::live_outer_position() const {
    // A hidden window has no position of its own (GTK answers 0,0): it keeps the one it had
    // when it was last shown, which is where showing it again puts it.
    if (!gtk_widget_get_visible(window_) && known_position_) return *known_position_;
    int x = 0, y = 0;
    // On X11 this is the position of the frame the window manager put around us.
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    const int s = scale();
    return PhysicalPosition{x * s, y * s};
}

Result<std::vector<Monitor>> WebWindow::monitors() const {
    if (auto r = alive(); !r) return unexpected(r.error());
    GdkDisplay* display = gtk_widget_get_display(window_);
    std::vector<Monitor> out;
    const int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (!monitor) continue;
        GdkRectangle area, work;
        gdk_monitor_get_geometry(monitor, &area);
        gdk_monitor_get_workarea(monitor, &work);
        const int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
        const auto size = [s](const GdkRectangle& r) {
            return PhysicalSize{static_cast<std::uint32_t>(std::max(0, r.width * s)),
                                static_cast<std::uint32_t>(std::max(0, r.height * s))};
        };
        out.push_back(Monitor{{area.x * s, area.y * s}, size(area), {work.x * s, work.y * s}, size(work)});
    }
    return out;
}

Result<void> WebWindow::set_decorations(bool decorated) {
    if (auto r = alive(); !r) return r;
    gtk_window_set_decorated(GTK_WINDOW(window_), decorated);
    return {};
}

Result<void> WebWindow::set_outer_position(PhysicalPosition position) {
    if (auto r = alive(); !r) return r;
    const int s = scale();
    gtk_window_move(GTK_WINDOW(window_), to_logical(position.x, s), to_logical(position.y, s));
    known_position_ = position;
    send_geometry_now();
    return {};
}

Result<void> WebWindow::set_inner_size(PhysicalSize size) {
    if (auto r = alive(); !r) return r;
    if (size.width == 0 || size.height == 0) return fail("an empty size");
    const int s = scale();
    const auto w = std::max<std::int32_t>(1, to_logical(static_cast<std::int32_t>(std::min<std::uint32_t>(size.width, INT32_MAX)), s));
    const auto h = std::max<std::int32_t>(1, to_logical(static_cast<std::int32_t>(std::min<std::uint32_t>(size.height, INT32_MAX)), s));
    gtk_window_resize(GTK_WINDOW(window_), w, h);
    send_geometry_now();
    return {};
}

void WebWindow::send_geometry_now() {
    // GTK sends a mapped window's new geometry to the window manager with its next layout,
    // while a maximize or fullscreen request goes out at once. Sending it now keeps the order
    // of the calls, so the size a window is given before maximizing is the one it returns to.
    if (gtk_widget_get_mapped(window_)) gtk_container_check_resize(GTK_CONTAINER(window_));
}

Result<void> WebWindow::maximize() {
    if (auto r = alive(); !r) return r;
    // A window that is not on screen yet is maximized when it is mapped; until then it
    // reports the state it was asked for, so a hidden start does not lose it.
    if (!gtk_widget_get_mapped(window_)) pending_maximized_ = true;
    gtk_window_maximize(GTK_WINDOW(window_));
    return {};
}

Result<void> WebWindow::set_fullscreen(bool fullscreen) {
    if (auto r = alive(); !r) return r;
    if (!gtk_widget_get_mapped(window_)) pending_fullscreen_ = fullscreen;
    if (fullscreen)
        gtk_window_fullscreen(GTK_WINDOW(window_));
    else
        gtk_window_unfullscreen(GTK_WINDOW(window_));
    return {};
}

Result<void> WebWindow::set_overlay_icon(const Image* image, std::uint64_t count) {
    if (!app_.on_ui_thread()) return fail("not on the UI thread");
    return emit_launcher_entry(app_.session_bus(), app_.config().identifier, image != nullptr, count);
}

#undef ORMEL_ON_UI_THREAD

// ---- signals ----

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    bool prevent = false;
    WindowEvent event;
    event.kind = WindowEvent::Kind::CloseRequested;
    event.prevent_close = &prevent;
    self->deliver(event);
    if (self->destroyed()) return TRUE;
    if (!prevent) {
        self->destroy();
        self->app_.window_destroyed(*self);
    }
    return TRUE;  // GTK's own handling would destroy the window behind our back
}

// Where the window manager's frame starts, relative to the client area (its left border and
// title bar), asked of the X server now.
static std::pair<int, int> live_frame_offset(GtkWidget* window) {
    GdkWindow* gdk = gtk_widget_get_window(window);
    if (!gdk) return {0, 0};
    int cx = 0, cy = 0, fx = 0, fy = 0;
    gdk_window_get_origin(gdk, &cx, &cy);
    gdk_window_get_root_origin(gdk, &fx, &fy);
    return {cx - fx, cy - fy};
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // Hiding the window sends one last configure with a meaningless position.
    if (!gtk_widget_get_visible(self->window_)) return FALSE;
    // The screen-filling geometry of a page's full screen is not the window's.
    if (self->page_fullscreen()) return FALSE;
    const int s = self->scale();
    // Positions come from the events themselves, not from asking the X server, which may
    // already be further on (a move and a maximize handled in one go would otherwise both
    // report the maximized place). A reparenting window manager sends a synthetic configure
    // with the client's root position after every move; a real one does not carry it.
    std::optional<PhysicalPosition> position;
    if (event->send_event) {
        self->saw_synthetic_configure_ = true;
        const bool normal = (self->state_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) == 0;
        const auto offset = normal && self->normal_frame_offset_ ? *self->normal_frame_offset_
                                                                 : live_frame_offset(self->window_);
        position = PhysicalPosition{(event->x - offset.first) * s, (event->y - offset.second) * s};
    } else if (!self->saw_synthetic_configure_) {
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
    if (self->configure_source_ == 0) self->configure_source_ = g_idle_add(on_configure_settled, self);
    return FALSE;
}

gboolean WebWindow::on_configure_settled(gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    self->configure_source_ = 0;
    if (!self->window_ || !gtk_widget_get_mapped(self->window_)) return G_SOURCE_REMOVE;
    if ((self->state_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) == 0)
        self->normal_frame_offset_ = live_frame_offset(self->window_);
    return G_SOURCE_REMOVE;
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    WindowEvent event;
    event.kind = WindowEvent::Kind::Focused;
    self->deliver(event);
    return FALSE;
}

gboolean WebWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    self->state_ = event->new_window_state;
    // Once the window manager reports on the mapped window, its word is the state.
    if ((event->new_window_state & GDK_WINDOW_STATE_WITHDRAWN) == 0) {
        self->pending_maximized_.reset();
        self->pending_fullscreen_.reset();
    }
    // Out of full screen, whoever asked for it (the page, or the user through the window
    // manager): the window's geometry is its own again.
    if (self->page_fullscreen() && (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) != 0 &&
        (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) == 0) {
        const bool page_left = self->page_fullscreen_ == PageFullscreen::Leaving;
        self->page_fullscreen_ = PageFullscreen::None;
        // The engine takes the window out of full screen with the page; one that was full
        // screen of its own before goes back to it.
        if (page_left && self->before_page_fullscreen_.fullscreen) gtk_window_fullscreen(GTK_WINDOW(self->window_));
    }
    return FALSE;
}

gboolean WebWindow::on_enter_fullscreen(WebKitWebView*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // Asked before the engine makes the window full screen: this is what it returns to.
    if (!self->page_fullscreen())
        self->before_page_fullscreen_ = {self->live_inner_size(), self->live_outer_position(), self->window_fullscreen()};
    self->page_fullscreen_ = PageFullscreen::Active;
    self->page_held_fullscreen_ = true;
    return FALSE;  // the engine makes the window full screen
}

gboolean WebWindow::on_leave_fullscreen(WebKitWebView*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    if (!self->page_fullscreen()) return FALSE;
    // Until the window manager has taken the window out of full screen, its geometry is still
    // the screen's.
    self->page_fullscreen_ = (self->state_ & GDK_WINDOW_STATE_FULLSCREEN) ? PageFullscreen::Leaving : PageFullscreen::None;
    return FALSE;  // the engine takes the window out of full screen
}

void WebWindow::on_fullscreen_page_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    if (!self->page_fullscreen() || !self->window_) return;
    // The page that held full screen is gone with its process and will never leave it: the
    // window does, unless it was full screen of its own before.
    self->page_fullscreen_ = PageFullscreen::None;
    if (!self->before_page_fullscreen_.fullscreen && self->window_fullscreen())
        gtk_window_unfullscreen(GTK_WINDOW(self->window_));
}

void WebWindow::leave_page_fullscreen() {
    if (!view_ || !page_fullscreen()) return;
    // The page's own way out, from the bridge's world (the document is shared), so the engine
    // runs its whole exit and tells the page.
    static constexpr char kExit[] = "if (document.fullscreenElement) document.exitFullscreen();";
    webkit_web_view_evaluate_javascript(view_, kExit, -1, kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
}

void WebWindow::zoom_by(double factor) {
    double level = factor == 0 ? 1.0 : webkit_web_view_get_zoom_level(view_) * factor;
    level = std::clamp(level, kZoomMin, kZoomMax);
    if (std::fabs(level - 1.0) < 0.02) level = 1.0;
    webkit_web_view_set_zoom_level(view_, level);
}

bool WebWindow::leaves_fullscreen(const GdkEventKey* event) {
    if (event->keyval != GDK_KEY_F11 && event->keyval != GDK_KEY_Escape) return false;
    if ((event->state & gtk_accelerator_get_default_mod_mask()) != 0) return false;
    // A page's full screen is the engine's to leave, and the page sees its Escape.
    if (page_fullscreen() || !window_fullscreen()) return false;
    // There is no other way out of a window full screen (a restored one, say): no title bar,
    // no menu.
    gtk_window_unfullscreen(GTK_WINDOW(window_));
    return true;
}

gboolean WebWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    ++self->gestures_;
    return self->handle_side_button(event);
}

gboolean WebWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    ++self->gestures_;
    if (!self->view_) return FALSE;
    if (self->handle_shortcut(event)) return TRUE;
    if (self->leaves_fullscreen(event)) return TRUE;
    if (!self->spec_.zoom_shortcuts) return FALSE;
    const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
    if ((mods & GDK_CONTROL_MASK) == 0 || (mods & (GDK_MOD1_MASK | GDK_SUPER_MASK)) != 0) return FALSE;
    switch (event->keyval) {
        case GDK_KEY_plus:
        case GDK_KEY_equal:
        case GDK_KEY_KP_Add:
            self->zoom_by(kZoomStep);
            return TRUE;
        case GDK_KEY_minus:
        case GDK_KEY_underscore:
        case GDK_KEY_KP_Subtract:
            self->zoom_by(1.0 / kZoomStep);
            return TRUE;
        case GDK_KEY_0:
        case GDK_KEY_KP_0:
            self->zoom_by(0);
            return TRUE;
        default:
            return FALSE;
    }
}

gboolean WebWindow::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    if (!self->spec_.zoom_shortcuts || (event->state & GDK_CONTROL_MASK) == 0) return FALSE;
    double dy = 0;
    if (event->direction == GDK_SCROLL_UP) dy = -1;
    else if (event->direction == GDK_SCROLL_DOWN) dy = 1;
    else if (event->direction == GDK_SCROLL_SMOOTH) gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), nullptr, &dy);
    if (dy < 0) self->zoom_by(kZoomStep);
    else if (dy > 0) self->zoom_by(1.0 / kZoomStep);
    return TRUE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer data) {
    // Destroyed by someone other than us: forget the widgets and let the app drop the window.
    auto* self = static_cast<WebWindow*>(data);
    if (!self->window_) return;
    self->find_bar_.reset();
    if (self->configure_source_) g_source_remove(std::exchange(self->configure_source_, 0));
    if (self->start_page_source_) g_source_remove(std::exchange(self->start_page_source_, 0));
    if (self->outage_source_) g_source_remove(std::exchange(self->outage_source_, 0));
    self->window_ = nullptr;
    self->view_ = nullptr;
    self->bridge_.clear();
    self->app_.window_destroyed(*self);
}

namespace {

// An about: document in the top frame (about:blank, about:srcdoc) shows nothing and leads
// nowhere: the window has no address bar to leave it by.
bool is_about_page(const char* uri) { return uri && g_str_has_prefix(uri, "about:"); }

}  // namespace

void WebWindow::show_start_page() {
    if (start_page_source_) return;  // already on its way
    // At most one fallback to the start page every few seconds, the pace of the start page's
    // own retries: a service that keeps sending the window to a dead end cannot make a loop of it.
    const gint64 now = g_get_monotonic_time();
    const gint64 wait_us = last_start_page_us_ ? last_start_page_us_ + kStartPagePauseUs - now : 0;
    if (wait_us <= 0) {
        last_start_page_us_ = now;
        own_load_ = start_uri_;
        webkit_web_view_load_uri(view_, start_uri_.c_str());
        return;
    }
    start_page_source_ = g_timeout_add(static_cast<guint>(wait_us / 1000 + 1), on_start_page_due, this);
}

gboolean WebWindow::on_start_page_due(gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    self->start_page_source_ = 0;
    if (self->view_) self->show_start_page();
    return G_SOURCE_REMOVE;
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent load, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    if (load == WEBKIT_LOAD_STARTED) self->last_load_failed_ = false;
    if (load == WEBKIT_LOAD_FINISHED && !self->last_load_failed_) self->crash_reloads_ = 0;
    if (load != WEBKIT_LOAD_COMMITTED) return;
    self->recovering_ = false;
    const char* committed = webkit_web_view_get_uri(view);
    self->committed_ = committed ? url::parse(committed) : std::nullopt;
    // A new document: the previous page's subscriptions went with it.
    self->bridge_.clear();
    const char* uri = committed;
    self->on_local_page_ = uri && g_str_has_prefix(uri, self->local_prefix().c_str());
    if (!self->on_local_page_) self->return_after_outage_.clear();  // back where the user was
    if (!self->hook_ready_) {
        // The navigation hook never reported from the web process, so this load was not
        // checked: do not show it.
        if (g_strcmp0(uri, "about:blank") != 0) {
            webkit_web_view_stop_loading(view);
            webkit_web_view_load_uri(view, "about:blank");
        }
        return;
    }
    if (is_about_page(uri)) {
        // The page that sent the window here is gone: the start page brings the service back.
        self->show_start_page();
    } else if (self->start_page_source_) {
        // A page arrived before the start page was due: it is no longer needed.
        g_source_remove(std::exchange(self->start_page_source_, 0));
    }
}

gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent load, gchar* uri, GError* error,
                                   gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // A navigation the hook refused ends as a cancelled load; the page stays, with no error page.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return TRUE;
    if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return TRUE;
    self->last_load_failed_ = true;
    // The engine's error page would replace the service with a dead end: the window has no
    // address bar and no back button. A load that failed before its document committed leaves
    // the current page as it was. When there is no page to go back to (the load failed after
    // committing, or the page went with a crashed web process), the start page takes over,
    // which forwards to the service or keeps trying by itself. So it does when its own
    // forward failed: it has nothing left to do once it has forwarded.
    const bool page_gone = self->recovering_ || load == WEBKIT_LOAD_COMMITTED;
    self->recovering_ = false;
    log::debug(kLogDomain, std::string("the load of ") + (uri ? uri : "") + " failed: " + error->message);
    if (self->start_outage(uri, error)) return TRUE;
    if (!page_gone && !self->on_local_page_) return TRUE;
    // The start page itself failing is beyond repair here; the engine says why.
    if (g_strcmp0(uri, self->start_uri_.c_str()) == 0) return FALSE;
    self->show_start_page();
    return TRUE;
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
        // A link click of the top document that the relay announced: decided now, so a
        // refusal cancels the navigation before the engine starts it.
        if (uri && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
            if (auto allow = self->decide_announced(uri, target)) {
                if (*allow) webkit_policy_decision_use(decision);
                else webkit_policy_decision_ignore(decision);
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

namespace {

bool drags_files(GdkDragContext* context) {
    static const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
    return false;
}

}  // namespace

gboolean WebWindow::on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!drags_files(context)) return FALSE;
    gdk_drag_status(context, GdkDragAction(0), time);
    return TRUE;
}

gboolean WebWindow::on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!drags_files(context)) return FALSE;
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
}

// window.open() asks for the new view directly, without a new-window policy decision.
GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    static_cast<WebWindow*>(data)->open_new_window_outside(action);
    return nullptr;
}

void WebWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    self->bridge_.clear();
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    // A window that lives in the tray for days must not stay blank after a crash: load the
    // page again (through the navigation hook, in a new process), a few times at most in a row,
    // and the start page if that fails.
    if (self->crash_reloads_ >= 3) return;
    ++self->crash_reloads_;
    self->recovering_ = true;
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri || !*uri || is_about_page(uri)) {
        self->show_start_page();
        return;
    }
    self->own_load_ = uri;
    webkit_web_view_load_uri(view, self->own_load_.c_str());
}

}  // namespace shell::gtk
