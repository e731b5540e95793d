/*
 * Fits a window's saved place into the work area of one monitor. It picks the monitor that the
 * framed window overlaps most, or the nearest one if it overlaps none, then limits the size and
 * last moves the position. Positions are those of the outer frame while sizes are those of the
 * inner area, so the frame's extents are added or taken off between the two.
 */
#include "shell/work_area.h"

#include <algorithm>
#include <limits>

namespace shell {
namespace {

// 64-bit throughout: a saved side may be as large as 2^32 - 1.
struct Box {
    // right and bottom are exclusive, so boxes that merely share an edge do not overlap.
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
    [[nodiscard]] std::int64_t width() const { return right - left; }
    [[nodiscard]] std::int64_t height() const { return bottom - top; }
};

// A work area with a zero side counts as unknown, and the monitor's full area stands in for it.
Box work_box(const Monitor& m) {
    const bool known = m.work_size.width != 0 && m.work_size.height != 0;
    const PhysicalPosition at = known ? m.work_position : m.position;
    const PhysicalSize size = known ? m.work_size : m.size;
    return {at.x, at.y, std::int64_t{at.x} + size.width, std::int64_t{at.y} + size.height};
}

std::int64_t overlap(const Box& a, const Box& b) {
    const std::int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const std::int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// How far apart two boxes are along both axes together (0 when they touch or overlap).
std::int64_t gap(const Box& a, const Box& b) {
    const std::int64_t dx = std::max<std::int64_t>({0, b.left - a.right, a.left - b.right});
    const std::int64_t dy = std::max<std::int64_t>({0, b.top - a.bottom, a.top - b.bottom});
    return dx + dy;
}

// The start of a span of `length` moved into [low, high), its start first when it is longer.
std::int64_t move_into(std::int64_t start, std::int64_t length, std::int64_t low, std::int64_t high) {
    // In [0, 1920) a span of 400 starting at 1800 moves to 1520; one of 2500 starts at 0 and runs
    // over the far end.
    return std::max(low, std::min(start, high - length));
}

// The minimum beats the room: wanted 800, room 500 and least 600 give 600. The floor of 1 also
// covers a room that the frame has made negative.
std::uint32_t side(std::int64_t wanted, std::int64_t room, std::uint32_t least) {
    return static_cast<std::uint32_t>(std::max<std::int64_t>(std::max<std::int64_t>(least, 1), std::min(wanted, room)));
}

std::int32_t coordinate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

WindowPlace fit_in_work_area(const WindowPlace& place, const FrameExtents& frame, const std::vector<Monitor>& monitors,
                             PhysicalSize min_inner) {
    const std::int64_t frame_width = std::int64_t{frame.left} + frame.right;
    const std::int64_t frame_height = std::int64_t{frame.top} + frame.bottom;
    const Box outer{place.position.x, place.position.y, place.position.x + frame_width + place.inner.width,
                    place.position.y + frame_height + place.inner.height};

    std::optional<Box> best;
    std::int64_t best_overlap = 0, best_gap = 0;
    for (const Monitor& m : monitors) {
        const Box work = work_box(m);
        if (work.width() <= 0 || work.height() <= 0) continue;
        const std::int64_t o = overlap(outer, work), g = gap(outer, work);
        // The gap counts only while nothing overlaps. Both comparisons are strict, so the monitor
        // listed first wins a tie.
        if (!best || o > best_overlap || (o == best_overlap && o == 0 && g < best_gap)) {
            best = work;
            best_overlap = o;
            best_gap = g;
        }
    }
    // No monitor has a usable area, so the place goes back unchanged, without the minimum size
    // applied.
    if (!best) return place;

    WindowPlace out;
    out.inner = {side(place.inner.width, best->width() - frame_width, min_inner.width),
                 side(place.inner.height, best->height() - frame_height, min_inner.height)};
    // Uses the new inner size, so it must follow the step above: a window that was shrunk needs
    // less of a move, or none.
    out.position = {
        coordinate(move_into(outer.left, frame_width + out.inner.width, best->left, best->right)),
        coordinate(move_into(outer.top, frame_height + out.inner.height, best->top, best->bottom)),
    };
    return out;
}

}  // namespace shell
