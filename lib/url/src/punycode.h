// Punycode (https://www.rfc-editor.org/rfc/rfc3492), for one IDNA label without its "xn--".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace url::detail {

// NOTE: labels longer than this many code points are refused both ways, although neither
// RFC 3492 nor the URL Standard sets a limit. The bound caps the cost of both directions,
// which grows with the square of a label, so no host costs more than linear time.
inline constexpr std::size_t kMaxPunycodeCodePoints = 1000;

// Encodes `input` (Unicode scalar values); nullopt when a count would overflow or the label
// is too long.
std::optional<std::string> punycode_encode(std::u32string_view input);

// Decodes `input` (ASCII); nullopt on a bad digit, an overflow, a code point that is not a
// Unicode scalar value, or more than kMaxPunycodeCodePoints code points. Case-insensitive.
std::optional<std::u32string> punycode_decode(std::string_view input);

}  // namespace url::detail
