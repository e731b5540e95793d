// The tray icon in the notification area (Shell_NotifyIconW). A hidden top-level window of
// its own takes the icon's callback messages, the taskbar's "TaskbarCreated" broadcast (the
// icon is added again when the taskbar comes back) and the end of the session.
#include <windows.h>
// after windows.h, which they need
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <string>

#include "backend.h"
#include "shell/log.h"
#include "shell/tray_tip.h"

namespace shell::win32 {
namespace {

constexpr std::string_view kLogDomain = "ormel-tray";
constexpr wchar_t kTrayClass[] = L"OrmelTrayWindow";
constexpr UINT kIconId = 1;

// A menu label as typed: "&" would otherwise mark the next letter as the item's key.
std::wstring menu_label(std::string_view label) {
    std::wstring out;
    for (wchar_t c : wide(label)) {
        out.push_back(c);
        if (c == L'&') out.push_back(L'&');
    }
    return out;
}

void copy_tip(std::string_view tooltip, wchar_t (&tip)[kTipUnits]) {
    const std::u16string cut = tray_tip(base::utf8_to_utf16(tooltip));
    std::fill(std::begin(tip), std::end(tip), L'\0');
    std::copy(cut.begin(), cut.end(), tip);
}

class Icon final : public NotifyTray {
public:
    Icon(ShellApp& app, TraySpec spec) : app_(app), spec_(std::move(spec)) {}
    ~Icon() override {
        remove();
        if (hwnd_) {
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            DestroyWindow(hwnd_);
        }
        if (icon_) DestroyIcon(icon_);
    }
    Icon(const Icon&) = delete;
    Icon& operator=(const Icon&) = delete;

    Result<void> start() {
        icon_ = icon_from_image(spec_.icon);
        if (!icon_) return fail("tray icon: the image cannot be made into an icon");
        taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kTrayClass;
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return fail("tray icon: cannot register its window class (os error " + std::to_string(GetLastError()) +
                        ")");
        // Top-level, never shown: a message-only window would miss the taskbar's broadcast.
        hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, kTrayClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                GetModuleHandleW(nullptr), this);
        if (!hwnd_)
            return fail("tray icon: cannot create its window (os error " + std::to_string(GetLastError()) + ")");
        add();
        return {};
    }

    [[nodiscard]] const std::string& id() const override { return spec_.id; }
    [[nodiscard]] bool has_host() const override { return added_; }

    Result<void> set_icon(const Image& image) override {
        HICON icon = icon_from_image(image);
        if (!icon) return fail("tray icon: the image cannot be made into an icon");
        spec_.icon = image;
        std::swap(icon_, icon);
        NOTIFYICONDATAW data = base_data();
        data.uFlags = NIF_ICON;
        data.hIcon = icon_;
        const bool changed = !added_ || Shell_NotifyIconW(NIM_MODIFY, &data);
        // The notification area copied the new icon; the old one is ours to free.
        if (icon) DestroyIcon(icon);
        if (!changed) return fail("tray icon: the notification area kept the old image");
        return {};
    }

    Result<void> set_tooltip(std::string_view tooltip) override {
        spec_.tooltip = std::string(tooltip);
        if (!added_) return {};
        NOTIFYICONDATAW data = base_data();
        data.uFlags = NIF_TIP | NIF_SHOWTIP;
        copy_tip(spec_.tooltip, data.szTip);
        if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return fail("tray icon: the notification area kept the old tip");
        return {};
    }

    void remove() override {
        if (!added_) return;
        added_ = false;
        NOTIFYICONDATAW data = base_data();
        Shell_NotifyIconW(NIM_DELETE, &data);
    }

private:
    [[nodiscard]] NOTIFYICONDATAW base_data() const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = hwnd_;
        data.uID = kIconId;
        return data;
    }

    void add() {
        NOTIFYICONDATAW data = base_data();
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
        data.uCallbackMessage = kTrayMessage;
        data.hIcon = icon_;
        copy_tip(spec_.tooltip, data.szTip);
        added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
        if (!added_) {
            log::debug(kLogDomain, "the notification area is not there yet; the icon follows when it is");
            return;
        }
        // Version 4: the event in the low word, the icon's place in the anchor, and a context
        // menu message for the right button and the keyboard alike.
        data.uVersion = NOTIFYICON_VERSION_4;
        version4_ = Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
    }

    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            adopt_window_object<Icon>(hwnd, lparam);
            return DefWindowProcW(hwnd, message, wparam, lparam);
        }
        auto* self = window_object<Icon>(hwnd);
        if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
        if (message == kTrayMessage) {
            self->on_callback(wparam, lparam);
            return 0;
        }
        if (message == self->taskbar_created_ && self->taskbar_created_ != 0) {
            // The taskbar started (again): it knows no icons.
            self->added_ = false;
            self->add();
            return 0;
        }
        if (message == WM_QUERYENDSESSION) return TRUE;
        if (message == WM_ENDSESSION) {
            if (wparam) self->app_.end_session();
            return 0;
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }

    void on_callback(WPARAM wparam, LPARAM lparam) {
        const UINT event = version4_ ? LOWORD(lparam) : static_cast<UINT>(lparam);
        POINT anchor{};
        if (version4_) {
            anchor = {GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
        } else {
            GetCursorPos(&anchor);
        }
        using Kind = TrayEvent::Kind;
        using Button = TrayEvent::Button;
        using State = TrayEvent::State;
        const auto send = [this](Kind kind, Button button, State state) {
            if (spec_.on_event) spec_.on_event(app_, TrayEvent{kind, button, state});
        };
        switch (event) {
            case WM_LBUTTONDOWN:
                send(Kind::Click, Button::Left, State::Down);
                break;
            case WM_LBUTTONUP:
                send(Kind::Click, Button::Left, State::Up);
                if (spec_.menu_on_left_click) open_menu(anchor);
                break;
            case NIN_KEYSELECT:
                // Enter or Space on the focused icon: the keyboard's left click.
                send(Kind::Click, Button::Left, State::Up);
                break;
            case WM_LBUTTONDBLCLK:
                send(Kind::DoubleClick, Button::Left, State::Up);
                break;
            case WM_RBUTTONDOWN:
                send(Kind::Click, Button::Right, State::Down);
                break;
            case WM_RBUTTONUP:
                send(Kind::Click, Button::Right, State::Up);
                // Version 4 follows with WM_CONTEXTMENU, which opens the menu.
                if (!version4_) open_menu(anchor);
                break;
            case WM_RBUTTONDBLCLK:
                send(Kind::DoubleClick, Button::Right, State::Up);
                break;
            case WM_MBUTTONDOWN:
                send(Kind::Click, Button::Middle, State::Down);
                break;
            case WM_MBUTTONUP:
                send(Kind::Click, Button::Middle, State::Up);
                break;
            case WM_MBUTTONDBLCLK:
                send(Kind::DoubleClick, Button::Middle, State::Up);
                break;
            case WM_MOUSEMOVE:
                send(Kind::Move, Button::Left, State::Up);
                break;
            case WM_CONTEXTMENU:
                open_menu(anchor);
                break;
            default:
                break;
        }
    }

    // The menu as its items are now, built for this one opening, so a check mark set since
    // the last one shows without any bookkeeping.
    void open_menu(POINT at) {
        HMENU menu = CreatePopupMenu();
        if (!menu) {
            log::debug(kLogDomain,
                       [] { return "the menu cannot be made (os error " + std::to_string(GetLastError()) + ")"; });
            return;
        }
        const auto& items = spec_.menu.items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const MenuItem& item = *items[i];
            const auto command = static_cast<UINT_PTR>(i + 1);
            const UINT enabled = item.enabled() ? MF_ENABLED : MF_GRAYED;
            switch (item.kind()) {
                case MenuItem::Kind::Separator:
                    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                    break;
                case MenuItem::Kind::Normal:
                    AppendMenuW(menu, MF_STRING | enabled, command, menu_label(item.label()).c_str());
                    break;
                case MenuItem::Kind::Check:
                    AppendMenuW(menu, MF_STRING | enabled | (item.checked() ? MF_CHECKED : MF_UNCHECKED), command,
                                menu_label(item.label()).c_str());
                    break;
            }
        }
        // The menu closes when the user clicks elsewhere only if its owner is in the foreground.
        SetForegroundWindow(hwnd_);
        const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
        const auto chosen = static_cast<UINT>(
            TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | align, at.x, at.y,
                             hwnd_, nullptr));
        PostMessageW(hwnd_, WM_NULL, 0, 0);
        DestroyMenu(menu);
        if (chosen == 0 || chosen > items.size()) return;
        // The item is looked up again: the handler may change the menu's items.
        const std::string item_id = items[chosen - 1]->id();
        if (spec_.on_menu) spec_.on_menu(app_, item_id);
    }

    ShellApp& app_;
    TraySpec spec_;
    HWND hwnd_ = nullptr;
    HICON icon_ = nullptr;
    UINT taskbar_created_ = 0;
    bool added_ = false;
    bool version4_ = false;
};

}  // namespace

Result<std::unique_ptr<NotifyTray>> NotifyTray::create(ShellApp& app, TraySpec spec) {
    if (spec.id.empty()) return fail("a tray icon needs an id");
    auto icon = std::make_unique<Icon>(app, std::move(spec));
    TRY(icon->start());
    return std::unique_ptr<NotifyTray>(std::move(icon));
}

}  // namespace shell::win32
