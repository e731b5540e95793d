// The GTK application: GTK's start, its main loop and the wake-ups of the application core
// (shell/app_core.h) on it, the web context the windows share, and the web windows and
// StatusNotifierItem trays the core asks for.
#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <utility>

#include "backend.h"
#include "shell/log.h"
#include "tray_sni.h"

// After GTK's own headers, which say whether it was built for Wayland.
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace shell {

Result<std::unique_ptr<Application>> Builder::build(AppConfig config, std::vector<std::string> args) && {
    // The window's WM_CLASS is taken from these: docks and task bars match it to the desktop
    // entry named after the identifier (StartupWMClass), which also carries the badge.
    if (!config.identifier.empty()) g_set_prgname(config.identifier.c_str());
    // Before GTK and the engine start: without a GPU the engine's DMA-BUF renderer costs
    // start-up time and memory for nothing.
    gtk::apply_renderer_choice(choose_renderer(gtk::gather_render_facts()));
    GThread* tls_warm_up = config.extra_trusted_certificate_pem.empty() ? nullptr : gtk::start_tls_warm_up();
    // Runs while GTK starts; the web context waits for its answer.
    gtk::SandboxProbe sandbox_probe = gtk::SandboxProbe::start();
    // GTK needs a display; without one nothing of the shell can work.
    if (!gtk_init_check(nullptr, nullptr)) {
        if (tls_warm_up) g_thread_join(tls_warm_up);
        return fail("cannot open the display");
    }
    // After GTK has set the locale from the environment, before the first text is shown.
    gtk::start_translations();
    // The name assistive technologies and the desktop show for the program, and the icon of
    // every window, named like the desktop entry's so task lists find it in the icon theme.
    if (!config.product_name.empty()) {
        g_set_application_name(config.product_name.c_str());
        gtk::name_application_for_assistive_technologies();
    }
    if (!config.identifier.empty()) gtk_window_set_default_icon_name(config.identifier.c_str());
    auto app = std::make_unique<gtk::ShellApp>(std::move(config), std::move(args), std::move(*this));
    app->adopt_tls_warm_up(tls_warm_up);
    app->adopt_sandbox_probe(std::move(sandbox_probe));
    return AppCore::init_services(std::move(app));
}

}  // namespace shell

namespace shell::gtk {
namespace {

constexpr std::string_view kSandboxLogDomain = "ormel-sandbox";

}  // namespace

GThread* start_tls_warm_up() {
    return g_thread_try_new(
        "ormel-tls",
        [](gpointer) -> gpointer {
            g_tls_backend_get_default();
            return nullptr;
        },
        nullptr, nullptr);
}

bool is_wayland(GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
    return display && GDK_IS_WAYLAND_DISPLAY(display);
#else
    (void)display;
    return false;
#endif
}

#ifdef GDK_WINDOWING_WAYLAND
namespace {

void note_global(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    if (std::string_view(interface) == "xdg_activation_v1") *static_cast<bool*>(data) = true;
}
void forget_global(void*, wl_registry*, std::uint32_t) {}

// Lists the compositor's globals on a queue of its own, so none of GTK's events is handled here.
bool offers_activation(wl_display* display) {
    static const wl_registry_listener listener = {note_global, forget_global};
    wl_event_queue* queue = wl_display_create_queue(display);
    if (!queue) return false;
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    bool found = false;
    if (wrapped) {
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
        if (wl_registry* registry = wl_display_get_registry(wrapped)) {
            wl_registry_add_listener(registry, &listener, &found);
            wl_display_roundtrip_queue(display, queue);
            wl_registry_destroy(registry);
        }
        wl_proxy_wrapper_destroy(wrapped);
    }
    wl_event_queue_destroy(queue);
    return found;
}

}  // namespace
#endif

bool display_can_activate(GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
    if (!is_wayland(display)) return true;
    // One display per process here; its answer does not change while it lives.
    static const bool offered = offers_activation(gdk_wayland_display_get_wl_display(display));
    return offered;
#else
    (void)display;
    return true;
#endif
}

ShellApp::ShellApp(AppConfig config, std::vector<std::string> args, Builder builder)
    : AppCore(std::move(config), std::move(args), std::move(builder)) {}

ShellApp::~ShellApp() {
    shut_down();
    if (tls_warm_up_) g_thread_join(std::exchange(tls_warm_up_, nullptr));
    if (reaper_source_) g_source_remove(reaper_source_);
    if (loop_) g_main_loop_unref(loop_);
}

void ShellApp::run_loop() {
    loop_ = g_main_loop_new(nullptr, FALSE);
    // The session ending (log-off, shut-down) sends SIGTERM, a terminal SIGHUP or SIGINT:
    // they end the program as the quit action does, so the services' exit handling runs.
    for (int signum : {SIGTERM, SIGHUP, SIGINT}) signal_sources_.push_back(g_unix_signal_add(signum, on_signal, this));
    // The set-up step runs once, as the first thing the loop does.
    ready_source_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE, on_ready, this, nullptr);
    g_main_loop_run(loop_);
    for (guint id : signal_sources_) g_source_remove(id);
    signal_sources_.clear();
}

void ShellApp::quit_loop(int /*code*/) {
    if (loop_ && g_main_loop_is_running(loop_)) g_main_loop_quit(loop_);
}

gboolean ShellApp::on_ready(gpointer data) {
    auto* self = static_cast<ShellApp*>(data);
    self->ready_source_ = 0;
    self->run_setup();
    return G_SOURCE_REMOVE;
}

gboolean ShellApp::on_signal(gpointer data) {
    static_cast<ShellApp*>(data)->exit(0);
    return G_SOURCE_CONTINUE;
}

bool ShellApp::wake() {
    // GLib's main context may be woken from any thread.
    posted_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, on_posted, this, nullptr);
    return true;
}

void ShellApp::cancel_wake() {
    if (posted_source_) g_source_remove(std::exchange(posted_source_, 0));
}

gboolean ShellApp::on_posted(gpointer data) {
    static_cast<ShellApp*>(data)->run_posted();
    return G_SOURCE_REMOVE;
}

void ShellApp::schedule_reap() {
    if (reaper_source_ == 0) reaper_source_ = g_idle_add(on_reap, this);
}

gboolean ShellApp::on_reap(gpointer data) {
    auto* self = static_cast<ShellApp*>(data);
    self->reaper_source_ = 0;
    self->reap();
    return G_SOURCE_REMOVE;
}

void ShellApp::closing_windows() {
    if (ready_source_) g_source_remove(std::exchange(ready_source_, 0));
    leave_page_fullscreen();
}

void ShellApp::closed_windows() {
    hook_.reset();
    context_.reset();
    // Let GTK and WebKit finish what the destruction queued (the web process is told to go).
    for (int i = 0; i < 100 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
}

std::vector<ShellWindow*> ShellApp::web_windows() const {
    std::vector<ShellWindow*> out;
    for (CoreWindow* w : live_windows()) out.push_back(static_cast<ShellWindow*>(w));
    return out;
}

void ShellApp::leave_page_fullscreen() {
    // The pages leave full screen before their windows go, as the user would have them, so
    // the engine finishes it (and the window manager takes the window out of it) while the
    // view still exists. A page that does not within the bound is destroyed all the same.
    constexpr gint64 kBound = 2 * G_USEC_PER_SEC;
    const auto any = [&] {
        return std::ranges::any_of(web_windows(), [](const ShellWindow* w) { return w->page_fullscreen(); });
    };
    if (!any()) return;
    for (ShellWindow* window : web_windows()) window->leave_page_fullscreen();
    const gint64 deadline = g_get_monotonic_time() + kBound;
    while (any() && g_get_monotonic_time() < deadline)
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
}

ShellWindow* ShellApp::window_by_page(std::uint64_t page_id) {
    for (ShellWindow* w : web_windows())
        if (w->has_page(page_id)) return w;
    return nullptr;
}

ShellWindow* ShellApp::adopt_continuing_page(std::uint64_t page_id, std::string_view target) {
    ShellWindow* found = nullptr;
    for (ShellWindow* w : web_windows()) {
        if (!w->awaits_continuation(target)) continue;
        if (found) return nullptr;  // two windows load the same address: which one is unknown
        found = w;
    }
    if (found) found->adopt_continuation(page_id);
    return found;
}

Result<WebKitWebContext*> ShellApp::web_context() {
    if (context_) return context_.get();
    const std::string dir = TRY(web_extension_dir());
    if (!hook_) hook_ = TRY(NavigationHookServer::start(*this));
    ContextSetup setup;
    setup.identifier = config().identifier;
    local_content_.pages = &config().pages;
    local_content_.content_security_policy = config().content_security_policy;
    setup.local = &local_content_;
    setup.extra_certificate_pem = config().extra_trusted_certificate_pem;
    setup.extra_certificate_hosts = &config().extra_trusted_certificate_hosts;
    setup.extension_dir = dir;
    setup.hook_address = hook_->address();
    setup.hook_token = hook_->token();
    setup.hook_socket = hook_->socket_path();
    const SandboxProbe::Verdict sandbox = sandbox_probe_.finish();
    setup.sandboxed = sandbox.sandboxed;
    // Said once: the context is made once.
    if (!sandbox.sandboxed)
        log::warning(kSandboxLogDomain,
                     "web pages run without the engine's sandbox, with this user's full rights: " + sandbox.reason);
    // The certificate is read with the TLS backend that thread loaded.
    if (tls_warm_up_) g_thread_join(std::exchange(tls_warm_up_, nullptr));
    context_ = TRY(make_web_context(setup));
    watch_downloads(context_.get(), *this);
    return context_.get();
}

Result<std::unique_ptr<CoreWindow>> ShellApp::make_window(WindowSpec spec) {
    WebKitWebContext* context = TRY(web_context());
    auto window = std::make_unique<ShellWindow>(*this, std::move(spec));
    if (auto r = window->create(context); !r) {
        window->destroy();
        return unexpected(std::move(r).error());
    }
    return std::unique_ptr<CoreWindow>(std::move(window));
}

Result<std::unique_ptr<CoreTray>> ShellApp::make_tray(TraySpec spec) {
    return std::unique_ptr<CoreTray>(TRY(SniTray::create(*this, std::move(spec))));
}

GDBusConnection* ShellApp::session_bus() {
    if (!bus_tried_) {
        bus_tried_ = true;
        // Only a bus that is there already (named in the environment, or the user bus in the
        // runtime folder): letting GIO start one for a badge would leave it running after us.
        g_autofree char* user_bus = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
        if (g_getenv("DBUS_SESSION_BUS_ADDRESS") || g_file_test(user_bus, G_FILE_TEST_EXISTS))
            bus_ = GPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    }
    return bus_.get();
}

}  // namespace shell::gtk
