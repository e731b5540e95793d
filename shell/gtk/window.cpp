// A window of the shell: a GtkWindow holding one WebKitWebView. This file builds and destroys
// it and holds its operations and input; the rest of a window lives beside it: geometry and
// frame tracking (window_geometry.cpp), full screen (window_fullscreen.cpp), zoom
// (window_zoom.cpp), file drops (window_drop.cpp), navigations (window_navigation.cpp) and
// loads with their dead ends (window_load.cpp).
#include <cmath>
#include <string>
#include <utility>

#include "backend.h"
#include "shell/appearance.h"
#include "shell/bridge_scripts.h"
#include "shell/log.h"

// After GTK's own headers, which say whether it was built for Wayland.
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace shell::gtk {
namespace {

constexpr std::string_view kLogDomain = "ormel-window";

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

// The view draws nothing until the page's first frame, so the window's own background shows
// through until then: in the page's colour, as the engine will pick it, the window looks like
// the page from its first frame on.
void paint_start_background(GtkWidget* window, const PageBackground& colours) {
    ThemeFacts facts;
    GtkSettings* settings = gtk_widget_get_settings(window);
    gboolean prefer_dark = FALSE;
    g_autofree char* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
    facts.prefer_dark = prefer_dark != FALSE;
    facts.theme_name = theme ? theme : "";
    if (const char* value = g_getenv("GTK_THEME")) facts.theme_switch = value;
    const std::string css =
        "window { background-color: " + css_colour(engine_prefers_dark(facts) ? colours.dark : colours.light) +
        "; background-image: none; }";
    auto provider = GPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    if (!gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr)) return;
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GPtr<WebKitSettings> make_settings() {
    auto settings = GPtr<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    // Camera and microphone for the pages the user lets have them (permission_prompt.cpp).
    webkit_settings_set_enable_media_stream(settings.get(), TRUE);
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

}  // namespace

ShellWindow::ShellWindow(ShellApp& app, WindowSpec spec)
    : app_(app), spec_(std::move(spec)), navigations_(spec_.navigation_handler) {}

ShellWindow::~ShellWindow() { destroy(); }

Result<void> ShellWindow::create(WebKitWebContext* context) {
    content_ = GPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    add_page_scripts();

    auto settings = make_settings();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                         content_.get(), "settings", settings.get(), nullptr));
    if (!view_) return fail("the web view cannot be created");
    apply_start_zoom();
    watch_navigation_gestures(view_);
    g_signal_connect(view_, "scroll-event", G_CALLBACK(on_scroll), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "print", G_CALLBACK(on_print), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(on_enter_fullscreen), this);
    g_signal_connect(view_, "leave-fullscreen", G_CALLBACK(on_leave_fullscreen), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_fullscreen_page_gone), this);
    // Files dropped on the window: with interception the shell keeps them away from the page;
    // without it they reach the pages `takes_dropped_files` accepts, read by the shell (the web
    // view is the only drop target). Other drags are the engine's, as drag-and-drop events.
    if (spec_.file_drop_interception) {
        g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
        g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
    } else {
        file_drop_ = std::make_unique<FileDrop>(view_, [this]() -> std::optional<std::string> {
            if (!navigations_.top() || !spec_.takes_dropped_files || !spec_.takes_dropped_files(*navigations_.top()))
                return std::nullopt;
            return site_origin(*navigations_.top());
        });
    }
    // The engine starts the page's web process with the first load, and that process is the
    // longest part of start-up: it starts now and comes up while the rest of the window is
    // built. The engine reports back only through the main loop, which does not run before
    // this function returns, so every handler below is connected before anything arrives.
    load_start_page();

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    wayland_ = is_wayland(gtk_widget_get_display(window_));
    if (spec_.start_background) paint_start_background(window_, *spec_.start_background);
    // The title is fixed: page titles never reach the window.
    gtk_window_set_title(GTK_WINDOW(window_), spec_.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), std::max(1, static_cast<int>(std::lround(spec_.inner_size.width))),
                                std::max(1, static_cast<int>(std::lround(spec_.inner_size.height))));
    if (spec_.min_inner_size) {
        // The view fills the window, so its minimum is the window's minimum inner size.
        gtk_widget_set_size_request(GTK_WIDGET(view_), static_cast<int>(std::lround(spec_.min_inner_size->width)),
                                    static_cast<int>(std::lround(spec_.min_inner_size->height)));
    }
    // A column: the permission prompt above the page, which it pushes down while it asks; the
    // view, with the find bar and the zoom level floating over it; the downloads bar below,
    // made with the first download.
    column_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    overlay_ = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(view_));
    gtk_box_pack_start(GTK_BOX(column_), overlay_, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), column_);
    gtk_widget_show(GTK_WIDGET(view_));
    gtk_widget_show(overlay_);
    gtk_widget_show(column_);
    find_bar_ = std::make_unique<FindBar>(GTK_OVERLAY(overlay_), view_);
    prompt_ =
        std::make_unique<PermissionPrompt>(GTK_BOX(column_), view_, spec_.site_access,
                                           [this]() -> const std::optional<url::Url>& { return navigations_.top(); });

    site_permissions_ = std::make_unique<SitePermissionsDialog>(
        GTK_WINDOW(window_), view_, spec_.site_access,
        [this]() -> const std::optional<url::Url>& { return navigations_.top(); });

    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(window_, "map-event", G_CALLBACK(on_map_event), this);
    g_signal_connect(window_, "unmap-event", G_CALLBACK(on_unmap_event), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    return {};
}

void ShellWindow::add_page_scripts() {
    auto add = [&](const char* source, const char* world) {
        WebKitUserScript* script =
            world
                ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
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

void ShellWindow::load_start_page() {
    std::string page = spec_.start_page;
    while (!page.empty() && page.front() == '/') page.erase(0, 1);
    start_uri_ = local_prefix() + page;
    navigations_.load_own(start_uri_);
    webkit_web_view_load_uri(view_, start_uri_.c_str());
}

void ShellWindow::start() {
    // On X11, shown before the services' hooks, so that what they restore is asked of a mapped
    // window: the window manager keeps a position it is moved to then, where it would pull a
    // window mapped at that position fully onto the screen. A Wayland compositor places the
    // window itself, and a maximize after the first size was committed is refused with a
    // protocol error: there the restored size and state are asked of the window before it
    // is shown, and go out with its first commit.
    if (spec_.visible && !wayland_) gtk_widget_show(window_);
}

void ShellWindow::finish_start() {
    if (window_ && wayland_ && spec_.visible && !gtk_widget_get_visible(window_)) gtk_widget_show(window_);
}

std::string ShellWindow::local_prefix() { return std::string(kLocalScheme) + "://" + std::string(kLocalHost) + "/"; }

void ShellWindow::destroy() {
    send_launcher_updates();
    if (configure_source_) g_source_remove(std::exchange(configure_source_, 0));
    if (fullscreen_after_size_source_) g_source_remove(std::exchange(fullscreen_after_size_source_, 0));
    if (start_page_source_) g_source_remove(std::exchange(start_page_source_, 0));
    if (outage_source_) g_source_remove(std::exchange(outage_source_, 0));
    if (zoom_shown_source_) g_source_remove(std::exchange(zoom_shown_source_, 0));
    if (!window_) return;
    find_bar_.reset();
    prompt_.reset();
    site_permissions_.reset();
    file_drop_.reset();
    downloads_bar_.reset();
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
    if (view && fullscreen_.page_ever_held()) webkit_web_view_terminate_web_process(view);
    zoom_label_ = overlay_ = column_ = notice_ = notice_text_ = nullptr;
    gtk_widget_destroy(window);
}

Result<void> ShellWindow::alive() const {
    if (!window_) return fail("the window is gone");
    return {};
}

std::uint64_t ShellWindow::page_id() const { return view_ ? webkit_web_view_get_page_id(view_) : 0; }

bool ShellWindow::has_page(std::uint64_t page_id) const {
    return page_id != 0 && (page_id == this->page_id() || std::ranges::find(old_pages_, page_id) != old_pages_.end());
}

void ShellWindow::deliver(const WindowEvent& event) { app_.deliver_window_event(*this, event); }

Result<void> ShellWindow::apply(std::string_view what, WindowOp op) {
    return app_.apply_to_window(*this, what, std::move(op));
}

Result<void> ShellWindow::usable() const {
    // A query's answer cannot wait for the UI thread, and GTK is not to be asked from another.
    if (!app_.on_ui_thread()) return fail("not on the UI thread");
    return alive();
}

DownloadsBar* ShellWindow::downloads_bar() {
    if (!column_) return nullptr;
    if (!downloads_bar_)
        downloads_bar_ = std::make_unique<DownloadsBar>(
            GTK_BOX(column_), [this](const std::string& path) { (void)show_in_folder(path); },
            [this](const std::string& text) { say(text); });
    return downloads_bar_.get();
}

// ---- window operations ----

bool ShellWindow::can_activate() const { return !window_ || display_can_activate(gtk_widget_get_display(window_)); }

Result<void> ShellWindow::show() {
    return apply("show", [](ShellWindow& w) -> Result<void> {
        gtk_widget_show(w.window_);
        return {};
    });
}

Result<void> ShellWindow::hide() {
    return apply("hide", [](ShellWindow& w) -> Result<void> {
        if (gtk_widget_get_visible(w.window_)) {
            if (auto position = w.outer_position()) w.known_position_ = *position;
        }
        gtk_widget_hide(w.window_);
        return {};
    });
}

Result<void> ShellWindow::unminimize() {
    return apply("unminimize", [](ShellWindow& w) -> Result<void> {
        // Deiconifying leaves the maximized state as it was.
        gtk_window_deiconify(GTK_WINDOW(w.window_));
        return {};
    });
}

Result<void> ShellWindow::minimize() {
    return apply("minimize", [](ShellWindow& w) -> Result<void> {
        gtk_window_iconify(GTK_WINDOW(w.window_));
        return {};
    });
}

Result<void> ShellWindow::set_focus() {
    return apply("set_focus", [](ShellWindow& w) -> Result<void> {
        if (!gtk_widget_get_visible(w.window_)) return fail("the window is hidden");
        // A token handed over by another process (a second launch, the tray, a notification)
        // lets the window manager raise us; without one the request carries the current time.
        std::string token = w.app_.take_activation_token();
        if (!token.empty()) {
#ifdef GDK_WINDOWING_WAYLAND
            // GTK's startup id on Wayland activates with the token at once, and the present
            // after it asks the compositor for a token of its own as well: the display's
            // startup id is the one the present's focus request takes, used once.
            if (w.wayland_)
                gdk_wayland_display_set_startup_notification_id(gtk_widget_get_display(w.window_), token.c_str());
            else
#endif
                gtk_window_set_startup_id(GTK_WINDOW(w.window_), token.c_str());
        }
        gtk_window_present_with_time(GTK_WINDOW(w.window_), GDK_CURRENT_TIME);
        gtk_widget_grab_focus(GTK_WIDGET(w.view_));
        return {};
    });
}

Result<bool> ShellWindow::is_visible() const {
    TRY(usable());
    return static_cast<bool>(gtk_widget_get_visible(window_));
}

Result<bool> ShellWindow::is_minimized() const {
    TRY(usable());
    return (window_state() & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> ShellWindow::is_maximized() const {
    TRY(usable());
    if (pending_maximized_) return *pending_maximized_;
    return (window_state() & GDK_WINDOW_STATE_MAXIMIZED) != 0;
}

Result<bool> ShellWindow::is_decorated() const {
    TRY(usable());
    return static_cast<bool>(gtk_window_get_decorated(GTK_WINDOW(window_)));
}

Result<void> ShellWindow::set_decorations(bool decorated) {
    return apply("set_decorations", [decorated](ShellWindow& w) -> Result<void> {
        gtk_window_set_decorated(GTK_WINDOW(w.window_), decorated);
        return {};
    });
}

Result<void> ShellWindow::maximize() {
    return apply("maximize", [](ShellWindow& w) -> Result<void> {
        // A window that is not on screen yet is maximized when it is mapped; until then it
        // reports the state it was asked for, so a hidden start does not lose it.
        if (!gtk_widget_get_mapped(w.window_)) w.pending_maximized_ = true;
        gtk_window_maximize(GTK_WINDOW(w.window_));
        return {};
    });
}

Result<void> ShellWindow::set_overlay_icon(const Image* image, std::uint64_t count) {
    return apply("set_overlay_icon", [visible = image != nullptr, count](ShellWindow& w) -> Result<void> {
        // The update is a signal that carries the whole state, so a repeat tells no one anything.
        const std::pair badge{visible, count};
        if (w.launcher_badge_ == badge) return {};
        if (!w.app_.session_bus()) return fail("no session bus");
        // Sent once the loop is idle, so that the caller (a page's command waiting for its
        // reply) goes first; every change still goes out, in order.
        w.launcher_badge_ = badge;
        w.launcher_updates_.push_back(badge);
        if (w.launcher_source_ == 0)
            w.launcher_source_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, on_launcher_updates, &w, nullptr);
        return {};
    });
}

void ShellWindow::send_launcher_updates() {
    if (launcher_source_) g_source_remove(std::exchange(launcher_source_, 0));
    for (const auto& [visible, count] : launcher_updates_) {
        if (auto sent = emit_launcher_entry(app_.session_bus(), app_.config().identifier, visible, count); !sent) {
            log::debug(kLogDomain, "the launcher badge: " + sent.error().message);
            // Not known to the launcher: the next call sends it again.
            launcher_badge_.reset();
        }
    }
    launcher_updates_.clear();
}

gboolean ShellWindow::on_launcher_updates(gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    self->launcher_source_ = 0;
    self->send_launcher_updates();
    return G_SOURCE_REMOVE;
}

// ---- signals ----

gboolean ShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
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

gboolean ShellWindow::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    WindowEvent event;
    event.kind = WindowEvent::Kind::Focused;
    self->deliver(event);
    return FALSE;
}

gboolean ShellWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    self->navigations_.note_gesture();
    return self->handle_side_button(event);
}

gboolean ShellWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    self->navigations_.note_gesture();
    if (!self->view_) return FALSE;
    if (self->handle_shortcut(event)) return TRUE;
    if (self->leaves_fullscreen(event)) return TRUE;
    return self->zoom_key(event) ? TRUE : FALSE;
}

void ShellWindow::on_destroy(GtkWidget*, gpointer data) {
    // Destroyed by someone other than us: forget the widgets and let the app drop the window.
    auto* self = static_cast<ShellWindow*>(data);
    if (!self->window_) return;
    self->send_launcher_updates();
    self->find_bar_.reset();
    self->prompt_.reset();
    self->site_permissions_.reset();
    self->file_drop_.reset();
    self->downloads_bar_.reset();
    if (self->configure_source_) g_source_remove(std::exchange(self->configure_source_, 0));
    if (self->fullscreen_after_size_source_) g_source_remove(std::exchange(self->fullscreen_after_size_source_, 0));
    if (self->start_page_source_) g_source_remove(std::exchange(self->start_page_source_, 0));
    if (self->outage_source_) g_source_remove(std::exchange(self->outage_source_, 0));
    if (self->zoom_shown_source_) g_source_remove(std::exchange(self->zoom_shown_source_, 0));
    self->window_ = nullptr;
    self->view_ = nullptr;
    self->zoom_label_ = self->overlay_ = self->column_ = self->notice_ = self->notice_text_ = nullptr;
    self->bridge_.clear();
    self->app_.window_destroyed(*self);
}

// window.open() asks for the new view directly, without a new-window policy decision.
GtkWidget* ShellWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    static_cast<ShellWindow*>(data)->open_new_window_outside(action);
    return nullptr;
}

}  // namespace shell::gtk
