#include "text.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace url::detail {

bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

void ascii_lowercase_in_place(std::string& s) {
    for (char& c : s) c = ascii_lower(c);
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it starts with an invalid
// one; `*subpart` then gets the length of the maximal invalid subpart to replace (at least 1).
// The byte ranges are those of the Encoding Standard's UTF-8 decoder.
std::size_t valid_sequence_length(std::string_view s, std::size_t* subpart) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return 1;
    std::size_t needed = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        needed = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (b0 == 0xE0) lower = 0xA0;
        if (b0 == 0xED) upper = 0x9F;
        needed = 2;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (b0 == 0xF0) lower = 0x90;
        if (b0 == 0xF4) upper = 0x8F;
        needed = 3;
    } else {
        *subpart = 1;
        return 0;
    }
    std::size_t i = 1;
    for (; i <= needed; ++i) {
        if (i >= s.size()) break;
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < lower || b > upper) break;
        lower = 0x80;
        upper = 0xBF;
    }
    if (i == needed + 1) return i;
    // The bytes read so far form the maximal subpart; the offending byte is read again.
    *subpart = i;
    return 0;
}

}  // namespace

ByteKinds byte_kinds(std::string_view bytes) {
    std::size_t i = 0;
    ByteKinds kinds;
#if defined(__SSE2__)
    __m128i high = _mm_setzero_si128(), tabs = _mm_setzero_si128();
    const auto look = [&](__m128i b) {
        high = _mm_or_si128(high, b);
        tabs = _mm_or_si128(tabs, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('\t')),
                                                            _mm_cmpeq_epi8(b, _mm_set1_epi8('\n'))),
                                               _mm_cmpeq_epi8(b, _mm_set1_epi8('\r'))));
    };
    for (; i + 16 <= bytes.size(); i += 16) look(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i)));
    if (i < bytes.size()) {
        // The last bytes again, as the final sixteen (or padded with zeros when there are fewer).
        alignas(16) char last[16] = {};
        const std::size_t from = bytes.size() >= 16 ? bytes.size() - 16 : 0;
        std::memcpy(last, bytes.data() + from, bytes.size() - from);
        look(_mm_load_si128(reinterpret_cast<const __m128i*>(last)));
        i = bytes.size();
    }
    kinds.non_ascii = _mm_movemask_epi8(high) != 0;
    kinds.tab_or_newline = _mm_movemask_epi8(tabs) != 0;
#endif
    for (; i < bytes.size(); ++i) {
        const char c = bytes[i];
        kinds.non_ascii |= static_cast<unsigned char>(c) >= 0x80;
        kinds.tab_or_newline |= c == '\t' || c == '\n' || c == '\r';
    }
    return kinds;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t subpart = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = valid_sequence_length(bytes.substr(i), &subpart);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_decode_lossy(std::string_view bytes) {
    std::size_t i = 0;
    std::size_t subpart = 0;
    // Fast path: most input is valid, so only copy once we meet the first bad byte.
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = valid_sequence_length(bytes.substr(i), &subpart);
        if (n == 0) break;
        i += n;
    }
    if (i == bytes.size()) return std::string(bytes);

    std::string out;
    out.reserve(bytes.size() + 16);
    out.append(bytes.substr(0, i));
    while (i < bytes.size()) {
        const std::size_t n = valid_sequence_length(bytes.substr(i), &subpart);
        if (n == 0) {
            out.append(kReplacement);
            i += subpart;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string utf8_decode_lossy(std::string&& bytes) {
    std::size_t subpart = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = valid_sequence_length(std::string_view(bytes).substr(i), &subpart);
        if (n == 0) return utf8_decode_lossy(std::string_view(bytes));
        i += n;
    }
    return std::move(bytes);
}

namespace {

// One bit per ASCII byte for each set; every byte >= 0x80 is in every set.
struct SetTable {
    std::array<std::array<bool, 128>, 6> in{};

    constexpr SetTable() {
        auto& c0 = in[static_cast<int>(EncodeSet::C0Control)];
        for (int b = 0; b < 0x20; ++b) c0[b] = true;
        c0[0x7F] = true;  // bytes above 0x7E: 0x7F here, the rest by the >= 0x80 rule

        // The fragment set is the C0 control set and space " < > `.
        auto& fragment = in[static_cast<int>(EncodeSet::Fragment)];
        fragment = c0;
        for (char c : {' ', '"', '<', '>', '`'}) fragment[c] = true;

        // The query set is the C0 control set and space " # < >.
        auto& query = in[static_cast<int>(EncodeSet::Query)];
        query = c0;
        for (char c : {' ', '"', '#', '<', '>'}) query[c] = true;

        // The special-query set is the query set and '.
        auto& special_query = in[static_cast<int>(EncodeSet::SpecialQuery)];
        special_query = query;
        special_query['\''] = true;

        // The path set is the query set and ? ^ ` { }.
        auto& path = in[static_cast<int>(EncodeSet::Path)];
        path = query;
        for (char c : {'?', '^', '`', '{', '}'}) path[c] = true;

        // The userinfo set is the path set and / : ; = @ [ \ ] ^ |.
        auto& userinfo = in[static_cast<int>(EncodeSet::Userinfo)];
        userinfo = path;
        for (char c : {'/', ':', ';', '=', '@', '[', '\\', ']', '^', '|'}) userinfo[c] = true;
    }
};

constexpr SetTable kSets{};

}  // namespace

void percent_encode_append(std::string& out, std::string_view bytes, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto& table = kSets.in[static_cast<int>(set)];
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Copy the run that needs no encoding in one go.
        std::size_t j = i;
        while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80 &&
               !table[static_cast<unsigned char>(bytes[j])])
            ++j;
        out.append(bytes.substr(i, j - i));
        if (j == bytes.size()) break;
        const auto b = static_cast<unsigned char>(bytes[j]);
        const char encoded[3] = {'%', kHex[b >> 4], kHex[b & 0xF]};
        out.append(encoded, 3);
        i = j + 1;
    }
}

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input) {
    if (input.find('%') == std::string_view::npos) return std::string(input);
    // 1. Let output be an empty byte sequence.
    std::string output;
    output.reserve(input.size());
    // 2. For each byte byte in input:
    for (std::size_t i = 0; i < input.size(); ++i) {
        const char byte = input[i];
        // 1. If byte is not 0x25 (%), then append byte to output.
        // 2. Otherwise, if byte is 0x25 (%) and the next two bytes after byte in input are not
        //    in the ranges 0x30 (0) to 0x39 (9), 0x41 (A) to 0x46 (F), and 0x61 (a) to 0x66 (f),
        //    all inclusive, append byte to output.
        if (byte != '%' || i + 2 >= input.size() || !is_ascii_hex_digit(input[i + 1]) ||
            !is_ascii_hex_digit(input[i + 2])) {
            output.push_back(byte);
            continue;
        }
        // 3. Otherwise: let bytePoint be the two bytes after byte in input, decoded, and then
        //    interpreted as hexadecimal number; append a byte whose value is bytePoint to
        //    output; skip the next two bytes in input.
        output.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
        i += 2;
    }
    // 3. Return output.
    return output;
}

}  // namespace url::detail
