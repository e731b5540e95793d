#include "desktop/win32/wide.h"

#include "base/utf16.h"

namespace ormel::desktop::win32 {

std::wstring widen(std::string_view text) { return base::utf8_to_wide(text); }

std::string narrow(std::wstring_view text) { return base::wide_to_utf8(text); }

std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return {};
    std::wstring text(buffer, length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return narrow(text);
}

base::OsError status_error(DWORD code) {
    base::OsError error;
    error.code = static_cast<int>(HRESULT_FROM_WIN32(code));
    error.description = system_message(code);
    if (error.description.empty()) error.description = "Windows error " + std::to_string(code);
    error.access_denied = code == ERROR_ACCESS_DENIED;
    return error;
}

}  // namespace ormel::desktop::win32
