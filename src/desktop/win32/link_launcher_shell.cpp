#include "desktop/win32/link_launcher_shell.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include "desktop/win32/wide.h"

namespace ormel::desktop::win32 {

shell::Result<void> ShellLinkLauncher::launch(const std::string& uri) {
    // The handler may be a shell extension, which needs COM on this thread; a thread that
    // has it already keeps its own.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring target = widen(uri);
    SetLastError(0);
    // No program named, no parameters, no folder: the address alone, to its scheme's handler.
    const auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    const DWORD error = GetLastError();
    if (SUCCEEDED(com)) CoUninitialize();
    if (result > 32) return {};
    // ShellExecuteW's own codes up to 32 are the old ones; the thread's error says more.
    const DWORD code = error != 0 ? error : static_cast<DWORD>(result == 0 ? ERROR_OUTOFMEMORY : result);
    return shell::fail("cannot open the address", status_error(code));
}

}  // namespace ormel::desktop::win32
