// The tip of a Windows notification-area icon: the system takes at most 128 UTF-16 units,
// the terminating zero included. Standard library only, so it is tested on every platform.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace shell {

inline constexpr std::size_t kTipUnits = 128;

// The first kTipUnits - 1 units of `text`; a high surrogate that would be left without its
// partner at the cut goes too, so the tip never ends in half a character.
[[nodiscard]] inline std::u16string tray_tip(std::u16string_view text) {
    std::size_t n = std::min(text.size(), kTipUnits - 1);
    if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    return std::u16string(text.substr(0, n));
}

}  // namespace shell
