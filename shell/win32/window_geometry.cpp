// A window's geometry in physical pixels (the process is aware of each monitor's scale, so
// the system reports and takes device pixels): its client size, its frame's position, the
// monitors, full screen and the frame itself. The window's own full screen (asked by the
// program or restored) and the page's (a video taking the screen) are apart: while the page
// holds the screen the window reports the geometry and state it had before, so the page's
// full screen is never saved or restored as the window's own.
#include <algorithm>
#include <climits>
#include <cmath>

#include "backend.h"
#include "shell/log.h"
#include "shell/work_area.h"

namespace shell::win32 {
namespace {

constexpr DWORD kFrameStyles = WS_CAPTION | WS_THICKFRAME;

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM out) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    const auto size = [](const RECT& r) {
        return PhysicalSize{static_cast<std::uint32_t>(std::max(0L, r.right - r.left)),
                            static_cast<std::uint32_t>(std::max(0L, r.bottom - r.top))};
    };
    lparam_pointer<std::vector<Monitor>>(out)->push_back(Monitor{{info.rcMonitor.left, info.rcMonitor.top},
                                                                 size(info.rcMonitor),
                                                                 {info.rcWork.left, info.rcWork.top},
                                                                 size(info.rcWork)});
    return TRUE;
}

LONG clamp_side(std::uint32_t side) { return static_cast<LONG>(std::min<std::uint32_t>(side, INT_MAX / 2)); }

}  // namespace

UINT ShellWindow::dpi() const {
    const UINT value = hwnd_ ? GetDpiForWindow(hwnd_) : 0;
    return value ? value : 96;
}

DWORD ShellWindow::style() const { return static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)); }

DWORD ShellWindow::ex_style() const { return static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)); }

SIZE ShellWindow::outer_for_client(SIZE client) const {
    RECT r{0, 0, client.cx, client.cy};
    AdjustWindowRectExForDpi(&r, style(), FALSE, ex_style(), dpi());
    return {r.right - r.left, r.bottom - r.top};
}

Result<PhysicalSize> ShellWindow::inner_size() const {
    TRY(usable());
    if (page_fullscreen_) return page_fullscreen_->inner;
    RECT r{};
    if (!GetClientRect(hwnd_, &r))
        return fail("the client area is unknown (os error " + std::to_string(GetLastError()) + ")");
    return PhysicalSize{static_cast<std::uint32_t>(std::max(0L, r.right - r.left)),
                        static_cast<std::uint32_t>(std::max(0L, r.bottom - r.top))};
}

Result<PhysicalPosition> ShellWindow::outer_position() const {
    TRY(usable());
    if (page_fullscreen_) return page_fullscreen_->outer;
    RECT r{};
    if (!GetWindowRect(hwnd_, &r))
        return fail("the frame is unknown (os error " + std::to_string(GetLastError()) + ")");
    return PhysicalPosition{r.left, r.top};
}

Result<std::vector<Monitor>> ShellWindow::monitors() const {
    TRY(usable());
    std::vector<Monitor> out;
    if (!EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&out)))
        return fail("the monitors cannot be listed");
    return out;
}

Result<void> ShellWindow::set_outer_position(PhysicalPosition position) {
    return apply("set_outer_position", [position](ShellWindow& w) -> Result<void> {
        if (!SetWindowPos(w.hwnd_, nullptr, position.x, position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
            return fail("the window was not moved (os error " + std::to_string(GetLastError()) + ")");
        return {};
    });
}

Result<void> ShellWindow::set_inner_size(PhysicalSize size) {
    if (size.width == 0 || size.height == 0) return fail("an empty size");
    return apply("set_inner_size", [size](ShellWindow& w) -> Result<void> {
        const SIZE outer = w.outer_for_client({clamp_side(size.width), clamp_side(size.height)});
        if (!SetWindowPos(w.hwnd_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
            return fail("the window was not resized (os error " + std::to_string(GetLastError()) + ")");
        return {};
    });
}

Result<void> ShellWindow::keep_in_work_area() {
    return apply("keep_in_work_area", [](ShellWindow& w) -> Result<void> {
        // A maximized or full-screen window is the system's to place; its frame underneath is
        // fitted when it is restored (the system keeps a restored frame on a monitor).
        if (w.fullscreen_ || IsZoomed(w.hwnd_)) return {};
        RECT outer{}, client{};
        POINT origin{0, 0};
        if (!GetWindowRect(w.hwnd_, &outer) || !GetClientRect(w.hwnd_, &client) || !ClientToScreen(w.hwnd_, &origin))
            return fail("the frame is unknown (os error " + std::to_string(GetLastError()) + ")");
        const FrameExtents frame{origin.x - outer.left, origin.y - outer.top, outer.right - origin.x - client.right,
                                 outer.bottom - origin.y - client.bottom};
        const WindowPlace now{{outer.left, outer.top},
                              {static_cast<std::uint32_t>(std::max(1L, client.right)),
                               static_cast<std::uint32_t>(std::max(1L, client.bottom))}};
        PhysicalSize least{1, 1};
        if (w.spec_.min_inner_size) {
            const double scale = w.dpi() / 96.0;
            least = {static_cast<std::uint32_t>(std::lround(w.spec_.min_inner_size->width * scale)),
                     static_cast<std::uint32_t>(std::lround(w.spec_.min_inner_size->height * scale))};
        }
        const std::vector<Monitor> monitors = TRY(w.monitors());
        const WindowPlace fitted = fit_in_work_area(now, frame, monitors, least);
        if (fitted == now) return {};
        const SIZE size = w.outer_for_client({clamp_side(fitted.inner.width), clamp_side(fitted.inner.height)});
        if (!SetWindowPos(w.hwnd_, nullptr, fitted.position.x, fitted.position.y, size.cx, size.cy,
                          SWP_NOZORDER | SWP_NOACTIVATE))
            return fail("the window was not moved into the work area (os error " + std::to_string(GetLastError()) +
                        ")");
        return {};
    });
}

Result<void> ShellWindow::maximize() {
    return apply("maximize", [](ShellWindow& w) -> Result<void> {
        // Maximizing shows a window; a hidden one is maximized when it is shown, and reports
        // the state it was asked for until then.
        if (!IsWindowVisible(w.hwnd_))
            w.pending_maximized_ = true;
        else
            ShowWindow(w.hwnd_, SW_MAXIMIZE);
        return {};
    });
}

Result<bool> ShellWindow::is_decorated() const {
    TRY(usable());
    return decorated_;
}

Result<void> ShellWindow::set_decorations(bool decorated) {
    return apply("set_decorations", [decorated](ShellWindow& w) -> Result<void> {
        w.decorated_ = decorated;
        // In full screen the frame is off anyway; leaving it puts back what was asked.
        if (w.fullscreen_) {
            w.fullscreen_->style =
                decorated ? (w.fullscreen_->style | kFrameStyles) : (w.fullscreen_->style & ~kFrameStyles);
            return {};
        }
        const DWORD style = decorated ? (w.style() | kFrameStyles) : (w.style() & ~kFrameStyles);
        SetWindowLongPtrW(w.hwnd_, GWL_STYLE, static_cast<LONG_PTR>(style));
        SetWindowPos(w.hwnd_, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return {};
    });
}

Result<bool> ShellWindow::is_fullscreen() const {
    TRY(usable());
    if (page_fullscreen_) return page_fullscreen_->window_fullscreen;
    return fullscreen_.has_value();
}

Result<void> ShellWindow::set_fullscreen(bool fullscreen) {
    return apply("set_fullscreen", [fullscreen](ShellWindow& w) -> Result<void> {
        if (w.page_fullscreen_) {
            // The screen is the page's now: the window's own wish is what it returns to. Out
            // of full screen means out of the page's too.
            w.page_fullscreen_->window_fullscreen = fullscreen;
            if (!fullscreen && w.area_) w.area_->leave_page_fullscreen();
            return {};
        }
        if (!fullscreen) {
            w.leave_fullscreen();
            return {};
        }
        return w.enter_fullscreen();
    });
}

void ShellWindow::page_fullscreen(bool fullscreen) {
    if (!hwnd_ || fullscreen == page_fullscreen_.has_value()) return;
    if (fullscreen) {
        // Asked before the window changes: this is what it reports until the page lets go.
        PageFullscreen before;
        before.window_fullscreen = fullscreen_.has_value();
        before.inner = inner_size().value_or(PhysicalSize{});
        before.outer = outer_position().value_or(PhysicalPosition{});
        const bool was_fullscreen = before.window_fullscreen;
        page_fullscreen_ = before;
        if (!was_fullscreen) log::dropped("ormel-window", enter_fullscreen(), "the page did not get the screen");
        return;
    }
    const PageFullscreen before = *std::exchange(page_fullscreen_, std::nullopt);
    if (!before.window_fullscreen) leave_fullscreen();
}

Result<void> ShellWindow::enter_fullscreen() {
    if (fullscreen_) return {};
    Fullscreen before;
    before.style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    before.placement.length = sizeof before.placement;
    if (!GetWindowPlacement(hwnd_, &before.placement))
        return fail("the window's placement is unknown (os error " + std::to_string(GetLastError()) + ")");
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &info))
        return fail("the window's monitor is unknown");
    fullscreen_ = before;
    // The frame goes and the client area covers the whole monitor, task bar included.
    SetWindowLongPtrW(hwnd_, GWL_STYLE, before.style & ~static_cast<LONG_PTR>(kFrameStyles));
    const RECT& m = info.rcMonitor;
    SetWindowPos(hwnd_, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                 SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    return {};
}

void ShellWindow::leave_fullscreen() {
    if (!fullscreen_) return;
    Fullscreen before = *std::exchange(fullscreen_, std::nullopt);
    // The frame comes back; whether the window is shown, minimized or maximized is now's.
    constexpr LONG_PTR kStateStyles = WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE;
    SetWindowLongPtrW(hwnd_, GWL_STYLE,
                      (before.style & ~kStateStyles) | (GetWindowLongPtrW(hwnd_, GWL_STYLE) & kStateStyles));
    if (!IsWindowVisible(hwnd_)) {
        // Putting the placement back would show the window: a hidden one stays hidden and
        // comes up maximized later if it was.
        if (before.placement.showCmd == SW_SHOWMAXIMIZED) pending_maximized_ = true;
        before.placement.showCmd = SW_HIDE;
    }
    SetWindowPlacement(hwnd_, &before.placement);
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace shell::win32
