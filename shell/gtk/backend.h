// The GTK 3 / WebKitGTK 4.1 backend's own classes. Internal to shell/gtk.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/linux/gobject_ptr.h"
#include "downloads_bar.h"
#include "file_drop.h"
#include "find_bar.h"
#include "permission_prompt.h"
#include "sandbox.h"
#include "site_permissions_dialog.h"
#include "shell/bridge_core.h"
#include "shell/bridge_protocol.h"
#include "shell/app_core.h"
#include "shell/fullscreen_memory.h"
#include "shell/keys.h"
#include "shell/navigation_ledger.h"
#include "shell/page_recovery.h"
#include "shell/renderer.h"
#include "shell/shell.h"

namespace shell::gtk {

using base::GPtr;

class ShellApp;
class ShellWindow;
class NavigationHookServer;

// One window operation, applied on the UI thread to a window that is still there.
using WindowOp = std::function<Result<void>(ShellWindow&)>;

// The bridge's world and handler (shell/bridge_protocol.h), as the engine's calls take them.
inline constexpr const char* kBridgeWorld = bridge::kWorld.data();
inline constexpr const char* kBridgeHandler = bridge::kHandler.data();

// What the private scheme serves; lives as long as the application.
struct LocalContent {
    const PageSet* pages = nullptr;
    std::optional<std::string> content_security_policy;  // none: no header at all
};

// Whether `display` is a Wayland compositor's: the compositor places windows and keeps their
// positions to itself, and GTK reports a state change after the configure it causes.
[[nodiscard]] bool is_wayland(GdkDisplay* display);

// Whether a window of `display` can be brought forward by the program again once it is
// minimized: always on X11; on Wayland only where the compositor offers the activation
// protocol (xdg_activation_v1), asked of it once per display.
[[nodiscard]] bool display_can_activate(GdkDisplay* display);

// What the machine says about rendering (render nodes, the engine's and Mesa's switches),
// and the choice applied before the engine starts.
[[nodiscard]] RenderFacts gather_render_facts();
void apply_renderer_choice(RendererChoice choice);

// The TLS backend (a GIO module and its library) loads on first use, which for a build that
// trusts an extra certificate is the web context's set-up, on the way to the first page: it is
// loaded on a thread instead, while GTK starts. Null if no thread could be made.
GThread* start_tls_warm_up();

class ShellWindow final : public Window, public CoreWindow {
public:
    ShellWindow(ShellApp& app, WindowSpec spec);
    ~ShellWindow() override;
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;

    // Builds the GTK window and its web view, and starts loading the start page as soon as
    // the view exists; start() shows the window.
    [[nodiscard]] Result<void> create(WebKitWebContext* context);
    // CoreWindow
    [[nodiscard]] Window& as_window() override { return *this; }
    void start() override;
    // After the services have seen the window: a window created visible that none of them
    // showed is shown now (where it could not be shown before them, see start()).
    void finish_start() override;
    void destroy() override;  // idempotent
    [[nodiscard]] bool destroyed() const override { return window_ == nullptr; }

    [[nodiscard]] const std::string& label() const override { return spec_.label; }
    Result<void> show() override;
    Result<void> hide() override;
    Result<void> unminimize() override;
    Result<void> minimize() override;
    Result<void> set_focus() override;
    [[nodiscard]] Result<bool> is_visible() const override;
    [[nodiscard]] Result<bool> is_minimized() const override;
    [[nodiscard]] Result<bool> is_maximized() const override;
    [[nodiscard]] Result<bool> is_fullscreen() const override;
    [[nodiscard]] Result<bool> is_decorated() const override;
    [[nodiscard]] Result<PhysicalSize> inner_size() const override;
    [[nodiscard]] Result<PhysicalPosition> outer_position() const override;
    [[nodiscard]] Result<std::vector<Monitor>> monitors() const override;
    [[nodiscard]] bool can_place() const override { return !wayland_; }
    [[nodiscard]] bool can_activate() const override;
    Result<void> set_decorations(bool decorated) override;
    Result<void> set_outer_position(PhysicalPosition position) override;
    Result<void> set_inner_size(PhysicalSize size) override;
    Result<void> keep_in_work_area() override;
    Result<void> maximize() override;
    Result<void> set_fullscreen(bool fullscreen) override;
    Result<void> set_overlay_icon(const Image* image, std::uint64_t count) override;
    Result<void> emit(std::string_view event, const Json& payload) override;
    Result<void> show_in_folder(std::string_view path) override;  // show_in_folder.cpp

    // A notice above the page, with a close button: what the user asked for could not be done.
    void say(const std::string& text);

    // ---- full screen ----
    // From the page's request for full screen until the window has left it. Meanwhile the
    // window reports the geometry and full-screen state it had before, and sends no moves or
    // resizes: the page's full screen is never taken for the window's own state.
    [[nodiscard]] bool page_fullscreen() const { return fullscreen_.page_fullscreen(); }
    // Asks the page to leave full screen; the engine finishes it in the loop.
    void leave_page_fullscreen();

    // ---- for the navigation hook ----
    // The engine's page of the view now. Each web process the view's page moves to (the engine
    // gives a page served cross-origin isolated a process of its own, and one leaving it
    // another) has a page of another id, which the view reports only once its load commits.
    [[nodiscard]] std::uint64_t page_id() const;
    // Whether `page_id` names this window's page: the view's page now, or one it had lately.
    [[nodiscard]] bool has_page(std::uint64_t page_id) const;
    // Whether `target` is the address of the window's last top-frame document request, let
    // through, while its load has neither committed nor failed: the engine may go on with that
    // load in a new web process, whose page then asks for it again.
    [[nodiscard]] bool awaits_continuation(std::string_view target) const;
    // That new page is this window's; its load goes on, already decided.
    void adopt_continuation(std::uint64_t page_id);
    // Asks the window's navigation handler about a main-frame document request, with what the
    // web process saw of it.
    [[nodiscard]] bool decide_navigation(std::string_view target, const RequestFacts& facts);
    void mark_hook_ready() { hook_ready_ = true; }
    // A link click of the top document is about to navigate it (from the bridge's relay);
    // `trusted`: the user's own click, not a script's.
    void announce_navigation(std::string target, bool trusted) {
        navigations_.announce_click(std::move(target), trusted);
    }

    // A page's request for a new window, which is never the program's (new_window.cpp).
    void open_new_window_outside(WebKitNavigationAction* action);

    // ---- for the downloads (downloads.cpp) ----
    [[nodiscard]] const DownloadHandlers& downloads() const { return spec_.downloads; }
    // The window's downloads bar, made at the first call; null once the window is gone.
    [[nodiscard]] DownloadsBar* downloads_bar();

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static gboolean on_configure_settled(gpointer self);
    static gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_unmap_event(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
    static gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer self);
    static gboolean on_scroll(GtkWidget*, GdkEventScroll*, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self);
    static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
    static gboolean on_enter_fullscreen(WebKitWebView*, gpointer self);
    static gboolean on_leave_fullscreen(WebKitWebView*, gpointer self);
    static void on_fullscreen_page_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);

    void deliver(const WindowEvent& event);
    // The thread rule of shell.h: operations go through apply(), queries check usable().
    Result<void> apply(std::string_view what, WindowOp op);
    [[nodiscard]] Result<void> usable() const;
    // The window's keys and side buttons (shortcuts.cpp); true when taken.
    [[nodiscard]] bool handle_shortcut(const GdkEventKey* event);
    [[nodiscard]] bool handle_side_button(const GdkEventButton* event);
    bool apply_key_action(KeyAction action);
    // An outage in the middle of a session (outage.cpp): a network failure of a page of the
    // site the window is on shows the start page, which forwards back to that page.
    bool start_outage(const char* uri, const GError* error);
    [[nodiscard]] bool reroute_after_outage(std::string_view target);
    static gboolean on_outage_over(gpointer self);
    // The launcher entry's badge (window.cpp): changes go out once the loop is idle, in order.
    void send_launcher_updates();
    static gboolean on_launcher_updates(gpointer self);
    void go_in_history(int step);
    // The print dialog's file output: the download folder, the page's title (window_print.cpp).
    void prepare_print(WebKitPrintOperation* operation);
    static gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer self);
    void zoom_by(double factor);
    void apply_start_zoom();
    // Shows the new zoom level over the page for a moment.
    void show_zoom_level(double level);
    static gboolean on_zoom_shown(gpointer self);
    void send_geometry_now();
    // Applies a pending keep_in_work_area() to the mapped window.
    void fit_in_work_area();
    [[nodiscard]] bool window_fullscreen() const;
    void confirm_size(int width, int height);
    void fullscreen_now();
    static gboolean on_size_unconfirmed(gpointer self);
    // The window's state as the geometry code decides on it (see window_geometry.cpp).
    [[nodiscard]] GdkWindowState window_state() const;
    [[nodiscard]] bool leaves_fullscreen(const GdkEventKey* event);
    void track_page_fullscreen(const GdkEventWindowState& event);
    [[nodiscard]] bool zoom_key(const GdkEventKey* event);
    [[nodiscard]] PhysicalSize live_inner_size() const;
    [[nodiscard]] PhysicalPosition live_outer_position() const;
    void add_page_scripts();
    // decide_navigation's judgement alone.
    [[nodiscard]] bool judge_request(std::string_view target, const RequestFacts& facts);
    void remember_page(std::uint64_t page_id);
    // Loads the start page, or, if it was loaded that way only a moment ago, a little later.
    void show_start_page();
    void load_start_page();
    static gboolean on_start_page_due(gpointer self);
    [[nodiscard]] static std::string local_prefix();  // "<local scheme>://<local host>/"
    Result<void> alive() const;

    ShellApp& app_;
    WindowSpec spec_;
    GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list until destroy()
    WebKitWebView* view_ = nullptr;
    GPtr<WebKitUserContentManager> content_;
    GtkWidget* column_ = nullptr;   // the window's child: prompt, page, downloads
    GtkWidget* overlay_ = nullptr;  // the page with what floats over it
    std::unique_ptr<FindBar> find_bar_;
    GtkWidget* zoom_label_ = nullptr;  // made at the first zoom change
    GtkWidget* notice_ = nullptr;      // made at the first notice
    GtkWidget* notice_text_ = nullptr;
    guint zoom_shown_source_ = 0;
    std::unique_ptr<PermissionPrompt> prompt_;
    std::unique_ptr<SitePermissionsDialog> site_permissions_;
    std::unique_ptr<DownloadsBar> downloads_bar_;
    std::unique_ptr<FileDrop> file_drop_;
    std::string return_after_outage_;  // the page to go back to when the service answers again
    guint outage_source_ = 0;
    bool wayland_ = false;  // on a Wayland compositor's display
    GdkWindowState state_ = GdkWindowState(0);
    std::optional<bool> pending_maximized_, pending_fullscreen_;  // asked for while not mapped
    // The launcher entry's badge (visible, count) as the launcher will have it once the queued
    // updates are sent, so that a repeat sends nothing; the queue and its idle source.
    std::optional<std::pair<bool, std::uint64_t>> launcher_badge_;
    std::vector<std::pair<bool, std::uint64_t>> launcher_updates_;
    guint launcher_source_ = 0;
    FullscreenMemory fullscreen_;  // the window's own full screen and geometry during the page's
    // A size asked of a mapped X11 window that no configure has shown yet: GTK holds a resize
    // back until the window manager has answered the one before, while a full screen request
    // goes out at once and would overtake it (window_fullscreen.cpp).
    std::optional<std::pair<int, int>> unconfirmed_size_;  // logical pixels
    bool fullscreen_after_size_ = false;
    guint fullscreen_after_size_source_ = 0;
    PhysicalPosition last_position_{INT32_MIN, INT32_MIN};
    std::optional<PhysicalPosition> known_position_;
    bool saw_synthetic_configure_ = false;
    std::optional<std::pair<int, int>> normal_frame_offset_;  // logical pixels
    bool fit_pending_ = false;                                // keep_in_work_area() not yet applied
    // The server has mapped the window, so the window manager's frame is around it (GTK calls
    // a window mapped as soon as it asks for that).
    bool map_seen_ = false;
    // The last set_inner_size() and set_outer_position() until they are fitted.
    std::optional<PhysicalSize> asked_size_;
    std::optional<PhysicalPosition> asked_position_;
    PhysicalSize last_size_{0, 0};
    bool hook_ready_ = false;
    std::string continuing_;               // see awaits_continuation(); "" when none
    std::deque<std::uint64_t> old_pages_;  // the view's earlier page ids and an adopted one, newest last
    guint configure_source_ = 0;
    CrashReloads crash_reloads_;
    bool recovering_ = false;  // loading the page again after a crash
    bool last_load_failed_ = false;
    bool on_local_page_ = false;  // the committed page is local content (the start page)
    guint start_page_source_ = 0;
    gint64 last_start_page_us_ = 0;  // monotonic time of the last fallback to the start page
    std::string start_uri_;
    // What the navigation handler is told besides the target (the committed top document, the
    // shell's own loads, the user's gestures, announced clicks), and the decisions made so far.
    NavigationLedger navigations_;
    // The bridge of the current page, with its event subscriptions; cleared when a new page commits.
    bridge::Bridge bridge_;
};

class ShellApp final : public AppCore {
public:
    ShellApp(AppConfig config, std::vector<std::string> args, Builder builder);
    ~ShellApp() override;
    void adopt_tls_warm_up(GThread* thread) { tls_warm_up_ = thread; }
    void adopt_sandbox_probe(SandboxProbe probe) { sandbox_probe_ = std::move(probe); }

    // App
    [[nodiscard]] LocalOrigin local_origin() const override { return {kLocalScheme, kLocalHost}; }
    void set_activation_token(std::string token) override { activation_token_ = std::move(token); }

    // ---- for the windows ----
    [[nodiscard]] std::string take_activation_token() { return std::exchange(activation_token_, {}); }
    [[nodiscard]] ShellWindow* window_by_page(std::uint64_t page_id);
    // The window whose navigation a page of the engine's new to the shell continues, asking
    // for `target`: the one window that awaits that continuation, which adopts the page; none
    // when no window or more than one does.
    [[nodiscard]] ShellWindow* adopt_continuing_page(std::uint64_t page_id, std::string_view target);
    [[nodiscard]] GDBusConnection* session_bus();

private:
    // AppCore
    void run_loop() override;
    void quit_loop(int code) override;
    bool wake() override;
    void cancel_wake() override;
    void schedule_reap() override;
    Result<std::unique_ptr<CoreWindow>> make_window(WindowSpec spec) override;
    Result<std::unique_ptr<CoreTray>> make_tray(TraySpec spec) override;
    void closing_windows() override;
    void closed_windows() override;

    static gboolean on_ready(gpointer self);
    static gboolean on_posted(gpointer self);
    static gboolean on_reap(gpointer self);
    static gboolean on_signal(gpointer self);
    Result<WebKitWebContext*> web_context();
    [[nodiscard]] std::vector<ShellWindow*> web_windows() const;
    void leave_page_fullscreen();

    guint reaper_source_ = 0;
    guint ready_source_ = 0;
    guint posted_source_ = 0;  // guarded by the core's queue lock
    std::vector<guint> signal_sources_;
    LocalContent local_content_;
    GPtr<WebKitWebContext> context_;
    std::unique_ptr<NavigationHookServer> hook_;
    GThread* tls_warm_up_ = nullptr;  // joined before the web context is made, or at the end
    SandboxProbe sandbox_probe_;      // finished before the web context is made
    GPtr<GDBusConnection> bus_;
    bool bus_tried_ = false;
    GMainLoop* loop_ = nullptr;
    std::string activation_token_;
};

// ---- the web context (web_context.cpp) ----
struct ContextSetup {
    std::string identifier;
    const LocalContent* local = nullptr;
    std::string_view extra_certificate_pem;
    const std::vector<std::string>* extra_certificate_hosts = nullptr;
    std::string extension_dir;
    std::string hook_address;
    std::string hook_socket;  // the socket file behind hook_address
    std::string hook_token;
    // The page processes run in the engine's sandbox, which gets the extension's folder and
    // the hook's socket, read-only, and nothing else of ours.
    bool sandboxed = false;
};
[[nodiscard]] Result<GPtr<WebKitWebContext>> make_web_context(const ContextSetup& setup);
// The folder the navigation hook's web-process extension is loaded from.
[[nodiscard]] Result<std::string> web_extension_dir();
// Whether this process is the installed executable (else one run from its build folder).
[[nodiscard]] bool runs_installed();

// ---- the user's language and the program's name (translation.cpp) ----
// The program's message catalogue, for base::tr and the backend's own texts.
void start_translations();
// Assistive technologies name the application by its product name.
void name_application_for_assistive_technologies();

// ---- the navigation hook's UI-process end (navigation_hook.cpp) ----
class NavigationHookServer {
public:
    [[nodiscard]] static Result<std::unique_ptr<NavigationHookServer>> start(ShellApp& app);
    ~NavigationHookServer();
    [[nodiscard]] const std::string& address() const { return address_; }
    [[nodiscard]] const std::string& token() const { return token_; }
    [[nodiscard]] const std::string& socket_path() const { return socket_path_; }

private:
    NavigationHookServer(ShellApp& app) : app_(app) {}
    static gboolean on_new_connection(GDBusServer*, GDBusConnection*, gpointer self);
    static gboolean on_authorize(GDBusAuthObserver*, GIOStream*, GCredentials*, gpointer self);
    static gboolean on_allow_mechanism(GDBusAuthObserver*, const gchar*, gpointer self);
    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                          GDBusMethodInvocation*, gpointer self);
    static void on_closed(GDBusConnection*, gboolean, GError*, gpointer self);

    ShellApp& app_;
    GPtr<GDBusServer> server_;
    GPtr<GDBusAuthObserver> observer_;
    std::string address_;
    std::string socket_path_;
    std::string socket_dir_;  // our own folder, when the runtime folder's path is too long
    std::string token_;
    std::vector<std::pair<GPtr<GDBusConnection>, guint>> connections_;
};

// ---- downloads (downloads.cpp) ----
// Takes every download the context starts: the window's handlers decide, the file lands in the
// download folder under a name of its own.
void watch_downloads(WebKitWebContext* context, ShellApp& app);
// Remembers, for the downloads, which of the view's recent navigations the user started.
void watch_navigation_gestures(WebKitWebView* view);

// ---- the launcher entry's badge (launcher_badge.cpp) ----
[[nodiscard]] Result<void> emit_launcher_entry(GDBusConnection* bus, std::string_view identifier, bool visible,
                                               std::uint64_t count);

}  // namespace shell::gtk
