// The embedded browser host: one WebView2 controller filling a window's client area, its
// environment shared by every window (WEBVIEW2.md). The loader DLL is not linked: it is loaded
// from the executable's own folder by its full path, so the executable imports only system
// DLLs and a DLL of the same name elsewhere on the search path is never taken.
#include <windows.h>
// after windows.h, which they need
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <WebView2.h>

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "backend.h"
#include "com_object.h"
#include "permission_bar.h"
#include "shell/download.h"
#include "shell/keys.h"
#include "shell/log.h"
#include "shell/navigation_ledger.h"
#include "shell/page_recovery.h"
#include "shell/page_set.h"
#include "shell/site_access.h"
#include "url/url.h"

namespace shell::win32 {
namespace {

constexpr std::string_view kLogDomain = "ormel-window";
constexpr std::string_view kDownloadDomain = "ormel-downloads";
constexpr std::string_view kPermissionDomain = "ormel-permissions";
// The latest navigations of the page and its frames a download is traced back to.
constexpr std::size_t kRememberedNavigations = 32;
constexpr wchar_t kLoaderFile[] = L"WebView2Loader.dll";
constexpr wchar_t kTimerClass[] = L"OrmelBrowserTimers";
// How long a window waits for its browser: the first start of the runtime on a slow machine
// takes seconds, a browser that never answers must not keep the program from ending.
constexpr DWORD kCreateTimeoutMs = 30'000;
constexpr UINT_PTR kStartPageTimer = 1;
constexpr UINT kRebuildMessage = WM_APP + 1;  // the browser process was lost: make a new one

using com::Ptr;
using com::TaskString;

#define ORMEL_HANDLER(Name) com::handler<ICoreWebView2##Name##Handler, IID_ICoreWebView2##Name##Handler>

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using VersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

std::string narrow(const std::wstring& text) { return base::wide_to_utf8(text); }

std::string hresult_text(HRESULT hr) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08lx", static_cast<unsigned long>(hr));
    return buffer;
}

// The folder of the running executable, with its trailing separator.
std::wstring executable_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// %LOCALAPPDATA%\<identifier>, or "" when the folder is unknown (the browser's default then).
std::wstring user_data_folder(const std::string& identifier) {
    PWSTR base = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &base)) && base)
        folder = std::wstring(base) + L"\\" + wide(identifier);
    CoTaskMemFree(base);
    return folder;
}

// Runs the thread's messages until `done` or the deadline. Posted tasks, other windows and
// the single-instance receiver keep working meanwhile, so a second launch, a quit or the end
// of the session can arrive here; a quit is put back for the outer loop and ends the wait.
enum class Waited { Done, TimedOut, Quit };
template <class Done>
Waited run_messages_until(Done&& done, DWORD timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    while (!done()) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                return Waited::Quit;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (done()) return Waited::Done;
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return Waited::TimedOut;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    return Waited::Done;
}

// The options object the environment is made with: the browser's extra command line, the
// rest at the browser's defaults.
class EnvironmentOptions final
    : public com::Object<ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions> {
public:
    explicit EnvironmentOptions(std::wstring arguments) : arguments_(std::move(arguments)) {}
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return com::task_copy(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        arguments_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return com::task_copy(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        language_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return com::task_copy(version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        version_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
        if (!value) return E_POINTER;
        *value = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

private:
    std::wstring arguments_;
    std::wstring language_;
    std::wstring version_;
};

// The pixel format the browser takes colours in.
COREWEBVIEW2_COLOR browser_colour(std::uint32_t rgb) {
    return {255, static_cast<BYTE>(rgb >> 16), static_cast<BYTE>(rgb >> 8), static_cast<BYTE>(rgb)};
}

std::optional<Key> key_of(UINT vk) {
    switch (vk) {
        case VK_F3:
            return Key::F3;
        case VK_F5:
            return Key::F5;
        case VK_F11:
            return Key::F11;
        case VK_LEFT:
            return Key::Left;
        case VK_RIGHT:
            return Key::Right;
        case 'F':
            return Key::F;
        case 'P':
            return Key::P;
        case 'R':
            return Key::R;
        default:
            return std::nullopt;
    }
}

bool key_down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// A JSON text with nothing the page's JSON parser reads differently: the program's UTF-8 as
// the browser's UTF-16.
std::wstring json_text(const Json& value) { return wide(value.dump(-1, ' ', false, Json::error_handler_t::replace)); }

// ---- downloads ----

// The user's Downloads folder, made if it is missing.
Result<std::wstring> download_folder() {
    PWSTR path = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &path);
    std::wstring folder = SUCCEEDED(hr) && path ? std::wstring(path) : std::wstring();
    CoTaskMemFree(path);
    if (folder.empty()) return fail("the download folder is unknown (" + hresult_text(hr) + ")");
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return folder;
}

// Whether anything is at `path`, or might be (a name that cannot be checked is not free).
bool path_taken(const std::wstring& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// The last component of a path the browser suggests.
std::string file_part(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    return narrow(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

std::string file_uri(const std::wstring& folder) {
    std::wstring buffer(folder.size() * 3 + 16, L'\0');  // every character percent-encoded, and the scheme
    auto size = static_cast<DWORD>(buffer.size());
    if (FAILED(UrlCreateFromPathW(folder.c_str(), buffer.data(), &size, 0))) return {};
    buffer.resize(size);
    return narrow(buffer);
}

// Why a download stopped, for the user's notification; nullopt for the program's own
// cancellation (the user has no way to cancel one), which needs no word.
std::optional<std::string> interrupt_text(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
    switch (reason) {
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN:
            return std::nullopt;
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED:
            return "the file cannot be written there";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE:
            return "the disk is full";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG:
            return "the file's name is too long";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_MALICIOUS:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_BLOCKED_BY_POLICY:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_SECURITY_CHECK_FAILED:
            return "the system's security check blocked the file";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_TIMEOUT:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_SERVER_DOWN:
            return "the connection failed";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CONTENT_LENGTH_MISMATCH:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT:
            return "the connection ended before the whole file came";
        default:
            return "the download was interrupted (reason " + std::to_string(static_cast<int>(reason)) + ")";
    }
}

// ---- permissions ----

// What a request asks for, in the kinds the program decides on; empty for any other.
std::vector<SiteAccess> site_access_of(COREWEBVIEW2_PERMISSION_KIND kind) {
    switch (kind) {
        case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION:
            return {SiteAccess::Geolocation};
        case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
            return {SiteAccess::Camera};
        case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
            return {SiteAccess::Microphone};
        case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
            return {SiteAccess::ClipboardRead};
        default:
            return {};
    }
}

std::string describe(std::string_view origin, std::span<const SiteAccess> kinds) {
    std::string text(origin);
    for (const SiteAccess kind : kinds) text += " " + std::string(site_access_name(kind));
    return text;
}

}  // namespace

class BrowserEnvironment {
public:
    ~BrowserEnvironment() {
        environment_.reset();
        // The loader stays loaded: the browser's objects may still call into it as they go.
    }

    // The environment whose browser process ended: the next window or rebuild makes a new one.
    void forget(ICoreWebView2Environment* lost) {
        if (environment_.get() == lost) environment_.reset();
    }

    // The shared environment, made on the first call; fails with the reason the browser cannot
    // be had. `runtime_unusable` is told when the runtime is not installed.
    Result<Ptr<ICoreWebView2Environment>> get(const std::string& identifier, const std::string& browser_args,
                                              const std::function<void(bool)>& runtime_unusable) {
        if (environment_) return environment_;
        if (!loader_) {
            const std::wstring path = executable_folder() + kLoaderFile;
            // The full path, and the system folder alone for what it needs in turn.
            loader_ =
                LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
            if (!loader_)
                return fail("the embedded browser's loader cannot be loaded from " + narrow(path) + " (os error " +
                            std::to_string(GetLastError()) + ")");
        }
        auto version = reinterpret_cast<VersionFn>(  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
            reinterpret_cast<void*>(GetProcAddress(loader_, "GetAvailableCoreWebView2BrowserVersionString")));
        auto create = reinterpret_cast<CreateEnvironmentFn>(  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
            reinterpret_cast<void*>(GetProcAddress(loader_, "CreateCoreWebView2EnvironmentWithOptions")));
        if (!version || !create) return fail("the embedded browser's loader lacks its entry points");
        TaskString installed;
        const HRESULT found = version(nullptr, installed.out());
        if (FAILED(found) || installed.wide().empty()) {
            const std::string message =
                "the Microsoft Edge WebView2 Runtime is not installed (" + hresult_text(found) + ")";
            if (runtime_unusable) runtime_unusable(false);
            return fail(message);
        }
        log::debug(kLogDomain, "browser runtime " + narrow(installed.wide()));

        // An empty string would be the browser's own defaults: the window's string is the whole
        // extra command line, exactly as given.
        Ptr<ICoreWebView2EnvironmentOptions> options(new EnvironmentOptions(wide(browser_args)));
        const std::wstring folder = user_data_folder(identifier);
        auto outcome = std::make_shared<std::optional<std::pair<HRESULT, Ptr<ICoreWebView2Environment>>>>();
        auto completed = ORMEL_HANDLER(CreateCoreWebView2EnvironmentCompleted)(
            [outcome](HRESULT result, ICoreWebView2Environment* environment) {
                *outcome = std::make_pair(result, Ptr<ICoreWebView2Environment>::share(environment));
                return S_OK;
            });
        const HRESULT started =
            create(nullptr, folder.empty() ? nullptr : folder.c_str(), options.get(), completed.get());
        if (FAILED(started))
            return fail("the embedded browser's environment cannot be made (" + hresult_text(started) + ")");
        switch (run_messages_until([&] { return outcome->has_value(); }, kCreateTimeoutMs)) {
            case Waited::Quit:
                return fail("the program ended while the embedded browser was starting");
            case Waited::TimedOut:
                return fail("the embedded browser did not start in time");
            case Waited::Done:
                break;
        }
        auto [result, environment] = std::move(**outcome);
        if (FAILED(result) || !environment)
            return fail("the embedded browser's environment cannot be made (" + hresult_text(result) + ")");
        environment_ = std::move(environment);
        return environment_;
    }

private:
    HMODULE loader_ = nullptr;
    Ptr<ICoreWebView2Environment> environment_;
};

namespace {

class WebViewArea final : public BrowserArea {
public:
    WebViewArea(HWND parent, WebViewSetup setup)
        : parent_(parent), setup_(std::move(setup)),
          ledger_([host = setup_.host](const url::Url& target, const NavigationInfo& info) {
              return host->decide_navigation(target, info);
          }) {}
    ~WebViewArea() override {
        *alive_ = false;
        close();
    }
    WebViewArea(const WebViewArea&) = delete;
    WebViewArea& operator=(const WebViewArea&) = delete;

    Result<void> create() {
        TRY(create_timer_window());
        bar_ = TRY(PermissionBar::create(parent_, [this](bool allowed) { answer_first(allowed); }));
        auto environment =
            TRY((*setup_.environment)->get(setup_.config->identifier, setup_.browser_args, setup_.runtime_unusable));
        environment_ = environment;
        TRY(create_controller());
        return {};
    }

    void set_bounds(const RECT& bounds) override {
        bounds_ = bounds;
        layout();
    }
    void focus() override {
        if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
    void parent_moved() override {
        if (controller_) controller_->NotifyParentWindowPositionChanged();
    }
    void leave_page_fullscreen() override {
        // The page's own way out, so the browser runs its whole exit and tells the page.
        if (webview_ && page_fullscreen_)
            webview_->ExecuteScript(L"if (document.fullscreenElement) document.exitFullscreen();", nullptr);
    }
    void load(const std::string& address) override {
        start_address_ = address;
        navigate_own(address);
    }
    [[nodiscard]] std::string address() const override {
        if (!webview_) return {};
        TaskString source;
        if (FAILED(webview_->get_Source(source.out()))) return {};
        return narrow(source.wide());
    }
    Result<void> emit(std::string_view event, const std::vector<std::uint32_t>& ids,
                      std::string_view payload_json) override {
        if (!webview_ || !document_) return fail("the page has no bridge to take events");
        Json message{{"doc", *document_}, {"event", std::string(event)}, {"ids", ids}};
        // The payload is JSON text already: parsed once here, so the message is one document.
        message["payload"] = Json::parse(payload_json, nullptr, false);
        if (message["payload"].is_discarded()) return fail("the event's payload is not JSON");
        const HRESULT hr = webview_->PostWebMessageAsJson(json_text(message).c_str());
        if (FAILED(hr)) return fail("the event did not reach the page (" + hresult_text(hr) + ")");
        return {};
    }

private:
    // ---- creation ----

    Result<void> create_timer_window() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = timer_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kTimerClass;
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return fail("cannot register the browser area's class (os error " + std::to_string(GetLastError()) + ")");
        timers_ =
            CreateWindowExW(0, kTimerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), this);
        if (!timers_) return fail("cannot create the browser area's timer window");
        return {};
    }

    // The controller, waited for in a bounded nested loop: the window's creation reports the
    // real outcome. One that arrives after the wait gave up is closed at once.
    Result<void> create_controller() {
        struct Pending {
            bool abandoned = false;
            std::optional<std::pair<HRESULT, Ptr<ICoreWebView2Controller>>> outcome;
        };
        auto pending = std::make_shared<Pending>();
        auto completed = ORMEL_HANDLER(CreateCoreWebView2ControllerCompleted)(
            [pending](HRESULT result, ICoreWebView2Controller* controller) {
                if (pending->abandoned) {
                    if (controller) controller->Close();
                    return S_OK;
                }
                pending->outcome = std::make_pair(result, Ptr<ICoreWebView2Controller>::share(controller));
                return S_OK;
            });
        const HRESULT started = environment_->CreateCoreWebView2Controller(parent_, completed.get());
        if (FAILED(started)) return fail("the embedded browser cannot be made (" + hresult_text(started) + ")");
        // The loop below may run anything, the window's end too.
        const std::shared_ptr<bool> alive = alive_;
        const Waited waited = run_messages_until([&] { return pending->outcome.has_value(); }, kCreateTimeoutMs);
        if (!*alive) {
            pending->abandoned = true;
            if (pending->outcome && pending->outcome->second) pending->outcome->second->Close();
            return fail("the window went while its browser was starting");
        }
        if (waited != Waited::Done) {
            pending->abandoned = true;
            return fail(waited == Waited::Quit ? "the program ended while the embedded browser was starting"
                                               : "the embedded browser did not answer in time");
        }
        auto [result, controller] = std::move(*pending->outcome);
        if (FAILED(result) || !controller)
            return fail("the embedded browser cannot be made (" + hresult_text(result) + ")");
        controller_ = std::move(controller);
        if (FAILED(controller_->get_CoreWebView2(webview_.out())) || !webview_)
            return fail("the embedded browser has no web view");
        // Downloads are judged through it: a browser that would start them unjudged is refused.
        if (!webview_.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
            webview_.reset();
            controller_->Close();
            controller_.reset();
            if (setup_.runtime_unusable) setup_.runtime_unusable(true);
            return fail(
                "the Microsoft Edge WebView2 Runtime is too old for this program (no ICoreWebView2_4): "
                "update it");
        }
        configure();
        return {};
    }

    // Everything a controller is given; again for one made after the browser process was lost.
    void configure() {
        if (auto controller2 = controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2))
            controller2->put_DefaultBackgroundColor(browser_colour(setup_.background));
        if (auto controller4 = controller_.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4))
            controller4->put_AllowExternalDrop(setup_.allow_external_drop ? TRUE : FALSE);
        // Visible for the window's whole life, hidden or not: with the browser's arguments the
        // page keeps running at full speed while the window sits in the tray.
        controller_->put_IsVisible(TRUE);
        layout();

        Ptr<ICoreWebView2Settings> settings;
        if (SUCCEEDED(webview_->get_Settings(settings.out())) && settings) {
            settings->put_AreDevToolsEnabled(FALSE);
            settings->put_AreHostObjectsAllowed(FALSE);
            settings->put_IsZoomControlEnabled(setup_.zoom_shortcuts ? TRUE : FALSE);
            settings->put_IsBuiltInErrorPageEnabled(FALSE);
            settings->put_IsStatusBarEnabled(FALSE);
            settings->put_AreDefaultContextMenusEnabled(TRUE);
            settings->put_AreDefaultScriptDialogsEnabled(TRUE);
            settings->put_IsScriptEnabled(TRUE);
            settings->put_IsWebMessageEnabled(TRUE);
        }

        webview_->AddWebResourceRequestedFilter(L"http://app.invalid/*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        // Every frame runs these: the guard keeps them to the top document.
        for (const std::string& script : setup_.page_scripts) {
            const std::wstring guarded = wide("if (window === window.top) {\n" + script + "\n}");
            webview_->AddScriptToExecuteOnDocumentCreated(guarded.c_str(), nullptr);
        }
        subscribe();
    }

    void subscribe() {
        EventRegistrationToken token{};
        webview_->add_WebResourceRequested(
            ORMEL_HANDLER(
                WebResourceRequestedEvent)([this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                on_resource_requested(args);
                return S_OK;
            }).get(),
            &token);
        webview_->add_WebMessageReceived(
            ORMEL_HANDLER(
                WebMessageReceivedEvent)([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                on_message(args);
                return S_OK;
            }).get(),
            &token);
        webview_->add_NavigationStarting(
            ORMEL_HANDLER(
                NavigationStartingEvent)([this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                on_navigation_starting(args);
                return S_OK;
            }).get(),
            &token);
        webview_->add_FrameNavigationStarting(
            ORMEL_HANDLER(
                NavigationStartingEvent)([this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                on_frame_navigation_starting(args);
                return S_OK;
            }).get(),
            &token);
        webview_->add_NewWindowRequested(
            ORMEL_HANDLER(
                NewWindowRequestedEvent)([this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                on_new_window(args);
                return S_OK;
            }).get(),
            &token);
        webview_->add_ContentLoading(
            ORMEL_HANDLER(ContentLoadingEvent)([this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
                on_content_loading(args);
                return S_OK;
            }).get(),
            &token);
        webview_->add_NavigationCompleted(
            ORMEL_HANDLER(
                NavigationCompletedEvent)([this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                on_navigation_completed(args);
                return S_OK;
            }).get(),
            &token);
        webview_->add_ProcessFailed(
            ORMEL_HANDLER(ProcessFailedEvent)([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                on_process_failed(args);
                return S_OK;
            }).get(),
            &token);
        webview_->add_PermissionRequested(
            ORMEL_HANDLER(
                PermissionRequestedEvent)([this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                on_permission_requested(args);
                return S_OK;
            }).get(),
            &token);
        webview_->add_ContainsFullScreenElementChanged(
            ORMEL_HANDLER(ContainsFullScreenElementChangedEvent)([this](ICoreWebView2*, IUnknown*) {
                on_fullscreen_changed();
                return S_OK;
            }).get(),
            &token);
        controller_->add_AcceleratorKeyPressed(
            ORMEL_HANDLER(AcceleratorKeyPressedEvent)([this](ICoreWebView2Controller*,
                                                             ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
                on_key(args);
                return S_OK;
            }).get(),
            &token);
        subscribe_optional();
    }

    // Optional interfaces: an older runtime lacks them (WEBVIEW2.md says what stands then); _4
    // is there, create_controller checked it.
    void subscribe_optional() {
        EventRegistrationToken token{};
        if (auto webview4 = webview_.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
            webview4->add_DownloadStarting(
                ORMEL_HANDLER(
                    DownloadStartingEvent)([this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                    on_download_starting(args);
                    return S_OK;
                }).get(),
                &token);
            // Each frame's permission requests on its own object, where it has one.
            webview4->add_FrameCreated(
                ORMEL_HANDLER(FrameCreatedEvent)([this](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) {
                    on_frame_created(args);
                    return S_OK;
                }).get(),
                &token);
        }
        if (auto webview14 = webview_.query<ICoreWebView2_14>(IID_ICoreWebView2_14)) {
            webview14->add_ServerCertificateErrorDetected(
                ORMEL_HANDLER(ServerCertificateErrorDetectedEvent)(
                    [this](ICoreWebView2*, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
                        on_certificate_error(args);
                        return S_OK;
                    })
                    .get(),
                &token);
        }
        if (auto webview18 = webview_.query<ICoreWebView2_18>(IID_ICoreWebView2_18)) {
            webview18->add_LaunchingExternalUriScheme(
                ORMEL_HANDLER(
                    LaunchingExternalUriSchemeEvent)([this](ICoreWebView2*,
                                                            ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
                    on_external_scheme(args);
                    return S_OK;
                }).get(),
                &token);
        }
    }

    void close() {
        refuse_waiting();
        if (timers_) {
            SetWindowLongPtrW(timers_, GWLP_USERDATA, 0);
            DestroyWindow(std::exchange(timers_, nullptr));
        }
        webview_.reset();
        if (controller_) {
            controller_->Close();
            controller_.reset();
        }
        environment_.reset();
    }

    // ---- local content ----

    void on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
        Ptr<ICoreWebView2WebResourceRequest> request;
        TaskString uri;
        if (FAILED(args->get_Request(request.out())) || !request || FAILED(request->get_Uri(uri.out()))) return;
        auto parsed = url::parse(narrow(uri.wide()));
        // The filter's pattern is a prefix: only the local host itself, on no other port.
        if (!parsed || parsed->scheme() != "http" || parsed->host() != std::string(kLocalHost) || parsed->port()) {
            respond(args, 404, "Not Found", {}, {});
            return;
        }
        // The raw path, still percent-encoded: the page-set lookup decodes it itself.
        const EmbeddedFile* file = lookup(setup_.config->pages, parsed->path());
        if (!file) {
            respond(args, 404, "Not Found", {}, {});
            return;
        }
        auto body = decompress(*file);
        if (!body) {
            log::debug(kLogDomain,
                       "the local page " + std::string(file->key) + " cannot be read: " + body.error().message);
            respond(args, 500, "Internal Server Error", {}, {});
            return;
        }
        std::string headers = "Content-Type: " + std::string(media_type(file->key));
        if (setup_.config->content_security_policy)
            headers += "\r\nContent-Security-Policy: " + *setup_.config->content_security_policy;
        respond(args, 200, "OK", headers, *body);
    }

    void respond(ICoreWebView2WebResourceRequestedEventArgs* args, int status, const char* reason,
                 const std::string& headers, const std::string& body) {
        Ptr<IStream> stream(
            SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
        Ptr<ICoreWebView2WebResourceResponse> response;
        if (FAILED(environment_->CreateWebResourceResponse(stream.get(), status, wide(reason).c_str(),
                                                           wide(headers).c_str(), response.out())))
            return;
        args->put_Response(response.get());
    }

    // ---- the bridge ----

    // A message of the top document (frames' messages arrive on their own objects, which are
    // not heard). The page's address is the event's source, never anything the message says.
    void on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
        TaskString source;
        if (FAILED(args->get_Source(source.out()))) return;
        const std::string page = narrow(source.wide());
        TaskString text;
        Json message;
        if (SUCCEEDED(args->TryGetWebMessageAsString(text.out()))) {
            message = Json::parse(narrow(text.wide()), nullptr, false);
        } else {
            // Not text: still answered when it names a request, so its promise settles; without
            // its arguments, which the bridge refuses.
            TaskString json;
            if (SUCCEEDED(args->get_WebMessageAsJson(json.out())))
                message = Json::parse(narrow(json.wide()), nullptr, false);
            if (message.is_object()) message.erase("args");
        }
        if (!message.is_object()) return;
        const auto id = message.find("id");
        const auto doc = message.find("doc");
        if (id == message.end() || !id->is_number_integer() || doc == message.end() || !doc->is_string()) return;
        const std::string document = *doc;
        // Strings only; anything else is absent, and the bridge answers with its error.
        std::optional<std::string> name;
        std::optional<std::string> arguments;
        if (auto n = message.find("name"); n != message.end() && n->is_string()) name = n->get<std::string>();
        if (auto a = message.find("args"); a != message.end() && a->is_string()) arguments = a->get<std::string>();
        bridge::Request request;
        request.page_url = page;
        if (name) request.name = *name;
        if (arguments) request.args = *arguments;
        const bridge::Reply reply = setup_.host->bridge_request(request);
        // A reply reaches whatever document is on top: not one of another origin than the
        // request's, and the page's own script drops one with another document's token.
        auto now = url::parse(address());
        auto then = url::parse(page);
        if (!webview_ || !now || !then || !same_url_origin(*now, *then)) return;
        document_ = document;
        const Json out{{"doc", document}, {"id", *id}, {"ok", reply.ok}, {"value", reply.value}};
        webview_->PostWebMessageAsJson(json_text(out).c_str());
    }

    // ---- navigation (the window's ledger and its navigation handler decide; these hand it the facts) ----

    void navigate_own(const std::string& address) {
        ledger_.load_own(address);
        if (webview_) webview_->Navigate(wide(address).c_str());
    }

    // Whether the browser may load `target` in any frame: never an address for another program,
    // nor one that does not parse, which cannot be judged.
    [[nodiscard]] bool may_load(const std::string& target) const {
        auto parsed = url::parse(target);
        return parsed && NavigationLedger::engine_may_load(*parsed, setup_.config->local_origin_scheme);
    }

    // The browser keeps the user's input to itself: a navigation it marks as the user's stands
    // for the gesture. A redirect is the same navigation, and the same gesture.
    void note_user(BOOL user, BOOL redirect) {
        if (user && !redirect) ledger_.note_gesture();
    }

    static std::string request_header(ICoreWebView2NavigationStartingEventArgs* args, const wchar_t* name) {
        Ptr<ICoreWebView2HttpRequestHeaders> headers;
        TaskString value;
        if (FAILED(args->get_RequestHeaders(headers.out())) || !headers ||
            FAILED(headers->GetHeader(name, value.out())))
            return {};
        return narrow(value.wide());
    }

    // What the top document's and a frame's navigations start with: the address, kept for the
    // downloads it may bring, and the user's part noted; nullopt once the navigation is
    // cancelled (no address, or one the engine must not load).
    struct Started {
        std::string target;
        bool user = false;
        bool redirect = false;
    };
    std::optional<Started> start_navigation(ICoreWebView2NavigationStartingEventArgs* args, bool frame) {
        TaskString uri;
        if (FAILED(args->get_Uri(uri.out()))) {
            args->put_Cancel(TRUE);
            return std::nullopt;
        }
        Started started{narrow(uri.wide())};
        remember_navigation(args, started.target, frame);
        if (!may_load(started.target)) {
            args->put_Cancel(TRUE);
            return std::nullopt;
        }
        BOOL user = FALSE;
        BOOL redirect = FALSE;
        args->get_IsUserInitiated(&user);
        args->get_IsRedirected(&redirect);
        note_user(user, redirect);
        started.user = user != FALSE;
        started.redirect = redirect != FALSE;
        return started;
    }

    void on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
        const std::optional<Started> started = start_navigation(args, false);
        if (!started) return;
        const std::string referer = request_header(args, L"Referer");
        const std::string fetch_site = request_header(args, L"Sec-Fetch-Site");
        const RequestFacts facts{referer, fetch_site, started->redirect, started->user};
        if (!ledger_.decide_request(started->target, facts)) args->put_Cancel(TRUE);
    }

    // Frames of any origin load, as they do in a browser, but never an address for another
    // program. A frame of another origin than the top document's is kept from downloads
    // (download_facts), prompts (its requests name it) and the window (the page scripts and the
    // bridge are the top document's alone).
    void on_frame_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
        const std::optional<Started> started = start_navigation(args, true);
        if (!started) return;
        const std::string& target = started->target;
        if (foreign_frame_) return;
        // about:blank and about:srcdoc take the origin of the document that made them, which
        // is either the page's or a frame's counted already.
        auto parsed = url::parse(target);
        if (parsed && parsed->scheme() == "about") return;
        if (committed_ && parsed && same_url_origin(*committed_, *parsed)) return;
        foreign_frame_ = true;
        log::debug(kDownloadDomain, "a frame of another origin (" + log::address(target) +
                                        "): downloads are refused until the top document changes");
    }

    // The navigations a download may come from, newest last. One of the top document that goes
    // back or forward may bring a document kept with its frames, which navigate no more.
    void remember_navigation(ICoreWebView2NavigationStartingEventArgs* args, const std::string& target, bool frame) {
        BOOL user = FALSE;
        args->get_IsUserInitiated(&user);
        navigations_.push_back({target, frame, user != FALSE});
        if (navigations_.size() > kRememberedNavigations) navigations_.pop_front();
        if (frame) return;
        COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
        if (auto args3 =
                Ptr<ICoreWebView2NavigationStartingEventArgs>::share(args)
                    .query<ICoreWebView2NavigationStartingEventArgs3>(IID_ICoreWebView2NavigationStartingEventArgs3))
            args3->get_NavigationKind(&kind);
        history_moved_ = kind == COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD;
    }

    // No window of the browser's own, and nothing loads here: the ledger may let the handler
    // open a web address outside, once per gesture of the user's.
    void on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
        args->put_Handled(TRUE);
        TaskString uri;
        if (FAILED(args->get_Uri(uri.out()))) return;
        BOOL user = FALSE;
        args->get_IsUserInitiated(&user);
        note_user(user, FALSE);
        ledger_.new_window(narrow(uri.wide()), user != FALSE);
    }

    // Another program's scheme that a page or frame asks the browser to launch: never the
    // browser's prompt, never launched, and nothing opened instead, as the navigation to it is
    // refused before it starts (may_load).
    void on_external_scheme(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
        args->put_Cancel(TRUE);
        log::debug(kLogDomain, [&] {
            TaskString uri;
            TaskString origin;
            args->get_Uri(uri.out());
            args->get_InitiatingOrigin(origin.out());
            return "refused to launch " + log::address(narrow(uri.wide())) + " for " +
                   log::address(narrow(origin.wide()));
        });
    }

    // ---- downloads ----

    // What the engine would tell of a download's initiator, from what this host saw: the
    // event names no document. A download that a navigation of the top document or of a frame
    // asked for is that document's, with that navigation's gesture; one that none did (a
    // link's download attribute, a blob) is the top document's. Its initiator is of the
    // download's origin only while every frame of the page was: a frame of another origin
    // may navigate the page, or itself, to the service's address.
    [[nodiscard]] DownloadStart download_facts(const std::string& uri) const {
        DownloadStart facts;
        facts.url = uri;
        facts.page_url = committed_ ? committed_->href() : std::string();
        const Seen* seen = nullptr;
        for (auto it = navigations_.rbegin(); it != navigations_.rend() && !seen; ++it)
            if (it->uri == uri) seen = &*it;
        const auto origin = url::parse(uri);
        const bool same = committed_ && origin && same_url_origin(*committed_, *origin) && !foreign_frame_;
        facts.fetch_site = same ? "same-origin" : "cross-site";
        facts.fetch_dest = seen && seen->frame ? "iframe" : "document";
        facts.user_gesture = seen && seen->user;
        return facts;
    }

    // The shared rules decide; an allowed download goes to the user's Downloads folder under a
    // name no file there has. Never the browser's own download bubble or dialog.
    void on_download_starting(ICoreWebView2DownloadStartingEventArgs* args) {
        args->put_Handled(TRUE);
        Ptr<ICoreWebView2DownloadOperation> operation;
        TaskString uri;
        if (FAILED(args->get_DownloadOperation(operation.out())) || !operation ||
            FAILED(operation->get_Uri(uri.out()))) {
            args->put_Cancel(TRUE);
            return;
        }
        const DownloadStart facts = download_facts(narrow(uri.wide()));
        const bool allowed = setup_.downloads.may_start && setup_.downloads.may_start(facts);
        log::debug(kDownloadDomain, [&] {
            return std::string(allowed ? "starts: " : "refused: ") + log::address(facts.url) +
                   " page=" + log::address(facts.page_url) + " site=" + facts.fetch_site + " dest=" + facts.fetch_dest +
                   " gesture=" + (facts.user_gesture ? "yes" : "no");
        });
        if (!allowed) {
            args->put_Cancel(TRUE);
            return;
        }
        TaskString suggested;
        args->get_ResultFilePath(suggested.out());
        const std::string name = safe_download_name(file_part(suggested.wide()));
        const DownloadHandlers handlers = setup_.downloads;
        const auto refuse = [&](const std::string& error, const std::wstring& folder) {
            args->put_Cancel(TRUE);
            if (!handlers.on_outcome) return;
            DownloadOutcome outcome;
            outcome.kind = DownloadOutcome::Kind::Failed;
            outcome.file_name = name;
            outcome.folder_uri = folder.empty() ? std::string() : file_uri(folder);
            outcome.error = error;
            handlers.on_outcome(outcome);
        };
        auto folder = download_folder();
        if (!folder) return refuse(folder.error().message, {});
        auto chosen =
            unused_download_name(name, [&](std::string_view n) { return path_taken(*folder + L"\\" + wide(n)); });
        if (!chosen) return refuse("every name for " + name + " is taken", *folder);
        const std::wstring path = *folder + L"\\" + wide(*chosen);
        if (const HRESULT hr = args->put_ResultFilePath(path.c_str()); FAILED(hr))
            return refuse("the browser did not take the file's place (" + hresult_text(hr) + ")", *folder);
        log::debug(kDownloadDomain, "saved as " + narrow(path));
        watch_download(operation, handlers, *folder, *chosen);
    }

    // Tells the handlers how the download ended, once. It may outlive the window.
    static void watch_download(const Ptr<ICoreWebView2DownloadOperation>& operation, const DownloadHandlers& handlers,
                               const std::wstring& folder, const std::string& name) {
        if (!handlers.on_outcome) return;
        auto ended = std::make_shared<bool>(false);
        EventRegistrationToken token{};
        operation->add_StateChanged(
            ORMEL_HANDLER(StateChangedEvent)([handlers, folder_uri = file_uri(folder), name, ended](
                                                 ICoreWebView2DownloadOperation* done, IUnknown*) {
                COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
                done->get_State(&state);
                if (state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS || *ended) return S_OK;
                *ended = true;
                DownloadOutcome outcome;
                outcome.file_name = name;
                outcome.folder_uri = folder_uri;
                if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
                    outcome.kind = DownloadOutcome::Kind::Finished;
                    TaskString path;
                    if (SUCCEEDED(done->get_ResultFilePath(path.out())) && !path.wide().empty())
                        outcome.file_name = file_part(path.wide());
                } else {
                    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
                    done->get_InterruptReason(&reason);
                    const auto error = interrupt_text(reason);
                    if (!error) return S_OK;
                    outcome.kind = DownloadOutcome::Kind::Failed;
                    outcome.error = *error;
                }
                handlers.on_outcome(outcome);
                return S_OK;
            }).get(),
            &token);
    }

    // ---- permissions: asked in the window, for the top document's own origin alone ----

    void on_frame_created(ICoreWebView2FrameCreatedEventArgs* args) {
        Ptr<ICoreWebView2Frame> frame;
        if (FAILED(args->get_Frame(frame.out())) || !frame) return;
        auto frame3 = frame.query<ICoreWebView2Frame3>(IID_ICoreWebView2Frame3);
        if (!frame3) return;  // the web view's own event hears the frame's requests then
        EventRegistrationToken token{};
        frame3->add_PermissionRequested(
            ORMEL_HANDLER(FramePermissionRequestedEvent)([this](ICoreWebView2Frame*,
                                                                ICoreWebView2PermissionRequestedEventArgs2* request) {
                // Decided here: the web view's event does not hear it again.
                request->put_Handled(TRUE);
                on_permission_requested(request);
                return S_OK;
            }).get(),
            &token);
    }

    // Never remembered in the browser's profile and never the browser's own prompt. The
    // request names the origin asking: one other than the top document's (a frame's, even
    // one the page delegated the kind to) is refused without a question; the top document's
    // is the window's site-access handlers' to answer, or the user's. The other kinds, the
    // web notifications among them, are refused.
    void on_permission_requested(ICoreWebView2PermissionRequestedEventArgs* args) {
        if (auto args3 =
                Ptr<ICoreWebView2PermissionRequestedEventArgs>::share(args)
                    .query<ICoreWebView2PermissionRequestedEventArgs3>(IID_ICoreWebView2PermissionRequestedEventArgs3))
            args3->put_SavesInProfile(FALSE);
        COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
        args->get_PermissionKind(&kind);
        TaskString uri;
        args->get_Uri(uri.out());
        const std::string asking = narrow(uri.wide());
        std::vector<SiteAccess> kinds = site_access_of(kind);
        const auto origin = url::parse(asking);
        const bool own = committed_ && origin && same_url_origin(*committed_, *origin);
        SiteAccessAnswer answer = SiteAccessAnswer::Deny;
        if (!kinds.empty() && own && setup_.site_access.decide) answer = setup_.site_access.decide(*committed_, kinds);
        log::debug(kPermissionDomain, [&] {
            return describe(log::address(asking), kinds) + " (kind " + std::to_string(static_cast<int>(kind)) + "): " +
                   (kinds.empty()                       ? "refused, a kind no page gets"
                    : !own                              ? "refused, not the top document's origin"
                    : answer == SiteAccessAnswer::Allow ? "allowed"
                    : answer == SiteAccessAnswer::Deny  ? "refused"
                                                        : "asking the user");
        });
        if (answer != SiteAccessAnswer::Ask) {
            args->put_State(answer == SiteAccessAnswer::Allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                              : COREWEBVIEW2_PERMISSION_STATE_DENY);
            return;
        }
        WaitingRequest waiting{Ptr<ICoreWebView2PermissionRequestedEventArgs>::share(args),
                               {},
                               *committed_,
                               std::move(kinds),
                               ++last_request_};
        if (FAILED(args->GetDeferral(waiting.deferral.out())) || !waiting.deferral) {
            args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
            return;
        }
        waiting_.push_back(std::move(waiting));
        settle_waiting();
    }

    struct WaitingRequest {
        Ptr<ICoreWebView2PermissionRequestedEventArgs> args;
        Ptr<ICoreWebView2Deferral> deferral;
        url::Url page;
        std::vector<SiteAccess> kinds;
        std::uint64_t id = 0;
    };

    static void settle(WaitingRequest& request, bool allowed) {
        request.args->put_State(allowed ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
        request.deferral->Complete();
    }

    // Applies the handlers' answer to every waiting request they now settle (an answer to one
    // may settle others), then shows the first one's question, or hides the bar.
    void settle_waiting() {
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            const SiteAccessAnswer answer =
                setup_.site_access.decide ? setup_.site_access.decide(it->page, it->kinds) : SiteAccessAnswer::Deny;
            if (answer == SiteAccessAnswer::Ask) {
                ++it;
                continue;
            }
            settle(*it, answer == SiteAccessAnswer::Allow);
            it = waiting_.erase(it);
        }
        const bool was_shown = bar_ && bar_->shown();
        if (waiting_.empty()) {
            if (bar_) bar_->hide();
        } else if (bar_) {
            const WaitingRequest& first = waiting_.front();
            const std::string question =
                site_access_question(std::string(first.page.host_and_port()), first.kinds) + ".";
            bar_->show(question);
            log::debug(kPermissionDomain, "the prompt asks: " + question);
        }
        if (bar_ && was_shown != bar_->shown()) layout();
    }

    void answer_first(bool allowed) {
        if (waiting_.empty()) return;
        WaitingRequest asked = std::move(waiting_.front());
        waiting_.pop_front();
        log::debug(kPermissionDomain, [&] {
            return describe(site_origin(asked.page).value_or(asked.page.href()), asked.kinds) +
                   (allowed ? ": the user allowed it" : ": the user refused it");
        });
        if (setup_.site_access.remember) setup_.site_access.remember(asked.page, asked.kinds, allowed);
        settle(asked, allowed);
        settle_waiting();
    }

    // A question belongs to the document that asked: another never inherits its answer.
    void refuse_waiting() {
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (WaitingRequest& request : waiting) settle(request, false);
        if (bar_ && bar_->shown()) {
            bar_->hide();
            layout();
        }
    }

    // The bar across the top of the area while it asks; the browser below it.
    void layout() {
        RECT browser = bounds_;
        if (bar_ && bar_->shown()) {
            bar_->place(bounds_);
            browser.top = std::min(browser.bottom, browser.top + bar_->height());
        }
        if (controller_) controller_->put_Bounds(browser);
    }

    // ---- the page's full screen, kept apart from the window's ----

    void on_fullscreen_changed() {
        BOOL holds = FALSE;
        if (webview_) webview_->get_ContainsFullScreenElement(&holds);
        page_fullscreen_ = holds != FALSE;
        log::debug(kLogDomain, page_fullscreen_ ? "the page takes the screen" : "the page gives the screen back");
        setup_.host->page_fullscreen(page_fullscreen_);
    }

    // The document that held the screen is gone and will never give it back itself.
    void page_gone() {
        refuse_waiting();
        foreign_frame_ = false;
        if (std::exchange(page_fullscreen_, false)) setup_.host->page_fullscreen(false);
    }

    // ---- the demo certificate of test builds ----

    // The one certificate the build trusts beside the system's, for its hosts alone; a release
    // build has none and leaves every error to the browser.
    void on_certificate_error(ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
        const AppConfig& config = *setup_.config;
        if (config.extra_trusted_certificate_pem.empty()) return;
        TaskString uri;
        Ptr<ICoreWebView2Certificate> certificate;
        TaskString pem;
        if (FAILED(args->get_RequestUri(uri.out())) || FAILED(args->get_ServerCertificate(certificate.out())) ||
            !certificate || FAILED(certificate->ToPemEncoding(pem.out())))
            return;
        auto address = url::parse(narrow(uri.wide()));
        if (!address || address->scheme() != "https" || !address->host()) return;
        bool listed = false;
        for (const auto& host : config.extra_trusted_certificate_hosts) listed = listed || host == *address->host();
        if (listed && same_pem(narrow(pem.wide()), config.extra_trusted_certificate_pem))
            args->put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW);
    }

    // The same certificate, whatever line ends and surrounding space either text has.
    static bool same_pem(std::string_view a, std::string_view b) {
        const auto strip = [](std::string_view text) {
            std::string out;
            for (const char c : text)
                if (c != '\r' && c != '\n' && c != ' ' && c != '\t') out += c;
            return out;
        };
        return strip(a) == strip(b);
    }

    // ---- loads and dead ends ----

    void on_content_loading(ICoreWebView2ContentLoadingEventArgs* args) {
        UINT64 id = 0;
        args->get_NavigationId(&id);
        committed_navigation_ = id;
        recovering_ = false;
        committed_ = url::parse(address());
        ledger_.committed(committed_);
        // A new document: the previous page's subscriptions and its token are gone.
        document_.reset();
        setup_.host->page_changed();
        page_gone();
        // A document from the history may come back with its frames loaded, navigating none.
        foreign_frame_ = std::exchange(history_moved_, false);
        if (committed_ && is_about_page(committed_->href())) {
            show_start_page();
        } else if (start_page_due_) {
            // A page arrived before the start page was due: it is no longer needed.
            KillTimer(timers_, kStartPageTimer);
            start_page_due_ = false;
        }
    }

    void on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
        BOOL success = FALSE;
        args->get_IsSuccess(&success);
        UINT64 id = 0;
        args->get_NavigationId(&id);
        if (success) {
            crash_reloads_.on_load_succeeded();
            browser_restarts_.on_load_succeeded();
            unresponsive_ = false;
            return;
        }
        COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
        args->get_WebErrorStatus(&status);
        // A navigation the hook cancelled ends so; the page stays.
        if (status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) return;
        // A load that failed before its document committed leaves the current page as it was;
        // one that failed after, or the page lost with its process, leaves nothing worth
        // showing: the start page takes over, which forwards to the service or keeps trying.
        const bool page_gone = recovering_ || (committed_navigation_ && *committed_navigation_ == id);
        recovering_ = false;
        const std::string here = address();
        log::debug(kLogDomain, "the load of " + log::address(here) + " failed (" + std::to_string(status) + ")");
        const bool on_local_page = here.starts_with("http://" + std::string(kLocalHost) + "/");
        if (!page_gone && !on_local_page) return;
        if (here == start_address_) return;  // the start page itself failing is beyond repair here
        show_start_page();
    }

    void on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
        args->get_ProcessFailedKind(&kind);
        switch (kind) {
            case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
                // Reported again and again while it hangs: one reload per hang.
                if (std::exchange(unresponsive_, true)) return;
                [[fallthrough]];
            case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
                recover_page();
                return;
            case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
                // The controller went with it. It is made again from the loop, not from inside
                // the old browser's own callback.
                log::debug(kLogDomain, "the embedded browser's process ended");
                if (!std::exchange(rebuild_due_, true)) PostMessageW(timers_, kRebuildMessage, 0, 0);
                return;
            default:
                // A frame's renderer, the GPU or a utility process: the browser starts them again.
                return;
        }
    }

    // A new environment and controller with everything the old one was given, then the page it
    // showed; a browser that keeps ending gets a few tries in a row, like a renderer.
    void rebuild() {
        rebuild_due_ = false;
        page_gone();
        const std::string here = committed_ ? committed_->href() : std::string();
        setup_.host->page_changed();
        document_.reset();
        committed_.reset();
        ledger_.committed(std::nullopt);
        webview_.reset();
        if (controller_) controller_->Close();
        controller_.reset();
        (*setup_.environment)->forget(environment_.get());
        environment_.reset();
        const CrashReloads::Action action = browser_restarts_.on_process_ended(false, here);
        if (action == CrashReloads::Action::None) {
            log::debug(kLogDomain, "the embedded browser ended again: the window stays without it");
            return;
        }
        const std::shared_ptr<bool> alive = alive_;
        auto environment =
            (*setup_.environment)->get(setup_.config->identifier, setup_.browser_args, setup_.runtime_unusable);
        if (!*alive) return;  // the window went while the browser was starting
        if (!environment) {
            log::debug(kLogDomain, "the embedded browser cannot be made again: " + environment.error().message);
            return;
        }
        environment_ = *environment;
        if (auto made = create_controller(); !made) {
            log::debug(kLogDomain, "the embedded browser cannot be made again: " + made.error().message);
            return;
        }
        recovering_ = true;
        navigate_own(action == CrashReloads::Action::Reload ? here : start_address_);
    }

    void recover_page() {
        page_gone();
        setup_.host->page_changed();
        document_.reset();
        const std::string here = address();
        switch (crash_reloads_.on_process_ended(false, here)) {
            case CrashReloads::Action::None:
                return;
            case CrashReloads::Action::StartPage:
                recovering_ = true;
                show_start_page();
                return;
            case CrashReloads::Action::Reload:
                recovering_ = true;
                navigate_own(here);
                return;
        }
    }

    void show_start_page() {
        if (start_page_due_) return;  // already on its way
        const auto now = static_cast<std::int64_t>(GetTickCount64()) * 1000;
        const std::int64_t wait_us = start_page_wait_us(last_start_page_us_, now);
        if (wait_us == 0) {
            last_start_page_us_ = now;
            navigate_own(start_address_);
            return;
        }
        start_page_due_ = SetTimer(timers_, kStartPageTimer, static_cast<UINT>(wait_us / 1000 + 1), nullptr) != 0;
    }

    static LRESULT CALLBACK timer_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            adopt_window_object<WebViewArea>(hwnd, lparam);
            return DefWindowProcW(hwnd, message, wparam, lparam);
        }
        auto* self = window_object<WebViewArea>(hwnd);
        if (self && message == kRebuildMessage) {
            self->rebuild();
            return 0;
        }
        if (self && message == WM_TIMER && wparam == kStartPageTimer) {
            KillTimer(hwnd, kStartPageTimer);
            self->start_page_due_ = false;
            self->show_start_page();
            return 0;
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }

    // ---- the window's keys, before the page ----

    void on_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
        UINT vk = 0;
        args->get_KeyEventKind(&kind);
        args->get_VirtualKey(&vk);
        if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) return;
        // The permission bar's Alt+A and Alt+D, while it asks.
        if ((vk == 'A' || vk == 'D') && key_down(VK_MENU) && !key_down(VK_CONTROL) && bar_ && bar_->key(vk == 'A')) {
            args->put_Handled(TRUE);
            return;
        }
        const auto key = key_of(vk);
        if (!key) return;
        Modifiers mods;
        mods.ctrl = key_down(VK_CONTROL);
        mods.shift = key_down(VK_SHIFT);
        mods.alt = key_down(VK_MENU);
        mods.super = key_down(VK_LWIN) || key_down(VK_RWIN);
        const KeyAction action = key_action(*key, mods);
        bool handled = true;
        switch (action) {
            // Through the navigation hook like any navigation.
            // The user's reload is the shell's own load of the page there.
            case KeyAction::Reload:
                ledger_.load_own(address());
                if (webview_) webview_->Reload();
                break;
            case KeyAction::ReloadBypassingCache:
                ledger_.load_own(address());
                if (webview_) webview_->CallDevToolsProtocolMethod(L"Page.reload", L"{\"ignoreCache\":true}", nullptr);
                break;
            case KeyAction::Back:
                if (webview_) webview_->GoBack();
                break;
            case KeyAction::Forward:
                if (webview_) webview_->GoForward();
                break;
            case KeyAction::ToggleFullscreen:
                setup_.host->toggle_fullscreen();
                break;
            // The browser's own print dialog and find bar; and the page's keys.
            case KeyAction::Print:
            case KeyAction::Find:
            case KeyAction::FindNext:
            case KeyAction::FindPrevious:
            case KeyAction::None:
                handled = false;
                break;
        }
        if (handled) args->put_Handled(TRUE);
    }

    HWND parent_;
    WebViewSetup setup_;
    NavigationLedger ledger_;  // the window's navigation bookkeeping, before its handler
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    HWND timers_ = nullptr;
    RECT bounds_{};
    Ptr<ICoreWebView2Environment> environment_;
    Ptr<ICoreWebView2Controller> controller_;
    Ptr<ICoreWebView2> webview_;
    std::string start_address_;
    std::optional<url::Url> committed_;  // the top document's address at its commit
    std::optional<UINT64> committed_navigation_;
    // The current document's token, learnt from its first message; events carry it.
    std::optional<std::string> document_;
    CrashReloads crash_reloads_;
    CrashReloads browser_restarts_;
    bool rebuild_due_ = false;
    bool recovering_ = false;    // a reload after a lost page is on its way
    bool unresponsive_ = false;  // a hang was answered; the next report is the same hang
    bool start_page_due_ = false;
    std::int64_t last_start_page_us_ = 0;
    // The latest navigations of the page and its frames, for the downloads they may bring.
    struct Seen {
        std::string uri;
        bool frame = false;
        bool user = false;
    };
    std::deque<Seen> navigations_;
    bool foreign_frame_ = false;  // the top document holds, or held, a frame of another origin
    bool history_moved_ = false;  // the coming top document is one from the history
    bool page_fullscreen_ = false;
    std::unique_ptr<PermissionBar> bar_;
    std::deque<WaitingRequest> waiting_;
    std::uint64_t last_request_ = 0;
};

}  // namespace

Result<std::unique_ptr<BrowserArea>> make_webview_area(HWND parent, WebViewSetup setup) {
    if (!*setup.environment) *setup.environment = std::make_shared<BrowserEnvironment>();
    auto area = std::make_unique<WebViewArea>(parent, std::move(setup));
    TRY(area->create());
    return std::unique_ptr<BrowserArea>(std::move(area));
}

}  // namespace shell::win32
