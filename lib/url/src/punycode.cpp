/*
 * Converts one label between Unicode and Punycode. Both directions start from the same code point,
 * delta and bias values and update them through threshold() and adapt() in the same order, so a
 * change to one side must be mirrored in the other. ASCII characters are copied first; the others
 * follow in ascending code point order, each written as a variable-length number telling how many
 * (code point, position) steps to skip.
 */
#include "punycode.h"

#include <cstdint>
#include <limits>

namespace url::detail {
namespace {

// https://www.rfc-editor.org/rfc/rfc3492#section-5
constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr std::uint32_t kInitialBias = 72, kInitialN = 0x80;
constexpr char kDelimiter = '-';
constexpr std::uint32_t kMaxInt = std::numeric_limits<std::uint32_t>::max();

// https://www.rfc-editor.org/rfc/rfc3492#section-6.1
std::uint32_t adapt(std::uint32_t delta, std::uint32_t num_points, bool first_time) {
    // Callers pass num_points of at least 1, since it is a divisor here.
    delta = first_time ? delta / kDamp : delta / 2;
    delta += delta / num_points;
    std::uint32_t k = 0;
    // Leaves delta at 455 or less, so the multiplication in the return cannot overflow.
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

char encode_digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

// The digit value of `c`, or kBase when it is not a digit.
std::uint32_t decode_digit(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0') + 26;
    return kBase;
}

// The subtraction is reached only when k > bias, so it cannot wrap. With bias 72, k = 72 gives 1,
// k = 80 gives 8 and k = 108 gives 26.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
    return k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
}

constexpr bool is_scalar_value(std::uint32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

}  // namespace

// https://www.rfc-editor.org/rfc/rfc3492#section-6.3
std::optional<std::string> punycode_encode(std::u32string_view input) {
    if (input.size() > kMaxPunycodeCodePoints) return std::nullopt;
    std::string output;
    // Copy the basic code points, in order.
    for (char32_t c : input) {
        if (!is_scalar_value(c)) return std::nullopt;
        if (c < 0x80) output.push_back(static_cast<char>(c));
    }
    const auto b = static_cast<std::uint32_t>(output.size());
    std::uint32_t h = b;
    if (b > 0) output.push_back(kDelimiter);
    std::uint32_t n = kInitialN;
    std::uint32_t delta = 0;
    std::uint32_t bias = kInitialBias;
    const auto length = static_cast<std::uint32_t>(input.size());
    // h counts the code points already written. While it is below length, some input code point is
    // still >= n, so the search for m succeeds.
    while (h < length) {
        // m = the smallest code point >= n in the input.
        std::uint32_t m = kMaxInt;
        for (char32_t c : input)
            if (c >= n && c < m) m = c;
        // delta += (m - n) * (h + 1), failing on overflow.
        if (m - n > (kMaxInt - delta) / (h + 1)) return std::nullopt;
        delta += (m - n) * (h + 1);
        n = m;
        for (char32_t c : input) {
            // Smaller code points are already in the decoder's output, so each one passed is
            // another position to skip.
            if (c < n) {
                if (delta == kMaxInt) return std::nullopt;
                ++delta;
            }
            if (c == n) {
                std::uint32_t q = delta;
                // For a lone U+00FC, delta is 124: the digits are 19, 3 and 0, giving "tda". A
                // digit below its threshold ends the number.
                for (std::uint32_t k = kBase;; k += kBase) {
                    const std::uint32_t t = threshold(k, bias);
                    if (q < t) break;
                    output.push_back(encode_digit(t + (q - t) % (kBase - t)));
                    q = (q - t) / (kBase - t);
                }
                output.push_back(encode_digit(q));
                bias = adapt(delta, h + 1, h == b);
                delta = 0;
                ++h;
            }
        }
        if (delta == kMaxInt || n == kMaxInt) return std::nullopt;
        ++delta;
        ++n;
    }
    return output;
}

// https://www.rfc-editor.org/rfc/rfc3492#section-6.2
std::optional<std::u32string> punycode_decode(std::string_view input) {
    std::u32string output;
    // The basic code points are those before the last delimiter, if there is one.
    const std::size_t delimiter = input.rfind(kDelimiter);
    std::size_t in = 0;
    if (delimiter != std::string_view::npos) {
        if (delimiter > kMaxPunycodeCodePoints) return std::nullopt;
        for (std::size_t j = 0; j < delimiter; ++j) {
            const auto c = static_cast<unsigned char>(input[j]);
            if (c >= 0x80) return std::nullopt;
            output.push_back(c);
        }
        in = delimiter + 1;
    }
    std::uint32_t n = kInitialN;
    std::uint32_t i = 0;
    std::uint32_t bias = kInitialBias;
    while (in < input.size()) {
        const std::uint32_t old_i = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = kBase;; k += kBase) {
            if (in >= input.size()) return std::nullopt;
            const std::uint32_t digit = decode_digit(input[in++]);
            if (digit >= kBase) return std::nullopt;
            // Dividing keeps the test itself from overflowing; w starts at 1 and never reaches
            // zero.
            if (digit > (kMaxInt - i) / w) return std::nullopt;
            i += digit * w;
            const std::uint32_t t = threshold(k, bias);
            if (digit < t) break;
            if (w > kMaxInt / (kBase - t)) return std::nullopt;
            w *= kBase - t;
        }
        const auto count = static_cast<std::uint32_t>(output.size() + 1);
        // old_i is zero only for the first insertion, because i is incremented after each one.
        // This matches h == b in the encoder.
        bias = adapt(i - old_i, count, old_i == 0);
        if (i / count > kMaxInt - n) return std::nullopt;
        // Each full pass over the count possible positions moves to the next code point; the
        // remainder is the insertion index.
        n += i / count;
        i %= count;
        if (!is_scalar_value(n) || output.size() >= kMaxPunycodeCodePoints) return std::nullopt;
        output.insert(output.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return output;
}

}  // namespace url::detail
