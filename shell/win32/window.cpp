// A window of the shell: a top-level window whose client area is one browser area. This file
// creates and destroys it and holds its show, hide and focus operations, its messages and the
// bridge; geometry, full screen and decorations are window_geometry.cpp.
#include <cmath>
#include <string>

#include "backend.h"
#include "shell/bridge_scripts.h"
#include "shell/log.h"

namespace shell::win32 {
namespace {

constexpr std::string_view kLogDomain = "ormel-window";
constexpr wchar_t kWindowClass[] = L"OrmelWindow";

// The executable's first icon group (its application icon), or the system's default.
BOOL CALLBACK take_first_icon_group(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
    *lparam_pointer<LPWSTR>(found) = name;
    return FALSE;
}

HICON application_icon(int side) {
    HMODULE module = GetModuleHandleW(nullptr);
    LPWSTR group = nullptr;
    EnumResourceNamesW(module, RT_GROUP_ICON, take_first_icon_group, reinterpret_cast<LONG_PTR>(&group));
    HICON icon = nullptr;
    if (group) icon = static_cast<HICON>(LoadImageW(module, group, IMAGE_ICON, side, side, LR_DEFAULTCOLOR));
    return icon ? icon : LoadIconW(nullptr, IDI_APPLICATION);
}

Result<void> register_window_class() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ShellWindow::window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = application_icon(GetSystemMetrics(SM_CXICON));
    wc.hIconSm = application_icon(GetSystemMetrics(SM_CXSMICON));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail("cannot register the window class (os error " + std::to_string(GetLastError()) + ")");
    return {};
}

}  // namespace

ShellWindow::ShellWindow(ShellApp& app, WindowSpec spec) : app_(app), spec_(std::move(spec)) {}

WebViewSetup ShellWindow::webview_setup() {
    WebViewSetup setup;
    setup.host = this;
    setup.config = &app_.config();
    setup.environment = &app_.browser_environment();
    setup.browser_args = spec_.browser_args;
    setup.zoom_shortcuts = spec_.zoom_shortcuts;
    setup.downloads = spec_.downloads;
    setup.site_access = spec_.site_access;
    setup.allow_external_drop = !spec_.file_drop_interception;
    if (app_.config().global_bridge) {
        setup.page_scripts.emplace_back(scripts::bridge_page());
        setup.page_scripts.emplace_back(scripts::bridge_webview());
        for (const PageScript& script : app_.service_page_scripts()) setup.page_scripts.push_back(script.source);
    }
    setup.background = start_colour();
    ShellApp* app = &app_;
    setup.runtime_unusable = [app](bool too_old) {
        const std::string& name = app->config().product_name;
        app->set_startup_notice(
            too_old ? name +
                          " needs a newer Microsoft Edge WebView2 Runtime than the one on this computer.\n\n"
                          "Update the WebView2 Runtime from Microsoft, then start " +
                          name + " again."
                    : name +
                          " needs the Microsoft Edge WebView2 Runtime, which is not installed on this "
                          "computer.\n\nInstall the Evergreen WebView2 Runtime from Microsoft, then start " +
                          name + " again.");
    };
    return setup;
}

std::uint32_t ShellWindow::start_colour() const {
    if (!spec_.start_background) return GetSysColor(COLOR_WINDOW) & 0xffffffu;
    // The browser's prefers-color-scheme follows the desktop's colour for apps.
    DWORD light = 1;
    DWORD size = sizeof light;
    const LSTATUS read =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    return read == ERROR_SUCCESS && light == 0 ? spec_.start_background->dark : spec_.start_background->light;
}

void ShellWindow::toggle_fullscreen() {
    // A page's full screen is the page's to leave; F11 asks it to.
    if (page_fullscreen_) {
        if (area_) area_->leave_page_fullscreen();
        return;
    }
    auto now = is_fullscreen();
    if (now) static_cast<void>(set_fullscreen(!*now));
}

ShellWindow::~ShellWindow() { destroy(); }

Result<void> ShellWindow::create() {
    TRY(register_window_class());
    // Created hidden at the place the system picks; the size follows once the window's
    // monitor, and with it its scale, is known.
    hwnd_ = CreateWindowExW(0, kWindowClass, wide(spec_.title).c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
    if (!hwnd_) return fail("cannot create the window (os error " + std::to_string(GetLastError()) + ")");
    const double scale = dpi() / 96.0;
    const SIZE client{std::max(1L, std::lround(spec_.inner_size.width * scale)),
                      std::max(1L, std::lround(spec_.inner_size.height * scale))};
    const SIZE outer = outer_for_client(client);
    SetWindowPos(hwnd_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
#ifdef ORMEL_HAVE_WEBVIEW2
    area_ = TRY(make_webview_area(hwnd_, webview_setup()));
#else
    area_ = TRY(make_standin_area(hwnd_, app_.config().product_name));
#endif
    layout_area();
    return {};
}

void ShellWindow::start() {
    std::string page = spec_.start_page;
    while (!page.empty() && page.front() == '/') page.erase(0, 1);
    started_ = true;
    area_->load(app_.config().local_origin_scheme + "://" + std::string(kLocalHost) + "/" + page);
    // Shown before the services' hooks, so what they restore is asked of a window on screen.
    if (spec_.visible) ShowWindow(hwnd_, SW_SHOWNORMAL);
}

void ShellWindow::destroy() {
    if (!hwnd_) return;
    HWND hwnd = std::exchange(hwnd_, nullptr);
    // Its messages from now on are the system's alone.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    area_.reset();
    bridge_.clear();
    DestroyWindow(hwnd);
}

Result<void> ShellWindow::usable() const {
    // A query's answer cannot wait for the UI thread, and the window belongs to that thread.
    if (!app_.on_ui_thread()) return fail("not on the UI thread");
    if (!hwnd_) return fail("the window is gone");
    return {};
}

Result<void> ShellWindow::apply(std::string_view what, WindowOp op) {
    return app_.apply_to_window(*this, what, std::move(op));
}

void ShellWindow::deliver(const WindowEvent& event) {
    // What happens while the window is being created is not news to anyone.
    if (started_) app_.deliver_window_event(*this, event);
}

// ---- operations ----

Result<void> ShellWindow::show() {
    return apply("show", [](ShellWindow& w) -> Result<void> {
        // A window maximized while it was hidden comes up maximized.
        const bool maximized = std::exchange(w.pending_maximized_, false);
        if (maximized)
            ShowWindow(w.hwnd_, SW_SHOWMAXIMIZED);
        else if (!IsWindowVisible(w.hwnd_))
            ShowWindow(w.hwnd_, SW_SHOW);
        return {};
    });
}

Result<void> ShellWindow::hide() {
    return apply("hide", [](ShellWindow& w) -> Result<void> {
        // A hidden window keeps its size, position and size state.
        ShowWindow(w.hwnd_, SW_HIDE);
        return {};
    });
}

Result<void> ShellWindow::unminimize() {
    return apply("unminimize", [](ShellWindow& w) -> Result<void> {
        // Restoring a minimized window brings back the maximized state it had before.
        if (IsIconic(w.hwnd_)) ShowWindow(w.hwnd_, SW_RESTORE);
        return {};
    });
}

Result<void> ShellWindow::minimize() {
    return apply("minimize", [](ShellWindow& w) -> Result<void> {
        ShowWindow(w.hwnd_, SW_MINIMIZE);
        return {};
    });
}

Result<void> ShellWindow::set_focus() {
    return apply("set_focus", [](ShellWindow& w) -> Result<void> {
        if (!IsWindowVisible(w.hwnd_)) return fail("the window is hidden");
        if (IsIconic(w.hwnd_)) return fail("the window is minimized");
        // The desktop lets a process take the foreground when the user's last input went to
        // it (a click on the tray icon) or when the process the user started allowed it (a
        // second launch); otherwise it flashes the taskbar button instead.
        if (GetForegroundWindow() != w.hwnd_ && !SetForegroundWindow(w.hwnd_))
            return fail("the desktop kept the foreground for another window");
        if (w.area_) w.area_->focus();
        return {};
    });
}

Result<bool> ShellWindow::is_visible() const {
    TRY(usable());
    return IsWindowVisible(hwnd_) != FALSE;
}

Result<bool> ShellWindow::is_minimized() const {
    TRY(usable());
    return IsIconic(hwnd_) != FALSE;
}

Result<bool> ShellWindow::is_maximized() const {
    TRY(usable());
    return pending_maximized_ || IsZoomed(hwnd_) != FALSE;
}

Result<void> ShellWindow::set_overlay_icon(const Image* image, std::uint64_t /*count*/) {
    // The image carries the count; the taskbar shows no number of its own.
    std::optional<Image> copy;
    if (image) copy = *image;
    return apply("set_overlay_icon", [copy = std::move(copy)](ShellWindow& w) -> Result<void> {
        return set_taskbar_overlay(w.hwnd_, copy ? &*copy : nullptr);
    });
}

// ---- the page's bridge ----

bool ShellWindow::decide_navigation(const url::Url& target, const NavigationInfo& info) {
    return spec_.navigation_handler ? spec_.navigation_handler(target, info) : true;
}

bridge::Reply ShellWindow::bridge_request(const bridge::Request& request) {
    const std::string view_url = area_ ? area_->address() : std::string();
    const bridge::Context context{spec_.label,         view_url,        app_.config().permissions.resolved,
                                  app_.local_origin(), app_.dispatch(), app_};
    return bridge_.handle(request, context);
}

Result<void> ShellWindow::emit(std::string_view event, const Json& payload) {
    if (!app_.on_ui_thread()) {
        app_.post([label = spec_.label, event = std::string(event), payload](App& app) {
            if (auto* w = app.window(label))
                log::dropped(kLogDomain, w->emit(event, payload), [&] { return "the event " + event; });
        });
        return {};
    }
    TRY(usable());
    const std::vector<std::uint32_t> ids = bridge_.subscribers(event);
    if (ids.empty() || !area_) return {};
    return area_->emit(event, ids, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// ---- messages ----

LRESULT CALLBACK ShellWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        adopt_window_object<ShellWindow>(hwnd, lparam)->hwnd_ = hwnd;
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    auto* self = window_object<ShellWindow>(hwnd);
    if (!self || self->hwnd_ != hwnd) return DefWindowProcW(hwnd, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
}

LRESULT ShellWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CLOSE:
            // The close button, Alt+F4 and the taskbar's Close all arrive here.
            on_close();
            return 0;
        case WM_DESTROY:
            // Destroyed by someone other than destroy(): forget it and let the app drop it.
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            hwnd_ = nullptr;
            area_.reset();
            bridge_.clear();
            app_.window_destroyed(*this);
            return 0;
        case WM_SIZE:
            layout_area();
            if (wparam != SIZE_MINIMIZED) on_resized();
            return 0;
        case WM_MOVE:
            if (area_) area_->parent_moved();
            on_moved();
            return 0;
        case WM_ERASEBKGND: {
            // The start page's colour until the browser draws over it.
            RECT client{};
            GetClientRect(hwnd_, &client);
            const std::uint32_t rgb = start_colour();
            HBRUSH brush = CreateSolidBrush(RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff));
            FillRect(reinterpret_cast<HDC>(wparam), &client, brush);  // NOLINT(performance-no-int-to-ptr)
            DeleteObject(brush);
            return 1;
        }
        case WM_ACTIVATE:
            if (LOWORD(wparam) != WA_INACTIVE) {
                if (area_) area_->focus();
                WindowEvent focused;
                focused.kind = WindowEvent::Kind::Focused;
                deliver(focused);
            }
            return 0;
        case WM_SETFOCUS:
            if (area_) area_->focus();
            return 0;
        case WM_GETMINMAXINFO:
            if (spec_.min_inner_size) {
                auto* info = lparam_pointer<MINMAXINFO>(lparam);
                const double scale = dpi() / 96.0;
                const SIZE outer = outer_for_client({std::lround(spec_.min_inner_size->width * scale),
                                                     std::lround(spec_.min_inner_size->height * scale)});
                info->ptMinTrackSize = {outer.cx, outer.cy};
            }
            return 0;
        case WM_DPICHANGED:
            on_dpi_changed(*lparam_pointer<const RECT>(lparam));
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            if (wparam) app_.end_session();
            return 0;
        default:
            return DefWindowProcW(hwnd_, message, wparam, lparam);
    }
}

void ShellWindow::on_close() {
    bool prevent = false;
    WindowEvent event;
    event.kind = WindowEvent::Kind::CloseRequested;
    event.prevent_close = &prevent;
    deliver(event);
    if (destroyed() || prevent) return;
    destroy();
    app_.window_destroyed(*this);
}

void ShellWindow::on_moved() {
    // A minimized window sits far off the screen; that place is nobody's position.
    if (IsIconic(hwnd_)) return;
    auto position = outer_position();
    if (!position || (last_position_ && *last_position_ == *position)) return;
    last_position_ = *position;
    WindowEvent moved;
    moved.kind = WindowEvent::Kind::Moved;
    moved.position = *position;
    deliver(moved);
}

void ShellWindow::on_resized() {
    auto size = inner_size();
    if (!size || (last_size_ && *last_size_ == *size)) return;
    last_size_ = *size;
    WindowEvent resized;
    resized.kind = WindowEvent::Kind::Resized;
    resized.size = *size;
    deliver(resized);
}

void ShellWindow::layout_area() {
    if (!area_ || !hwnd_) return;
    RECT client{};
    GetClientRect(hwnd_, &client);
    area_->set_bounds(client);
}

void ShellWindow::on_dpi_changed(const RECT& suggested) {
    // Moved to a monitor of another scale: the system's suggestion keeps the logical size.
    SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    log::debug(kLogDomain, [&] { return "window \"" + spec_.label + "\" now at " + std::to_string(dpi()) + " dpi"; });
}

}  // namespace shell::win32
