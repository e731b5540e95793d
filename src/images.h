// The tray and badge images (PNG), compiled into the program from icons/.
#pragma once

#include <cstdint>
#include <span>

namespace ormel::images {

[[nodiscard]] std::span<const std::uint8_t> tray_png();           // 32 x 32
[[nodiscard]] std::span<const std::uint8_t> tray_with_dot_png();  // 32 x 32, dot top right
[[nodiscard]] std::span<const std::uint8_t> badge_dot_png();      // 16 x 16
// The same two tray pictures at the other sizes a panel may draw them in.
[[nodiscard]] std::span<const std::uint8_t> tray_22_png();
[[nodiscard]] std::span<const std::uint8_t> tray_48_png();
[[nodiscard]] std::span<const std::uint8_t> tray_64_png();
[[nodiscard]] std::span<const std::uint8_t> tray_with_dot_22_png();
[[nodiscard]] std::span<const std::uint8_t> tray_with_dot_48_png();
[[nodiscard]] std::span<const std::uint8_t> tray_with_dot_64_png();

}  // namespace ormel::images
