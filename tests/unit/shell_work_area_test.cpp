#include "shell/work_area.h"

#include <gtest/gtest.h>

namespace {

using shell::FrameExtents;
using shell::Monitor;
using shell::WindowPlace;

TEST(WorkArea, PutsTheWholeFrameInsideTheMonitorItCoversMost) {
    // 1920 x 1080 with a 30-pixel panel at the top, and a 1280 x 1024 monitor on its left
    // whose work area is unknown.
    const Monitor panelled{{0, 0}, {1920, 1080}, {0, 30}, {1920, 1050}};
    const Monitor left{{-1280, 0}, {1280, 1024}};
    const FrameExtents frame{2, 24, 2, 2};
    struct Case {
        const char* name;
        WindowPlace place;
        std::vector<Monitor> monitors;
        shell::PhysicalSize min_inner;
        WindowPlace expected;
    };
    const std::vector<Case> cases = {
        {"inside: untouched", {{100, 100}, {900, 640}}, {panelled}, {1, 1}, {{100, 100}, {900, 640}}},
        {"off the bottom right: moved in", {{1700, 900}, {900, 640}}, {panelled}, {1, 1}, {{1016, 414}, {900, 640}}},
        {"under the panel: moved down", {{100, 0}, {900, 640}}, {panelled}, {1, 1}, {{100, 30}, {900, 640}}},
        {"too tall with its frame: cut, at the top",
         {{100, 100}, {1200, 1050}},
         {panelled},
         {1, 1},
         {{100, 30}, {1200, 1024}}},
        {"the largest size there is",
         {{300, 200}, {4294967295u, 4294967295u}},
         {panelled},
         {1, 1},
         {{0, 30}, {1916, 1024}}},
        {"never below the minimum: the top-left corner stays in",
         {{100, 100}, {900, 1200}},
         {panelled},
         {420, 1100},
         {{100, 30}, {900, 1100}}},
        {"mostly on the left monitor: kept there, in its full area",
         {{-1000, 500}, {900, 640}},
         {panelled, left},
         {1, 1},
         {{-1000, 358}, {900, 640}}},
        {"on no monitor: the nearest one",
         {{5000, 200}, {800, 600}},
         {left, panelled},
         {1, 1},
         {{1116, 200}, {800, 600}}},
        {"no monitor listed: untouched", {{5000, 5000}, {800, 600}}, {}, {1, 1}, {{5000, 5000}, {800, 600}}},
        {"near the 32-bit edge: no wrap",
         {{2147483647, 2147483647}, {4294967295u, 10}},
         {panelled},
         {1, 1},
         {{0, 1044}, {1916, 10}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell::fit_in_work_area(c.place, frame, c.monitors, c.min_inner), c.expected) << c.name;
}

}  // namespace
