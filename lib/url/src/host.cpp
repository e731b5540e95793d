#include "host.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "idna.h"
#include "text.h"

namespace url::detail {
namespace {

using Ipv6Address = std::array<std::uint16_t, 8>;

// https://url.spec.whatwg.org/#forbidden-host-code-point
constexpr bool is_forbidden_host_code_point(char c) {
    switch (c) {
        case '\0':
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

// https://url.spec.whatwg.org/#forbidden-domain-code-point
constexpr bool is_forbidden_domain_code_point(char c) {
    const auto b = static_cast<unsigned char>(c);
    return is_forbidden_host_code_point(c) || b <= 0x1F || c == '%' || b == 0x7F;
}

// https://url.spec.whatwg.org/#concept-ipv4-serializer
std::string serialize_ipv4(std::uint32_t address) {
    // 1. Let output be the empty string.
    std::string output;
    // 2. Let n be the value of address.
    std::uint32_t n = address;
    // 3. For each i in the range 1 to 4, inclusive: prepend n % 256, serialized, to output;
    //    if i is not 4, prepend U+002E (.) to output; set n to floor(n / 256).
    // NOTE: written front to back instead of prepending.
    for (int shift = 24; shift >= 0; shift -= 8) {
        output += std::to_string((n >> shift) & 0xFF);
        if (shift != 0) output.push_back('.');
    }
    // 4. Return output.
    return output;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
std::string serialize_ipv6(const Ipv6Address& address) {
    static constexpr char kHex[] = "0123456789abcdef";
    // 1. Let output be the empty string.
    std::string output;
    // 2. Let compress be an index to the first IPv6 piece in the first longest sequences of
    //    address's IPv6 pieces that are 0. If there is no sequence of address's IPv6 pieces
    //    that are 0 that is longer than 1, then set compress to null.
    int compress = -1;
    int best_length = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best_length) {
            best_length = j - i;
            compress = i;
        }
        i = j;
    }
    // 3. Let ignore0 be false.
    bool ignore0 = false;
    // 4. For each pieceIndex of address's pieces' indices:
    for (int piece_index = 0; piece_index < 8; ++piece_index) {
        // 1. If ignore0 is true and address[pieceIndex] is 0, then continue.
        if (ignore0 && address[piece_index] == 0) continue;
        // 2. Otherwise, if ignore0 is true, set ignore0 to false.
        ignore0 = false;
        // 3. If compress is pieceIndex, then: let separator be "::" if pieceIndex is 0, and
        //    U+003A (:) otherwise; append separator to output; set ignore0 to true; continue.
        if (compress == piece_index) {
            output += piece_index == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        // 4. Append address[pieceIndex], represented as the shortest possible lowercase
        //    hexadecimal number, to output.
        const std::uint16_t piece = address[piece_index];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const int digit = (piece >> shift) & 0xF;
            if (digit != 0 || started || shift == 0) {
                output.push_back(kHex[digit]);
                started = true;
            }
        }
        // 5. If pieceIndex is not 7, then append U+003A (:) to output.
        if (piece_index != 7) output.push_back(':');
    }
    // 5. Return output.
    return output;
}

// Step 6.5 of https://url.spec.whatwg.org/#concept-ipv6-parser: the IPv4 address that ends an
// IPv6 address, its `length` digits read already. Leaves `pointer` at the end of `input`; false
// for failure.
bool parse_ipv4_in_ipv6(std::string_view input, std::size_t& pointer, std::size_t length, Ipv6Address& address,
                        int& piece_index) {
    const auto at_end = [&] { return pointer >= input.size(); };
    const auto c = [&]() -> char { return at_end() ? '\0' : input[pointer]; };
    // 1. If length is 0, IPv4-in-IPv6-invalid-code-point validation error, return
    //    failure.
    if (length == 0) return false;
    // 2. Decrease pointer by length.
    pointer -= length;
    // 3. If pieceIndex is greater than 6, IPv4-in-IPv6-too-many-pieces validation
    //    error, return failure.
    if (piece_index > 6) return false;
    // 4. Let numbersSeen be 0.
    int numbers_seen = 0;
    // 5. While c is not the EOF code point:
    while (!at_end()) {
        // 1. Let ipv4Piece be null.
        int ipv4_piece = -1;
        // 2. If numbersSeen is greater than 0, then: if c is a U+002E (.) and
        //    numbersSeen is less than 4, then increase pointer by 1; otherwise,
        //    IPv4-in-IPv6-invalid-code-point validation error, return failure.
        if (numbers_seen > 0) {
            if (c() == '.' && numbers_seen < 4)
                ++pointer;
            else
                return false;
        }
        // 3. If c is not an ASCII digit, IPv4-in-IPv6-invalid-code-point validation
        //    error, return failure.
        if (at_end() || !is_ascii_digit(c())) return false;
        // 4. While c is an ASCII digit:
        while (!at_end() && is_ascii_digit(c())) {
            // 1. Let number be c interpreted as decimal number.
            const int number = c() - '0';
            // 2. If ipv4Piece is null, then set ipv4Piece to number. Otherwise, if
            //    ipv4Piece is 0, IPv4-in-IPv6-invalid-code-point validation error,
            //    return failure. Otherwise, set ipv4Piece to ipv4Piece × 10 + number.
            if (ipv4_piece == -1)
                ipv4_piece = number;
            else if (ipv4_piece == 0)
                return false;
            else
                ipv4_piece = ipv4_piece * 10 + number;
            // 3. If ipv4Piece is greater than 255, IPv4-in-IPv6-out-of-range-part
            //    validation error, return failure.
            if (ipv4_piece > 255) return false;
            // 4. Increase pointer by 1.
            ++pointer;
        }
        // 5. Set address[pieceIndex] to address[pieceIndex] × 0x100 + ipv4Piece.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        // 6. Increase numbersSeen by 1.
        ++numbers_seen;
        // 7. If numbersSeen is 2 or 4, then increase pieceIndex by 1.
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
    }
    // 6. If numbersSeen is not 4, IPv4-in-IPv6-too-few-parts validation error,
    //    return failure.
    if (numbers_seen != 4) return false;
    return true;
}

// https://url.spec.whatwg.org/#concept-ipv6-parser
std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
    // c() is the code point the pointer points at; every use checks at_end() (EOF) first.
    std::size_t pointer = 0;
    const auto at_end = [&] { return pointer >= input.size(); };
    const auto c = [&]() -> char { return at_end() ? '\0' : input[pointer]; };

    // 1. Let address be a new IPv6 address whose IPv6 pieces are all 0.
    Ipv6Address address{};
    // 2. Let pieceIndex be 0.
    int piece_index = 0;
    // 3. Let compress be null.
    int compress = -1;
    // 4. Let pointer be a pointer for input.
    // 5. If c is U+003A (:), then:
    if (c() == ':') {
        // 1. If remaining does not start with U+003A (:), IPv6-invalid-compression validation
        //    error, return failure.
        if (pointer + 1 >= input.size() || input[pointer + 1] != ':') return std::nullopt;
        // 2. Increase pointer by 2.
        pointer += 2;
        // 3. Increase pieceIndex by 1 and then set compress to pieceIndex.
        ++piece_index;
        compress = piece_index;
    }
    // 6. While c is not the EOF code point:
    while (!at_end()) {
        // 1. If pieceIndex is 8, IPv6-too-many-pieces validation error, return failure.
        if (piece_index == 8) return std::nullopt;
        // 2. If c is U+003A (:), then:
        if (c() == ':') {
            // 1. If compress is non-null, IPv6-multiple-compression validation error, return
            //    failure.
            if (compress != -1) return std::nullopt;
            // 2. Increase pointer and pieceIndex by 1, set compress to pieceIndex, and then
            //    continue.
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        // 3. Let value and length be 0.
        std::uint32_t value = 0;
        std::size_t length = 0;
        // 4. While length is less than 4 and c is an ASCII hex digit, set value to
        //    value × 0x10 + c interpreted as hexadecimal number, and increase pointer and
        //    length by 1.
        while (length < 4 && !at_end() && is_ascii_hex_digit(c())) {
            value = value * 0x10 + static_cast<std::uint32_t>(hex_value(c()));
            ++pointer;
            ++length;
        }
        // 5. If c is U+002E (.), then: steps 1 to 6, then 7. Break.
        if (!at_end() && c() == '.') {
            if (!parse_ipv4_in_ipv6(input, pointer, length, address, piece_index)) return std::nullopt;
            break;
        }
        // 6. Otherwise, if c is U+003A (:):
        if (!at_end() && c() == ':') {
            // 1. Increase pointer by 1.
            ++pointer;
            // 2. If c is the EOF code point, IPv6-invalid-code-point validation error, return
            //    failure.
            if (at_end()) return std::nullopt;
        } else if (!at_end()) {
            // 7. Otherwise, if c is not the EOF code point, IPv6-invalid-code-point validation
            //    error, return failure.
            return std::nullopt;
        }
        // 8. Set address[pieceIndex] to value.
        address[piece_index] = static_cast<std::uint16_t>(value);
        // 9. Increase pieceIndex by 1.
        ++piece_index;
    }
    // 7. If compress is non-null, then:
    if (compress != -1) {
        // 1. Let swaps be pieceIndex − compress.
        int swaps = piece_index - compress;
        // 2. Set pieceIndex to 7.
        piece_index = 7;
        // 3. While pieceIndex is not 0 and swaps is greater than 0, swap address[pieceIndex]
        //    with address[compress + swaps − 1], and then decrease both pieceIndex and swaps
        //    by 1.
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        // 8. Otherwise, if compress is null and pieceIndex is not 8, IPv6-too-few-pieces
        //    validation error, return failure.
        return std::nullopt;
    }
    // 9. Return address.
    return address;
}

// https://url.spec.whatwg.org/#ipv4-number-parser
// Returns the number, or nullopt on failure. Values that do not fit 32 bits saturate just
// above 2^32: every caller rejects such a number anyway, and saturating keeps a long run of
// digits from overflowing.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    constexpr std::uint64_t kSaturated = std::uint64_t{1} << 33;
    // 1. If input is the empty string, then return failure.
    if (input.empty()) return std::nullopt;
    // 2. Let validationError be false. (Validation errors are not reported.)
    // 3. Let R be 10.
    int radix = 10;
    // 4. If input contains at least two code points and the first two code points are either
    //    "0X" or "0x", then: set validationError to true; remove the first two code points
    //    from input; set R to 16.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        // 5. Otherwise, if input contains at least two code points and the first code point
        //    is U+0030 (0), then: set validationError to true; remove the first code point
        //    from input; set R to 8.
        input.remove_prefix(1);
        radix = 8;
    }
    // 6. If input is the empty string, then return (0, true).
    if (input.empty()) return 0;
    // 7. If input contains a code point that is not a radix-R digit, then return failure.
    // 8. Let output be the mathematical integer value that is represented by input in
    //    radix-R notation, using ASCII hex digits for digits with values 0 through 15.
    std::uint64_t output = 0;
    for (char c : input) {
        int digit = -1;
        if (radix == 16)
            digit = hex_value(c);
        else if (is_ascii_digit(c) && c - '0' < radix)
            digit = c - '0';
        if (digit < 0) return std::nullopt;
        output = output * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        if (output > kSaturated) output = kSaturated;
    }
    // 9. Return (output, validationError).
    return output;
}

// Strictly splits on '.', as the IPv4 parser and the ends-in-a-number checker do.
std::vector<std::string_view> split_on_dots(std::string_view input) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = input.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(input.substr(start));
            return parts;
        }
        parts.push_back(input.substr(start, dot - start));
        start = dot + 1;
    }
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
    // 1. Let parts be the result of strictly splitting input on U+002E (.).
    // NOTE: only the last non-empty part matters, so it is found without splitting.
    // 2. If the last item in parts is the empty string, then: if parts's size is 1, return
    //    false; remove the last item from parts.
    if (!input.empty() && input.back() == '.') {
        if (input.size() == 1) return false;
        input.remove_suffix(1);
    }
    // 3. Let last be the last item in parts.
    const std::size_t dot = input.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
    // 4. If last is non-empty and contains only ASCII digits, then return true.
    if (!last.empty()) {
        bool all_digits = true;
        for (char c : last) all_digits = all_digits && is_ascii_digit(c);
        if (all_digits) return true;
    }
    // 5. If parsing last as an IPv4 number does not return failure, then return true.
    if (parse_ipv4_number(last)) return true;
    // 6. Return false.
    return false;
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
    // 1. Let parts be the result of strictly splitting input on U+002E (.).
    std::vector<std::string_view> parts = split_on_dots(input);
    // 2. If the last item in parts is the empty string, then: IPv4-empty-part validation
    //    error; if parts's size is greater than 1, then remove the last item from parts.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    // 3. If parts's size is greater than 4, IPv4-too-many-parts validation error, return
    //    failure.
    if (parts.size() > 4) return std::nullopt;
    // 4. Let numbers be an empty list.
    std::vector<std::uint64_t> numbers;
    // 5. For each part of parts: let result be the result of parsing part; if result is
    //    failure, IPv4-non-numeric-part validation error, return failure; append result[0]
    //    to numbers.
    for (std::string_view part : parts) {
        const auto result = parse_ipv4_number(part);
        if (!result) return std::nullopt;
        numbers.push_back(*result);
    }
    // 6. If any item in numbers is greater than 255, IPv4-out-of-range-part validation error.
    // 7. If any but the last item in numbers is greater than 255, then return failure.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    // 8. If the last item in numbers is greater than or equal to 256^(5 − numbers's size),
    //    then return failure.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
    // 9. Let ipv4 be the last item in numbers.
    std::uint64_t ipv4 = numbers.back();
    // 10. Remove the last item from numbers.
    numbers.pop_back();
    // 11. Let counter be 0.
    // 12. For each n of numbers: increment ipv4 by n × 256^(3 − counter); increment counter
    //     by 1.
    for (std::size_t counter = 0; counter < numbers.size(); ++counter) ipv4 += numbers[counter] << (8 * (3 - counter));
    // 13. Return ipv4.
    return static_cast<std::uint32_t>(ipv4);
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
std::optional<std::string> parse_opaque_host(std::string_view input) {
    // 1. If input contains a forbidden host code point, host-invalid-code-point validation
    //    error, return failure.
    for (char c : input)
        if (is_forbidden_host_code_point(c)) return std::nullopt;
    // 2. If input contains a code point that is not a URL code point and not U+0025 (%),
    //    invalid-URL-unit validation error.
    // 3. If input contains a U+0025 (%) and the two code points following it are not ASCII
    //    hex digits, invalid-URL-unit validation error.
    // 4. Return the result of running UTF-8 percent-encode on input using the C0 control
    //    percent-encode set.
    std::string output;
    output.reserve(input.size());
    percent_encode_append(output, input, EncodeSet::C0Control);
    return output;
}

// https://url.spec.whatwg.org/#concept-domain-to-ascii with beStrict false.
std::optional<std::string> domain_to_ascii(std::string domain) {
    std::string result;
    // NOTE: the Standard lets an ASCII domain none of whose labels starts with "xn--" skip
    // UTS #46 as plain lower-casing. We extend that to every ASCII domain: the
    // web-platform-tests data we pass (toascii.json: "xn--a", "xn--1ug.example") and the
    // browsers accept ASCII "xn--" labels as they are, unchecked.
    if (is_ascii(domain)) {
        result = std::move(domain);
        ascii_lowercase_in_place(result);
    } else {
        // 1. Let result be the result of running Unicode ToASCII with domain_name set to
        //    domain, CheckHyphens set to beStrict, CheckBidi set to true, CheckJoiners set to
        //    true, UseSTD3ASCIIRules set to beStrict, Transitional_Processing set to false,
        //    VerifyDnsLength set to beStrict, and IgnoreInvalidPunycode set to false.
        // 2. If result is a failure value, domain-to-ASCII validation error, return failure.
        auto ascii = uts46_to_ascii(domain);
        if (!ascii) return std::nullopt;
        result = std::move(*ascii);
    }
    // 3. If result is the empty string, domain-to-ASCII validation error, return failure.
    if (result.empty()) return std::nullopt;
    // 4. If result contains a forbidden domain code point, domain-invalid-code-point
    //    validation error, return failure.
    for (char c : result)
        if (is_forbidden_domain_code_point(c)) return std::nullopt;
    // 5. Assert: result is not the empty string and does not contain a forbidden domain code
    //    point.
    // 6. Return result.
    return result;
}

// Whether a label of `domain` starts with "xn--" (in any case): such a domain goes through
// domain to ASCII even when it is all ASCII.
bool has_punycode_label(std::string_view domain) {
    std::size_t label_start = 0;
    while (label_start + 4 <= domain.size()) {
        const std::string_view label = domain.substr(label_start, 4);
        if ((label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' && label[3] == '-') return true;
        const std::size_t dot = domain.find('.', label_start);
        if (dot == std::string_view::npos) break;
        label_start = dot + 1;
    }
    return false;
}

// Domain to ASCII for an ASCII domain without "xn--" labels: lower-casing, then steps 3 and 4
// below. Kept apart so that the common host never reaches the UTS #46 code.
std::optional<std::string> lowercase_ascii_domain(std::string domain) {
    ascii_lowercase_in_place(domain);
    if (domain.empty()) return std::nullopt;
    for (char c : domain)
        if (is_forbidden_domain_code_point(c)) return std::nullopt;
    return domain;
}

}  // namespace

namespace {

// For each byte: whether it may appear in a normal domain (printable ASCII, not upper case,
// not a forbidden domain code point); '.' apart.
enum DomainByte : std::uint8_t { kNotDomain, kDomain, kDot };

struct DomainBytes {
    std::array<DomainByte, 256> of{};
    constexpr DomainBytes() {
        for (int b = 0x21; b < 0x7F; ++b)
            of[b] =
                (b >= 'A' && b <= 'Z') || is_forbidden_domain_code_point(static_cast<char>(b)) ? kNotDomain : kDomain;
        of['.'] = kDot;
    }
};

constexpr DomainBytes kDomainBytes{};

}  // namespace

#if defined(__SSE2__)
// The bytes of `b` equal to one of `Bytes`; template arguments, so each comparand is a
// constant rather than a byte broadcast at run time.
template <char... Bytes>
__m128i equal_to_any(__m128i b) {
    return (_mm_cmpeq_epi8(b, _mm_set1_epi8(Bytes)) | ...);
}
#endif

std::size_t normal_domain_prefix(std::string_view input) {
    const char* p = input.data();
    const std::size_t n = input.size();
    constexpr std::size_t kNoDot = static_cast<std::size_t>(-1);
    std::size_t last_dot = kNoDot, dot_before = kNoDot;  // the last two dots before i
    std::size_t i = 0;
    const auto punycode_label_at = [&](std::size_t at) { return n - at >= 4 && std::memcmp(p + at, "xn--", 4) == 0; };
    const auto dot_at = [&](std::size_t at) {
        dot_before = last_dot;
        last_dot = at;
        return punycode_label_at(at + 1);
    };
    if (punycode_label_at(0)) return 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: where the domain's bytes stop, and the dots before that.
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Signed, every byte from 0x80 up is below 0x21 too.
        __m128i stop = _mm_or_si128(_mm_cmplt_epi8(b, _mm_set1_epi8(0x21)), _mm_cmpeq_epi8(b, _mm_set1_epi8(0x7F)));
        stop = _mm_or_si128(
            stop, _mm_and_si128(_mm_cmpgt_epi8(b, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(b, _mm_set1_epi8('Z' + 1))));
        stop = _mm_or_si128(stop, equal_to_any<'#', '/', ':', '<', '>', '?', '@', '[', '\\', ']', '^', '|', '%'>(b));
        const auto stops = static_cast<std::uint32_t>(_mm_movemask_epi8(stop));
        auto dots = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8('.'))));
        if (stops != 0) dots &= (1u << __builtin_ctz(stops)) - 1;
        for (; dots != 0; dots &= dots - 1)
            if (dot_at(i + static_cast<std::size_t>(__builtin_ctz(dots)))) return 0;
        if (stops != 0) {
            i += static_cast<std::size_t>(__builtin_ctz(stops));
            break;
        }
    }
#endif
    for (; i < n; ++i) {
        const DomainByte k = kDomainBytes.of[static_cast<unsigned char>(p[i])];
        if (k == kDomain) continue;
        if (k == kNotDomain) break;
        if (dot_at(i)) return 0;
    }
    if (i == 0) return 0;
    // A last label (before an optional final '.') that starts with a digit may be a number,
    // which makes the host an IPv4 address: leave that to the host parser.
    const std::size_t label_start = last_dot == kNoDot ? 0 : last_dot + 1;
    const std::size_t previous_label_start = dot_before == kNoDot ? 0 : dot_before + 1;
    const std::size_t last = label_start == i ? previous_label_start : label_start;
    if (last < i && is_ascii_digit(p[last])) return 0;
    return i;
}

bool is_normal_domain(std::string_view input) { return !input.empty() && normal_domain_prefix(input) == input.size(); }

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
    // A host that every step of the host parser leaves as it is.
    if (!is_opaque && is_normal_domain(input)) return std::string(input);
    return parse_host_steps(input, is_opaque);
}

// https://url.spec.whatwg.org/#concept-host-parser
std::optional<std::string> parse_host_steps(std::string_view input, bool is_opaque) {
    // 1. If input starts with U+005B ([), then:
    if (!input.empty() && input.front() == '[') {
        // 1. If input does not end with U+005D (]), IPv6-unclosed validation error, return
        //    failure.
        if (input.size() < 2 || input.back() != ']') return std::nullopt;
        // 2. Return the result of IPv6 parsing input with its leading U+005B ([) and trailing
        //    U+005D (]) removed.
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::nullopt;
        std::string serialized = "[";
        serialized += serialize_ipv6(*address);
        serialized.push_back(']');
        return serialized;
    }
    // 2. If isOpaque is true, then return the result of opaque-host parsing input.
    if (is_opaque) return parse_opaque_host(input);
    // 3. Assert: input is not the empty string.
    // NOTE: parse_host() is public, so an empty input fails here instead.
    if (input.empty()) return std::nullopt;
    // 4. Let domain be the result of running UTF-8 decode without BOM on the percent-decoding
    //    of input.
    // (Without a '%' that is `input` itself, which is valid UTF-8.)
    std::string domain =
        input.find('%') == std::string_view::npos ? std::string(input) : utf8_decode_lossy(percent_decode(input));
    // 5. Let asciiDomain be the result of running domain to ASCII with domain and false.
    // 6. If asciiDomain is failure, then return failure.
    auto ascii_domain = is_ascii(domain) && !has_punycode_label(domain) ? lowercase_ascii_domain(std::move(domain))
                                                                        : domain_to_ascii(std::move(domain));
    if (!ascii_domain) return std::nullopt;
    // 7. If asciiDomain ends in a number, then return the result of IPv4 parsing asciiDomain.
    if (ends_in_a_number(*ascii_domain)) {
        const auto address = parse_ipv4(*ascii_domain);
        if (!address) return std::nullopt;
        return serialize_ipv4(*address);
    }
    // 8. Return asciiDomain.
    return ascii_domain;
}

}  // namespace url::detail
