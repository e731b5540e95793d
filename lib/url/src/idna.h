// UTS #46 ToASCII (https://www.unicode.org/reports/tr46/#ToASCII) with the options that
// https://url.spec.whatwg.org/#concept-domain-to-ascii uses when beStrict is false:
// CheckHyphens, UseSTD3ASCIIRules, Transitional_Processing and VerifyDnsLength false,
// CheckBidi and CheckJoiners true, IgnoreInvalidPunycode false.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace url::detail {

// `domain` is UTF-8 (an invalid sequence reads as U+FFFD, which is disallowed). Returns the
// ASCII domain, or nullopt when processing recorded an error. Cost is linear in the domain
// (Punycode is bounded per label by kMaxPunycodeCodePoints).
std::optional<std::string> uts46_to_ascii(std::string_view domain);

}  // namespace url::detail
