/*
 * Shows a question in a strip at the top of a parent window, with Deny and Allow buttons that take
 * no answer until a settling time has passed. A new question restarts that delay and a timer; when
 * the timer fires, the bar asks the delay again and enables the buttons once it agrees. Clicks and
 * keys both end in one function, which checks the delay once more before calling the owner's
 * callback. The owner creates the bar, places it and hides it; answering does not hide it.
 */
#include "permission_bar.h"

#include <string_view>
#include <utility>

#include "backend.h"
#include "base/translation.h"
#include "shell/log.h"

namespace shell::win32 {
namespace {

constexpr std::string_view kLogDomain = "ormel-permissions";
constexpr wchar_t kBarClass[] = L"OrmelPermissionBar";
constexpr UINT_PTR kArmTimer = 1;
constexpr int kDenyId = 1;
constexpr int kAllowId = 2;
// In pixels at 96 dots per inch.
constexpr int kHeight = 40;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 28;
constexpr int kGap = 8;

// A button's text with its access key as Win32 marks it: "_Allow" is "&Allow".
std::wstring button_text(const char* msgid) {
    // A literal ampersand is doubled, or Win32 would take it as an access-key mark: "A & _B"
    // becomes "A && &B".
    std::wstring out;
    for (const wchar_t c : wide(base::tr(msgid))) {
        if (c == L'&')
            out += L"&&";
        else
            out += c == L'_' ? L'&' : c;
    }
    return out;
}

// Milliseconds since system start, scaled to microseconds for the delay's clock. Changes to the
// wall clock don't affect it.
std::int64_t now_us() { return static_cast<std::int64_t>(GetTickCount64()) * 1000; }

// A child control's identifier, which Win32 takes in the menu parameter.
HMENU control_id(int id) {
    return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));  // NOLINT(performance-no-int-to-ptr): the API's contract
}

}  // namespace

PermissionBar::PermissionBar(HWND parent, Answered answered)
    : parent_(parent), answered_(std::move(answered)), delay_(now_us) {}

Result<std::unique_ptr<PermissionBar>> PermissionBar::create(HWND parent, Answered answered) {
    // The bar is owned before its windows are made, so when a step fails the destructor destroys
    // those already there.
    std::unique_ptr<PermissionBar> bar(new PermissionBar(parent, std::move(answered)));
    TRY(bar->create_windows());
    return bar;
}

Result<void> PermissionBar::create_windows() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = bar_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_INFOBK);
    wc.lpszClassName = kBarClass;
    // The class outlives a bar, so a second bar in the process finds it registered, which is no
    // error.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail("cannot register the permission bar's class (os error " + std::to_string(GetLastError()) + ")");
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // Created without WS_VISIBLE and with no size: show() reveals it and place() gives it its
    // bounds. The controls are visible from the start and so appear with it.
    bar_ = CreateWindowExW(0, kBarClass, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, parent_,
                           nullptr, instance, this);
    if (!bar_) return fail("cannot create the permission bar (os error " + std::to_string(GetLastError()) + ")");
    text_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE | SS_ENDELLIPSIS, 0, 0,
                            0, 0, bar_, nullptr, instance, nullptr);
    deny_ = CreateWindowExW(0, L"BUTTON", button_text("_Deny").c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0,
                            bar_, control_id(kDenyId), instance, nullptr);
    allow_ = CreateWindowExW(0, L"BUTTON", button_text("_Allow").c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 0,
                             0, bar_, control_id(kAllowId), instance, nullptr);
    if (!text_ || !deny_ || !allow_) return fail("cannot create the permission bar's controls");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, GetDpiForWindow(parent_)))
        font_ = CreateFontIndirectW(&metrics.lfMessageFont);
    for (HWND control : {text_, deny_, allow_})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return {};
}

PermissionBar::~PermissionBar() {
    if (bar_) {
        // Detached first, so that messages sent during DestroyWindow get default handling and
        // don't reach an object being destroyed. The controls go with their parent, and the font
        // is deleted after them.
        SetWindowLongPtrW(bar_, GWLP_USERDATA, 0);
        DestroyWindow(bar_);
    }
    if (font_) DeleteObject(font_);
}

void PermissionBar::show(const std::string& question) {
    // Repeating the question already on show must not restart the delay, or frequent calls could
    // keep the buttons disabled.
    const bool another = !shown_ || question != question_;
    question_ = question;
    SetWindowTextW(text_, wide(question).c_str());
    if (!another) return;
    shown_ = true;
    ShowWindow(bar_, SW_SHOWNA);
    // A press meant for the page, or for the question before, must not answer this one.
    delay_.shown();
    update_buttons();
    // The extra millisecond makes up for the division's rounding down. Setting the same identifier
    // again replaces a timer still running for the previous question.
    SetTimer(bar_, kArmTimer, static_cast<UINT>(AnswerDelay::kSettleUs / 1000) + 1, nullptr);
}

void PermissionBar::hide() {
    if (!shown_) return;
    shown_ = false;
    question_.clear();
    delay_.hidden();
    KillTimer(bar_, kArmTimer);
    ShowWindow(bar_, SW_HIDE);
}

int PermissionBar::height() const {
    if (!shown_) return 0;
    // Scaled to the parent's monitor: at 144 dots per inch, 40 becomes 60.
    return MulDiv(kHeight, static_cast<int>(GetDpiForWindow(parent_)), 96);
}

void PermissionBar::place(const RECT& area) {
    const int dpi = static_cast<int>(GetDpiForWindow(parent_));
    const auto px = [dpi](int value) { return MulDiv(value, dpi, 96); };
    const int width = area.right - area.left;
    const int height = px(kHeight);
    SetWindowPos(bar_, HWND_TOP, area.left, area.top, width, height, SWP_NOACTIVATE);
    const int button_y = (height - px(kButtonHeight)) / 2;
    // Laid out from the right edge in the bar's own coordinates. At 96 dpi and a width of 600,
    // Allow starts at 504, Deny at 408, and the text runs from 16 to 400. In a narrow window the
    // text's width stops at 0.
    const int allow_x = width - px(kGap) - px(kButtonWidth);
    const int deny_x = allow_x - px(kGap) - px(kButtonWidth);
    SetWindowPos(allow_, nullptr, allow_x, button_y, px(kButtonWidth), px(kButtonHeight), SWP_NOZORDER);
    SetWindowPos(deny_, nullptr, deny_x, button_y, px(kButtonWidth), px(kButtonHeight), SWP_NOZORDER);
    SetWindowPos(text_, nullptr, px(kGap * 2), 0, std::max(0, deny_x - px(kGap * 3)), height, SWP_NOZORDER);
}

bool PermissionBar::key(bool allow) {
    if (!shown_) return false;
    // A key counts from its press, which is now.
    if (delay_.takes_press()) answer(allow);
    // True whenever the bar is up, even if the press came too early to count.
    return true;
}

void PermissionBar::answer(bool allow) {
    if (!shown_ || !delay_.takes_press()) return;
    // The answer may show the next question at once.
    if (answered_) answered_(allow);
}

void PermissionBar::arm() {
    const std::optional<std::int64_t> wait = delay_.wait_us();
    if (!wait) return;
    // The timer can fire before the delay has run out by its own clock. The rest is then waited
    // for: 1500 microseconds left gives a timer of 2 ms.
    if (*wait > 0) {
        SetTimer(bar_, kArmTimer, static_cast<UINT>(*wait / 1000) + 1, nullptr);
        return;
    }
    update_buttons();
    log::debug(kLogDomain, "the prompt takes answers");
}

void PermissionBar::update_buttons() {
    // The result depends on the time of the call, so this runs at the start of a question and
    // again from arm(). Disabled buttons receive no mouse or keyboard input.
    const BOOL on = delay_.takes_press() ? TRUE : FALSE;
    EnableWindow(deny_, on);
    EnableWindow(allow_, on);
}

LRESULT CALLBACK PermissionBar::bar_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        adopt_window_object<PermissionBar>(hwnd, lparam);
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    auto* self = window_object<PermissionBar>(hwnd);
    if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
        case WM_TIMER:
            if (wparam == kArmTimer) {
                // Win32 timers repeat until killed. This comes before arm(), which may set the
                // same timer again.
                KillTimer(hwnd, kArmTimer);
                self->arm();
                return 0;
            }
            break;
        case WM_COMMAND:
            if (HIWORD(wparam) == BN_CLICKED && (LOWORD(wparam) == kAllowId || LOWORD(wparam) == kDenyId)) {
                self->answer(LOWORD(wparam) == kAllowId);
                return 0;
            }
            break;
        case WM_CTLCOLORSTATIC: {
            auto* dc = reinterpret_cast<HDC>(wparam);  // NOLINT(performance-no-int-to-ptr): the message's contract
            SetBkColor(dc, GetSysColor(COLOR_INFOBK));
            SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
            // The system owns this brush, so it is not deleted. The text's background colour set
            // above matches it.
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_INFOBK));
        }
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace shell::win32
