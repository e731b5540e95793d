/*
 * Converts between UTF-16 and UTF-8 one code point at a time, replacing what is ill-formed instead
 * of failing. Towards UTF-8, surrogate pairs are joined first and append_utf8 then writes the
 * bytes; towards UTF-16, utf8_step does the decoding and code points above U+FFFF are split into
 * pairs. The wide overloads on Windows only change the character type around these two functions.
 */
#include "base/utf16.h"

#include <cstdint>

#include "base/text.h"

namespace base {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Picks the shortest form by range, such as C3 A9 for U+00E9. It doesn't check for surrogates or
// values above U+10FFFF, so callers must pass a valid code point.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            // Each surrogate carries ten bits of the offset from 0x10000: D83D DE00 gives 0x10000
            // + (0x3D << 10) + 0x200 = 0x1F600.
            const char32_t c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                               (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            append_utf8(out, c);
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            // Consumes only this unit, so whatever follows an unpaired high surrogate is still
            // converted on its own.
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // Enough for any input: a sequence never yields more units than it has bytes, as even four
    // bytes make only two.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Each ill-formed sequence becomes one U+FFFD, as the decoder replaces it.
        const Utf8Step step = utf8_step(text, i);
        char32_t c = step.valid ? step.code_point : kReplacement;
        i += step.length;
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            // The reverse of the joining above: 0x1F600 leaves 0xF600, whose upper bits 0x3D give
            // D83D and lower ten bits 0x200 give DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
    }
    return out;
}

#if defined(_WIN32)
std::string wide_to_utf8(std::wstring_view text) {
    // Views the caller's characters in place, without an intermediate copy.
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::wstring utf8_to_wide(std::string_view text) {
    const std::u16string units = utf8_to_utf16(text);
    return std::wstring(units.begin(), units.end());
}
#endif

}  // namespace base
