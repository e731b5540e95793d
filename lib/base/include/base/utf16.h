// UTF-16, the system's string form on Windows, to and from the UTF-8 the program uses
// everywhere else. Portable and pure: the Windows code passes its wchar_t strings through the
// wide overloads, which exist where wchar_t is 16 bits wide.
#pragma once

#include <string>
#include <string_view>

namespace base {

// UTF-16 to UTF-8. An unpaired surrogate (a high one not followed by a low one, or a low one
// alone) becomes one U+FFFD; everything else converts exactly.
[[nodiscard]] std::string utf16_to_utf8(std::u16string_view text);

// UTF-8 to UTF-16. Each invalid byte sequence becomes one U+FFFD, the way base::utf8_sanitize
// counts them; valid input round-trips through utf16_to_utf8 unchanged.
[[nodiscard]] std::u16string utf8_to_utf16(std::string_view text);

#if defined(_WIN32)
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wchar_t is a UTF-16 code unit");

[[nodiscard]] std::string wide_to_utf8(std::wstring_view text);
[[nodiscard]] std::wstring utf8_to_wide(std::string_view text);
#endif

}  // namespace base
