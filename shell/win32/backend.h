// The Win32 backend's own classes. Internal to shell/win32.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/utf16.h"
#include "browser_area.h"
#include "shell/bridge_core.h"
#include "shell/app_core.h"
#include "shell/shell.h"

namespace shell::win32 {

class ShellApp;
class ShellWindow;

// One window operation, applied on the UI thread to a window that is still there.
using WindowOp = std::function<Result<void>(ShellWindow&)>;

// Messages of the shell's own windows.
inline constexpr UINT kPostedMessage = WM_APP + 1;  // posted tasks are waiting
inline constexpr UINT kReadyMessage = WM_APP + 2;   // the loop runs: the set-up step is due
inline constexpr UINT kReapMessage = WM_APP + 3;    // destroyed windows are to be freed
inline constexpr UINT kTrayMessage = WM_APP + 4;    // the notification area's callback

// The pointers Win32 hands over as integers: in a message's parameter, and as the object a
// window stands for (set from its creation parameter in WM_NCCREATE).
template <class T>
[[nodiscard]] T* lparam_pointer(LPARAM lparam) {
    return reinterpret_cast<T*>(lparam);  // NOLINT(performance-no-int-to-ptr): the message's contract
}
template <class T>
[[nodiscard]] T* window_object(HWND hwnd) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): what WM_NCCREATE stored
    return reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}
// In WM_NCCREATE: remembers the object passed to CreateWindowExW as the window's own.
template <class T>
T* adopt_window_object(HWND hwnd, LPARAM lparam) {
    auto* object = static_cast<T*>(lparam_pointer<const CREATESTRUCTW>(lparam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
    return object;
}

// The system's UTF-16 for the program's UTF-8.
[[nodiscard]] inline std::wstring wide(std::string_view utf8) { return base::utf8_to_wide(utf8); }

// An icon of the image's own size with its per-pixel alpha; nullptr when the system refuses.
[[nodiscard]] HICON icon_from_image(const Image& image);

// The overlay on the window's taskbar button, through a taskbar list made for this call.
[[nodiscard]] Result<void> set_taskbar_overlay(HWND window, const Image* image);

class ShellWindow final : public Window, public CoreWindow, private BrowserAreaHost {
public:
    ShellWindow(ShellApp& app, WindowSpec spec);
    ~ShellWindow() override;
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;

    // Creates the native window (hidden) and its browser area; start() loads the start page.
    [[nodiscard]] Result<void> create();
    // CoreWindow
    [[nodiscard]] Window& as_window() override { return *this; }
    void start() override;
    void destroy() override;  // idempotent
    [[nodiscard]] bool destroyed() const override { return hwnd_ == nullptr; }
    [[nodiscard]] HWND hwnd() const { return hwnd_; }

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
    Result<void> set_decorations(bool decorated) override;
    Result<void> set_outer_position(PhysicalPosition position) override;
    Result<void> set_inner_size(PhysicalSize size) override;
    Result<void> keep_in_work_area() override;
    Result<void> maximize() override;
    Result<void> set_fullscreen(bool fullscreen) override;
    Result<void> set_overlay_icon(const Image* image, std::uint64_t count) override;
    Result<void> emit(std::string_view event, const Json& payload) override;

    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

private:
    // BrowserAreaHost
    [[nodiscard]] bool decide_navigation(const url::Url& target, const NavigationInfo& info) override;
    [[nodiscard]] bridge::Reply bridge_request(const bridge::Request& request) override;
    void page_changed() override { bridge_.clear(); }
    void toggle_fullscreen() override;
    void page_fullscreen(bool fullscreen) override;
    // What the browser host is made with: this window's spec and the application's pieces.
    [[nodiscard]] WebViewSetup webview_setup();
    // The start page's background colour for the desktop's light or dark apps.
    [[nodiscard]] std::uint32_t start_colour() const;

    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void on_close();
    void on_moved();
    void on_resized();
    void on_dpi_changed(const RECT& suggested);
    void deliver(const WindowEvent& event);
    // The thread rule of shell.h: operations go through apply(), queries check usable().
    Result<void> apply(std::string_view what, WindowOp op);
    [[nodiscard]] Result<void> usable() const;
    [[nodiscard]] UINT dpi() const;
    [[nodiscard]] DWORD style() const;
    [[nodiscard]] DWORD ex_style() const;
    // The outer size that gives the client area `client` physical pixels with the frame of now.
    [[nodiscard]] SIZE outer_for_client(SIZE client) const;
    void layout_area();
    void leave_fullscreen();
    [[nodiscard]] Result<void> enter_fullscreen();

    ShellApp& app_;
    WindowSpec spec_;
    HWND hwnd_ = nullptr;
    std::unique_ptr<BrowserArea> area_;
    bool started_ = false;            // start() ran: events go to the services
    bool pending_maximized_ = false;  // asked for while hidden: applied when shown
    struct Fullscreen {
        LONG_PTR style = 0;
        WINDOWPLACEMENT placement{};
    };
    std::optional<Fullscreen> fullscreen_;  // what the window returns to
    // While the page holds the screen: the window's own full screen and geometry before it,
    // which the window reports meanwhile and goes back to.
    struct PageFullscreen {
        bool window_fullscreen = false;
        PhysicalSize inner;
        PhysicalPosition outer;
    };
    std::optional<PageFullscreen> page_fullscreen_;
    bool decorated_ = true;
    std::optional<PhysicalPosition> last_position_;
    std::optional<PhysicalSize> last_size_;
    // The bridge of the current page, with its event subscriptions; cleared when a new page commits.
    bridge::Bridge bridge_;
};

class ShellApp final : public AppCore {
public:
    ShellApp(AppConfig config, std::vector<std::string> args, Builder builder);
    ~ShellApp() override;

    // The message-only window that carries posted tasks to the loop.
    [[nodiscard]] Result<void> create_message_window();

    // App
    // The browser host maps the page set onto a web origin of its own, on a host no server has.
    [[nodiscard]] LocalOrigin local_origin() const override { return {config().local_origin_scheme, kLocalHost}; }
    // Windows hands the foreground over with AllowSetForegroundWindow, not with a token.
    void set_activation_token(std::string /*token*/) override {}

    // ---- for the windows and the tray ----
    // The session ends (log-off, shut-down): the process may be ended as soon as the message
    // is answered, so the exit handling runs now, as for a quit.
    void end_session();
    // The embedded browser's environment, shared by the windows; made by the first.
    [[nodiscard]] std::shared_ptr<BrowserEnvironment>& browser_environment() { return browser_environment_; }
    // Shown in a message box when the set-up step fails, after its line.
    void set_startup_notice(std::string text) { startup_notice_ = std::move(text); }

private:
    // AppCore
    void run_loop() override;
    void quit_loop(int code) override;
    bool wake() override;
    void schedule_reap() override;
    Result<std::unique_ptr<CoreWindow>> make_window(WindowSpec spec) override;
    Result<std::unique_ptr<CoreTray>> make_tray(TraySpec spec) override;
    void setup_failed() override;

    static LRESULT CALLBACK message_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

    HWND message_window_ = nullptr;
    bool com_initialised_ = false;
    std::shared_ptr<BrowserEnvironment> browser_environment_;
    std::optional<std::string> startup_notice_;
    DWORD ui_thread_ = GetCurrentThreadId();
};

// ---- the tray icon (tray.cpp) ----
class NotifyTray : public CoreTray {
public:
    // Adds the icon to the notification area. A notification area that is not there yet (a
    // start at login before the taskbar) is no error: the icon is added when it appears.
    // remove() takes it out again; the destructor does too.
    [[nodiscard]] static Result<std::unique_ptr<NotifyTray>> create(ShellApp& app, TraySpec spec);
};

}  // namespace shell::win32
