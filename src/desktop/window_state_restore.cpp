/*
 * Decides how a saved record is put onto a window and how a window's present state gets back into
 * a record. Restoring has two halves: plan_restore works out an ordered list from plain data
 * without touching a window, and apply_restore_step turns one entry into one window call, so a
 * caller can stop at the first failure. In the other direction, record_from_window builds a new
 * record and refresh_record updates one in place. Both directions limit sizes through
 * largest_work_area and clamp_size.
 */
#include "desktop/window_state_restore.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace ormel::desktop {

bool record_touches_monitor(const WindowRecord& r, const shell::Monitor& m) {
    // 64-bit: x + width and left + width can leave the 32-bit range.
    const std::int64_t left = m.position.x, top = m.position.y;
    const std::int64_t right = left + m.size.width, bottom = top + m.size.height;
    const std::int64_t x0 = r.x, y0 = r.y;
    const std::int64_t x1 = x0 + r.width, y1 = y0 + r.height;
    // Only corners count: a rectangle that overlaps the monitor with all four corners outside it
    // does not match. On a 1920x1080 monitor at 0,0, a record at 1900,100 matches by its top left
    // corner; one at 1920,100 does not.
    const std::array<std::pair<std::int64_t, std::int64_t>, 4> corners = {{{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}};
    for (const auto& [cx, cy] : corners)
        if (left <= cx && cx < right && top <= cy && cy < bottom) return true;
    return false;
}

std::optional<shell::PhysicalSize> largest_work_area(const std::vector<shell::Monitor>& monitors) {
    std::optional<shell::PhysicalSize> largest;
    const auto area = [](shell::PhysicalSize s) { return std::uint64_t{s.width} * s.height; };
    for (const shell::Monitor& m : monitors) {
        const shell::PhysicalSize work = area(m.work_size) != 0 ? m.work_size : m.size;
        // A monitor with no known area is skipped, since a bound of 0 would cut every window to
        // nothing. Of equal areas, the first listed stays.
        if (area(work) != 0 && (!largest || area(work) > area(*largest))) largest = work;
    }
    return largest;
}

shell::PhysicalSize clamp_size(shell::PhysicalSize size, const std::optional<shell::PhysicalSize>& bound) {
    // Each side is cut on its own, so proportions may change: 3000x900 within 1920x1040 becomes
    // 1920x900.
    const shell::PhysicalSize limit = bound.value_or(shell::PhysicalSize{kMaxWindowSide, kMaxWindowSide});
    return {std::min(size.width, limit.width), std::min(size.height, limit.height)};
}

std::vector<RestoreStep> plan_restore(const WindowRecord& r, const std::vector<shell::Monitor>& monitors,
                                      Placement placement) {
    using Kind = RestoreStep::Kind;
    const auto step = [](Kind kind) {
        RestoreStep s;
        s.kind = kind;
        return s;
    };
    std::vector<RestoreStep> steps;
    // This reference is valid only until the vector grows, so the flag is set before another step
    // is added.
    RestoreStep& decorations = steps.emplace_back(step(Kind::SetDecorations));
    decorations.flag = r.decorated;
    RestoreStep move = step(Kind::Move);
    // The service's Moved handler shifts x/y into prev_x/prev_y even for a maximized window. If
    // maximizing moved a window from 200,150 to 0,0, the record holds 0,0 with 200,150 as
    // previous, and the move goes to 200,150.
    move.position = r.maximized ? shell::PhysicalPosition{r.prev_x, r.prev_y} : shell::PhysicalPosition{r.x, r.y};
    // One move per touched monitor, all to the same place: the outcome is the same as one
    // move, and a failing move stops the restore wherever it happens.
    if (placement == Placement::Shell)
        for (const shell::Monitor& monitor : monitors)
            if (record_touches_monitor(r, monitor)) steps.push_back(move);
    steps.emplace_back(step(Kind::Resize)).size = clamp_size({r.width, r.height}, largest_work_area(monitors));
    // This corrects the frame that the move and the resize produce, so it follows both, and it
    // precedes Maximize so that the geometry underneath is already settled.
    if (placement == Placement::Shell) steps.push_back(step(Kind::KeepInWorkArea));
    if (r.maximized) steps.push_back(step(Kind::Maximize));
    steps.emplace_back(step(Kind::SetFullscreen)).flag = r.fullscreen;
    if (r.visible) {
        steps.push_back(step(Kind::Show));
        steps.push_back(step(Kind::Focus));
    }
    return steps;
}

shell::Result<void> apply_restore_step(shell::Window& window, const RestoreStep& step) {
    using Kind = RestoreStep::Kind;
    switch (step.kind) {
        case Kind::SetDecorations:
            return window.set_decorations(step.flag);
        case Kind::Move:
            return window.set_outer_position(step.position);
        case Kind::Resize:
            return window.set_inner_size(step.size);
        case Kind::KeepInWorkArea:
            return window.keep_in_work_area();
        case Kind::Maximize:
            return window.maximize();
        case Kind::SetFullscreen:
            return window.set_fullscreen(step.flag);
        case Kind::Show:
            return window.show();
        case Kind::Focus:
            return window.set_focus();
    }
    return shell::fail("unknown restore step");
}

shell::Result<WindowRecord> record_from_window(const shell::Window& window) {
    const shell::PhysicalSize size = TRY(window.inner_size());
    const shell::PhysicalPosition position = TRY(window.outer_position());
    WindowRecord r;
    r.maximized = TRY(window.is_maximized());
    r.visible = TRY(window.is_visible());
    r.decorated = TRY(window.is_decorated());
    r.fullscreen = TRY(window.is_fullscreen());
    // A failed monitor query is not an error here: the size is then limited by kMaxWindowSide
    // instead.
    const auto monitors = window.monitors();
    const shell::PhysicalSize kept = clamp_size(size, monitors ? largest_work_area(*monitors) : std::nullopt);
    r.width = kept.width;
    r.height = kept.height;
    if (window.can_place()) {
        r.x = position.x;
        r.y = position.y;
    }
    return r;
}

shell::Result<void> refresh_record(const shell::Window& window, WindowRecord& r) {
    // Both states are read before anything is stored, so a failure in either leaves the record
    // untouched.
    const bool maximized = TRY(window.is_maximized());
    const bool minimized = TRY(window.is_minimized());
    r.maximized = maximized;
    r.fullscreen = TRY(window.is_fullscreen());
    r.decorated = TRY(window.is_decorated());
    r.visible = TRY(window.is_visible());
    // A window of 1200x800 that is then maximized keeps 1200x800 in its record, which the next
    // restore applies before maximizing.
    if (maximized || minimized || r.fullscreen) return {};
    const shell::PhysicalSize size = TRY(window.inner_size());
    if (size.width != 0 && size.height != 0) {
        const auto monitors = window.monitors();
        const shell::PhysicalSize kept = clamp_size(size, monitors ? largest_work_area(*monitors) : std::nullopt);
        r.width = kept.width;
        r.height = kept.height;
    }
    if (!window.can_place()) return {};
    const shell::PhysicalPosition position = TRY(window.outer_position());
    // prev_x and prev_y stay as they are, because this is a re-reading of the position and not a
    // move.
    r.x = position.x;
    r.y = position.y;
    return {};
}

}  // namespace ormel::desktop
