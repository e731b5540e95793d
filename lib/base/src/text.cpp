/*
 * Turns untrusted bytes into well-formed text and cuts text without splitting a character.
 * utf8_step decodes one sequence, and utf8_sanitize and is_utf8 walk the input by adding its
 * length to their index, which ends because that length is at least 1. The two cutting functions
 * don't decode: they look only for continuation bytes, so they expect text that is already valid.
 * Nothing here keeps state between calls.
 */
#include "base/text.h"

namespace base {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Returns -1 for a non-digit, so a caller must check the sign before combining two digits.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// https://encoding.spec.whatwg.org/#utf-8-decoder, one code point at a time: the lead byte
// sets how many continuation bytes follow and the range the first of them must lie in
// (which rules out overlong forms, surrogates and code points above U+10FFFF).
Utf8Step utf8_step(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead <= 0x7F) return {lead, 1, true};
    std::size_t needed = 0;
    char32_t value = 0;
    // These bounds apply to the first continuation byte only. E0 80 fails against the raised lower
    // bound A0 with length 1, and the 80 is then judged as a lead byte of its own, giving two
    // replacements.
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        if (lead == 0xE0) lower = 0xA0;
        if (lead == 0xED) upper = 0x9F;
        needed = 2;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        if (lead == 0xF0) lower = 0x90;
        if (lead == 0xF4) upper = 0x8F;
        needed = 3;
        value = lead & 0x07;
    } else {
        return {};
    }
    std::size_t length = 1;
    for (; length <= needed; ++length) {
        // A byte out of range is not consumed: it starts the next step.
        if (at + length >= bytes.size()) return {0, length, false};
        const auto byte = static_cast<unsigned char>(bytes[at + length]);
        if (byte < lower || byte > upper) return {0, length, false};
        // After the first continuation byte the full range 80 to BF applies again.
        lower = 0x80;
        upper = 0xBF;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        value = (value << 6) | (byte & 0x3F);
    }
    return {value, length, true};
}

std::string utf8_sanitize(std::string_view bytes) {
    std::string out;
    // A reservation, not a bound: one bad byte grows to the three bytes of U+FFFD.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = utf8_step(bytes, i);
        if (step.valid)
            out.append(bytes.substr(i, step.length));
        else
            out += kReplacement;
        i += step.length;
    }
    return out;
}

bool is_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = utf8_step(bytes, i);
        if (!step.valid) return false;
        i += step.length;
    }
    return true;
}

std::string_view cut_code_points(std::string_view text, std::size_t max) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
        // Checked at a lead byte before counting it, so the continuation bytes of the last kept
        // code point are included.
        if (count == max) return text.substr(0, i);
        ++count;
    }
    return text;
}

std::string_view cut_bytes(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // text[end] is the first byte dropped, and exists because the text is longer than the limit.
    // If it continues a sequence, the cut moves back to that sequence's lead byte: a two-byte
    // character with a limit of 1 yields an empty view.
    std::size_t end = max_bytes;
    while (end > 0 && is_continuation(static_cast<unsigned char>(text[end]))) --end;
    return text.substr(0, end);
}

std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size()) {
            const int hi = hex_value(in[i + 1]);
            const int lo = hex_value(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                // Skips both digits, so decoded output is never decoded again: "%2541" becomes
                // "%41", not "A".
                i += 2;
                continue;
            }
        }
        out.push_back(in[i]);
    }
    return out;
}

bool is_safe_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace base
