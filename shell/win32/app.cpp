// The application: the thread's message loop, the services in registration order, the set-up
// step run once when the loop is ready, windows and trays by label and id, tasks posted to the
// UI thread through a message-only window, and exit.
#include <windows.h>
// after windows.h, which it needs
#include <objbase.h>

#include <algorithm>
#include <string>

#include "backend.h"
#include "shell/log.h"

namespace shell {

Result<std::unique_ptr<Application>> Builder::build(AppConfig config, std::vector<std::string> args) && {
    auto app = std::make_unique<win32::ShellApp>(std::move(config), std::move(args), std::move(*this));
    TRY(app->create_message_window());
    TRY(app->init_services());
    return std::unique_ptr<Application>(std::move(app));
}

}  // namespace shell

namespace shell::win32 {
namespace {

constexpr std::string_view kLogDomain = "ormel-window";
constexpr wchar_t kMessageClass[] = L"OrmelShellMessages";

}  // namespace

ShellApp::ShellApp(AppConfig config, std::vector<std::string> args, Builder builder)
    : config_(std::move(config)), args_(std::move(args)), builder_(std::move(builder)) {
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
    // The set-up step runs once, as the first thing the loop does after what the services
    // posted while they were initialised.
    if (!exiting_ && PostMessageW(message_window_, kReadyMessage, 0, 0)) {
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
    shut_down();
    return exit_code_;
}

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

void ShellApp::run_setup() {
    if (setup_done_ || exiting_) return;
    setup_done_ = true;
    if (builder_.setup_) {
        auto r = builder_.setup_(*this);
        // A quit that arrived while the set-up step waited (a --quit launch) is no failure.
        if (!r && !exiting_) {
            // Start-up ends here: the standard error stream says why, and a message box too
            // when the user has something to do about it (install the browser's runtime).
            log::failure(kLogDomain, "Failed to setup app: " + r.error().message);
            // Nothing ran, so nothing is saved: no service's exit handling runs.
            finished_ = true;
            if (startup_notice_)
                MessageBoxW(nullptr, wide(*startup_notice_).c_str(), wide(config_.product_name).c_str(),
                            MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
            exit(1);
        }
    }
}

void ShellApp::exit(int code) {
    if (exiting_) return;
    exiting_ = true;
    exit_code_ = code;
    if (!ran_) return;  // run() sees it before it starts the loop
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

void ShellApp::end_session() {
    exit(0);
    // Called from a window's or the tray's own message handling: the objects stay until the
    // loop has ended, only their work is done.
    finish();
}

void ShellApp::finish() {
    // Nothing new starts from here on: no set-up step, no posted task.
    {
        std::lock_guard lock(posted_mutex_);
        accepting_posts_ = false;
        posted_.clear();
    }
    if (ran_ && !finished_) {
        finished_ = true;
        for (auto& service : builder_.services_) service->on_exit(*this);
    }
    for (auto& tray : trays_)
        if (auto* icon = dynamic_cast<NotifyTray*>(tray.get())) icon->remove();
}

void ShellApp::shut_down() {
    finish();
    trays_.clear();
    for (auto& window : windows_) window->destroy();
    windows_.clear();
    dead_windows_.clear();
}

Window* ShellApp::window(std::string_view label) { return app_window(label); }

AppWindow* ShellApp::app_window(std::string_view label) {
    for (auto& w : windows_)
        if (!w->destroyed() && w->label() == label) return w.get();
    return nullptr;
}

Result<void> ShellApp::apply_to_window(AppWindow& window, std::string_view what, WindowOp op) {
    if (on_ui_thread()) {
        if (window.destroyed()) return fail("the window is gone");
        return op(window);
    }
    post([label = window.label(), what = std::string(what), op = std::move(op)](App& app) {
        AppWindow* live = static_cast<ShellApp&>(app).app_window(label);
        if (!live) {
            log::debug(kLogDomain, [&] { return what + " of window \"" + label + "\": the window is gone"; });
            return;
        }
        log::dropped(kLogDomain, op(*live), [&] { return what + " of window \"" + label + "\""; });
    });
    return {};
}

Tray* ShellApp::tray(std::string_view id) {
    for (auto& t : trays_)
        if (t->id() == id) return t.get();
    return nullptr;
}

Result<Window*> ShellApp::create_window(WindowSpec spec) {
    if (spec.label.empty()) return fail("a window needs a label");
    if (window(spec.label)) return fail("a window labelled \"" + spec.label + "\" exists already");
    auto window = std::make_unique<AppWindow>(*this, std::move(spec));
    if (auto r = window->create(); !r) {
        window->destroy();
        return unexpected(std::move(r).error());
    }
    AppWindow* raw = window.get();
    windows_.push_back(std::move(window));
    // Loading starts before the services see the window, so nothing they do delays it.
    raw->start();
    for (auto& service : builder_.services_) {
        service->on_window_created(*this, *raw);
        if (raw->destroyed()) return fail("the window was closed while it was being created");
    }
    return static_cast<Window*>(raw);
}

Result<Tray*> ShellApp::create_tray(TraySpec spec) {
    if (tray(spec.id)) return fail("a tray icon with id \"" + spec.id + "\" exists already");
    trays_.push_back(TRY(NotifyTray::create(*this, std::move(spec))));
    return trays_.back().get();
}

void ShellApp::deliver_window_event(AppWindow& window, const WindowEvent& event) {
    builder_.deliver_window_event(*this, window, event, [&window] { return window.destroyed(); });
}

void ShellApp::window_destroyed(AppWindow& window) {
    // Freed from the loop, not from inside the window's own message handling.
    if (std::find(dead_windows_.begin(), dead_windows_.end(), &window) == dead_windows_.end())
        dead_windows_.push_back(&window);
    PostMessageW(message_window_, kReapMessage, 0, 0);
}

void ShellApp::reap() {
    auto dead = std::exchange(dead_windows_, {});
    std::erase_if(windows_, [&](const std::unique_ptr<AppWindow>& w) {
        return std::find(dead.begin(), dead.end(), w.get()) != dead.end();
    });
}

void ShellApp::post(std::function<void(App&)> task) {
    std::lock_guard lock(posted_mutex_);
    if (!accepting_posts_) return;
    posted_.push_back(std::move(task));
    // One message stands for every task queued until it is handled.
    if (!post_pending_) post_pending_ = PostMessageW(message_window_, kPostedMessage, 0, 0) != FALSE;
}

void ShellApp::run_posted() {
    std::deque<std::function<void(App&)>> tasks;
    {
        std::lock_guard lock(posted_mutex_);
        tasks.swap(posted_);
        post_pending_ = false;
    }
    // In the order posted; a task posted meanwhile goes to the next round.
    for (auto& task : tasks)
        if (task) task(*this);
}

}  // namespace shell::win32
