// libFuzzer target for the URL library's IDNA: UTS #46 ToASCII, Punycode and NFC on arbitrary
// bytes. Each input is used three ways:
// - as a domain: a result is ASCII, and ToASCII of the result gives the result again;
// - as code points (its UTF-8, invalid sequences as U+FFFD): Punycode decodes its own
//   encoding back to them, and NFC of NFC changes nothing;
// - as Punycode: what decodes, re-encodes to something that decodes to the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "idna.h"
#include "normalize.h"
#include "punycode.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// UTF-8 to code points, with U+FFFD for each byte that does not start a valid sequence; the
// fuzzer only needs some scalar values, not the Encoding Standard's exact replacement.
std::u32string code_points(std::string_view bytes) {
    std::u32string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
        char32_t cp = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
        bool ok = length != 0 && i + length <= bytes.size();
        for (std::size_t k = 1; ok && k < length; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            ok = (b >> 6) == 2;
            cp = (cp << 6) | (b & 0x3F);
        }
        ok = ok && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        out.push_back(ok ? cp : U'\uFFFD');
        i += ok ? length : 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (const auto ascii = url::detail::uts46_to_ascii(input)) {
        for (char c : *ascii) check(static_cast<unsigned char>(c) < 0x80);
        const auto again = url::detail::uts46_to_ascii(*ascii);
        check(again.has_value() && *again == *ascii);
    }

    const std::u32string text = code_points(input);
    if (const auto encoded = url::detail::punycode_encode(text)) {
        for (char c : *encoded) check(static_cast<unsigned char>(c) < 0x80);
        const auto decoded = url::detail::punycode_decode(*encoded);
        check(decoded.has_value() && *decoded == text);
    } else {
        check(text.size() > url::detail::kMaxPunycodeCodePoints);
    }
    const std::u32string nfc = url::detail::to_nfc(text);
    check(url::detail::to_nfc(nfc) == nfc);

    if (const auto decoded = url::detail::punycode_decode(input)) {
        const auto encoded = url::detail::punycode_encode(*decoded);
        check(encoded.has_value());
        check(url::detail::punycode_decode(*encoded) == decoded);
    }
    return 0;
}
