// A stand-in for the browser's runtime, in the loader DLL's place: it exports the loader's
// entry points, and its environment, controller, web view, settings and event arguments
// implement the SDK's interfaces (stubs.py). Every call the host makes is written as one JSON
// line to webview-fake.log beside the DLL; a test raises events by appending JSON lines to
// webview-fake.commands there, which the fake reads on a thread of its own and carries out on
// the UI thread.
#include <windows.h>
// after windows.h
#include <objbase.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/utf16.h"
#include "com_object.h"
#include "webview2_stubs.h"

using Json = nlohmann::json;
using shell::win32::com::Ptr;

namespace fake {
namespace {

// Posted by the watcher thread with a heap-allocated std::string in lparam. The receiver owns that
// string, and ui_proc frees it.
constexpr UINT kCommandMessage = WM_APP + 1;
// Carries no data: the work itself waits in the tasks queue, and the message only wakes the UI
// thread to look there.
constexpr UINT kTaskMessage = WM_APP + 2;

// A null pointer becomes an empty string, so callers can pass optional COM string arguments
// straight through. Where null and empty must differ in the log, the caller has to test the
// pointer itself.
std::string utf8(LPCWSTR text) { return text ? base::wide_to_utf8(text) : std::string(); }
std::wstring wide(const std::string& text) { return base::utf8_to_wide(text); }

// Finds the folder of the module that holds this very function, so the log, config and command
// files sit beside the DLL and not beside the host's executable. The lookup leaves the module's
// reference count as it was, so there is no handle to free.
std::wstring dll_folder() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&dll_folder), &self);
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    std::wstring text(path, n);
    // The last separator stays in the result, so file names can be appended directly:
    // C:\t\loader.dll gives C:\t\. With no separator at all, npos + 1 wraps to 0 and the result is
    // empty, which makes the names relative.
    return text.substr(0, text.find_last_of(L"\\/") + 1);
}

// Guards both the first opening of the log and each write, so lines recorded from different
// threads cannot mix.
std::mutex log_mutex;
void record(Json line) {
    std::lock_guard lock(log_mutex);
    // Opened once, at the first record, and kept open for the life of the process. Append mode
    // leaves earlier lines in place. If the opening fails, the null stays in the static and later
    // records are dropped silently.
    static FILE* out = _wfopen((dll_folder() + L"webview-fake.log").c_str(), L"ab");
    if (!out) return;
    // An indent of -1 keeps the JSON on a single line, and newlines inside strings are escaped, so
    // one line is one record. The replace handler swaps invalid UTF-8 for a replacement character
    // where dump would otherwise throw, which matters for response bodies that hold arbitrary
    // bytes.
    const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), out);
    // Flushed after each line so that a test reading the file while the host runs sees the call at
    // once.
    std::fflush(out);
}

// The common way out for text getters: the stored UTF-8 is widened, copied for the caller, and the
// copy's result becomes the getter's own HRESULT.
HRESULT copy_out(const std::string& text, LPWSTR* out) { return shell::win32::com::task_copy(wide(text), out); }

// Tasks for the UI thread: what the browser would report later, through its own messages.
HWND ui_window = nullptr;
// Guards tasks only while it is filled or swapped out, never while a task runs.
std::mutex task_mutex;
std::vector<std::function<void()>> tasks;
// Queues a task and wakes the UI thread. ui_window must already exist, which is why the
// environment's entry point calls start_on_ui_thread before anything is queued.
void later(std::function<void()> task) {
    {
        std::lock_guard lock(task_mutex);
        tasks.push_back(std::move(task));
    }
    // Posted after the push: a message handled before it would find the queue without this task.
    // One message may drain several tasks, so a later message can find the queue empty, which does
    // no harm.
    PostMessageW(ui_window, kTaskMessage, 0, 0);
}

}  // namespace

// Lies outside the unnamed namespace, so code in other translation units can link to it. It leaves
// the method's name in the log along with E_NOTIMPL, so a test can tell which call had no
// implementation behind it.
HRESULT unhandled(const char* method) {
    record({{"call", "unhandled"}, {"method", method}});
    return E_NOTIMPL;
}

namespace {

// A COM object answering for each interface of its chain.
template <class Stub>
class Fake : public Stub {
public:
    // The list must name the interfaces along Stub's own inheritance chain and no others, because
    // QueryInterface answers each of them with the same pointer. IUnknown need not be listed.
    explicit Fake(std::vector<const IID*> iids) : iids_(std::move(iids)) {}
    // Virtual because Release deletes through this base, and the derived class's strings and
    // references must be destroyed with it.
    virtual ~Fake() = default;
    // Clears the output before looking, so a refused request leaves null there and not a stale
    // pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        bool known = IsEqualIID(iid, IID_IUnknown);
        for (const IID* i : iids_) known = known || IsEqualIID(iid, *i);
        if (!known) return E_NOINTERFACE;
        *out = static_cast<Stub*>(this);
        // The pointer handed out carries a reference of its own, which the caller must release.
        this->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    // The count is copied to a local first, since refs_ is gone once the object has deleted
    // itself.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::vector<const IID*> iids_;
    // Starts at one, the creator's reference. A getter that returns a new object, as
    // get_ServerCertificate does, can therefore pass that reference on without calling AddRef.
    std::atomic<ULONG> refs_{1};
};

// The subscribers of one event, keyed by the token the host received. Tokens only grow, so the
// map's order is also the order of subscription, and handlers are called in it.
template <class Handler>
struct Handlers {
    std::map<std::int64_t, Ptr<Handler>> list;
    std::int64_t next = 1;
    // Logged before the arguments are checked, so a rejected subscription shows in the log as
    // well.
    HRESULT add(const char* event, Handler* handler, EventRegistrationToken* token) {
        record({{"call", "subscribe"}, {"event", event}});
        if (!handler || !token) return E_POINTER;
        // Tokens start at 1, so a zero-initialised token never matches a subscription.
        token->value = next;
        list[next++] = Ptr<Handler>::share(handler);
        return S_OK;
    }
    // An unknown or already removed token is ignored and still answers S_OK. Unlike subscribing,
    // removal leaves no line in the log.
    HRESULT remove(EventRegistrationToken token) {
        list.erase(token.value);
        return S_OK;
    }
    template <class Sender, class Args>
    void raise(Sender* sender, Args* args) {
        // The loop runs over a copy because a handler may subscribe or unsubscribe while it is
        // being called, which would upset an iteration over the live map. A handler removed during
        // the round is still called in that round, and one added waits for the next.
        auto copy = list;
        for (auto& [id, handler] : copy) handler->Invoke(sender, args);
    }
};

// ---- event arguments ----

class NavigationStartingArgs final : public Fake<Stub_ICoreWebView2NavigationStartingEventArgs> {
public:
    // The id is chosen by WebView and repeated in the later events of the same navigation, which
    // lets the host match them up.
    NavigationStartingArgs(std::string uri, bool user, UINT64 id)
        : Fake({&IID_ICoreWebView2NavigationStartingEventArgs}), uri_(std::move(uri)), user_(user), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        *value = user_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
        *value = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
        *value = cancel_;
        return S_OK;
    }
    // Only stores the host's answer. The navigation goes on or stops after the last handler has
    // returned, when WebView reads cancelled(), so a later handler can overturn an earlier one.
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancel_ = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
        *value = id_;
        return S_OK;
    }
    [[nodiscard]] bool cancelled() const { return cancel_ != FALSE; }

private:
    std::string uri_;
    bool user_;
    UINT64 id_;
    BOOL cancel_ = FALSE;
};

// Tells how a navigation ended. Success and status are given separately and not checked against
// each other, so whoever creates the object must keep them consistent.
class NavigationCompletedArgs final : public Fake<Stub_ICoreWebView2NavigationCompletedEventArgs> {
public:
    NavigationCompletedArgs(bool success, int status, UINT64 id)
        : Fake({&IID_ICoreWebView2NavigationCompletedEventArgs}), success_(success), status_(status), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
        *value = success_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
        *value = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(status_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
        *value = id_;
        return S_OK;
    }

private:
    bool success_;
    // Kept as a plain int because it can come straight from a test's command. It is cast to the
    // SDK's enum unchecked, so a test can send a value the enum does not name.
    int status_;
    UINT64 id_;
};

// Marks the commit of a navigation, between its start and its completion. It never claims to be an
// error page, even when the load goes on to fail after its commit.
class ContentLoadingArgs final : public Fake<Stub_ICoreWebView2ContentLoadingEventArgs> {
public:
    explicit ContentLoadingArgs(UINT64 id) : Fake({&IID_ICoreWebView2ContentLoadingEventArgs}), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
        *value = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
        *value = id_;
        return S_OK;
    }

private:
    UINT64 id_;
};

class MessageArgs final : public Fake<Stub_ICoreWebView2WebMessageReceivedEventArgs> {
public:
    MessageArgs(std::string source, std::string json, std::optional<std::string> text)
        : Fake({&IID_ICoreWebView2WebMessageReceivedEventArgs}), source_(std::move(source)), json_(std::move(json)),
          text_(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return copy_out(source_, source); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override { return copy_out(json_, value); }
    // Succeeds only for a message posted as a string. For other JSON it nulls the output and
    // returns E_INVALIDARG, as the SDK does, so the host can tell the two kinds apart.
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
        if (!text_) {
            *value = nullptr;
            return E_INVALIDARG;
        }
        return copy_out(*text_, value);
    }

private:
    std::string source_;
    std::string json_;
    // Empty when the message was not a string, which differs from a message that is the empty
    // string.
    std::optional<std::string> text_;
};

class ProcessFailedArgs final : public Fake<Stub_ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(int kind) : Fake({&IID_ICoreWebView2ProcessFailedEventArgs}), kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) override {
        *value = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind_);
        return S_OK;
    }

private:
    int kind_;
};

// Describes a key going down; no key-up is simulated. The modifiers are not part of the arguments:
// Controller::key puts them in the thread's keyboard state while the event runs.
class KeyArgs final : public Fake<Stub_ICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    explicit KeyArgs(UINT vk) : Fake({&IID_ICoreWebView2AcceleratorKeyPressedEventArgs}), vk_(vk) {}
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* value) override {
        *value = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* value) override {
        *value = vk_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
        *value = handled_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled_ = value;
        return S_OK;
    }
    [[nodiscard]] bool handled() const { return handled_ != FALSE; }

private:
    UINT vk_;
    BOOL handled_ = FALSE;
};

class Certificate final : public Fake<Stub_ICoreWebView2Certificate> {
public:
    explicit Certificate(std::string pem) : Fake({&IID_ICoreWebView2Certificate}), pem_(std::move(pem)) {}
    HRESULT STDMETHODCALLTYPE ToPemEncoding(LPWSTR* value) override { return copy_out(pem_, value); }

private:
    std::string pem_;
};

// Carries the host's verdict on a bad certificate. The action starts as the default, so a handler
// that decides nothing is seen in the log as the default action.
class CertificateArgs final : public Fake<Stub_ICoreWebView2ServerCertificateErrorDetectedEventArgs> {
public:
    CertificateArgs(std::string uri, std::string pem)
        : Fake({&IID_ICoreWebView2ServerCertificateErrorDetectedEventArgs}), uri_(std::move(uri)),
          pem_(std::move(pem)) {}
    HRESULT STDMETHODCALLTYPE get_RequestUri(LPWSTR* value) override { return copy_out(uri_, value); }
    HRESULT STDMETHODCALLTYPE get_ServerCertificate(ICoreWebView2Certificate** value) override {
        *value = new Certificate(pem_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION* value) override {
        *value = action_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION value) override {
        action_ = value;
        return S_OK;
    }
    [[nodiscard]] int action() const { return action_; }

private:
    std::string uri_;
    std::string pem_;
    COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action_ = COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT;
};

class Request final : public Fake<Stub_ICoreWebView2WebResourceRequest> {
public:
    explicit Request(std::string uri) : Fake({&IID_ICoreWebView2WebResourceRequest}), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return copy_out(uri_, value); }

private:
    std::string uri_;
};

// Holds what the host answered for a resource. The members are public because WebView::resource
// reads them back directly, and the COM side has no getters for them here.
class Response final : public Fake<Stub_ICoreWebView2WebResourceResponse> {
public:
    Response(IStream* body, int code, std::string phrase, std::string header_lines)
        : Fake({&IID_ICoreWebView2WebResourceResponse}), content(Ptr<IStream>::share(body)), status(code),
          reason(std::move(phrase)), headers(std::move(header_lines)) {}
    // The host's own stream, shared and not copied, so reading it moves the position the host sees
    // too.
    Ptr<IStream> content;
    int status;
    std::string reason;
    std::string headers;
};

class ResourceArgs final : public Fake<Stub_ICoreWebView2WebResourceRequestedEventArgs> {
public:
    explicit ResourceArgs(std::string uri)
        : Fake({&IID_ICoreWebView2WebResourceRequestedEventArgs}), request_(new Request(std::move(uri))) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** value) override {
        // The arguments keep their reference and the caller gets another, so the request stays
        // valid if the host holds it longer than the event.
        request_->AddRef();
        *value = request_.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
        response_ = Ptr<ICoreWebView2WebResourceResponse>::share(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* value) override {
        *value = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
        return S_OK;
    }
    // Null when no handler set a response. The downcast holds only for objects made by
    // Environment::CreateWebResourceResponse, so the host must not supply an implementation of its
    // own.
    [[nodiscard]] Response* response() const { return static_cast<Response*>(response_.get()); }

private:
    Ptr<Request> request_;
    Ptr<ICoreWebView2WebResourceResponse> response_;
};

// ---- downloads ----

class Deferral final : public Fake<Stub_ICoreWebView2Deferral> {
public:
    explicit Deferral(std::function<void()> done) : Fake({&IID_ICoreWebView2Deferral}), done_(std::move(done)) {}
    HRESULT STDMETHODCALLTYPE Complete() override {
        // Emptied before it is called, so a second Complete, even one made from inside the
        // callback, does nothing. The callback and the references it captured are then released at
        // the end of this statement. A deferral dropped without Complete never runs it.
        if (auto done = std::exchange(done_, nullptr)) done();
        return S_OK;
    }

private:
    std::function<void()> done_;
};

// One download, which outlives the event that announced it: WebView keeps a reference so that a
// later command can end it, and the host may keep another to watch its state.
class DownloadOperation final : public Fake<Stub_ICoreWebView2DownloadOperation> {
public:
    explicit DownloadOperation(std::string uri) : Fake({&IID_ICoreWebView2DownloadOperation}), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return copy_out(uri_, value); }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override { return copy_out(path, value); }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* value) override {
        *value = static_cast<COREWEBVIEW2_DOWNLOAD_STATE>(state_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* value) override {
        *value = static_cast<COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON>(reason_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                               EventRegistrationToken* token) override {
        return state_changed_.add("DownloadOperation.StateChanged", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
        return state_changed_.remove(token);
    }
    // The download ends: 2 completed, 1 interrupted for `reason`.
    void end(int state, int reason) {
        // State and reason are set before the event is raised, because it carries no arguments and
        // handlers must ask the operation through get_State and get_InterruptReason.
        state_ = state;
        reason_ = reason;
        state_changed_.raise(static_cast<ICoreWebView2DownloadOperation*>(this), static_cast<IUnknown*>(nullptr));
    }
    // Filled in by DownloadArgs::put_ResultFilePath, and empty until the host has chosen a path.
    std::string path;

private:
    std::string uri_;
    int state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    int reason_ = 0;
    Handlers<ICoreWebView2StateChangedEventHandler> state_changed_;
};

// The question put to the host about a new download: whether to cancel it, where to save it, and
// whether the host shows its own interface for it. The answers are gathered by decided() once the
// handlers have returned.
class DownloadArgs final : public Fake<Stub_ICoreWebView2DownloadStartingEventArgs> {
public:
    DownloadArgs(DownloadOperation* operation, std::string suggested)
        : Fake({&IID_ICoreWebView2DownloadStartingEventArgs}), operation_(Ptr<DownloadOperation>::share(operation)),
          path_(std::move(suggested)) {}
    HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** value) override {
        operation_->AddRef();
        *value = operation_.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
        *value = cancel_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancel_ = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override { return copy_out(path_, value); }
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override {
        path_ = utf8(value);
        // The chosen path is passed on to the operation, since the host may ask it for the path
        // long after these arguments are gone.
        operation_->path = path_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
        *value = handled_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled_ = value;
        return S_OK;
    }
    [[nodiscard]] Json decided() const {
        return {{"cancelled", cancel_ != FALSE}, {"handled", handled_ != FALSE}, {"path", path_}};
    }

private:
    Ptr<DownloadOperation> operation_;
    std::string path_;
    BOOL cancel_ = FALSE;
    BOOL handled_ = FALSE;
};

// ---- permission requests ----

class PermissionArgs final : public Fake<Stub_ICoreWebView2PermissionRequestedEventArgs3> {
public:
    PermissionArgs(std::string uri, int kind)
        : Fake({&IID_ICoreWebView2PermissionRequestedEventArgs, &IID_ICoreWebView2PermissionRequestedEventArgs2,
                &IID_ICoreWebView2PermissionRequestedEventArgs3}),
          uri_(std::move(uri)), kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return copy_out(uri_, value); }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* value) override {
        *value = static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        *value = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* value) override {
        *value = static_cast<COREWEBVIEW2_PERMISSION_STATE>(state_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
        state_ = value;
        return S_OK;
    }
    // Lets the host answer after the event has returned. A host that defers and allows later
    // leaves two lines: permission-decided with state 0 and deferred true, then, on Complete,
    // permission-settled with state 1.
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** value) override {
        deferred_ = true;
        // The callback shares ownership of the arguments, because WebView drops its own reference
        // as soon as the event is over while the host may still set the state before completing.
        auto self = Ptr<PermissionArgs>::share(this);
        *value = new Deferral([self] { record(self->line("permission-settled")); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
        *value = handled_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled_ = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* value) override {
        *value = saves_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) override {
        saves_ = value;
        return S_OK;
    }
    // Read between the frame's event and the web view's: once it is true, the web view's handlers
    // are not asked.
    [[nodiscard]] bool handled() const { return handled_ != FALSE; }
    // COREWEBVIEW2_PERMISSION_STATE: 0 the browser's default (its own prompt), 1 allow, 2 deny.
    [[nodiscard]] Json line(const char* call) const {
        return {{"call", call},    {"uri", uri_},           {"kind", kind_},
                {"state", state_}, {"deferred", deferred_}, {"saves_in_profile", saves_ != FALSE}};
    }

private:
    std::string uri_;
    int kind_;
    int state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    bool deferred_ = false;
    BOOL handled_ = FALSE;
    // Starts as TRUE, so a host that wants the decision kept out of the profile must say so
    // explicitly, and the log shows whether it did.
    BOOL saves_ = TRUE;
};

// A child frame whose one working event is its permission request. WebView remembers only the
// frame made last, while the host may hold on to older ones.
class Frame final : public Fake<Stub_ICoreWebView2Frame3> {
public:
    Frame() : Fake({&IID_ICoreWebView2Frame, &IID_ICoreWebView2Frame2, &IID_ICoreWebView2Frame3}) {}
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2FramePermissionRequestedEventHandler* handler,
                                                      EventRegistrationToken* token) override {
        return permissions_.add("Frame.PermissionRequested", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override {
        return permissions_.remove(token);
    }
    // The casts choose the interface types that this handler's Invoke is declared with. The same
    // arguments object may afterwards go to the web view's handlers as the base interface.
    void request(PermissionArgs* args) {
        permissions_.raise(static_cast<ICoreWebView2Frame*>(this),
                           static_cast<ICoreWebView2PermissionRequestedEventArgs2*>(args));
    }

private:
    Handlers<ICoreWebView2FramePermissionRequestedEventHandler> permissions_;
};

class FrameCreatedArgs final : public Fake<Stub_ICoreWebView2FrameCreatedEventArgs> {
public:
    explicit FrameCreatedArgs(Frame* frame)
        : Fake({&IID_ICoreWebView2FrameCreatedEventArgs}), frame_(Ptr<Frame>::share(frame)) {}
    HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** value) override {
        frame_->AddRef();
        *value = frame_.get();
        return S_OK;
    }

private:
    Ptr<Frame> frame_;
};

// ---- settings, web view, controller, environment ----

class Settings final : public Fake<Stub_ICoreWebView2Settings> {
public:
    Settings() : Fake({&IID_ICoreWebView2Settings}) {}
// Defines one setting's pair of methods, with the name turned into a string for the log. The
// getter answers TRUE whatever was put, so the log is where a change can be seen, and a host that
// reads a value back will not find its own.
#define FAKE_SETTING(Name)                                                         \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                    \
        record({{"call", "setting"}, {"name", #Name}, {"value", value != FALSE}}); \
        return S_OK;                                                               \
    }                                                                              \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {                   \
        *value = TRUE;                                                             \
        return S_OK;                                                               \
    }
    FAKE_SETTING(IsScriptEnabled)
    FAKE_SETTING(IsWebMessageEnabled)
    FAKE_SETTING(AreDefaultScriptDialogsEnabled)
    FAKE_SETTING(IsStatusBarEnabled)
    FAKE_SETTING(AreDevToolsEnabled)
    FAKE_SETTING(AreDefaultContextMenusEnabled)
    FAKE_SETTING(AreHostObjectsAllowed)
    FAKE_SETTING(IsZoomControlEnabled)
    FAKE_SETTING(IsBuiltInErrorPageEnabled)
#undef FAKE_SETTING
};

class WebView;
WebView* the_webview = nullptr;
// Declared ahead because Environment needs it before its definition further down.
Json config();
// Controllers the host has asked for and not yet received, each with the parent window it named.
// Environment adds to the list and the complete-controllers command empties it. There is no lock,
// so both must run on the UI thread.
std::vector<std::pair<Ptr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>, HWND>> held_controllers;

// The page as the host sees it. Host calls are logged and mostly change nothing, while the methods
// below the event macros are driven by test commands: each raises an event, and those that ask the
// host for a decision then log what it decided.
class WebView final : public Fake<Stub_ICoreWebView2_14> {
public:
    WebView()
        : Fake({&IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3, &IID_ICoreWebView2_4,
                &IID_ICoreWebView2_5, &IID_ICoreWebView2_6, &IID_ICoreWebView2_7, &IID_ICoreWebView2_8,
                &IID_ICoreWebView2_9, &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12,
                &IID_ICoreWebView2_13, &IID_ICoreWebView2_14}),
          settings_(new Settings()) {
        the_webview = this;
    }
    ~WebView() override {
        if (the_webview == this) the_webview = nullptr;
    }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** value) override {
        settings_->AddRef();
        *value = settings_.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return copy_out(source_, uri); }
    // Returns before any event is raised, as a real browser does: the load runs from the task
    // queue, with the navigation marked as not started by the user.
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        const std::string target = utf8(uri);
        record({{"call", "Navigate"}, {"uri", target}});
        // Held: the load neither completes nor fails, as one whose renderer keeps crashing.
        if (!hold_loads) later([this, target] { navigate(target, false); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
        LPCWSTR method, LPCWSTR parameters, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) override {
        record({{"call", "CallDevToolsProtocolMethod"}, {"method", utf8(method)}, {"parameters", utf8(parameters)}});
        // The completion handler runs inside this call, before it returns, with an empty JSON
        // object as the result. ExecuteScript and AddScriptToExecuteOnDocumentCreated complete the
        // same way, so the host must bear being called back while it is still calling.
        if (handler) handler->Invoke(S_OK, L"{}");
        return S_OK;
    }
    // Set by the hold-loads command and consulted only in Navigate. A test's own navigate command
    // calls navigate() directly and still loads.
    bool hold_loads = false;
    // Logged only: no navigation events follow, and the same goes for GoBack and GoForward. A test
    // that wants the resulting load sends a navigate command.
    HRESULT STDMETHODCALLTYPE Reload() override {
        record({{"call", "Reload"}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GoBack() override {
        record({{"call", "GoBack"}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GoForward() override {
        record({{"call", "GoForward"}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        record({{"call", "AddScriptToExecuteOnDocumentCreated"}, {"script", utf8(script)}});
        // Each script gets the same id, "1", so the id cannot be used to tell scripts apart.
        if (handler) handler->Invoke(S_OK, L"1");
        return S_OK;
    }
    // The filter is logged but not applied: resource() raises its event for whatever address the
    // test names, matching or not.
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        record({{"call", "AddWebResourceRequestedFilter"}, {"uri", utf8(uri)}, {"context", static_cast<int>(context)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                            ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        record({{"call", "ExecuteScript"}, {"script", utf8(script)}});
        // The script is not run. The answer is the JSON text null, the same as for a script
        // without a result.
        if (handler) handler->Invoke(S_OK, L"null");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override {
        *value = fullscreen_ ? TRUE : FALSE;
        return S_OK;
    }
    // The message is parsed so that the log nests it as JSON and not as a quoted string. The
    // source of the current document goes with it, which lets a test check which page was on show
    // when the host posted.
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        record(
            {{"call", "PostWebMessageAsJson"}, {"json", Json::parse(utf8(json), nullptr, false)}, {"source", source_}});
        return S_OK;
    }

// NOLINTBEGIN(bugprone-macro-parentheses): a type and a member, pasted as they are
#define FAKE_EVENT(Name, Handler, list)                                                              \
    HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
        return list.add(#Name, handler, token);                                                      \
    }                                                                                                \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override { return list.remove(token); }
    // Each line ties one event to its own list, and the first argument is the name that appears in
    // the log. The top document and its frames share a handler type but have separate lists, so a
    // subscription to one does not receive the other.
    FAKE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigation_starting_)
    FAKE_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler, frame_navigation_starting_)
    FAKE_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, content_loading_)
    FAKE_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, navigation_completed_)
    FAKE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, messages_)
    FAKE_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, resources_)
    FAKE_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failed_)
    FAKE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window_)
    FAKE_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler, permissions_)
    FAKE_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler, downloads_)
    FAKE_EVENT(ServerCertificateErrorDetected, ICoreWebView2ServerCertificateErrorDetectedEventHandler, certificates_)
    FAKE_EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler, frames_)
    FAKE_EVENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler,
               fullscreen_changed_)
#undef FAKE_EVENT
    // NOLINTEND(bugprone-macro-parentheses)

    // A navigation of the top document: asked, then committed and completed unless cancelled;
    // `fail` makes it end with that error status, before or after its commit.
    void navigate(const std::string& uri, bool user, int fail = 0, bool commit_then_fail = false) {
        // Frame navigations draw from the same counter, so an id is not reused within one web
        // view.
        const UINT64 id = next_navigation_++;
        Ptr<NavigationStartingArgs> starting(new NavigationStartingArgs(uri, user, id));
        navigation_starting_.raise(static_cast<ICoreWebView2*>(this), starting.get());
        // Recorded after the handlers have run, because the line reports their decision and not
        // merely the question.
        record({{"call", "navigation-decided"}, {"uri", uri}, {"user", user}, {"cancelled", starting->cancelled()}});
        // A cancelled navigation still completes, as a failure with the cancelled status and the
        // same id. It never commits: source_ keeps the old address and no ContentLoading is
        // raised.
        if (starting->cancelled()) {
            Ptr<NavigationCompletedArgs> done(
                new NavigationCompletedArgs(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, id));
            navigation_completed_.raise(static_cast<ICoreWebView2*>(this), done.get());
            return;
        }
        // A failure before the commit, such as an unreachable server, leaves source_ on the
        // previous document and skips ContentLoading.
        if (fail && !commit_then_fail) {
            Ptr<NavigationCompletedArgs> done(new NavigationCompletedArgs(false, fail, id));
            navigation_completed_.raise(static_cast<ICoreWebView2*>(this), done.get());
            return;
        }
        // Changed before ContentLoading is raised, so a handler that asks get_Source already sees
        // the new document.
        source_ = uri;
        Ptr<ContentLoadingArgs> loading(new ContentLoadingArgs(id));
        content_loading_.raise(static_cast<ICoreWebView2*>(this), loading.get());
        // With fail 0 this reports success and status 0. With fail 9 and commit_then_fail set it
        // reports failure and status 9, although source_ has already moved on. With fail 0 the
        // commit flag makes no difference.
        Ptr<NavigationCompletedArgs> done(new NavigationCompletedArgs(fail == 0, fail, id));
        navigation_completed_.raise(static_cast<ICoreWebView2*>(this), done.get());
    }

    // A frame's navigation: asked, and it loads unless cancelled.
    void navigate_frame(const std::string& uri, bool user) {
        // The frame path ends with the decision: no loading or completion event follows, and
        // source_ stays with the top document.
        Ptr<NavigationStartingArgs> starting(new NavigationStartingArgs(uri, user, next_navigation_++));
        frame_navigation_starting_.raise(static_cast<ICoreWebView2*>(this), starting.get());
        record({{"call", "frame-navigation-decided"}, {"uri", uri}, {"cancelled", starting->cancelled()}});
    }

    // A download the page asked for, under the name the browser would suggest.
    void download(const std::string& uri, const std::string& suggested) {
        // Replaces any earlier download, so end_download acts on the newest one. The older object
        // lives on only if the host kept a reference.
        download_ = Ptr<DownloadOperation>(new DownloadOperation(uri));
        // The suggested name is placed in a made-up browser folder: report.pdf is offered as
        // C:\browser-default\report.pdf. A path in the log that still starts there was not changed
        // by the host.
        Ptr<DownloadArgs> args(new DownloadArgs(download_.get(), R"(C:\browser-default\)" + suggested));
        downloads_.raise(static_cast<ICoreWebView2*>(this), args.get());
        Json line = args->decided();
        line["call"] = "download-decided";
        line["uri"] = uri;
        record(line);
    }
    void end_download(int state, int reason) {
        // The line is logged after the handlers have run, and also when there was no download to
        // end, so a test can wait for it in either case.
        if (download_) download_->end(state, reason);
        record({{"call", "download-ended"}});
    }

    // A permission request of the page, or of the frame made last: that frame's own event
    // first, then, unless it was handled there, the web view's.
    void request_permission(const std::string& uri, int kind, bool in_frame) {
        Ptr<PermissionArgs> args(new PermissionArgs(uri, kind));
        // A request meant for a frame goes directly to the web view's handlers if no frame has
        // been created yet.
        if (in_frame && frame_) frame_->request(args.get());
        if (!args->handled())
            permissions_.raise(static_cast<ICoreWebView2*>(this),
                               static_cast<ICoreWebView2PermissionRequestedEventArgs*>(args.get()));
        Json line = args->line("permission-decided");
        line["handled_by_frame"] = args->handled();
        record(line);
    }
    // Makes a new frame the target of later frame permission requests. frame_ is set before the
    // event, so it is already in place while the host subscribes to the new frame.
    void create_frame() {
        frame_ = Ptr<Frame>(new Frame());
        Ptr<FrameCreatedArgs> args(new FrameCreatedArgs(frame_.get()));
        frames_.raise(static_cast<ICoreWebView2*>(this), args.get());
        record({{"call", "frame-created"}});
    }

    void set_fullscreen(bool value) {
        // Updated before the event, which has no arguments: the handler learns the new value by
        // calling get_ContainsFullScreenElement.
        fullscreen_ = value;
        fullscreen_changed_.raise(static_cast<ICoreWebView2*>(this), static_cast<IUnknown*>(nullptr));
        record({{"call", "fullscreen-changed"}, {"value", value}});
    }

    // With as_text the value must be a JSON string. The text hi then reaches the host as hi
    // through TryGetWebMessageAsString and as "hi", quotes included, through get_WebMessageAsJson.
    // Otherwise only the JSON form is available.
    void message(const std::string& source, const Json& value, bool as_text) {
        Ptr<MessageArgs> args(
            as_text ? new MessageArgs(source, Json(value.get<std::string>()).dump(), value.get<std::string>())
                    : new MessageArgs(source, value.dump(), std::nullopt));
        messages_.raise(static_cast<ICoreWebView2*>(this), args.get());
    }

    // Plays the browser fetching an address: it raises the event, then reads the host's response
    // to its end and logs it. A logged line without a status means that no handler gave a
    // response.
    void resource(const std::string& uri) {
        Ptr<ResourceArgs> args(new ResourceArgs(uri));
        resources_.raise(static_cast<ICoreWebView2*>(this), args.get());
        Json line{{"call", "resource-response"}, {"uri", uri}};
        if (Response* r = args->response()) {
            std::string body;
            char buffer[4096];
            ULONG got = 0;
            // Reads from the stream's current position until a read fails or returns nothing. A
            // body of 5000 bytes arrives as 4096, then 904, then 0, which ends the loop. A
            // response without a stream gives an empty body.
            while (r->content && SUCCEEDED(r->content->Read(buffer, sizeof buffer, &got)) && got > 0)
                body.append(buffer, got);
            line["status"] = r->status;
            line["reason"] = r->reason;
            line["headers"] = r->headers;
            line["body"] = body;
        }
        record(line);
    }

    void process_failed(int kind) {
        Ptr<ProcessFailedArgs> args(new ProcessFailedArgs(kind));
        process_failed_.raise(static_cast<ICoreWebView2*>(this), args.get());
    }

    void certificate(const std::string& uri, const std::string& pem) {
        Ptr<CertificateArgs> args(new CertificateArgs(uri, pem));
        certificates_.raise(static_cast<ICoreWebView2*>(this), args.get());
        // The action is read after the handlers have returned, so it is the host's final answer.
        // No navigation follows from it.
        record({{"call", "certificate-decided"}, {"uri", uri}, {"action", args->action()}});
    }

private:
    Ptr<Settings> settings_;
    // What get_Source answers until a first navigation commits.
    std::string source_ = "about:blank";
    UINT64 next_navigation_ = 1;
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_, frame_navigation_starting_;
    Handlers<ICoreWebView2ContentLoadingEventHandler> content_loading_;
    Handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> messages_;
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> resources_;
    Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed_;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
    Handlers<ICoreWebView2PermissionRequestedEventHandler> permissions_;
    Handlers<ICoreWebView2DownloadStartingEventHandler> downloads_;
    Handlers<ICoreWebView2ServerCertificateErrorDetectedEventHandler> certificates_;
    Handlers<ICoreWebView2FrameCreatedEventHandler> frames_;
    Handlers<ICoreWebView2ContainsFullScreenElementChangedEventHandler> fullscreen_changed_;
    // Kept after its event so that a later end-download command can still reach it.
    Ptr<DownloadOperation> download_;
    Ptr<Frame> frame_;
    bool fullscreen_ = false;
};

class Controller;
// The controller that test commands act on: the one made last. It is a plain pointer without a
// reference, set by the constructor and cleared by the destructor, but only if a newer controller
// has not taken its place.
Controller* the_controller = nullptr;

// The browser's own window in the parent's client area, as the real one has: it takes the
// keyboard focus and paints the default background colour (the page never paints here).
LRESULT CALLBACK view_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
        // BeginPaint and EndPaint also mark the area as painted. Without them Windows would go on
        // sending WM_PAINT.
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client{};
        GetClientRect(hwnd, &client);
        // The background colour lives in the window's user data, where create_view and
        // put_DefaultBackgroundColor store it, so this procedure needs no pointer to the
        // controller.
        HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    // Reports the background as erased without drawing, because WM_PAINT fills the whole client
    // area and a separate erase could flicker.
    if (message == WM_ERASEBKGND) return 1;
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

HWND create_view(HWND parent) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = view_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"OrmelFakeBrowserView";
    // Fails for the second and later views because the class already exists. The result is
    // ignored, since the earlier registration serves them as well.
    RegisterClassW(&wc);
    // Created hidden and with no size: it appears only after the host has called both put_Bounds
    // and put_IsVisible.
    HWND view = CreateWindowExW(0, wc.lpszClassName, L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent, nullptr,
                                wc.hInstance, nullptr);
    // White until the host sets a colour of its own.
    SetWindowLongPtrW(view, GWLP_USERDATA, RGB(255, 255, 255));
    return view;
}

// Joins the web view to its child window in the host's window. Visibility, bounds, focus and
// colour act on that real window, so a test can examine them from outside as well as in the log.
class Controller final : public Fake<Stub_ICoreWebView2Controller4> {
public:
    explicit Controller(HWND parent)
        : Fake({&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2, &IID_ICoreWebView2Controller3,
                &IID_ICoreWebView2Controller4}),
          webview_(new WebView()), view_(create_view(parent)) {
        the_controller = this;
    }
    ~Controller() override {
        if (the_controller == this) the_controller = nullptr;
        // The window may already be gone, either through Close or because Windows destroys child
        // windows along with their parent.
        if (view_ && IsWindow(view_)) DestroyWindow(view_);
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** value) override {
        webview_->AddRef();
        *value = static_cast<ICoreWebView2*>(webview_.get());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
        record({{"call", "put_IsVisible"}, {"value", value != FALSE}});
        // Shows the view without activating it, so making it visible does not take the focus.
        // Focus moves through MoveFocus.
        ShowWindow(view_, value ? SW_SHOWNA : SW_HIDE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
        record({{"call", "put_Bounds"}, {"bounds", {r.left, r.top, r.right, r.bottom}}});
        // The rectangle holds edges in the parent's client coordinates, while SetWindowPos wants a
        // size: edges 10, 20, 110, 70 become 100 by 50 at 10, 20.
        SetWindowPos(view_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
        SetFocus(view_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override {
        record({{"call", "Close"}});
        if (view_ && IsWindow(view_)) DestroyWindow(view_);
        // Forgotten so that the destructor does not touch the handle again. The object itself
        // lives until its last reference is released.
        view_ = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) override {
        record({{"call", "put_DefaultBackgroundColor"}, {"argb", {c.A, c.R, c.G, c.B}}});
        // A window colour has no alpha, so only the log keeps that part. The view is then
        // invalidated, as the new colour shows only at the next paint.
        SetWindowLongPtrW(view_, GWLP_USERDATA, RGB(c.R, c.G, c.B));
        InvalidateRect(view_, nullptr, TRUE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override {
        record({{"call", "put_AllowExternalDrop"}, {"value", value != FALSE}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                        EventRegistrationToken* token) override {
        return keys_.add("AcceleratorKeyPressed", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
        return keys_.remove(token);
    }

    // A key as the user presses it, with its modifiers held in the thread's key state.
    void key(UINT vk, const Json& modifiers) {
        // The whole table starts as up, so only the modifiers named in the command count as held;
        // the key itself is not marked as down.
        BYTE state[256] = {};
        for (const auto& m : modifiers) {
            const std::string name = m.get<std::string>();
            // Any name other than ctrl, shift or alt counts as the left Windows key.
            const int code = name == "ctrl"    ? VK_CONTROL
                             : name == "shift" ? VK_SHIFT
                             : name == "alt"   ? VK_MENU
                                               : VK_LWIN;
            // The high bit is what GetKeyState reports as a key being down.
            state[code] = 0x80;
        }
        // Set before the event, so a handler that calls GetKeyState on this thread sees the
        // modifiers.
        SetKeyboardState(state);
        Ptr<KeyArgs> args(new KeyArgs(vk));
        keys_.raise(static_cast<ICoreWebView2Controller*>(this), args.get());
        // All keys are released again afterwards, or the modifiers would leak into the next
        // simulated key and into real input on this thread.
        BYTE none[256] = {};
        SetKeyboardState(none);
        record({{"call", "key-decided"}, {"vk", vk}, {"handled", args->handled()}});
    }

    // Lends the web view without adding a reference, so a caller that raises events on it must
    // take one first, as run_command does.
    [[nodiscard]] WebView& webview() { return *webview_.get(); }

private:
    Ptr<WebView> webview_;
    HWND view_;
    Handlers<ICoreWebView2AcceleratorKeyPressedEventHandler> keys_;
};

class Environment final : public Fake<Stub_ICoreWebView2Environment> {
public:
    Environment() : Fake({&IID_ICoreWebView2Environment}) {}
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        record({{"call", "CreateCoreWebView2Controller"}, {"parent_is_window", IsWindow(parent) != FALSE}});
        // Keeps the host's handler alive after this call returns, until the controller is
        // delivered at once or by a later command.
        auto held = Ptr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
        // A browser that never answers: the controller stays due until a test asks for it.
        if (config().value("controller", "") == "held") {
            record({{"call", "controller-held"}});
            held_controllers.emplace_back(held, parent);
            return S_OK;
        }
        // The controller is created and delivered from the task queue, after this call has
        // returned. The task's own reference ends with the task, so the host must take one during
        // Invoke if the controller is to survive.
        later([held, parent] {
            Ptr<Controller> controller(new Controller(parent));
            held->Invoke(S_OK, controller.get());
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override {
        *response = new Response(content, status, utf8(reason), utf8(headers));
        return S_OK;
    }
};

// ---- commands from the test ----

// webview-fake.config beside the DLL, read when asked: how the fake behaves from the start.
Json config() {
    FILE* in = _wfopen((dll_folder() + L"webview-fake.config").c_str(), L"rb");
    // A missing file is the normal case and gives an empty object, so lookups with value() fall
    // back to their defaults.
    if (!in) return Json::object();
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
    std::fclose(in);
    // Parsed without exceptions: text that is malformed, or is not an object, counts as no
    // configuration at all.
    Json parsed = Json::parse(text, nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

// Carries out one command on the UI thread. It is logged before it acts, so its line comes ahead
// of those its events produce, and an unknown command leaves that line and nothing more.
void run_command(const Json& command) {
    const std::string what = command.value("do", "");
    record({{"call", "command"}, {"do", what}});
    // Handled ahead of the test for a controller, since while controllers are held there may be
    // none yet.
    if (what == "complete-controllers") {
        // The list is taken over before any handler runs, because a handler may ask for another
        // controller at once and so add to held_controllers during the loop. Such a request waits
        // for the next command.
        auto due = std::move(held_controllers);
        held_controllers.clear();
        for (auto& [handler, parent] : due) {
            Ptr<Controller> controller(new Controller(parent));
            handler->Invoke(S_OK, controller.get());
        }
        return;
    }
    // The remaining commands need a controller. One that comes too early is logged and dropped,
    // not kept for later, so a test must wait until the controller exists.
    if (!the_controller) return;
    // Held while its events run: the host may let go of it meanwhile.
    auto keep = Ptr<Controller>::share(the_controller);
    auto keep_view = Ptr<WebView>::share(&the_controller->webview());
    WebView& view = *keep_view.get();
    if (what == "navigate") {
        view.navigate(command.value("uri", ""), command.value("user", false), command.value("fail", 0),
                      command.value("commit", false));
    } else if (what == "message") {
        // The presence of the text key decides the kind of message, and json is looked at only
        // without it. A command needs one of the two.
        const bool as_text = command.contains("text");
        view.message(command.value("source", ""), as_text ? command["text"] : command["json"], as_text);
    } else if (what == "resource") {
        view.resource(command.value("uri", ""));
    } else if (what == "process-failed") {
        view.process_failed(command.value("kind", 1));
    } else if (what == "key") {
        keep->key(command.value("vk", 0u), command.value("modifiers", Json::array()));
    } else if (what == "hold-loads") {
        view.hold_loads = command.value("value", true);
    } else if (what == "frame-navigate") {
        view.navigate_frame(command.value("uri", ""), command.value("user", false));
    } else if (what == "download") {
        view.download(command.value("uri", ""), command.value("suggested", ""));
    } else if (what == "end-download") {
        // Without further fields the download ends as completed, with no interrupt reason.
        view.end_download(command.value("state", 2), command.value("reason", 0));
    } else if (what == "frame-created") {
        view.create_frame();
    } else if (what == "permission") {
        view.request_permission(command.value("uri", ""), command.value("kind", 0), command.value("frame", false));
    } else if (what == "fullscreen") {
        view.set_fullscreen(command.value("value", false));
    } else if (what == "certificate") {
        view.certificate(command.value("uri", ""), command.value("pem", ""));
    }
}

LRESULT CALLBACK ui_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kTaskMessage) {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(task_mutex);
            // Only the swap happens under the lock. The tasks run after it is released, since one
            // that calls later() would otherwise block on the same mutex. What it queues goes with
            // the message posted for it.
            due.swap(tasks);
        }
        for (auto& task : due) task();
        return 0;
    }
    if (message == kCommandMessage) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the line the watcher posted
        std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(lparam));
        // A line that is not a JSON object is ignored without a trace in the log. The string
        // itself is freed on leaving this block.
        const Json command = Json::parse(*line, nullptr, false);
        if (command.is_object()) run_command(command);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Reads the command file as it grows, a whole line at a time, for as long as the process runs.
void watch_commands() {
    const std::wstring path = dll_folder() + L"webview-fake.commands";
    std::string pending;
    // How many bytes have been consumed so far. The file is reopened on each round and read from
    // here on, so a test must only append: text written over earlier bytes is not seen.
    long long offset = 0;
    for (;;) {
        // The file may not exist until the test writes its first command, so a failed opening is
        // simply tried again on the next round.
        if (FILE* in = _wfopen(path.c_str(), L"rb")) {
            std::string chunk;
            if (_fseeki64(in, offset, SEEK_SET) == 0) {
                char buffer[4096];
                std::size_t got = 0;
                while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) chunk.append(buffer, got);
            }
            std::fclose(in);
            // Counts an unfinished last line too, as its bytes now wait in pending and must not be
            // read twice.
            offset += static_cast<long long>(chunk.size());
            pending += chunk;
            std::size_t end;
            // Posts complete lines only. If a read ends halfway through a second command, the
            // first is posted and the fragment stays until its newline arrives. A last line
            // without a newline is therefore never carried out.
            while ((end = pending.find('\n')) != std::string::npos) {
                // Allocated here and freed in ui_proc: ownership crosses to the UI thread with the
                // message.
                auto* line = new std::string(pending.substr(0, end));
                pending.erase(0, end + 1);
                PostMessageW(ui_window, kCommandMessage, 0, reinterpret_cast<LPARAM>(line));
            }
        }
        Sleep(50);
    }
}

// Must be called on a thread that pumps messages, because the window belongs to the thread that
// creates it, and tasks and commands run there.
void start_on_ui_thread() {
    // A second environment reuses the window and the watcher. Two watchers would each read the
    // file from the start and carry out every command twice.
    if (ui_window) return;
    WNDCLASSW wc{};
    wc.lpfnWndProc = ui_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OrmelFakeBrowser";
    RegisterClassW(&wc);
    // A message-only window: it is never shown and exists to receive the two posted messages.
    ui_window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    // Started last, since the watcher posts to ui_window as soon as it finds a line. It is
    // detached because its loop has no end.
    std::thread(watch_commands).detach();
}

}  // namespace
}  // namespace fake

extern "C" {

// Hosts use this call to find out whether a runtime is installed, so the fake succeeds with a
// fixed version whatever folder is given.
HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR folder, LPWSTR* version) {
    fake::record({{"call", "GetAvailableCoreWebView2BrowserVersionString"}, {"folder_given", folder != nullptr}});
    return fake::copy_out("144.0.0.0 fake", version);
}

HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Comes first because later() below posts to the window that this creates.
    fake::start_on_ui_thread();
    Json line{{"call", "CreateCoreWebView2EnvironmentWithOptions"},
              {"browser_folder_given", browser_folder != nullptr},
              {"user_data_folder", user_data_folder ? Json(fake::utf8(user_data_folder)) : Json(nullptr)}};
    if (options) {
        // Starts as null so that both the conversion and CoTaskMemFree have a valid value if the
        // getter fails. The returned string belongs to this function, which must free it.
        LPWSTR args = nullptr;
        if (SUCCEEDED(options->get_AdditionalBrowserArguments(&args))) line["arguments"] = fake::utf8(args);
        CoTaskMemFree(args);
    }
    fake::record(line);
    auto held = Ptr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
    // The environment arrives through a posted task, after this function has returned, so the host
    // must run its message loop to receive it. As with the controller, the host keeps it alive by
    // taking a reference during Invoke.
    fake::later([held] {
        Ptr<fake::Environment> environment(new fake::Environment());
        held->Invoke(S_OK, environment.get());
    });
    return S_OK;
}

// The short form passes null for everything but the handler, and its log line carries the name of
// the longer function.
HRESULT STDAPICALLTYPE
CreateCoreWebView2Environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    return CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, handler);
}

// Declares any two versions equal without reading them, so a host's check for a minimum version
// does not find the runtime too old.
HRESULT STDAPICALLTYPE CompareBrowserVersions(PCWSTR, PCWSTR, int* result) {
    *result = 0;
    return S_OK;
}

}  // extern "C"
