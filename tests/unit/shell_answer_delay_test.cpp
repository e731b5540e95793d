// The wait before a question over the page takes an answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "shell/answer_delay.h"

namespace {

// Drives shell::AnswerDelay with a clock that is a plain variable, so no test waits in real time.
// In the table test a case is a list of steps: each step sets the clock, then shows, hides or
// presses, and only a press is compared with an expectation. The second test reads the remaining
// wait itself.
struct Step {
    enum Kind { Show, Hide, Press } kind;
    // The clock's reading, not the time since the step before, so a step can also turn the clock
    // back.
    std::int64_t at_us;
    bool taken = false;  // for Press
};

struct DelayCase {
    const char* name;
    std::vector<Step> steps;
};

TEST(AnswerDelay, Table) {
    constexpr std::int64_t kT = 10'000'000;
    constexpr std::int64_t kSettle = shell::AnswerDelay::kSettleUs;
    const DelayCase cases[] = {
        {"nothing shown takes nothing", {{Step::Press, kT}}},
        {"a press at once, or just before the moment, is not taken",
         {{Step::Show, kT}, {Step::Press, kT}, {Step::Press, kT + kSettle - 1}}},
        {"a press from the moment on is", {{Step::Show, kT}, {Step::Press, kT + kSettle, true}}},
        {"another question starts the wait again",
         {{Step::Show, kT},
          {Step::Press, kT + kSettle, true},
          {Step::Show, kT + kSettle + 10},
          {Step::Press, kT + kSettle + 20},
          {Step::Press, kT + 2 * kSettle + 10, true}}},
        {"a hidden question takes nothing", {{Step::Show, kT}, {Step::Hide, kT + 1}, {Step::Press, kT + kSettle}}},
        {"a clock going back waits the whole time", {{Step::Show, kT}, {Step::Press, kT - kSettle}}},
    };
    for (const DelayCase& c : cases) {
        std::int64_t now = 0;
        // The clock is captured by reference, so the delay sees each new value of `now`. Both are
        // made afresh for each case, and nothing carries over.
        shell::AnswerDelay delay([&now] { return now; });
        for (const Step& step : c.steps) {
            now = step.at_us;
            switch (step.kind) {
                case Step::Show:
                    delay.shown();
                    break;
                case Step::Hide:
                    delay.hidden();
                    break;
                case Step::Press:
                    EXPECT_EQ(delay.takes_press(), step.taken) << c.name << " at " << step.at_us;
                    break;
            }
        }
    }
}

TEST(AnswerDelay, WaitCountsDownFromTheMomentShown) {
    std::int64_t now = 5;
    shell::AnswerDelay delay([&now] { return now; });
    // Nothing is shown yet, which differs from a wait of 0, a wait that is over.
    EXPECT_EQ(delay.wait_us(), std::nullopt);
    delay.shown();
    now += 200'000;
    EXPECT_EQ(delay.wait_us(), shell::AnswerDelay::kSettleUs - 200'000);
    // The clock is now 200'000 past the end of the wait; the result stops at 0 and does not go
    // negative.
    now += shell::AnswerDelay::kSettleUs;
    EXPECT_EQ(delay.wait_us(), 0);
}

}  // namespace
