// The installer's helper, for what its script language has no words for. Run by the installer
// and the uninstaller from their temporary folder; its messages go to their details list.
//
//   ormel-setup-helper shortcut LINK TARGET APP-ID DESCRIPTION
//       writes the shortcut LINK to TARGET with APP-ID as its application user model id, the
//       identity under which Windows shows the program's toasts
//   ormel-setup-helper quit APP-ID EXECUTABLE
//       when the program of APP-ID runs, asks it to quit ("EXECUTABLE --quit") and waits for
//       its process to end
//
// Exit status 0 when done, 1 on a failure, 2 for a wrong command line, 3 when the running
// program did not end in time.
#include <windows.h>
#include <objbase.h>
#include <propkey.h>
#include <propvarutil.h>
#include <shlobj.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "base/win32/com.h"
#include "link_properties.h"

namespace {

using base::com::Ptr;

constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kStillRunning = 3;
// How long the running program gets to quit: its exit writes the window state, which is quick,
// but a loaded machine may be slow to schedule it.
constexpr DWORD kQuitWaitMs = 60'000;

// Says what failed, and returns `exit_status`.
int fail(int exit_status, const wchar_t* what, const std::wstring& detail, HRESULT status = S_OK) {
    if (status == S_OK)
        std::fwprintf(stderr, L"%ls: %ls\n", what, detail.c_str());
    else
        std::fwprintf(stderr, L"%ls: %ls (0x%08lX)\n", what, detail.c_str(), static_cast<unsigned long>(status));
    return exit_status;
}

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE value) : h(value) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

std::optional<std::string> read_file(const std::wstring& path) {
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (file.h == INVALID_HANDLE_VALUE) return std::nullopt;
    LARGE_INTEGER size{};
    // A shortcut is a few kilobytes; anything far larger is not one.
    if (!GetFileSizeEx(file.h, &size) || size.QuadPart > 1 << 20) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!ReadFile(file.h, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size())
        return std::nullopt;
    return bytes;
}

bool write_file(const std::wstring& path, const std::string& bytes) {
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    return WriteFile(file.h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size() && FlushFileBuffers(file.h);
}

// Beside the old file, flushed, then moved over it: a failure leaves the old one.
bool replace_file(const std::wstring& path, const std::string& bytes) {
    const std::wstring temporary = path + L".new";
    if (write_file(temporary, bytes) &&
        MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(temporary.c_str());
    return false;
}

// The id the saved shortcut carries, as the shell's property store reads it; nothing where the
// shell cannot say (Wine's answers E_NOTIMPL).
std::optional<std::wstring> shell_app_id(const std::wstring& link_path) {
    Ptr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(link.out())))) return {};
    Ptr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_PPV_ARGS(file.out()))) || FAILED(file->Load(link_path.c_str(), STGM_READ)))
        return {};
    Ptr<IPropertyStore> store;
    if (FAILED(link->QueryInterface(IID_PPV_ARGS(store.out())))) return {};
    PROPVARIANT value;
    PropVariantInit(&value);
    if (FAILED(store->GetValue(PKEY_AppUserModel_ID, &value))) return {};
    std::optional<std::wstring> id;
    if (value.vt == VT_LPWSTR && value.pwszVal != nullptr) id = value.pwszVal;
    PropVariantClear(&value);
    return id;
}

int make_shortcut(const std::wstring& link_path, const std::wstring& target, const std::wstring& app_id,
                  const std::wstring& description) {
    Ptr<IShellLinkW> link;
    HRESULT status = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(link.out()));
    if (FAILED(status)) return fail(kFailed, L"no shell link object", link_path, status);
    std::wstring folder = target.substr(0, target.find_last_of(L'\\'));
    link->SetPath(target.c_str());
    link->SetWorkingDirectory(folder.c_str());
    link->SetDescription(description.c_str());
    link->SetIconLocation(target.c_str(), 0);

    Ptr<IPropertyStore> store;
    status = link->QueryInterface(IID_PPV_ARGS(store.out()));
    if (FAILED(status)) return fail(kFailed, L"the shell link has no property store", link_path, status);
    PROPVARIANT value;
    status = InitPropVariantFromString(app_id.c_str(), &value);
    if (FAILED(status)) return fail(kFailed, L"out of memory", app_id, status);
    status = store->SetValue(PKEY_AppUserModel_ID, value);
    PropVariantClear(&value);
    if (SUCCEEDED(status)) status = store->Commit();
    if (FAILED(status)) return fail(kFailed, L"the shell link does not take the application id", app_id, status);

    Ptr<IPersistFile> file;
    status = link->QueryInterface(IID_PPV_ARGS(file.out()));
    if (SUCCEEDED(status)) status = file->Save(link_path.c_str(), TRUE);
    if (FAILED(status)) return fail(kFailed, L"cannot write the shortcut", link_path, status);

    // A shell may accept the property and save the link without it: then the block goes in
    // by hand, as Windows' shell would have written it.
    if (shell_app_id(link_path) == app_id) return 0;
    const std::optional<std::string> saved = read_file(link_path);
    if (!saved) return fail(kFailed, L"cannot read the shortcut back", link_path);
    const ormel::setup::LinkAppId found = ormel::setup::read_link_app_id(*saved);
    const std::u16string wanted(app_id.begin(), app_id.end());
    if (found.app_id == wanted) return 0;
    const std::optional<std::string> patched = ormel::setup::add_link_app_id(*saved, wanted);
    if (!patched) return fail(kFailed, L"the shortcut was saved without its application id", link_path);
    if (!replace_file(link_path, *patched)) return fail(kFailed, L"cannot write the shortcut", link_path);
    return 0;
}

int quit_running(const std::wstring& app_id, const std::wstring& executable) {
    // The running instance's receiver window (src/desktop/win32/instance_window.h names it).
    const std::wstring window_class = app_id + L"-sic";
    const std::wstring window_title = app_id + L"-siw";
    HWND receiver = FindWindowW(window_class.c_str(), window_title.c_str());
    if (receiver == nullptr) return 0;
    DWORD process_id = 0;
    GetWindowThreadProcessId(receiver, &process_id);
    // Taken before the quit is asked, so the wait is for this very process.
    Handle running(process_id != 0 ? OpenProcess(SYNCHRONIZE, FALSE, process_id) : nullptr);

    std::wstring command = L"\"" + executable + L"\" --quit";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION launched{};
    if (!CreateProcessW(executable.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &launched))
        return fail(kFailed, L"cannot start", command, HRESULT_FROM_WIN32(GetLastError()));
    Handle quit_process(launched.hProcess);
    Handle quit_thread(launched.hThread);
    WaitForSingleObject(quit_process.h, kQuitWaitMs);

    if (running.h == nullptr) {
        // No handle to wait on: wait for the receiver window to go instead.
        for (DWORD waited = 0; waited < kQuitWaitMs && IsWindow(receiver); waited += 100) Sleep(100);
        return IsWindow(receiver) ? kStillRunning : 0;
    }
    if (WaitForSingleObject(running.h, kQuitWaitMs) != WAIT_OBJECT_0)
        return fail(kStillRunning, L"the running program did not quit", executable);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring_view command = argc > 1 ? argv[1] : L"";
    if (command == L"shortcut" && argc == 6) {
        if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) return kFailed;
        const int status = make_shortcut(argv[2], argv[3], argv[4], argv[5]);
        CoUninitialize();
        return status;
    }
    if (command == L"quit" && argc == 4) return quit_running(argv[2], argv[3]);
    std::fwprintf(stderr,
                  L"usage: ormel-setup-helper shortcut LINK TARGET APP-ID DESCRIPTION\n"
                  L"       ormel-setup-helper quit APP-ID EXECUTABLE\n");
    return kUsage;
}
