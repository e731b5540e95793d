// Decoded images (tray icons, the badge dot) as 8-bit RGBA, rows top to bottom.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "shell/result.h"

namespace shell {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, not premultiplied
    // The same picture drawn at other sizes, for a tray host that draws it at another scale;
    // plain images each (their own other_sizes empty). Empty: this size alone.
    std::vector<Image> other_sizes;
    // The picture's name in the desktop's icon theme, where a host may find it installed;
    // "" for a picture of the program's alone.
    std::string theme_name;
    bool operator==(const Image&) const = default;
};

// Decodes PNG data; any malformed or truncated input is an error, never a crash.
[[nodiscard]] Result<Image> decode_png(std::span<const std::uint8_t> png);

}  // namespace shell
