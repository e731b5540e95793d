// A window's full screen, its own (asked by the program or restored) and the page's (asked by
// the page through the engine), told apart. From the page's request until the window is out of
// full screen again the window reports the geometry and full-screen state it had before, so
// the page's full screen is never taken for the window's own (and never saved as its state),
// and it sends no moves or resizes; when the page is done, a window that was full screen of its
// own stays so.
//
// How a backend feeds it:
// - the page asks for full screen: page_enters() with the window's own geometry and full
//   screen as they are, before anything changes. An engine that makes the window full screen
//   itself (WebKitGTK) goes on; a backend that does it for the engine (WebView2 only tells that
//   the page's element is full screen) then makes the window full screen unless before().own.
// - the page leaves full screen: page_leaves() with whether the window system still shows the
//   window full screen. WebKitGTK takes the window out itself, later; a WebView2 host takes it
//   out first, unless before().own, and passes false.
// - the window system shows the window out of full screen (the page's exit done, or the user
//   leaving through the window manager): shown_out_of_fullscreen(), which says whether to make
//   the window full screen again, its own full screen from before.
// - the page's process is gone (it will never leave): page_gone(), which says whether to take
//   the window out of full screen.
// - F11 or Escape without modifiers: key_leaves_own(), whether the key takes the window out of
//   its own full screen; a page's full screen is the engine's to leave.
// Only the UI thread calls it.
#pragma once

#include "shell/shell.h"

namespace shell {

// The window's geometry as the window shell reports it, in its units (shell/shell.h).
struct OwnGeometry {
    PhysicalSize size;
    PhysicalPosition position;
    bool own = false;  // full screen of its own
};

class FullscreenMemory {
public:
    // From the page's request until the window has left full screen.
    [[nodiscard]] bool page_fullscreen() const { return page_ != Page::None; }
    // Whether the page held full screen at any time in the view's life.
    [[nodiscard]] bool page_ever_held() const { return ever_held_; }
    // What the window returns to; meaningful once the page has entered.
    [[nodiscard]] const OwnGeometry& before() const { return before_; }

    // `own` is what the window reports until the page's full screen is over; a second request
    // while the page holds full screen keeps the first one's.
    void page_enters(const OwnGeometry& own);
    void page_leaves(bool shown_fullscreen);
    [[nodiscard]] bool shown_out_of_fullscreen();
    [[nodiscard]] bool page_gone(bool shown_fullscreen);

    // What the window reports, from what it is now.
    [[nodiscard]] bool fullscreen(bool own_now) const { return page_fullscreen() ? before_.own : own_now; }
    [[nodiscard]] PhysicalSize size(PhysicalSize live) const { return page_fullscreen() ? before_.size : live; }
    [[nodiscard]] PhysicalPosition position(PhysicalPosition live) const {
        return page_fullscreen() ? before_.position : live;
    }
    // There is no other way out of a window's own full screen (a restored one, say): no title
    // bar, no menu.
    [[nodiscard]] bool key_leaves_own(bool own_now) const { return !page_fullscreen() && own_now; }

private:
    enum class Page {
        None,
        Active,   // the page holds full screen
        Leaving,  // the page is done; the window system still shows the window full screen
    };
    Page page_ = Page::None;
    OwnGeometry before_;
    bool ever_held_ = false;
};

}  // namespace shell
