// Drives the desktop services' Windows bindings for the tests under Wine
// (tests/win32/test_desktop_*.py), one job per run, each answering on stdout.
//
//   ORMEL_PROBE_INSTANCE=<id> desktop_probe.exe [ARGS...]   the single-instance handshake
//   desktop_probe.exe copydata <id> <dwData> <hex payload>   one raw WM_COPYDATA to the receiver
//   desktop_probe.exe autostart is-enabled|enable|disable
//   desktop_probe.exe deny-machine-run [mask]                refuses HKLM's Run key those rights
//   desktop_probe.exe window-state save|restore [x y w h maximized visible]
//   desktop_probe.exe site-permissions [<origin> <kind> allow|deny]   remembers one answer, lists all
//   desktop_probe.exe open <address>
//   desktop_probe.exe toast <title> <body>
#include <windows.h>

#include <objbase.h>
#include <sddl.h>
#include <shellapi.h>

#include <msxml2.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/autostart.h"
#include "desktop/link_opener.h"
#include "desktop/notifications.h"
#include "desktop/single_instance.h"
#include "desktop/site_permissions.h"
#include "desktop/window_state.h"
#include "desktop/win32/autostart_registry.h"
#include "desktop/win32/instance_window.h"
#include "desktop/win32/link_launcher_shell.h"
#include "desktop/win32/notifications_toast.h"
#include "desktop/win32/toast_document.h"
#include "desktop/win32/text_store_roaming.h"
#include "desktop/win32/wide.h"
#include "fakes.h"

namespace {

namespace win32 = ormel::desktop::win32;
using ormel::desktop::ForwardFrame;
using ormel::desktop::InstanceTransport;

constexpr const char* kIdentifier = "com.pellimar.ormel.probe";

std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::string unhex(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
    return out;
}

std::string environment(const wchar_t* name) {
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) return {};
    std::wstring value(needed, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), needed));
    return win32::narrow(value);
}

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The real transport, with every frame it receives written down raw first.
class RecordingTransport final : public InstanceTransport {
public:
    RecordingTransport(std::string record, int listen_delay_ms)
        : record_(std::move(record)), listen_delay_ms_(listen_delay_ms) {}
    Claim claim(std::string_view identifier) override {
        const Claim claimed = inner_.claim(identifier);
        if (claimed == Claim::Ours) append("claimed");
        return claimed;
    }
    bool listen(std::function<void(const ForwardFrame&)> on_message) override {
        // A first instance still starting: it holds the mutex, its window is not there yet.
        if (listen_delay_ms_ > 0) Sleep(static_cast<DWORD>(listen_delay_ms_));
        return inner_.listen([this, on_message = std::move(on_message)](const ForwardFrame& frame) {
            append("frame " + std::to_string(frame.format) + " " + hex(frame.payload));
            on_message(frame);
        });
    }
    [[nodiscard]] bool listening() const override { return inner_.listening(); }
    void stop_listening() override { inner_.stop_listening(); }
    void release() override { inner_.release(); }
    bool find_receiver() override { return inner_.find_receiver(); }
    int send(const ForwardFrame& frame, std::chrono::steady_clock::time_point deadline) override {
        return inner_.send(frame, deadline);
    }
    [[nodiscard]] std::string current_directory() const override { return inner_.current_directory(); }
    [[nodiscard]] std::string launch_token() const override { return inner_.launch_token(); }

    void append(const std::string& line) const {
        std::ofstream out(win32::widen(record_).c_str(), std::ios::app | std::ios::binary);
        out << line << "\n";
    }

private:
    win32::WindowInstanceTransport inner_;
    std::string record_;
    int listen_delay_ms_;
};

int instance(const std::vector<std::string>& args) {
    fakes::FakeApp app;
    app.mutable_config().identifier = environment(L"ORMEL_PROBE_INSTANCE");
    app.arguments = args;
    const std::string record = environment(L"ORMEL_PROBE_RECORD");
    const std::string delay = environment(L"ORMEL_PROBE_LISTEN_DELAY_MS");
    // The mutex's name held by an object of another kind: no mutex of that name can be made.
    HANDLE squatter = nullptr;
    if (!environment(L"ORMEL_PROBE_NAME_TAKEN").empty())
        squatter = CreateEventW(nullptr, TRUE, FALSE, (win32::widen(app.config().identifier) + L"-sim").c_str());
    auto transport = std::make_unique<RecordingTransport>(record, delay.empty() ? 0 : std::stoi(delay));
    RecordingTransport& recorder = *transport;
    ormel::desktop::SingleInstanceOptions options;
    options.diagnostics = [](std::string_view message) { say("warning " + std::string(message)); };
    ormel::desktop::SingleInstanceService service(
        [&recorder](shell::App&, const std::vector<std::string>& forwarded, const std::string& cwd) {
            std::string line = "callback " + hex(cwd) + " " + std::to_string(forwarded.size());
            for (const auto& a : forwarded) line += " " + hex(a);
            recorder.append(line);
            for (const auto& a : forwarded) {
                if (a == "--probe-stop") PostQuitMessage(0);
                // A running instance that does not answer in time.
                if (a == "--probe-hang") Sleep(11000);
            }
        },
        std::move(transport), options);
    auto flow = service.init(app);
    if (squatter) CloseHandle(squatter);
    if (!flow) {
        say("error " + flow.error().message);
        return 1;
    }
    if (flow->exit) return flow->code;
    say("first");
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    service.on_exit(app);
    service.release();
    return 0;
}

int copydata(const std::string& identifier, unsigned long long format, const std::string& payload, bool null_data) {
    const std::wstring id = win32::widen(identifier);
    HWND window = FindWindowW((id + L"-sic").c_str(), (id + L"-siw").c_str());
    if (window == nullptr) {
        say("no receiver");
        return 1;
    }
    COPYDATASTRUCT data{};
    data.dwData = static_cast<ULONG_PTR>(format);
    data.cbData = static_cast<DWORD>(payload.size());
    data.lpData = null_data ? nullptr : const_cast<char*>(payload.data());
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 10000, &answer)) {
        say("send failed " + std::to_string(GetLastError()));
        return 1;
    }
    say("answer " + std::to_string(answer));
    return 0;
}

int autostart(const std::string& action) {
    ormel::desktop::AutostartService service({"--hidden"}, std::make_unique<win32::RegistryAutostartStore>(),
                                             win32::running_executable);
    fakes::FakeApp app;  // identifier and product name "Ormel"
    if (auto init = service.init(app); !init) {
        say("error " + init.error().message);
        return 1;
    }
    say("executable " + service.executable());
    if (action == "is-enabled") {
        auto enabled = service.is_enabled();
        say(enabled ? (*enabled ? "enabled true" : "enabled false") : "error " + enabled.error().message);
        return enabled ? 0 : 1;
    }
    auto done = action == "enable" ? service.enable() : service.disable();
    say(done ? "ok" : "error " + done.error().message);
    return done ? 0 : 1;
}

// Everyone is refused the rights `mask` on HKLM's Run key and granted all others. The default,
// setting values and making subkeys, is what a program without administrator rights meets.
int deny_machine_run(const std::string& mask) {
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, win32::kRunKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) {
        say("open failed " + std::to_string(status));
        return 1;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring sddl = L"D:(D;;" + win32::widen(mask) + L";;;WD)(A;;KA;;;WD)";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        say("descriptor failed " + std::to_string(GetLastError()));
        return 1;
    }
    status = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    RegCloseKey(key);
    say(status == ERROR_SUCCESS ? "denied" : "set failed " + std::to_string(status));
    return status == ERROR_SUCCESS ? 0 : 1;
}

int window_state(const std::vector<std::string>& args) {
    fakes::FakeApp app;
    app.mutable_config().identifier = kIdentifier;
    ormel::desktop::WindowStateService service(
        std::make_unique<win32::RoamingTextStore>(kIdentifier, ormel::desktop::kWindowStateFile));
    (void)service.init(app);
    say("file " + service.file_path());
    auto& window = app.add_window("main");
    window.visible = false;
    window.monitor_list = {{{0, 0}, {1920, 1080}}};
    service.on_window_created(app, window);
    if (args.at(0) == "save") {
        window.position = {std::stoi(args.at(1)), std::stoi(args.at(2))};
        window.size = {static_cast<std::uint32_t>(std::stoul(args.at(3))),
                       static_cast<std::uint32_t>(std::stoul(args.at(4)))};
        window.maximized = args.at(5) == "1";
        window.visible = args.at(6) == "1";
        service.on_exit(app);
        say("saved");
        return 0;
    }
    std::string log = "restored";
    for (const auto& entry : app.log.entries) log += " " + entry;
    say(log);
    return 0;
}

// The store's path, then every remembered answer as "answer <origin> <kind> allow|deny", after
// remembering the one in `args` if there is one.
int site_permissions(const std::vector<std::string>& args) {
    fakes::FakeApp app;
    ormel::desktop::SitePermissionService service(
        std::make_unique<win32::RoamingTextStore>(kIdentifier, ormel::desktop::kSitePermissionFile));
    say("file " + win32::RoamingTextStore(kIdentifier, ormel::desktop::kSitePermissionFile).location());
    if (!service.init(app)) return 1;
    if (args.size() == 3) {
        const auto kind = shell::site_access_from_name(args[1]);
        if (!kind) return 2;
        service.remember(args[0], std::vector{*kind}, args[2] == "allow");
    }
    for (const auto& [origin, kinds] : service.answers())
        for (const auto& [kind, allowed] : kinds)
            say("answer " + origin + " " + std::string(shell::site_access_name(kind)) + (allowed ? " allow" : " deny"));
    return 0;
}

int open(const std::string& address) {
    ormel::desktop::LinkOpenerService service(std::make_unique<win32::ShellLinkLauncher>());
    auto opened = service.open(address);
    say(opened ? "opened" : "error " + opened.error().message);
    return opened ? 0 : 1;
}

// Loads `document` into MSXML 6 and prints what it parsed: the elements in document order
// with their attributes, and each element's text, escaped as hex.
void parse_with_msxml(const std::string& name, const std::string& document) {
    say(name + " text " + hex(document));
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(L"Msxml2.DOMDocument.6.0", &clsid))) {
        say(name + " no msxml6");
        return;
    }
    IXMLDOMDocument* xml = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                reinterpret_cast<void**>(&xml)))) {
        say(name + " no msxml6 document");
        return;
    }
    const std::wstring wide = win32::widen(document);
    BSTR source = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    const HRESULT status = xml->loadXML(source, &loaded);
    SysFreeString(source);
    if (FAILED(status) || loaded != VARIANT_TRUE) {
        say(name + " not loaded");
        xml->Release();
        return;
    }
    IXMLDOMNodeList* all = nullptr;
    BSTR query = SysAllocString(L"//*");
    xml->selectNodes(query, &all);
    SysFreeString(query);
    long count = 0;
    all->get_length(&count);
    for (long i = 0; i < count; ++i) {
        IXMLDOMNode* node = nullptr;
        all->get_item(i, &node);
        BSTR node_name = nullptr, text = nullptr;
        node->get_nodeName(&node_name);
        node->get_text(&text);
        std::string line = name + " element " + win32::narrow(node_name) + " " +
                           hex(win32::narrow(text ? std::wstring_view(text, SysStringLen(text)) : std::wstring_view()));
        IXMLDOMNamedNodeMap* attributes = nullptr;
        node->get_attributes(&attributes);
        long attribute_count = 0;
        if (attributes) attributes->get_length(&attribute_count);
        for (long a = 0; a < attribute_count; ++a) {
            IXMLDOMNode* attribute = nullptr;
            attributes->get_item(a, &attribute);
            BSTR attribute_name = nullptr, attribute_text = nullptr;
            attribute->get_nodeName(&attribute_name);
            attribute->get_text(&attribute_text);
            line += " " + win32::narrow(attribute_name) + "=" + win32::narrow(attribute_text ? attribute_text : L"");
            SysFreeString(attribute_name);
            SysFreeString(attribute_text);
            attribute->Release();
        }
        if (attributes) attributes->Release();
        say(line);
        SysFreeString(node_name);
        SysFreeString(text);
        node->Release();
    }
    all->Release();
    xml->Release();
}

int toast(const std::string& title, const std::string& body) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const auto which = win32::toast_template(win32::windows_major_version());
    say("major " + std::to_string(win32::windows_major_version()));
    parse_with_msxml("toast", win32::toast_document(which, title, body));
    parse_with_msxml("fallback", win32::fallback_toast_document(which, title, body));
    // The toast itself, as the notification service hands it over.
    struct Listener final : ormel::desktop::NotificationServer::Listener {
        void on_action(std::uint32_t, std::string_view, std::string_view) override {}
        void on_activation_token(std::uint32_t, std::string_view, std::string_view) override {}
        void on_closed(std::uint32_t, std::string_view) override {}
    } listener;
    win32::ToastNotificationServer server;
    (void)server.start(listener);
    ormel::desktop::NotificationRequest request;
    request.sender_id = kIdentifier;
    request.summary = title;
    request.body = body;
    request.activatable = true;
    auto shown = server.show(request, nullptr);
    say(shown ? "shown" : "show failed " + shown.error().message);
    server.stop();
    CoUninitialize();
    return 0;
}

}  // namespace

int wmain() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(win32::narrow(wide[i]));
    LocalFree(wide);

    if (!environment(L"ORMEL_PROBE_INSTANCE").empty()) return instance(args);
    if (args.size() < 2) return 2;
    const std::string& job = args[1];
    try {
        if (job == "copydata" && args.size() >= 5)
            return copydata(args[2], std::stoull(args[3]), unhex(args[4]), args.size() > 5 && args[5] == "null");
        // A payload too long for a command line: this many bytes of "a".
        if (job == "copydata-size" && args.size() == 5)
            return copydata(args[2], std::stoull(args[3]), std::string(std::stoull(args[4]), 'a'), false);
        if (job == "autostart" && args.size() == 3) return autostart(args[2]);
        if (job == "deny-machine-run") return deny_machine_run(args.size() > 2 ? args[2] : "0x6");
        if (job == "window-state" && args.size() >= 3)
            return window_state(std::vector<std::string>(args.begin() + 2, args.end()));
        if (job == "site-permissions" && (args.size() == 2 || args.size() == 5))
            return site_permissions(std::vector<std::string>(args.begin() + 2, args.end()));
        if (job == "open" && args.size() == 3) return open(args[2]);
        if (job == "toast" && args.size() == 4) return toast(args[2], args[3]);
    } catch (const std::exception& e) {
        say(std::string("error ") + e.what());
        return 3;
    }
    return 2;
}
