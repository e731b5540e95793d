#include "desktop/win32/instance_window.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "desktop/win32/message_data.h"
#include "desktop/win32/wide.h"

namespace ormel::desktop::win32 {

namespace {

// No activation, layered, tool window, transparent: no area, no taskbar button, never
// focused, mouse input passes through. Not a message-only window: FindWindowW does not
// see those.
constexpr DWORD kReceiverExStyle = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;
constexpr LONG_PTR kReceiverStyle = static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE);
static_assert(kReceiverExStyle == 0x080800A0);

using Receiver = std::function<void(const ForwardFrame&)>;

LRESULT CALLBACK receiver_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CREATE: {
            const auto* create = message_data<const CREATESTRUCTW>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            return 0;
        }
        case WM_COPYDATA: {
            const auto* data = message_data<const COPYDATASTRUCT>(lparam);
            if (data == nullptr) return TRUE;
            if (data->dwData != kCopyDataFormat && data->dwData != kCopyDataFormatLegacy) return TRUE;
            auto* receiver = window_data<Receiver>(window);
            if (receiver == nullptr || !*receiver) return TRUE;
            ForwardFrame frame;
            frame.format = data->dwData;
            if (data->lpData != nullptr && data->cbData > 0)
                frame.payload.assign(static_cast<const char*>(data->lpData), data->cbData);
            // A copy: the callback may stop the listening and so drop the stored one.
            Receiver call = *receiver;
            call(frame);
            return TRUE;
        }
        case WM_DESTROY:
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace

struct WindowInstanceTransport::State {
    std::wstring mutex_name, class_name, window_title;
    HANDLE mutex = nullptr;
    HWND receiver = nullptr;  // ours, as the first instance
    ATOM window_class = 0;
    HWND target = nullptr;  // the running instance's, as a second launch
    // Lives as long as the window may call it; empty once listening stopped.
    Receiver on_message;
};

WindowInstanceTransport::WindowInstanceTransport() : state_(std::make_unique<State>()) {}

WindowInstanceTransport::~WindowInstanceTransport() { release(); }

InstanceTransport::Claim WindowInstanceTransport::claim(std::string_view identifier) {
    State& s = *state_;
    const std::wstring id = widen(identifier);
    s.mutex_name = id + L"-sim";
    s.class_name = id + L"-sic";
    s.window_title = id + L"-siw";
    // No "Global\" or "Local\" prefix: the session's own namespace, one first instance per
    // logon session. The initial ownership is kept for the life of the process.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, s.mutex_name.c_str());
    const DWORD error = GetLastError();
    if (mutex != nullptr && error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return Claim::Taken;
    }
    // No mutex at all (the name taken by an object of another kind, or no right to it): the
    // names cannot be claimed, and running as first could make two first instances.
    if (mutex == nullptr) return Claim::Failed;
    s.mutex = mutex;
    return Claim::Ours;
}

bool WindowInstanceTransport::listen(std::function<void(const ForwardFrame&)> on_message) {
    State& s = *state_;
    if (s.receiver != nullptr) return false;
    s.on_message = std::move(on_message);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = 0;
    window_class.lpfnWndProc = receiver_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = s.class_name.c_str();
    // A class that cannot be registered shows in the window that then cannot be made.
    s.window_class = RegisterClassExW(&window_class);
    s.receiver = CreateWindowExW(kReceiverExStyle, s.class_name.c_str(), s.window_title.c_str(), 0, 0, 0, 0, 0, nullptr,
                                 nullptr, instance, &s.on_message);
    if (s.receiver == nullptr) return false;
    SetWindowLongPtrW(s.receiver, GWL_STYLE, kReceiverStyle);
    return true;
}

bool WindowInstanceTransport::listening() const { return state_->receiver != nullptr && state_->on_message; }

void WindowInstanceTransport::stop_listening() {
    // The window stays, so a launch meanwhile still finds this instance; it is answered at
    // once and changes nothing.
    state_->on_message = nullptr;
}

void WindowInstanceTransport::release() {
    State& s = *state_;
    s.on_message = nullptr;
    if (s.mutex != nullptr) {
        ReleaseMutex(s.mutex);
        CloseHandle(s.mutex);
        s.mutex = nullptr;
    }
    if (s.receiver != nullptr) {
        DestroyWindow(s.receiver);
        s.receiver = nullptr;
    }
    if (s.window_class != 0) {
        UnregisterClassW(s.class_name.c_str(), GetModuleHandleW(nullptr));
        s.window_class = 0;
    }
}

bool WindowInstanceTransport::find_receiver() {
    State& s = *state_;
    s.target = FindWindowW(s.class_name.c_str(), s.window_title.c_str());
    if (s.target == nullptr) return false;
    // The running instance brings its window forward although this launch is the one the
    // user started; without the permission the system would only flash its button.
    DWORD process = 0;
    GetWindowThreadProcessId(s.target, &process);
    if (process != 0) AllowSetForegroundWindow(process);
    return true;
}

int WindowInstanceTransport::send(const ForwardFrame& frame, std::chrono::steady_clock::time_point deadline) {
    State& s = *state_;
    if (s.target == nullptr) return static_cast<int>(ERROR_INVALID_WINDOW_HANDLE);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const UINT timeout = static_cast<UINT>(std::max<long long>(left.count(), 1));
    COPYDATASTRUCT data{};
    data.dwData = static_cast<ULONG_PTR>(frame.format);
    data.cbData = static_cast<DWORD>(frame.payload.size());
    data.lpData = frame.payload.empty() ? nullptr : const_cast<char*>(frame.payload.data());
    SetLastError(0);
    const LRESULT sent =
        SendMessageTimeoutW(s.target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, timeout, nullptr);
    if (sent != 0) return 0;
    const DWORD error = GetLastError();
    // A failure the system gives no code for is still a failure (and so warned about).
    return static_cast<int>(error != 0 ? error : ERROR_TIMEOUT);
}

std::string WindowInstanceTransport::current_directory() const {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return {};
    std::wstring directory(needed, L'\0');
    const DWORD length = GetCurrentDirectoryW(needed, directory.data());
    if (length == 0 || length >= needed) return {};
    directory.resize(length);
    return narrow(directory);
}

}  // namespace ormel::desktop::win32
