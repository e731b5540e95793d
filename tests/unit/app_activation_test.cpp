// Bringing the main window forward, and hiding it on close.
#include <gtest/gtest.h>

#include "activation.h"
#include "fakes.h"

namespace {

// Each step fails in turn, then all three at once, and the log must still hold the same three
// calls. An error in one step must therefore not keep show_main_window from the next.
TEST(ShowMainWindow, ShowsRestoresFocusesInOrderWhateverFails) {
    const std::vector<std::set<std::string>> failures = {
        {}, {"show"}, {"unminimize"}, {"focus"}, {"show", "unminimize", "focus"}};
    for (const auto& failing : failures) {
        fakes::FakeApp app;
        auto& window = app.add_window("main");
        window.visible = false;
        window.minimized = true;
        window.maximized = true;
        window.failing = failing;
        ormel::show_main_window(app);
        EXPECT_EQ(app.log.entries, (std::vector<std::string>{"main.show", "main.unminimize", "main.focus"}))
            << failing.size();
        EXPECT_TRUE(window.maximized);  // restoring leaves a maximized window maximized
    }
}

// The window is found by its label, so with only `other` open nothing may be shown in place of
// `main`.
TEST(ShowMainWindow, OnlyTheMainWindowAndNothingWithoutIt) {
    fakes::FakeApp app;
    app.add_window("other");
    ormel::show_main_window(app);
    EXPECT_TRUE(app.log.entries.empty());
}

// A tray icon that a tray host shows.
void add_hosted_tray(fakes::FakeApp& app, bool hosted = true) {
    shell::TraySpec spec;
    spec.id = "ormel-tray";
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(app.create_tray(std::move(spec)));
    app.trays["ormel-tray"]->hosted = hosted;
    // Drops whatever creating the tray logged, so a test compares only the calls made after it.
    app.log.entries.clear();
}

// The window hidden is the one passed in, not `main`: both exist here and only `other` may appear
// in the log. The veto travels back through the prevent_close pointer, which is why the flag
// starts as false.
TEST(CloseRequest, VetoesAndHidesTheWindowAsked) {
    fakes::FakeApp app;
    add_hosted_tray(app);
    app.add_window("main");
    auto& other = app.add_window("other");
    bool prevent = false;
    shell::WindowEvent close;
    close.kind = shell::WindowEvent::Kind::CloseRequested;
    close.prevent_close = &prevent;
    ormel::on_close_request(app, other, close);
    EXPECT_TRUE(prevent);
    EXPECT_EQ(app.log.entries, std::vector<std::string>{"other.hide"});

    // A failing hide still vetoes.
    prevent = false;
    // The log is not cleared for this second request, because only the veto matters: without it a
    // window that could not be hidden would be closed.
    other.failing.insert("hide");
    ormel::on_close_request(app, other, close);
    EXPECT_TRUE(prevent);
}

// Covers no tray at all and a tray without a host, each with a window that can and one that cannot
// be activated. Hiding would leave the user no way back in any of the four, so the window must
// stay visible and the close must still be vetoed.
TEST(CloseRequest, MinimizesWhenNoTrayHostCouldShowTheWindowAgain) {
    for (bool tray_exists : {false, true}) {
        for (bool activatable : {true, false}) {
            fakes::FakeApp app;
            if (tray_exists) add_hosted_tray(app, false);
            auto& window = app.add_window("main");
            window.activatable = activatable;
            bool prevent = false;
            shell::WindowEvent close;
            close.kind = shell::WindowEvent::Kind::CloseRequested;
            close.prevent_close = &prevent;
            ormel::on_close_request(app, window, close);
            EXPECT_TRUE(prevent) << tray_exists;
            // Minimized only where it can be brought back; else it stays as it is.
            EXPECT_EQ(app.log.entries,
                      activatable ? std::vector<std::string>{"main.minimize"} : std::vector<std::string>{})
                << tray_exists << activatable;
            EXPECT_TRUE(window.visible);
        }
    }
}

// Comparing the whole log fixes the order too: in the first case the window is minimized before it
// is shown. Where a minimized window could not be brought back, it is shown without minimizing.
TEST(TrayHostChange, AHiddenWindowComesBackWhenTheHostGoes) {
    struct Case {
        const char* name;
        bool has_host, visible, activatable;
        std::vector<std::string> expected;
    } cases[] = {
        {"host gone, hidden: shown minimized", false, false, true, {"main.minimize", "main.show"}},
        {"host gone, hidden, no way back from minimized: shown", false, false, false, {"main.show"}},
        {"host gone, shown: left alone", false, true, true, {}},
        {"host back: nothing to do", true, false, true, {}},
    };
    for (const Case& c : cases) {
        fakes::FakeApp app;
        auto& window = app.add_window("main");
        window.visible = c.visible;
        window.activatable = c.activatable;
        ormel::on_tray_host_change(app, c.has_host);
        EXPECT_EQ(app.log.entries, c.expected) << c.name;
    }
    // A host change can arrive when there is no main window, and must then pass without effect.
    fakes::FakeApp none;
    ormel::on_tray_host_change(none, false);  // no window: nothing
    EXPECT_TRUE(none.log.entries.empty());
}

// The first element is the program path and does not count, so a list holding just `--quit` does
// not quit. The empty list checks that skipping that element never reads past the end.
TEST(QuitSwitch, OnlyTheExactSwitchAfterTheProgramPath) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool quits;
    } cases[] = {
        {"alone", {"/usr/bin/ormel-desktop", "--quit"}, true},
        {"beside --hidden", {"/usr/bin/ormel-desktop", "--hidden", "--quit"}, true},
        {"no arguments", {"/usr/bin/ormel-desktop"}, false},
        {"empty list", {}, false},
        {"the program path itself", {"--quit"}, false},
        {"other case", {"/usr/bin/ormel-desktop", "--Quit"}, false},
        {"with a value", {"/usr/bin/ormel-desktop", "--quit=1"}, false},
        {"single dash", {"/usr/bin/ormel-desktop", "-quit"}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ormel::asks_to_quit(c.args), c.quits) << c.name;
}

// The arguments passed to on_second_launch are those of the other launch. Its `--hidden` does not
// stop the running program from showing its window, while `--quit` ends the running program with
// status 0 and shows nothing.
TEST(QuitSwitch, SecondLaunchQuitsOrShowsAndAFirstLaunchStartsNothing) {
    fakes::FakeApp app;
    app.add_window("main");
    ormel::on_second_launch(app, {"/usr/bin/ormel-desktop", "--hidden"});
    EXPECT_FALSE(app.exit_code);
    EXPECT_EQ(app.log.entries, (std::vector<std::string>{"main.show", "main.unminimize", "main.focus"}));
    app.log.entries.clear();
    ormel::on_second_launch(app, {"/usr/bin/ormel-desktop", "--quit"});
    EXPECT_EQ(app.exit_code, 0);
    EXPECT_EQ(app.log.entries, std::vector<std::string>{"exit:0"});

    ormel::QuitSwitchService service;
    fakes::FakeApp first;
    auto flow = service.init(first);
    // A value in the result only says that init succeeded; whether the start goes on is told by
    // flow->exit. Asking to quit is thus no error, and the program ends with status 0.
    ASSERT_TRUE(flow);
    EXPECT_FALSE(flow->exit);
    first.arguments.push_back("--quit");
    flow = service.init(first);
    ASSERT_TRUE(flow);
    EXPECT_TRUE(flow->exit);
    EXPECT_EQ(flow->code, 0);
}

TEST(CloseRequest, IgnoresOtherEvents) {
    fakes::FakeApp app;
    auto& window = app.add_window("main");
    // The flag is fresh for each kind, so one wrongly vetoed event cannot be masked by another.
    for (auto kind : {shell::WindowEvent::Kind::Moved, shell::WindowEvent::Kind::Resized,
                      shell::WindowEvent::Kind::Focused, shell::WindowEvent::Kind::Other}) {
        bool prevent = false;
        shell::WindowEvent event;
        event.kind = kind;
        event.prevent_close = &prevent;
        ormel::on_close_request(app, window, event);
        EXPECT_FALSE(prevent);
    }
    EXPECT_TRUE(app.log.entries.empty());
    EXPECT_TRUE(window.visible);
}

}  // namespace
