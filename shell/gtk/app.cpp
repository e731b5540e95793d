// The application: GTK's main loop, the services in registration order, the set-up step run
// once when the loop is ready, windows and trays by label and id, posted tasks, and exit.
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
    TRY(app->init_services());
    return std::unique_ptr<Application>(std::move(app));
}

}  // namespace shell

namespace shell::gtk {
namespace {

constexpr std::string_view kLogDomain = "ormel-window";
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
    : config_(std::move(config)), args_(std::move(args)), builder_(std::move(builder)) {}

ShellApp::~ShellApp() {
    shut_down();
    if (tls_warm_up_) g_thread_join(std::exchange(tls_warm_up_, nullptr));
    if (reaper_source_) g_source_remove(reaper_source_);
    if (loop_) g_main_loop_unref(loop_);
}

Result<void> ShellApp::init_services() {
    // A second instance: nothing else is created and run() returns at once.
    early_exit_ = TRY(builder_.init_services(*this));
    return {};
}

std::vector<Service*> ShellApp::services() { return builder_.service_list(); }

std::vector<PageScript> ShellApp::service_page_scripts() const { return builder_.service_page_scripts(); }

int ShellApp::run() {
    if (early_exit_) return *early_exit_;
    if (ran_) return exit_code_;
    ran_ = true;
    loop_ = g_main_loop_new(nullptr, FALSE);
    // The session ending (log-off, shut-down) sends SIGTERM, a terminal SIGHUP or SIGINT:
    // they end the program as the quit action does, so the services' exit handling runs.
    for (int signum : {SIGTERM, SIGHUP, SIGINT}) signal_sources_.push_back(g_unix_signal_add(signum, on_signal, this));
    // The set-up step runs once, as the first thing the loop does.
    if (!exiting_) {
        ready_source_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE, on_ready, this, nullptr);
        g_main_loop_run(loop_);
    }
    for (guint id : signal_sources_) g_source_remove(id);
    signal_sources_.clear();
    shut_down();
    return exit_code_;
}

gboolean ShellApp::on_ready(gpointer data) {
    auto* self = static_cast<ShellApp*>(data);
    self->ready_source_ = 0;
    if (self->exiting_) return G_SOURCE_REMOVE;
    if (self->builder_.setup_) {
        auto r = self->builder_.setup_(*self);
        if (!r) {
            // Start-up ends here; there is no dialog, only the one line on standard error.
            // Nothing ran, so nothing is saved: the services' exit handling would write the
            // window state of a window that was never shown over the user's saved one.
            log::failure(kLogDomain, "Failed to setup app: " + r.error().message);
            self->shut_down_done_ = true;
            self->exit(1);
        }
    }
    return G_SOURCE_REMOVE;
}

gboolean ShellApp::on_signal(gpointer data) {
    static_cast<ShellApp*>(data)->exit(0);
    return G_SOURCE_CONTINUE;
}

void ShellApp::exit(int code) {
    if (exiting_) return;
    exiting_ = true;
    exit_code_ = code;
    if (loop_ && g_main_loop_is_running(loop_)) g_main_loop_quit(loop_);
}

void ShellApp::shut_down() {
    // Nothing new starts once the loop has ended: no set-up step, no posted task.
    {
        std::lock_guard lock(posted_mutex_);
        accepting_posts_ = false;
        if (posted_source_) g_source_remove(posted_source_);
        posted_source_ = 0;
        posted_.clear();
    }
    if (ready_source_) g_source_remove(std::exchange(ready_source_, 0));
    if (ran_ && !shut_down_done_) {
        shut_down_done_ = true;
        for (auto& service : builder_.services_) service->on_exit(*this);
    }
    for (auto& tray : trays_)
        if (auto* sni = dynamic_cast<SniTray*>(tray.get())) sni->remove();
    trays_.clear();
    leave_page_fullscreen();
    for (auto& window : windows_) window->destroy();
    windows_.clear();
    dead_windows_.clear();
    hook_.reset();
    context_.reset();
    // Let GTK and WebKit finish what the destruction queued (the web process is told to go).
    for (int i = 0; i < 100 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
}

void ShellApp::leave_page_fullscreen() {
    // The pages leave full screen before their windows go, as the user would have them, so
    // the engine finishes it (and the window manager takes the window out of it) while the
    // view still exists. A page that does not within the bound is destroyed all the same.
    constexpr gint64 kBound = 2 * G_USEC_PER_SEC;
    const auto any = [&] {
        return std::any_of(windows_.begin(), windows_.end(),
                           [](const auto& w) { return !w->destroyed() && w->page_fullscreen(); });
    };
    if (!any()) return;
    for (auto& window : windows_)
        if (!window->destroyed()) window->leave_page_fullscreen();
    const gint64 deadline = g_get_monotonic_time() + kBound;
    while (any() && g_get_monotonic_time() < deadline)
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
}

Window* ShellApp::window(std::string_view label) { return web_window(label); }

WebWindow* ShellApp::web_window(std::string_view label) {
    for (auto& w : windows_)
        if (!w->destroyed() && w->label() == label) return w.get();
    return nullptr;
}

Result<void> ShellApp::apply_to_window(WebWindow& window, std::string_view what, WindowOp op) {
    if (on_ui_thread()) {
        if (window.destroyed()) return fail("the window is gone");
        return op(window);
    }
    post([label = window.label(), what = std::string(what), op = std::move(op)](App& app) {
        WebWindow* live = static_cast<ShellApp&>(app).web_window(label);
        if (!live) {
            log::debug(kLogDomain, [&] { return what + " of window \"" + label + "\": the window is gone"; });
            return;
        }
        log::dropped(kLogDomain, op(*live), [&] { return what + " of window \"" + label + "\""; });
    });
    return {};
}

WebWindow* ShellApp::window_by_page(std::uint64_t page_id) {
    for (auto& w : windows_)
        if (!w->destroyed() && w->has_page(page_id)) return w.get();
    return nullptr;
}

WebWindow* ShellApp::adopt_continuing_page(std::uint64_t page_id, std::string_view target) {
    WebWindow* found = nullptr;
    for (auto& w : windows_) {
        if (w->destroyed() || !w->awaits_continuation(target)) continue;
        if (found) return nullptr;  // two windows load the same address: which one is unknown
        found = w.get();
    }
    if (found) found->adopt_continuation(page_id);
    return found;
}

Tray* ShellApp::tray(std::string_view id) {
    for (auto& t : trays_)
        if (t->id() == id) return t.get();
    return nullptr;
}

Result<WebKitWebContext*> ShellApp::web_context() {
    if (context_) return context_.get();
    const std::string dir = TRY(web_extension_dir());
    if (!hook_) hook_ = TRY(NavigationHookServer::start(*this));
    ContextSetup setup;
    setup.identifier = config_.identifier;
    local_content_.pages = &config_.pages;
    local_content_.content_security_policy = config_.content_security_policy;
    setup.local = &local_content_;
    setup.extra_certificate_pem = config_.extra_trusted_certificate_pem;
    setup.extra_certificate_hosts = &config_.extra_trusted_certificate_hosts;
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

Result<Window*> ShellApp::create_window(WindowSpec spec) {
    if (spec.label.empty()) return fail("a window needs a label");
    if (window(spec.label)) return fail("a window labelled \"" + spec.label + "\" exists already");
    WebKitWebContext* context = TRY(web_context());
    auto window = std::make_unique<WebWindow>(*this, std::move(spec));
    if (auto r = window->create(context); !r) {
        window->destroy();
        return unexpected(std::move(r).error());
    }
    WebWindow* raw = window.get();
    windows_.push_back(std::move(window));
    // The start page is loading already (create); the window is shown before the services
    // see it where that is possible (start).
    raw->start();
    for (auto& service : builder_.services_) {
        service->on_window_created(*this, *raw);
        if (raw->destroyed()) return fail("the window was closed while it was being created");
    }
    raw->finish_start();
    return static_cast<Window*>(raw);
}

Result<Tray*> ShellApp::create_tray(TraySpec spec) {
    if (tray(spec.id)) return fail("a tray icon with id \"" + spec.id + "\" exists already");
    trays_.push_back(TRY(SniTray::create(*this, std::move(spec))));
    return trays_.back().get();
}

void ShellApp::deliver_window_event(WebWindow& window, const WindowEvent& event) {
    builder_.deliver_window_event(*this, window, event, [&window] { return window.destroyed(); });
}

void ShellApp::window_destroyed(WebWindow& window) {
    // Freed from the loop, not from inside the window's own signal handler.
    if (std::find(dead_windows_.begin(), dead_windows_.end(), &window) == dead_windows_.end())
        dead_windows_.push_back(&window);
    if (reaper_source_ == 0) reaper_source_ = g_idle_add(on_reap, this);
}

gboolean ShellApp::on_reap(gpointer data) {
    auto* self = static_cast<ShellApp*>(data);
    self->reaper_source_ = 0;
    auto dead = std::exchange(self->dead_windows_, {});
    std::erase_if(self->windows_, [&](const std::unique_ptr<WebWindow>& w) {
        return std::find(dead.begin(), dead.end(), w.get()) != dead.end();
    });
    return G_SOURCE_REMOVE;
}

void ShellApp::post(std::function<void(App&)> task) {
    std::lock_guard lock(posted_mutex_);
    if (!accepting_posts_) return;
    posted_.push_back(std::move(task));
    if (posted_source_ == 0) posted_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, on_posted, this, nullptr);
}

gboolean ShellApp::on_posted(gpointer data) {
    auto* self = static_cast<ShellApp*>(data);
    std::deque<std::function<void(App&)>> tasks;
    {
        std::lock_guard lock(self->posted_mutex_);
        tasks.swap(self->posted_);
        self->posted_source_ = 0;
    }
    // In the order posted; a task posted meanwhile goes to the next round.
    for (auto& task : tasks)
        if (task) task(*self);
    return G_SOURCE_REMOVE;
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
