// The decisions of the window-state service as functions over plain data and the window
// interface: what a saved record does to a new window, and how a record follows a window.
#pragma once

#include <optional>
#include <vector>

#include "desktop/window_state_file.h"
#include "shell/shell.h"

namespace ormel::desktop {

struct RestoreStep {
    enum class Kind { SetDecorations, Move, Resize, KeepInWorkArea, Maximize, SetFullscreen, Show, Focus };
    Kind kind = Kind::Show;
    bool flag = false;                 // SetDecorations, SetFullscreen
    shell::PhysicalPosition position;  // Move
    shell::PhysicalSize size;          // Resize
    bool operator==(const RestoreStep&) const = default;
};

// Whether any corner of the record's rectangle lies on `monitor` (its full area, left and
// top edges inclusive, right and bottom exclusive).
[[nodiscard]] bool record_touches_monitor(const WindowRecord& record, const shell::Monitor& monitor);

// The largest size a window is given or saved with: the largest work area of `monitors` (a
// monitor's full area where its work area is unknown). None when no monitor is listed. The
// engine cannot draw a page much larger than a screen, and a window larger than every
// screen is of no use to anyone.
[[nodiscard]] std::optional<shell::PhysicalSize> largest_work_area(const std::vector<shell::Monitor>& monitors);

// The most a side may be when no monitor tells more: well above any screen, and within what
// the engine draws.
inline constexpr std::uint32_t kMaxWindowSide = 16384;

// `size` with each side cut to `bound`'s, or to kMaxWindowSide when there is no bound.
[[nodiscard]] shell::PhysicalSize clamp_size(shell::PhysicalSize size, const std::optional<shell::PhysicalSize>& bound);

// Who decides where a window goes: the shell (the program moves it), or the compositor
// (Window::can_place() is false: moves do nothing, and no position is known).
enum class Placement { Shell, Compositor };

// The window operations that apply a saved, non-default record, in order: decorations; a
// move for every monitor the rectangle touches (to prev_x/prev_y when maximized, so the
// frame under the maximized window is where it was before; none when it touches no
// monitor, and none at all when the compositor places windows: the record's position, made
// in another session, means nothing to it); the inner size, cut to the largest work area
// (where the compositor places windows, monitors' positions are not checked, only that the
// size fits the largest of them); where the shell places the window, keeping it wholly inside
// a monitor's work area, frame and position included (a saved size that fits the largest
// screen may still run off a smaller one, or off the edge it was saved near); maximize when
// maximized; fullscreen on or off; show and focus when it was visible (a hidden record leaves
// the window as it was created).
[[nodiscard]] std::vector<RestoreStep> plan_restore(const WindowRecord& record,
                                                    const std::vector<shell::Monitor>& monitors,
                                                    Placement placement = Placement::Shell);

[[nodiscard]] shell::Result<void> apply_restore_step(shell::Window& window, const RestoreStep& step);

// A record of the window as it is now (inner size cut to the largest work area, outer
// position and its flags; prev 0). A window the compositor places gets position 0,0: its
// position is unknown.
[[nodiscard]] shell::Result<WindowRecord> record_from_window(const shell::Window& window);

// Brings `record` up to date with the window. Size and position are only taken from a
// window that is neither maximized, minimized nor full screen, so the geometry underneath
// survives; a zero width or height is not stored, a larger one than the largest work area is
// cut to it. The position of a window the compositor places is unknown: the record keeps the
// one it has, so a position saved in a session that places windows survives one that does
// not. The first failing query ends it, keeping what was stored until then (monitors that
// cannot be listed only leave the size uncut).
[[nodiscard]] shell::Result<void> refresh_record(const shell::Window& window, WindowRecord& record);

}  // namespace ormel::desktop
