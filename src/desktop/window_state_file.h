// The saved window-state file: its records, its exact written layout and the reader's
// rules. Where it is kept is the platform's (TextStore).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/text_store.h"
#include "shell/result.h"

namespace ormel::desktop {

// One window's saved state, in physical pixels. Member order is the file's field order.
struct WindowRecord {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;  // outer left edge, may be negative on a multi-monitor desktop
    std::int32_t y = 0;
    std::int32_t prev_x = 0;  // where the window was before its last move
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;
    bool operator==(const WindowRecord&) const = default;
};

// All numbers 0, shown and decorated: what a window without saved state has, and treated as
// "nothing saved" when a window is restored.
inline constexpr WindowRecord kDefaultWindowRecord{};

// Window label -> record. Sorted, so the written file does not depend on insertion order.
using WindowStateMap = std::map<std::string, WindowRecord, std::less<>>;

inline constexpr std::string_view kWindowStateFileName = ".window-state.json";
// A larger file is not ours; reading stops there so start-up cannot stall on it.
inline constexpr std::size_t kMaxWindowStateFileBytes = 1u << 20;
inline constexpr StoredFile kWindowStateFile{kWindowStateFileName, kMaxWindowStateFileBytes};

// The file's text: one object of label -> record object, members in field order, two spaces
// per level, one member per line, ": " between name and value, no final newline; "{}" when
// there is nothing to save.
[[nodiscard]] std::string serialize_window_state(const WindowStateMap& records);

// The records in a file's text, or nullopt when any part of it is invalid (then the whole
// file is ignored). Accepts any JSON whitespace; a record is an object with all ten members
// (other members ignored) or an array of the ten values in field order; numbers must be
// integers in range (width and height unsigned 32-bit, the rest signed 32-bit).
[[nodiscard]] std::optional<WindowStateMap> parse_window_state(std::string_view text);

}  // namespace ormel::desktop
