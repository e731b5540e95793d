#include "desktop/win32/toast_notifications.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <utility>

#include "desktop/win32/toast_document.h"
#include "desktop/win32/message_data.h"
#include "desktop/win32/wide.h"

// The toasts are Windows Runtime classes. Their interfaces come with the Windows SDK's
// headers; a toolchain without them (mingw-w64 up to at least version 10, whose headers
// stop short of Windows.UI.Notifications and Windows.Data.Xml.Dom) builds the program
// without toasts: showing one then fails at its first step, and the notification service
// takes its fallback path as for any other failure.
#if __has_include(<windows.ui.notifications.h>) && __has_include(<windows.data.xml.dom.h>) && \
    __has_include(<wrl/event.h>)
#define ORMEL_WINRT_TOASTS 1
#include <roapi.h>
#include <windows.data.xml.dom.h>
#include <windows.ui.notifications.h>
#include <wrl/client.h>
#include <wrl/event.h>
#include <wrl/wrappers/corewrappers.h>
#else
#define ORMEL_WINRT_TOASTS 0
#endif

namespace ormel::desktop::win32 {

namespace {

// The server name the listener is told: there is only this one.
constexpr std::string_view kServerName = "windows-toasts";
constexpr std::string_view kDefaultAction = "default";
constexpr UINT kActivatedMessage = WM_APP + 1;
constexpr wchar_t kWindowClass[] = L"ormel-toast-activations";

// What a toolchain without the toast interfaces answers: the step is not there at all.
constexpr HRESULT kToastsNotBuilt = E_NOTIMPL;

// A fallback that started with an empty line: the toast has an empty line of its own.
std::string_view without_leading_line(std::string_view body) {
    if (!body.empty() && body.front() == '\n') body.remove_prefix(1);
    return body;
}

}  // namespace

unsigned long windows_major_version() {
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return 0;
    auto* get_version =
        reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (get_version == nullptr) return 0;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (get_version(&info) != 0) return 0;
    return info.dwMajorVersion;
}

#if ORMEL_WINRT_TOASTS
long show_toast(const std::string& document, const std::string& sender, std::function<void()> on_activated) {
    using namespace ABI::Windows::Data::Xml::Dom;
    using namespace ABI::Windows::UI::Notifications;
    using ABI::Windows::Foundation::ITypedEventHandler;
    using Microsoft::WRL::Callback;
    using Microsoft::WRL::ComPtr;
    using Microsoft::WRL::Wrappers::HStringReference;

    // A thread that has an apartment already keeps it.
    const HRESULT initialised = RoInitialize(RO_INIT_MULTITHREADED);
    if (FAILED(initialised) && initialised != RPC_E_CHANGED_MODE) return initialised;
    struct Uninitialise {
        bool needed;
        ~Uninitialise() {
            if (needed) RoUninitialize();
        }
    } uninitialise{SUCCEEDED(initialised)};

    ComPtr<IInspectable> created;
    HRESULT status =
        RoActivateInstance(HStringReference(RuntimeClass_Windows_Data_Xml_Dom_XmlDocument).Get(), &created);
    if (FAILED(status)) return status;
    ComPtr<IXmlDocument> xml;
    if (status = created.As(&xml); FAILED(status)) return status;
    ComPtr<IXmlDocumentIO> loader;
    if (status = xml.As(&loader); FAILED(status)) return status;
    const std::wstring text = widen(document);
    if (status = loader->LoadXml(HStringReference(text.c_str(), static_cast<unsigned>(text.size())).Get());
        FAILED(status))
        return status;

    ComPtr<IToastNotificationFactory> factory;
    status = RoGetActivationFactory(HStringReference(RuntimeClass_Windows_UI_Notifications_ToastNotification).Get(),
                                    IID_PPV_ARGS(&factory));
    if (FAILED(status)) return status;
    ComPtr<IToastNotification> toast;
    if (status = factory->CreateToastNotification(xml.Get(), &toast); FAILED(status)) return status;
    if (on_activated) {
        // Only activation: dismissal and failure have no handler.
        EventRegistrationToken token{};
        auto handler = Callback<ITypedEventHandler<ToastNotification*, IInspectable*>>(
            [on_activated = std::move(on_activated)](IToastNotification*, IInspectable*) -> HRESULT {
                on_activated();
                return S_OK;
            });
        if (status = toast->add_Activated(handler.Get(), &token); FAILED(status)) return status;
    }

    ComPtr<IToastNotificationManagerStatics> manager;
    status = RoGetActivationFactory(
        HStringReference(RuntimeClass_Windows_UI_Notifications_ToastNotificationManager).Get(), IID_PPV_ARGS(&manager));
    if (FAILED(status)) return status;
    // The sender is the application identifier as given; the process sets no application
    // user model id of its own.
    const std::wstring id = widen(sender);
    ComPtr<IToastNotifier> notifier;
    status = manager->CreateToastNotifierWithId(HStringReference(id.c_str(), static_cast<unsigned>(id.size())).Get(),
                                                &notifier);
    if (FAILED(status)) return status;
    return notifier->Show(toast.Get());
}
#else
long show_toast(const std::string& /*document*/, const std::string& /*sender*/,
                std::function<void()> /*on_activated*/) {
    return kToastsNotBuilt;
}
#endif

namespace {

// A toast's outcome as the notification service reports it.
shell::Result<void> toast_result(long status) {
    if (status == kToastsNotBuilt && !ORMEL_WINRT_TOASTS)
        return shell::fail("this build shows no toasts: its Windows headers do not declare Windows.UI.Notifications");
    if (FAILED(status)) {
        const std::string text = system_message(static_cast<DWORD>(status));
        return shell::fail("cannot show the toast: " + (text.empty() ? std::string("error") : text) + " (os error " +
                           std::to_string(status) + ")");
    }
    return {};
}

}  // namespace

struct ToastNotificationServer::State {
    Listener* listener = nullptr;  // UI thread only
    std::atomic<HWND> window{nullptr};
    std::atomic<std::uint32_t> next_id{1};
};

namespace {

LRESULT CALLBACK activation_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = message_data<const CREATESTRUCTW>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (message == kActivatedMessage) {
        using Listener = NotificationServer::Listener;
        auto** listener = window_data<Listener*>(window);
        if (listener != nullptr && *listener != nullptr)
            (*listener)->on_action(static_cast<std::uint32_t>(wparam), kServerName, kDefaultAction);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

ToastNotificationServer::ToastNotificationServer() : state_(std::make_shared<State>()) {}

ToastNotificationServer::~ToastNotificationServer() { stop(); }

shell::Result<void> ToastNotificationServer::start(Listener& listener) {
    State& s = *state_;
    s.listener = &listener;
    if (s.window.load() != nullptr) return {};
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = activation_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = kWindowClass;
    RegisterClassExW(&window_class);  // fails harmlessly when a server before us registered it
    // Without it a toast's click does nothing; showing still works, so this is no failure.
    HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, &s.listener);
    s.window.store(window);
    return {};
}

void ToastNotificationServer::stop() {
    State& s = *state_;
    s.listener = nullptr;
    if (HWND window = s.window.exchange(nullptr); window != nullptr) DestroyWindow(window);
}

shell::Result<void> ToastNotificationServer::show(const NotificationRequest& request, Shown on_shown) {
    const std::string document = toast_document(toast_template(windows_major_version()), request.summary, request.body);
    const std::uint32_t id = state_->next_id.fetch_add(1);
    std::function<void()> on_activated;
    if (request.activatable) {
        // From the notification system's thread to the UI thread's message window; a server
        // stopped meanwhile takes nothing.
        on_activated = [weak = std::weak_ptr<State>(state_), id] {
            if (auto state = weak.lock())
                if (HWND window = state->window.load(); window != nullptr)
                    PostMessageW(window, kActivatedMessage, id, 0);
        };
    }
    TRY(toast_result(show_toast(document, request.sender_id, std::move(on_activated))));
    // Gives the notification system a moment with the toast before the command answers.
    Sleep(10);
    if (on_shown) on_shown(id, std::string(kServerName));
    return {};
}

shell::Result<void> ToastNotificationServer::show_fallback(const NotificationRequest& request) {
    const std::string document = fallback_toast_document(toast_template(windows_major_version()), request.summary,
                                                         without_leading_line(request.body));
    // On the caller's thread, like the toast it stands in for: its outcome is the command's.
    return toast_result(show_toast(document, request.sender_id, nullptr));
}

}  // namespace ormel::desktop::win32
