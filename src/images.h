// The tray and badge images (PNG), compiled into the program from icons/.
#pragma once

#include <cstdint>
#include <span>

namespace ormel::images {

[[nodiscard]] std::span<const std::uint8_t> tray_png();           // 32 x 32
[[nodiscard]] std::span<const std::uint8_t> tray_with_dot_png();  // 32 x 32, dot top right
[[nodiscard]] std::span<const std::uint8_t> badge_dot_png();      // 16 x 16

}  // namespace ormel::images
