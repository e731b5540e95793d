/*
 * Converts between UTF-8 and the wide strings of the Windows API, and turns system error codes
 * into messages and error values.
 */
#include "desktop/win32/wide.h"

#include "base/utf16.h"

namespace ormel::desktop::win32 {

std::wstring widen(std::string_view text) { return base::utf8_to_wide(text); }

std::string narrow(std::wstring_view text) { return base::wide_to_utf8(text); }

std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own buffer, hence the cast and
    // LocalFree; IGNORE_INSERTS leaves placeholders such as %1 unexpanded.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return {};
    std::wstring text(buffer, length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return narrow(text);
}

base::Error status_error(DWORD code) {
    std::string description = system_message(code);
    if (description.empty()) description = "Windows error " + std::to_string(code);
    // Code 5, access denied, becomes 0x80070005, a negative int.
    return base::os_error(static_cast<int>(HRESULT_FROM_WIN32(code)), description, code == ERROR_ACCESS_DENIED);
}

}  // namespace ormel::desktop::win32
