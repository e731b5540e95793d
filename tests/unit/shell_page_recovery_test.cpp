// The reloads after a crash of the page's web process, and the pace of start-page fallbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/page_recovery.h"

namespace {

using Action = shell::CrashReloads::Action;

struct Step {
    enum Kind { Crash, ShellEnded, LoadSucceeded } kind;
    std::string address;
    Action expected = Action::None;
};

struct CrashCase {
    const char* name;
    std::vector<Step> steps;
};

TEST(CrashReloads, Table) {
    const std::string page = "https://service.example/inbox";
    const CrashCase cases[] = {
        {"a crash reloads the page", {{Step::Crash, page, Action::Reload}}},
        {"three in a row, then nothing",
         {{Step::Crash, page, Action::Reload},
          {Step::Crash, page, Action::Reload},
          {Step::Crash, page, Action::Reload},
          {Step::Crash, page, Action::None},
          {Step::Crash, page, Action::None}}},
        {"a finished load starts a new run",
         {{Step::Crash, page, Action::Reload},
          {Step::Crash, page, Action::Reload},
          {Step::Crash, page, Action::Reload},
          {Step::LoadSucceeded, "", Action::None},
          {Step::Crash, page, Action::Reload}}},
        {"the shell ending the process is no crash and counts nothing",
         {{Step::ShellEnded, page, Action::None},
          {Step::ShellEnded, page, Action::None},
          {Step::ShellEnded, page, Action::None},
          {Step::ShellEnded, page, Action::None},
          {Step::Crash, page, Action::Reload}}},
        {"no address or an about: document goes to the start page",
         {{Step::Crash, "", Action::StartPage},
          {Step::Crash, "about:blank", Action::StartPage},
          {Step::Crash, "about:srcdoc", Action::StartPage},
          {Step::Crash, page, Action::None}}},
    };
    for (const auto& c : cases) {
        shell::CrashReloads reloads;
        int i = 0;
        for (const auto& step : c.steps) {
            if (step.kind == Step::LoadSucceeded) {
                reloads.on_load_succeeded();
            } else {
                EXPECT_EQ(reloads.on_process_ended(step.kind == Step::ShellEnded, step.address), step.expected)
                    << c.name << ", step " << i;
            }
            ++i;
        }
    }
}

TEST(PageRecovery, AboutPages) {
    EXPECT_TRUE(shell::is_about_page("about:blank"));
    EXPECT_TRUE(shell::is_about_page("about:srcdoc"));
    EXPECT_FALSE(shell::is_about_page("https://about.example/"));
    EXPECT_FALSE(shell::is_about_page("ABOUT:blank"));  // the engine reports it in lower case
    EXPECT_FALSE(shell::is_about_page(""));
}

TEST(PageRecovery, StartPagePace) {
    constexpr std::int64_t pause = shell::kStartPagePauseUs;
    const struct {
        std::int64_t last, now, wait;
    } cases[] = {
        {0, 123, 0},                    // the first fallback loads at once
        {1'000, 1'000, pause},          // right after one: the whole pause
        {1'000, 1'000 + pause - 1, 1},  // one microsecond short
        {1'000, 1'000 + pause, 0},      // exactly the pause later
        {1'000, 1'000 + 3 * pause, 0},  // long after
    };
    for (const auto& c : cases) EXPECT_EQ(shell::start_page_wait_us(c.last, c.now), c.wait) << c.last << " " << c.now;
}

}  // namespace
