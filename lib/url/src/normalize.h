// Unicode Normalization Form C (https://www.unicode.org/reports/tr15/), from the generated
// tables in unicode_data.h, so the library needs no platform normaliser.
#pragma once

#include <string>
#include <string_view>

namespace url::detail {

// `text` holds Unicode scalar values. Cost is linear in its length, but for sorting each run
// of combining marks.
std::u32string to_nfc(std::u32string_view text);

// True when `text` is certainly in NFC (the quick check of UAX #15 answered Yes); false when
// to_nfc() has to decide.
bool quick_check_nfc(std::u32string_view text);

}  // namespace url::detail
