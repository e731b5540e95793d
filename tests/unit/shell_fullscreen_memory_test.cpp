// The window's own full screen and geometry while a page holds full screen, and what the
// window returns to: each row a run of the engine's and the window system's events.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/fullscreen_memory.h"

namespace {

using shell::FullscreenMemory;

constexpr shell::PhysicalSize kOwnSize{800, 600};
constexpr shell::PhysicalPosition kOwnPosition{40, 30};
constexpr shell::PhysicalSize kScreen{1920, 1080};

// One window as the window system shows it, with the memory in front of it and what the
// backend was told to do.
struct Window {
    FullscreenMemory memory;
    bool shown_fullscreen = false;  // as the window system shows it
    std::string did;                // what the memory's answers made the backend do

    void page_enters() {
        memory.page_enters({shown_fullscreen ? kScreen : kOwnSize, kOwnPosition, shown_fullscreen});
        shown_fullscreen = true;  // the engine makes the window full screen
    }
    // The page's exit through the engine, which takes the window out of full screen later.
    void page_leaves() { memory.page_leaves(shown_fullscreen); }
    void shown_out() {
        shown_fullscreen = false;
        if (memory.shown_out_of_fullscreen()) {
            did += "fullscreen ";
            shown_fullscreen = true;
        }
    }
    void page_gone() {
        if (memory.page_gone(shown_fullscreen)) {
            did += "unfullscreen ";
            shown_fullscreen = false;
        }
    }
};

TEST(FullscreenMemory, RunsOfEvents) {
    enum Step { Own, Enter, Leave, ShownOut, Gone };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool page_fullscreen;   // after the steps
        bool reports;           // the full screen the window reports
        bool reports_before;    // the geometry from before the page's full screen
        const char* did;        // what the backend was told to do
        bool shown_fullscreen;  // how the window system shows the window in the end
    } cases[] = {
        {"page holds full screen", {Enter}, true, false, true, "", true},
        {"page asks twice", {Enter, Enter}, true, false, true, "", true},
        {"page leaves, window system not done", {Enter, Leave}, true, false, true, "", true},
        {"page's exit done", {Enter, Leave, ShownOut}, false, false, false, "", false},
        {"page's exit from the window's own", {Own, Enter, Leave, ShownOut}, false, true, false, "fullscreen ", true},
        {"user leaves through the window manager", {Own, Enter, ShownOut}, false, false, false, "", false},
        {"page gone", {Enter, Gone}, false, false, false, "unfullscreen ", false},
        {"page gone from the window's own", {Own, Enter, Gone}, false, true, false, "", true},
        {"page gone after its exit", {Enter, Leave, ShownOut, Gone}, false, false, false, "", false},
        {"window's own only", {Own, ShownOut}, false, false, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        for (Step step : c.steps) {
            switch (step) {
                case Own:
                    w.shown_fullscreen = true;
                    break;
                case Enter:
                    w.page_enters();
                    break;
                case Leave:
                    w.page_leaves();
                    break;
                case ShownOut:
                    w.shown_out();
                    break;
                case Gone:
                    w.page_gone();
                    break;
            }
        }
        EXPECT_EQ(w.memory.page_fullscreen(), c.page_fullscreen);
        EXPECT_EQ(w.did, c.did);
        EXPECT_EQ(w.shown_fullscreen, c.shown_fullscreen);
        // Outside a page's full screen the window's own state is what the window system shows.
        const bool own_now = w.shown_fullscreen && !c.page_fullscreen;
        EXPECT_EQ(w.memory.fullscreen(own_now), c.reports);
        const shell::PhysicalSize live{1, 2};
        const shell::PhysicalPosition live_position{3, 4};
        const bool from_own_screen = c.steps.front() == Own;
        const shell::PhysicalSize before_size = from_own_screen ? kScreen : kOwnSize;
        EXPECT_EQ(w.memory.size(live), c.reports_before ? before_size : live);
        EXPECT_EQ(w.memory.position(live_position), c.reports_before ? kOwnPosition : live_position);
        EXPECT_EQ(w.memory.page_ever_held(), std::ranges::find(c.steps, Enter) != c.steps.end());
    }
}

// F11 and Escape take the window out of its own full screen, never out of the page's.
TEST(FullscreenMemory, KeysLeaveOnlyTheWindowsOwn) {
    FullscreenMemory memory;
    EXPECT_FALSE(memory.key_leaves_own(false));
    EXPECT_TRUE(memory.key_leaves_own(true));
    memory.page_enters({kOwnSize, kOwnPosition, true});
    EXPECT_FALSE(memory.key_leaves_own(true));
    memory.page_leaves(true);
    EXPECT_FALSE(memory.key_leaves_own(true));  // until the window system has the window out
    EXPECT_TRUE(memory.shown_out_of_fullscreen());
    EXPECT_TRUE(memory.key_leaves_own(true));
}

// A backend that makes the window full screen for the page itself passes on the way out that
// the window system shows it out already: the window's geometry is its own at once.
TEST(FullscreenMemory, BackendThatLeavesFullscreenItself) {
    FullscreenMemory memory;
    memory.page_enters({kOwnSize, kOwnPosition, false});
    memory.page_leaves(false);
    EXPECT_FALSE(memory.page_fullscreen());
    EXPECT_FALSE(memory.shown_out_of_fullscreen());
    EXPECT_EQ(memory.size(kScreen), kScreen);
    EXPECT_FALSE(memory.page_gone(true));  // nothing held: the window's state is left alone
}

}  // namespace
