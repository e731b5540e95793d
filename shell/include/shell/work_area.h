// Where a window goes so that all of it, frame included, can be seen: the rule both backends
// apply to a window the program placed.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "shell/shell.h"

namespace shell {

// How far the window manager's frame reaches beyond the client area on each side.
struct FrameExtents {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const FrameExtents&) const = default;
};

// A window as placed: its frame's top-left corner and its client area's size.
struct WindowPlace {
    PhysicalPosition position;
    PhysicalSize inner;
    bool operator==(const WindowPlace&) const = default;
};

// The place nearest to `place` whose frame lies wholly inside the work area of the monitor
// the frame covers most (the nearest monitor when it covers none; a monitor's full area where
// its work area is unknown): the client area is cut to what the work area leaves beside the
// frame, never below `min_inner`, then the frame is moved in, its top-left corner first when
// it is larger still. `place` itself when no monitor is listed.
[[nodiscard]] WindowPlace fit_in_work_area(const WindowPlace& place, const FrameExtents& frame,
                                           const std::vector<Monitor>& monitors, PhysicalSize min_inner = {1, 1});

}  // namespace shell
