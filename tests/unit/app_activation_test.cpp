// Bringing the main window forward, and hiding it on close.
#include <gtest/gtest.h>

#include "activation.h"
#include "fakes.h"

namespace {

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

TEST(ShowMainWindow, OnlyTheMainWindowAndNothingWithoutIt) {
    fakes::FakeApp app;
    app.add_window("other");
    ormel::show_main_window(app);
    EXPECT_TRUE(app.log.entries.empty());
}

TEST(CloseRequest, VetoesAndHidesTheWindowAsked) {
    fakes::FakeApp app;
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
    other.failing.insert("hide");
    ormel::on_close_request(app, other, close);
    EXPECT_TRUE(prevent);
}

TEST(CloseRequest, IgnoresOtherEvents) {
    fakes::FakeApp app;
    auto& window = app.add_window("main");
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
