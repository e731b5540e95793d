// The window shell's interface, as the program and the desktop services see it.
// No GTK, WebKit or GLib types appear here, so the program's logic can be unit-tested
// against in-memory doubles of App, Window and Tray. The GTK/WebKitGTK backend lives
// in shell/gtk and is linked only into the executable and the end-to-end tests.
// The command bridge's types, which carry JSON values, are in shell/command.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/config.h"
#include "shell/download.h"
#include "shell/forward.h"
#include "shell/image.h"
#include "shell/menu.h"
#include "shell/origin.h"
#include "shell/permissions.h"
#include "shell/result.h"
#include "shell/site_access.h"
#include "url/url.h"

namespace shell {

// ---- geometry ----
// In the units the window system takes and reports windows in: device pixels on Windows (the
// process is aware of each monitor's scale), the toolkit's own logical pixels on GTK (one unit
// is the scale factor's device pixels there). Each backend uses its units alone, so a size or
// position kept from one run means the same in the next whatever the scale. "Physical" tells
// them from the LogicalSize of a window's spec, which every platform scales.
struct PhysicalSize {
    std::uint32_t width = 0, height = 0;
    bool operator==(const PhysicalSize&) const = default;
};
struct PhysicalPosition {
    std::int32_t x = 0, y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};
struct LogicalSize {
    double width = 0, height = 0;
};
struct Monitor {
    PhysicalPosition position;  // full monitor area, not the work area
    PhysicalSize size;
    // What windows may cover: the area less panels and docks. Empty when unknown.
    PhysicalPosition work_position{};
    PhysicalSize work_size{};
};

// ---- windows ----
struct WindowEvent {
    enum class Kind { CloseRequested, Moved, Resized, Focused, Other };
    Kind kind = Kind::Other;
    PhysicalPosition position;  // Moved
    PhysicalSize size;          // Resized
    // CloseRequested: the handler sets this during the call to keep the window.
    bool* prevent_close = nullptr;
};

// The thread rule. Every operation that changes a window (show, hide, unminimize, minimize,
// set_focus, the setters, maximize, set_overlay_icon, emit) may be called from any thread: on the UI
// thread it is applied at once and returns its own result; from another thread it is posted to
// the UI thread, applied there in the order posted (so show, unminimize, set_focus keep their
// order for every caller), and returns success at once; its error, if any, then goes to the
// log at debug level, and it does nothing if the window is gone by then. Queries (label() aside)
// answer only on the UI thread; from another thread they fail, since the answer cannot wait.
class Window {
public:
    virtual ~Window() = default;
    [[nodiscard]] virtual const std::string& label() const = 0;

    virtual Result<void> show() = 0;
    virtual Result<void> hide() = 0;
    virtual Result<void> unminimize() = 0;  // leaves a maximized window maximized
    virtual Result<void> minimize() = 0;
    virtual Result<void> set_focus() = 0;

    [[nodiscard]] virtual Result<bool> is_visible() const = 0;
    [[nodiscard]] virtual Result<bool> is_minimized() const = 0;
    [[nodiscard]] virtual Result<bool> is_maximized() const = 0;
    [[nodiscard]] virtual Result<bool> is_fullscreen() const = 0;
    [[nodiscard]] virtual Result<bool> is_decorated() const = 0;
    [[nodiscard]] virtual Result<PhysicalSize> inner_size() const = 0;
    [[nodiscard]] virtual Result<PhysicalPosition> outer_position() const = 0;
    [[nodiscard]] virtual Result<std::vector<Monitor>> monitors() const = 0;
    // Whether the shell can place the window and learn where it is. A compositor that places
    // windows itself (a Wayland session) tells the program neither: moves do nothing there, and
    // outer_position() answers 0,0.
    [[nodiscard]] virtual bool can_place() const { return true; }
    // Whether the shell can bring the window back once it is minimized: false where the
    // compositor lets no client activate a window of its own (no activation protocol), so a
    // minimized window would be lost to the user unless a dock gives it back.
    [[nodiscard]] virtual bool can_activate() const { return true; }

    virtual Result<void> set_decorations(bool decorated) = 0;
    virtual Result<void> set_outer_position(PhysicalPosition position) = 0;
    virtual Result<void> set_inner_size(PhysicalSize size) = 0;
    // Moves, and shrinks where it must, the window so that its frame lies wholly inside the
    // work area of the monitor it covers most (shell/work_area.h), from the next time its
    // frame is known: at once on a shown window, else when it is shown. A window maximized or
    // full screen by then is left to the window manager. Nothing where the compositor places
    // windows.
    virtual Result<void> keep_in_work_area() = 0;
    virtual Result<void> maximize() = 0;
    virtual Result<void> set_fullscreen(bool fullscreen) = 0;

    // The badge on the window's entry in the desktop's task manager (the launcher entry's
    // count): `image` non-null shows it with `count`, nullptr clears it.
    virtual Result<void> set_overlay_icon(const Image* image, std::uint64_t count) = 0;

    // Sends an event to every page of this window that subscribed to `event`.
    virtual Result<void> emit(std::string_view event, const Json& payload) = 0;

    // Shows the file at `path` (a download, say) selected in the desktop's file manager, or
    // opens its folder where no file manager answers; says so in the window when neither can
    // be done. Fire-and-forget, like show().
    virtual Result<void> show_in_folder(std::string_view /*path*/) { return fail("no file manager here"); }
};

// Who started a navigation of the window's page, as far as the engine tells it.
enum class Initiator {
    User,         // the shell itself (the start page, a reload after a crash) or the browser's own UI
    TopDocument,  // the page's own document, as the request's Referer or Sec-Fetch-Site shows
    Unproven,     // nothing contradicts the page's own document, but nothing shows it either
    OtherFrame,   // a frame whose origin is not the top document's
    NewWindow,    // a page asking for a new window (window.open, a link to another window)
};

// What the shell knows about one navigation of the window's page besides its target.
struct NavigationInfo {
    Initiator initiator = Initiator::TopDocument;
    // The address of the document the navigation would replace; none before the first.
    std::optional<url::Url> top;
    // False once an outside opening has used up the user's last gesture: a navigation the
    // user did not start directly then opens nothing.
    bool may_open_outside = true;
};

// What the navigation handler is asked: the target of a navigation of the window's page.
// Returning false cancels the navigation.
using NavigationHandler = std::function<bool(const url::Url& target, const NavigationInfo& info)>;

// Whether a request's own information shows, contradicts or leaves open the top document as
// its initiator.
// `referer` and `fetch_site` are the request's Referer and Sec-Fetch-Site headers ("" when
// absent); `top` the document the navigation leaves.
[[nodiscard]] Initiator initiator_of(const url::Url& target, const std::optional<url::Url>& top,
                                     std::string_view referer, std::string_view fetch_site);

// The page zoom a window offers: from 30 % to 500 %, 1 being 100 %.
inline constexpr double kMinZoomLevel = 0.3;
inline constexpr double kMaxZoomLevel = 5.0;

struct PageBackground {
    std::uint32_t light = 0xffffff;
    std::uint32_t dark = 0x000000;
};

struct WindowSpec {
    std::string label;
    std::string start_page;  // a path of the embedded page set, e.g. "index.html"
    std::string title;
    NavigationHandler navigation_handler;  // empty: allow everything
    DownloadHandlers downloads;            // empty: no download starts
    SiteAccessHandlers site_access;        // empty: every request for a device or the clipboard refused
    bool file_drop_interception = true;
    // Without interception: whether files dropped on the committed top document `page` reach
    // it, as a drop whose File objects the shell reads from the disk, whatever the engine
    // hands over itself. Empty: files reach no page.
    std::function<bool(const url::Url& page)> takes_dropped_files;
    bool zoom_shortcuts = false;
    // The page's zoom level when the window opens (clamped to the range above), and who is
    // told of each change the user makes with the zoom shortcuts.
    double zoom_level = 1.0;
    std::function<void(double level)> on_zoom_changed;
    std::string browser_args;
    LogicalSize inner_size{800, 600};
    std::optional<LogicalSize> min_inner_size;
    bool visible = true;
    // The start page's background colours (0xRRGGBB), light and dark: the window shows the one
    // the page will show from its first frame on, so a start has no flash of another colour
    // before the page paints. Unset: the toolkit's window colour.
    std::optional<PageBackground> start_background;
};

// ---- tray ----
struct TrayEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    enum class Button { Left, Right, Middle };
    enum class State { Up, Down };
    Kind kind = Kind::Click;
    Button button = Button::Left;
    State state = State::Up;
};

class App;

struct TraySpec {
    std::string id;
    Image icon;
    std::string tooltip;
    Menu menu;
    bool menu_on_left_click = true;
    std::function<void(App&, const TrayEvent&)> on_event;
    std::function<void(App&, std::string_view item_id)> on_menu;
    // A tray host (a StatusNotifierWatcher) came (true) or went away (false) after the tray
    // was created; has_host() tells the new state already.
    std::function<void(App&, bool has_host)> on_host_change;
};

class Tray {
public:
    virtual ~Tray() = default;
    [[nodiscard]] virtual const std::string& id() const = 0;
    virtual Result<void> set_icon(const Image& image) = 0;
    virtual Result<void> set_tooltip(std::string_view tooltip) = 0;
    // Whether a tray host (a StatusNotifierWatcher) is there now to show the icon at all.
    [[nodiscard]] virtual bool has_host() const { return true; }
};

// ---- services ----
class Service;

// ---- the application handle: what every handler and command receives ----
class App {
public:
    virtual ~App() = default;

    [[nodiscard]] virtual const std::vector<std::string>& args() const = 0;
    [[nodiscard]] virtual const AppConfig& config() const = 0;
    // Where this platform's shell serves the embedded page set.
    [[nodiscard]] virtual LocalOrigin local_origin() const = 0;

    // Lookups by label and id; nullptr when there is none. Never keep the pointer
    // across callbacks.
    virtual Window* window(std::string_view label) = 0;
    virtual Tray* tray(std::string_view id) = 0;

    virtual Result<Window*> create_window(WindowSpec spec) = 0;
    virtual Result<Tray*> create_tray(TraySpec spec) = 0;

    // Ends the event loop; the services' exit handling then runs and run() returns `code`.
    virtual void exit(int code) = 0;

    // Thread-safe: runs `task` on the UI thread, in the order posted.
    virtual void post(std::function<void(App&)> task) = 0;

    // A startup-notification id (X11) or activation token (Wayland) handed over by another
    // process, used by the next focus request so the window may really come to the front.
    virtual void set_activation_token(std::string token) = 0;

    // The registered service of type S, or nullptr.
    template <class S>
    S* service() {
        for (Service* s : services())
            if (auto* typed = dynamic_cast<S*>(s)) return typed;
        return nullptr;
    }
    virtual std::vector<Service*> services() = 0;
};

// A script put into every page of the window before the page's own scripts (top frame).
struct PageScript {
    std::string source;
};

// What a service can hook into. Every hook runs on the UI thread.
class Service {
public:
    virtual ~Service() = default;
    [[nodiscard]] virtual std::string_view name() const = 0;

    // Runs when the application is built, in registration order, before any window.
    // Flow::Exit ends the process with the code before anything else is created.
    struct Flow {
        bool exit = false;
        int code = 0;
    };
    virtual Result<Flow> init(App& /*app*/) { return Flow{}; }

    [[nodiscard]] virtual std::vector<PageScript> page_scripts() const { return {}; }
    virtual void on_window_created(App& /*app*/, Window& /*window*/) {}
    virtual void on_window_event(App& /*app*/, Window& /*window*/, const WindowEvent& /*event*/) {}
    virtual void on_exit(App& /*app*/) {}
};

}  // namespace shell
