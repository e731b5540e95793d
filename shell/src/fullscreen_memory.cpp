#include "shell/fullscreen_memory.h"

namespace shell {

void FullscreenMemory::page_enters(const OwnGeometry& own) {
    // Asked before the window is made full screen: this is what it returns to.
    if (!page_fullscreen()) before_ = own;
    page_ = Page::Active;
    ever_held_ = true;
}

void FullscreenMemory::page_leaves(bool shown_fullscreen) {
    if (!page_fullscreen()) return;
    // Until the window system has taken the window out of full screen, its geometry is still
    // the screen's.
    page_ = shown_fullscreen ? Page::Leaving : Page::None;
}

bool FullscreenMemory::shown_out_of_fullscreen() {
    // Out of full screen, whoever asked for it (the page, or the user through the window
    // manager): the window's geometry is its own again. Only the page's own exit returns to
    // the window's own full screen; the user's way out stays out.
    if (!page_fullscreen()) return false;
    const bool page_left = page_ == Page::Leaving;
    page_ = Page::None;
    return page_left && before_.own;
}

bool FullscreenMemory::page_gone(bool shown_fullscreen) {
    if (!page_fullscreen()) return false;
    // The page that held full screen will never leave it: the window does, unless it was full
    // screen of its own before.
    page_ = Page::None;
    return !before_.own && shown_fullscreen;
}

}  // namespace shell
