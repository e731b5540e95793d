// Text between the program (UTF-8) and the wide-character Windows calls (UTF-16), and the
// system's errors as the services report them.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace ormel::desktop::win32 {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
[[nodiscard]] std::wstring widen(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string narrow(std::wstring_view text);

// The system's description of `code` (a Win32 error), without the final line break; "" when
// it has none.
[[nodiscard]] std::string system_message(DWORD code);

// A failed Win32 call as a status: the error's HRESULT (0x8007xxxx) with the system's text,
// so that its text reads "Access is denied. (os error -2147024891)".
[[nodiscard]] base::Error status_error(DWORD code);

}  // namespace ormel::desktop::win32
