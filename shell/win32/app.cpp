// The Win32 application: the thread's message loop, the wake-ups of the application core
// (shell/app_core.h) through a message-only window, and the windows and notification-area
// icons the core asks for.
#include <windows.h>
// after windows.h, which it needs
#include <objbase.h>

#include <string>

#include "backend.h"
#include "shell/log.h"

namespace shell {

Result<std::unique_ptr<Application>> Builder::build(AppConfig config, std::vector<std::string> args) && {
    auto app = std::make_unique<win32::ShellApp>(std::move(config), std::move(args), std::move(*this));
    TRY(app->create_message_window());
    return AppCore::init_services(std::move(app));
}

}  // namespace shell

namespace shell::win32 {
namespace {

constexpr std::string_view kLogDomain = "ormel-window";
constexpr wchar_t kMessageClass[] = L"OrmelShellMessages";

}  // namespace

ShellApp::ShellApp(AppConfig config, std::vector<std::string> args, Builder builder)
    : AppCore(std::move(config), std::move(args), std::move(builder)) {
    // The UI thread is a single-threaded apartment: the taskbar list and the embedded browser
    // are apartment-threaded objects.
    com_initialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
}

ShellApp::~ShellApp() {
    shut_down();
    // The browser's objects go while COM is still there.
    browser_environment_.reset();
    if (message_window_) DestroyWindow(std::exchange(message_window_, nullptr));
    if (com_initialised_) CoUninitialize();
}

Result<void> ShellApp::create_message_window() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = message_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kMessageClass;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail("cannot register the message window's class (os error " + std::to_string(GetLastError()) + ")");
    message_window_ =
        CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), this);
    if (!message_window_)
        return fail("cannot create the message window (os error " + std::to_string(GetLastError()) + ")");
    return {};
}

void ShellApp::run_loop() {
    // The set-up step runs once, as the first thing the loop does after what the services
    // posted while they were initialised.
    if (!PostMessageW(message_window_, kReadyMessage, 0, 0)) return;
    MSG msg;
    unsigned failures_in_a_row = 0;
    // Only WM_QUIT (0) ends the loop. A failure (-1) is no quit: Wine's fails at a message
    // it cannot pass on (a WM_COPYDATA of 4 MiB from any local program), and the program
    // must go on; a failure that repeats only gives the processor back between tries.
    while (const BOOL got = GetMessageW(&msg, nullptr, 0, 0)) {
        if (got == -1) {
            log::warning(kLogDomain, "a message could not be read (os error " + std::to_string(GetLastError()) +
                                         "); the program goes on");
            if (++failures_in_a_row >= 100) Sleep(10);
            continue;
        }
        failures_in_a_row = 0;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void ShellApp::quit_loop(int code) {
    if (on_ui_thread()) {
        PostQuitMessage(code);
        return;
    }
    // WM_QUIT belongs to the UI thread's queue; from elsewhere it is posted there.
    if (!PostThreadMessageW(ui_thread_, WM_QUIT, static_cast<WPARAM>(code), 0)) {
        // Nothing reaches the loop any more: the exit handling runs now, then the process ends.
        shut_down();
        ExitProcess(static_cast<UINT>(code));
    }
}

// One message stands for every task queued until it is handled.
bool ShellApp::wake() { return PostMessageW(message_window_, kPostedMessage, 0, 0) != FALSE; }

void ShellApp::schedule_reap() { PostMessageW(message_window_, kReapMessage, 0, 0); }

LRESULT CALLBACK ShellApp::message_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        adopt_window_object<ShellApp>(hwnd, lparam);
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    auto* self = window_object<ShellApp>(hwnd);
    if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
        case kPostedMessage:
            self->run_posted();
            return 0;
        case kReadyMessage:
            self->run_setup();
            return 0;
        case kReapMessage:
            self->reap();
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

void ShellApp::setup_failed() {
    // A message box too when the user has something to do about it (install the browser's runtime).
    if (startup_notice_)
        MessageBoxW(nullptr, wide(*startup_notice_).c_str(), wide(config().product_name).c_str(),
                    MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

void ShellApp::end_session() {
    exit(0);
    // Called from a window's or the tray's own message handling: the objects stay until the
    // loop has ended, only their work is done.
    finish();
}

Result<std::unique_ptr<CoreWindow>> ShellApp::make_window(WindowSpec spec) {
    auto window = std::make_unique<ShellWindow>(*this, std::move(spec));
    if (auto r = window->create(); !r) {
        window->destroy();
        return unexpected(std::move(r).error());
    }
    return std::unique_ptr<CoreWindow>(std::move(window));
}

Result<std::unique_ptr<CoreTray>> ShellApp::make_tray(TraySpec spec) {
    return std::unique_ptr<CoreTray>(TRY(NotifyTray::create(*this, std::move(spec))));
}

}  // namespace shell::win32
