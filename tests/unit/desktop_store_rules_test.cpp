// The window-state and link-opening services over in-memory bindings: what they read from
// and hand to their platform seam.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/link_opener.h"
#include "desktop/window_state.h"
#include "desktop/window_state_file.h"
#include "fakes.h"

namespace {

using namespace ormel::desktop;

// Runs two services against in-memory versions of the interfaces they own, so that what they hand
// over can be read back. This store returns a preset text on load and collects the texts given to
// save, while the launcher further down collects addresses. The service takes ownership of the
// object, so each test keeps a plain reference from before the move and reads through it while the
// service is alive. A refused save is not collected, which lets the tests count only those that
// went through.
class MemoryStateStore : public TextStore {
public:
    std::string where = "memory";
    std::optional<std::string> text;
    bool refuse_save = false;
    std::vector<std::string> saved;

    [[nodiscard]] std::string location() const override { return where; }
    [[nodiscard]] std::optional<std::string> load() override { return text; }
    shell::Result<void> save(std::string_view t) override {
        if (refuse_save) return shell::fail("disk full");
        saved.emplace_back(t);
        return {};
    }
};

TEST(WindowStateRules, WhatTheStoreGivesAndGets) {
    const WindowStateMap record = {{"main", {.width = 900, .height = 700, .x = 10, .y = 20}}};
    // loaded counts the records right after init, saves the texts the store has accepted by the
    // end of on_exit. An empty location stops the saving but not the loading, hence 1 and 0 for
    // the same text that gives 1 and 1 with a place.
    struct Case {
        const char* name;
        std::string where;
        std::optional<std::string> text;
        bool refuse_save;
        std::size_t loaded, saves;
    } cases[] = {
        {"nothing saved yet", "memory", std::nullopt, false, 0, 1},
        {"a saved record", "memory", serialize_window_state(record), false, 1, 1},
        {"a damaged text", "memory", std::string("{\"main\": 1}"), false, 0, 1},
        {"no place to keep it", "", serialize_window_state(record), false, 1, 0},
        {"a failed save is silent", "memory", std::nullopt, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = std::make_unique<MemoryStateStore>();
        MemoryStateStore& s = *store;
        s.where = c.where;
        s.text = c.text;
        s.refuse_save = c.refuse_save;
        WindowStateService service(std::move(store));
        fakes::FakeApp app;
        ASSERT_TRUE(service.init(app).ok());
        EXPECT_EQ(service.records().size(), c.loaded);
        EXPECT_EQ(service.file_path(), c.where);
        app.add_window("main");
        service.on_window_created(app, *app.window("main"));
        service.on_exit(app);
        ASSERT_EQ(s.saved.size(), c.saves);
        if (c.saves == 1) {
            EXPECT_EQ(parse_window_state(s.saved[0]), service.records());
        }
    }
}

class MemoryLauncher : public LinkLauncher {
public:
    std::vector<std::string> launched;
    shell::Result<void> launch(const std::string& uri) override {
        // Noted before the refusal, so a launch the desktop turns down still counts as having
        // reached it: x-refused:thing gives reaches true and ok false.
        launched.push_back(uri);
        if (uri.starts_with("x-refused:")) return shell::fail("no handler");
        return {};
    }
};

TEST(LinkOpenerRules, OnlyWellFormedAddressesReachTheDesktop) {
    // In the case with a zero byte, the length 23 keeps that byte inside the address, with 18
    // characters before it and 4 after; without the length the string would stop at the slash and
    // look like a sound address.
    struct Case {
        std::string uri;
        bool reaches, ok;
    } cases[] = {
        {"https://a.example/x?y#z", true, true},
        {"mailto:someone@example.com", true, true},
        {"a+b-c.d:rest", true, true},
        {"x-refused:thing", true, false},
        {"", false, false},
        {"example.com/no-scheme", false, false},
        {"/etc/passwd", false, false},
        {"1http://a.example/", false, false},
        {":nothing", false, false},
        {std::string("https://a.example/\0tail", 23), false, false},
        {"https://" + std::string(70 * 1024, 'a'), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri.substr(0, 40));
        auto launcher = std::make_unique<MemoryLauncher>();
        MemoryLauncher& l = *launcher;
        LinkOpenerService service(std::move(launcher));
        EXPECT_EQ(service.open(c.uri).ok(), c.ok);
        EXPECT_EQ(l.launched, c.reaches ? std::vector<std::string>{c.uri} : std::vector<std::string>{});
    }
}

}  // namespace
