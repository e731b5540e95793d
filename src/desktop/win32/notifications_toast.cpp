#include "desktop/win32/notifications_toast.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <utility>

#include "desktop/win32/toast_document.h"
#include "desktop/win32/message_data.h"
#include "desktop/win32/wide.h"

// The toasts are Windows Runtime classes, reached through the declarations of toast_abi.h
// and the runtime's functions in combase.dll, taken at run time from the system folder: the
// executable imports no API-set DLL for them. Where the runtime has no toast class (Wine),
// showing one fails at its first step and the notification service takes its fallback.
#include <hstring.h>
#include <objbase.h>

#include "base/win32/com.h"
#include "desktop/win32/toast_abi.h"

namespace ormel::desktop::win32 {

using base::com::Ptr;

namespace {

// The server name the listener is told: there is only this one.
constexpr std::string_view kServerName = "windows-toasts";
constexpr std::string_view kDefaultAction = "default";
constexpr UINT kActivatedMessage = WM_APP + 1;
constexpr wchar_t kWindowClass[] = L"ormel-toast-activations";

// What a system without the Windows Runtime's functions answers: the step is not there at all.
const HRESULT kNoRuntime = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);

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

namespace {

// The Windows Runtime's functions, from combase.dll.
struct Runtime {
    using InitializeFn = HRESULT(WINAPI*)(int);
    using UninitializeFn = void(WINAPI*)();
    using ActivateFn = HRESULT(WINAPI*)(HSTRING, IInspectable**);
    using FactoryFn = HRESULT(WINAPI*)(HSTRING, REFIID, void**);
    using StringFn = HRESULT(WINAPI*)(PCWSTR, UINT32, HSTRING_HEADER*, HSTRING*);
    InitializeFn initialize = nullptr;
    UninitializeFn uninitialize = nullptr;
    ActivateFn activate = nullptr;
    FactoryFn factory = nullptr;
    StringFn string_reference = nullptr;

    [[nodiscard]] bool complete() const {
        return initialize && uninitialize && activate && factory && string_reference;
    }
};

template <class F>
F entry(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const Runtime& runtime() {
    static const Runtime loaded = [] {
        Runtime r;
        HMODULE combase = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (combase == nullptr) return r;
        r.initialize = entry<Runtime::InitializeFn>(combase, "RoInitialize");
        r.uninitialize = entry<Runtime::UninitializeFn>(combase, "RoUninitialize");
        r.activate = entry<Runtime::ActivateFn>(combase, "RoActivateInstance");
        r.factory = entry<Runtime::FactoryFn>(combase, "RoGetActivationFactory");
        r.string_reference = entry<Runtime::StringFn>(combase, "WindowsCreateStringReference");
        return r;
    }();
    return loaded;
}

// A string the runtime reads without a copy; `text` outlives it.
class StringReference {
public:
    StringReference(const Runtime& r, const std::wstring& text) {
        status_ = r.string_reference(text.c_str(), static_cast<UINT32>(text.size()), &header_, &string_);
    }
    [[nodiscard]] HRESULT status() const { return status_; }
    [[nodiscard]] HSTRING get() const { return string_; }

private:
    HSTRING_HEADER header_{};
    HSTRING string_ = nullptr;
    HRESULT status_ = E_FAIL;
};

}  // namespace

long show_toast(const std::string& document, const std::string& sender, std::function<void()> on_activated) {
    const Runtime& r = runtime();
    if (!r.complete()) return kNoRuntime;
    // A thread that has an apartment already keeps it.
    const HRESULT initialised = r.initialize(abi::kMultithreaded);
    if (FAILED(initialised) && initialised != RPC_E_CHANGED_MODE) return initialised;
    struct Uninitialise {
        const Runtime& r;
        bool needed;
        ~Uninitialise() {
            if (needed) r.uninitialize();
        }
    } uninitialise{r, SUCCEEDED(initialised)};

    const std::wstring xml_class = abi::kXmlDocumentClass;
    const StringReference xml_name(r, xml_class);
    if (FAILED(xml_name.status())) return xml_name.status();
    Ptr<IInspectable> created;
    HRESULT status = r.activate(xml_name.get(), created.out());
    if (FAILED(status)) return status;
    Ptr<abi::IXmlDocument> xml;
    if (status = created->QueryInterface(abi::kIID_IXmlDocument, xml.out_void()); FAILED(status)) return status;
    Ptr<abi::IXmlDocumentIO> loader;
    if (status = created->QueryInterface(abi::kIID_IXmlDocumentIO, loader.out_void()); FAILED(status)) return status;
    const std::wstring text = widen(document);
    const StringReference xml_text(r, text);
    if (FAILED(xml_text.status())) return xml_text.status();
    if (status = loader->LoadXml(xml_text.get()); FAILED(status)) return status;

    const std::wstring toast_class = abi::kToastNotificationClass;
    const StringReference toast_name(r, toast_class);
    if (FAILED(toast_name.status())) return toast_name.status();
    Ptr<abi::IToastNotificationFactory> factory;
    status = r.factory(toast_name.get(), abi::kIID_IToastNotificationFactory, factory.out_void());
    if (FAILED(status)) return status;
    Ptr<abi::IToastNotification> toast;
    if (status = factory->CreateToastNotification(xml.get(), toast.out()); FAILED(status)) return status;
    if (on_activated) {
        // Only activation: dismissal and failure have no handler.
        EventRegistrationToken token{};
        // Called on the notification system's thread, hence agile.
        const auto handler =
            base::com::handler<abi::IToastActivatedHandler, abi::kIID_IToastActivatedHandler, IID_IAgileObject>(
                [on_activated = std::move(on_activated)](abi::IToastNotification*, IInspectable*) {
                    on_activated();
                    return S_OK;
                });
        if (status = toast->add_Activated(handler.get(), &token); FAILED(status)) return status;
    }

    const std::wstring manager_class = abi::kToastNotificationManagerClass;
    const StringReference manager_name(r, manager_class);
    if (FAILED(manager_name.status())) return manager_name.status();
    Ptr<abi::IToastNotificationManagerStatics> manager;
    status = r.factory(manager_name.get(), abi::kIID_IToastNotificationManagerStatics, manager.out_void());
    if (FAILED(status)) return status;
    // The sender is the application identifier as given; the process sets no application
    // user model id of its own.
    const std::wstring id = widen(sender);
    const StringReference sender_id(r, id);
    if (FAILED(sender_id.status())) return sender_id.status();
    Ptr<abi::IToastNotifier> notifier;
    if (status = manager->CreateToastNotifierWithId(sender_id.get(), notifier.out()); FAILED(status)) return status;
    return notifier->Show(toast.get());
}

namespace {

// A toast's outcome as the notification service reports it.
shell::Result<void> toast_result(long status) {
    if (status == kNoRuntime && !runtime().complete())
        return shell::fail("this system has no Windows Runtime to show toasts with");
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
