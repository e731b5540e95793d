// Text helpers shared by the program, the shell and the desktop services. Portable: the
// standard library only.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Decodes `bytes` as UTF-8 and encodes the result again, so that every invalid sequence
// becomes one U+FFFD the way the WHATWG Encoding Standard's UTF-8 decoder does it
// (https://encoding.spec.whatwg.org/#utf-8-decoder). Valid input comes back unchanged.
[[nodiscard]] std::string utf8_sanitize(std::string_view bytes);

// Whether `bytes` is well-formed UTF-8.
[[nodiscard]] bool is_utf8(std::string_view bytes);

// Percent-decoding as https://url.spec.whatwg.org/#percent-decode: a "%" not followed by
// two hex digits stays as it is.
[[nodiscard]] std::string percent_decode(std::string_view in);

// Whether `name` can name one entry inside a folder and nothing else: not empty, not "." or
// "..", no "/" and no NUL. A compiled-in identifier or a file name from outside passes this
// before it is joined to a folder.
[[nodiscard]] bool is_safe_file_name(std::string_view name);

}  // namespace base
