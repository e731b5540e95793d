// Text helpers the URL parser shares: ASCII classes, UTF-8 decoding and percent-encoding.
// Everything works on UTF-8 bytes; a code point outside ASCII is only ever copied or
// percent-encoded whole, so byte-wise processing of decoded (valid) UTF-8 is exact.
#pragma once

#include <string>
#include <string_view>

namespace url::detail {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_hex_digit(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_alphanumeric(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
constexpr int hex_value(char c) {
    if (is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_ascii(std::string_view s);
void ascii_lowercase_in_place(std::string& s);

// Whether `bytes` is valid UTF-8 (then decoding changes nothing).
bool is_valid_utf8(std::string_view bytes);

// What the URL parser's first steps look for, found in one pass over the bytes.
struct ByteKinds {
    bool non_ascii = false;       // a byte from 0x80 up
    bool tab_or_newline = false;  // U+0009, U+000A or U+000D
};
ByteKinds byte_kinds(std::string_view bytes);

// https://encoding.spec.whatwg.org/#utf-8-decode (without BOM handling): the input's bytes
// with every maximal invalid subpart replaced by U+FFFD, encoded back as UTF-8.
// Returns the input unchanged when it is already valid.
std::string utf8_decode_lossy(std::string_view bytes);
// The same, reusing `bytes` when it is already valid.
std::string utf8_decode_lossy(std::string&& bytes);

// https://url.spec.whatwg.org/#percent-encoded-bytes
enum class EncodeSet {
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    Userinfo,
};

// UTF-8 percent-encodes `bytes` (already UTF-8) with `set`, appending to `out`.
void percent_encode_append(std::string& out, std::string_view bytes, EncodeSet set);
inline void percent_encode_append(std::string& out, char byte, EncodeSet set) {
    percent_encode_append(out, std::string_view(&byte, 1), set);
}

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input);

}  // namespace url::detail
