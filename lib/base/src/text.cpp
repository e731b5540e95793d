#include "base/text.h"

namespace base {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// https://encoding.spec.whatwg.org/#utf-8-decoder
// The decoder's state machine, copying each well-formed sequence as it stands.
std::string utf8_sanitize(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t needed = 0, seen = 0, start = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (needed == 0) {
            start = i;
            ++i;
            if (byte <= 0x7F) {
                out.push_back(static_cast<char>(byte));
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                // 1. If byte is 0xE0, set lower boundary to 0xA0; if 0xED, upper to 0x9F.
                if (byte == 0xE0) lower = 0xA0;
                if (byte == 0xED) upper = 0x9F;
                needed = 2;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0) lower = 0x90;
                if (byte == 0xF4) upper = 0x8F;
                needed = 3;
            } else {
                out += kReplacement;
            }
            continue;
        }
        // If byte is not in the range lower boundary to upper boundary: reset, emit one
        // U+FFFD and process the byte again (it is not consumed).
        if (byte < lower || byte > upper) {
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out += kReplacement;
            continue;
        }
        lower = 0x80;
        upper = 0xBF;
        ++seen;
        ++i;
        if (seen == needed) {
            out.append(bytes.substr(start, i - start));
            needed = seen = 0;
        }
    }
    // End of the stream inside a sequence: one U+FFFD.
    if (needed != 0) out += kReplacement;
    return out;
}

bool is_utf8(std::string_view bytes) { return utf8_sanitize(bytes) == bytes; }

std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size()) {
            const int hi = hex_value(in[i + 1]);
            const int lo = hex_value(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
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
