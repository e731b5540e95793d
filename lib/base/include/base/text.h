// Text helpers shared by the program, the shell and the desktop services. Portable: the
// standard library only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// Decodes `bytes` as UTF-8 and encodes the result again, so that every invalid sequence
// becomes one U+FFFD the way the WHATWG Encoding Standard's UTF-8 decoder does it
// (https://encoding.spec.whatwg.org/#utf-8-decoder). Valid input comes back unchanged.
[[nodiscard]] std::string utf8_sanitize(std::string_view bytes);

// Whether `bytes` is well-formed UTF-8: shortest forms only, no surrogates, nothing above
// U+10FFFF.
[[nodiscard]] bool is_utf8(std::string_view bytes);

// One step of that decoder at `bytes[at]` (`at` < size): a well-formed sequence's code point
// and length, or, for an ill-formed one, how many bytes the decoder replaces with one U+FFFD
// (the longest start of a sequence that could have gone on; at least 1).
struct Utf8Step {
    char32_t code_point = 0;  // 0 when not valid
    std::size_t length = 1;
    bool valid = false;
};
[[nodiscard]] Utf8Step utf8_step(std::string_view bytes, std::size_t at);

// The first `max` code points of UTF-8 text, never splitting a sequence. Counts lead bytes: a
// stray continuation byte stays with the code point before it and is not counted, and a
// sequence cut off at the end is kept as it is.
[[nodiscard]] std::string_view cut_code_points(std::string_view text, std::size_t max);

// The longest start of UTF-8 text of at most `max_bytes` bytes that ends between two code
// points (before a lead byte).
[[nodiscard]] std::string_view cut_bytes(std::string_view text, std::size_t max_bytes);

// Percent-decoding as https://url.spec.whatwg.org/#percent-decode: a "%" not followed by
// two hex digits stays as it is.
[[nodiscard]] std::string percent_decode(std::string_view in);

// Whether `name` can name one entry inside a folder and nothing else: not empty, not "." or
// "..", no "/" and no NUL. A compiled-in identifier or a file name from outside passes this
// before it is joined to a folder.
[[nodiscard]] bool is_safe_file_name(std::string_view name);

}  // namespace base
