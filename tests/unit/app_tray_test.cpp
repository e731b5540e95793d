// The tray icon, its menu and its handlers, over the shell doubles and an in-memory
// start-at-login registration (fakes::FakeDesktopServices).
#include <gtest/gtest.h>

#include "fakes.h"
#include "commands.h"
#include "images.h"
#include "ormel/build_info.h"
#include "shell/image.h"
#include "tray.h"

namespace {

// Builds the tray over fakes and then plays the desktop's part by calling the handlers stored in
// the tray's settings. Clicks and the open item end in window calls in the app's log, quit ends in
// an exit code, and the start-at-login item ends in calls on the shared registration state. Tests
// set that state before the tray is built or the handler runs, since both read it. Building leaves
// entries in the same records, so tests clear them before checking what a handler did.
struct Tray : ::testing::Test {
    fakes::FakeApp app;
    fakes::DesktopState registration;
    fakes::FakeDesktopServices services{registration};
    // Builds the tray and finds it again by its id in the fake app. The reference is to the app's
    // own tray, so tests can call its handlers or alter its menu in place.
    fakes::FakeTray& build() {
        auto r = ormel::build_tray(app, services);
        EXPECT_TRUE(r) << (r ? "" : r.error().message);
        return *app.fake_tray("ormel-tray");
    }
};

TEST_F(Tray, BuildsIconAndMenu) {
    app.add_window("main");
    fakes::FakeTray& tray = build();
    const shell::TraySpec& spec = tray.spec;
    EXPECT_EQ(spec.id, "ormel-tray");
    EXPECT_EQ(spec.tooltip, "Ormel");
    // A left click is left to the event handler, which shows the window; opening the menu as well
    // would make one click do two things.
    EXPECT_FALSE(spec.menu_on_left_click);
    // The 32 px picture, with its 22, 48 and 64 px drawings for a panel at another scale, and
    // the name of the program's icon in the icon theme.
    shell::Image base = spec.icon;
    // The decoded PNG has neither extra sizes nor a theme name, so both are cleared on the copy
    // before the pictures are compared.
    base.other_sizes.clear();
    base.theme_name.clear();
    EXPECT_EQ(base, *shell::decode_png(ormel::images::tray_png()));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    for (const shell::Image& other : spec.icon.other_sizes) {
        sizes.emplace_back(other.width, other.height);
        // The extra sizes are plain pictures: they carry no sizes or theme name of their own.
        EXPECT_TRUE(other.other_sizes.empty() && other.theme_name.empty());
    }
    EXPECT_EQ(sizes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{22, 22}, {48, 48}, {64, 64}}));
    EXPECT_EQ(spec.icon.theme_name, ormel::build::kIdentifier);
    // The badge's picture is the program's alone: no theme name, so a host draws its pixmaps.
    EXPECT_TRUE(ormel::embedded_tray_icon(true)->theme_name.empty());
    EXPECT_EQ(ormel::embedded_tray_icon(true)->other_sizes.size(), 3u);
    // The loop below indexes four items, so a wrong count must stop the test here.
    ASSERT_EQ(spec.menu.items.size(), 4u);
    const struct {
        shell::MenuItem::Kind kind;
        const char* id;
        const char* label;
    } expected[] = {
        {shell::MenuItem::Kind::Normal, "open", "Open Ormel"},
        {shell::MenuItem::Kind::Check, "autostart", "Start when I log in"},
        {shell::MenuItem::Kind::Separator, "", ""},
        {shell::MenuItem::Kind::Normal, "quit", "Quit"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        // The position is part of the check, because other tests take the start-at-login item as
        // items[1]. The separator has an empty id and label yet counts as enabled.
        EXPECT_EQ(spec.menu.items[i]->kind(), expected[i].kind) << i;
        EXPECT_EQ(spec.menu.items[i]->id(), expected[i].id) << i;
        EXPECT_EQ(spec.menu.items[i]->label(), expected[i].label) << i;
        EXPECT_TRUE(spec.menu.items[i]->enabled()) << i;
    }
    EXPECT_TRUE(spec.on_event && spec.on_menu && spec.on_host_change);
}

TEST_F(Tray, CheckMarkAtStartFollowsTheRealState) {
    const struct {
        std::optional<bool> present;
        bool checked;
    } cases[] = {{true, true}, {false, false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        // A new app for each case, so that looking up the tray by id finds the one built from this
        // case's state.
        fakes::FakeApp fresh;
        // No value stands for a state that could not be read, and the mark then starts off unset.
        registration.registered = c.present;
        ASSERT_TRUE(ormel::build_tray(fresh, services));
        EXPECT_EQ(fresh.fake_tray("ormel-tray")->spec.menu.items[1]->checked(), c.checked);
    }
}

TEST_F(Tray, BuildFailures) {
    // It begins like a PNG and then stops, so decoding has to fail.
    static const std::uint8_t junk[] = {0x89, 'P', 'N', 'G'};
    // The third argument takes the place of the built-in tray picture.
    auto r = ormel::build_tray(app, services, junk);
    EXPECT_FALSE(r);
    EXPECT_EQ(app.fake_tray("ormel-tray"), nullptr);  // undecodable image: no tray

    // The picture is the usual one again, so the failure now comes from creating the tray, and its
    // message is passed on.
    app.fail_create_tray = true;
    r = ormel::build_tray(app, services);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "cannot create the tray icon");
}

TEST_F(Tray, ClickHandler) {
    using E = shell::TrayEvent;
    const struct {
        E event;
        bool shows;
    } cases[] = {
        {{E::Kind::Click, E::Button::Left, E::State::Up}, true},
        {{E::Kind::Click, E::Button::Left, E::State::Down}, false},
        {{E::Kind::Click, E::Button::Right, E::State::Up}, false},
        {{E::Kind::Click, E::Button::Middle, E::State::Up}, false},
        {{E::Kind::DoubleClick, E::Button::Left, E::State::Up}, false},
        {{E::Kind::Enter, E::Button::Left, E::State::Up}, false},
        {{E::Kind::Move, E::Button::Left, E::State::Up}, false},
        {{E::Kind::Leave, E::Button::Left, E::State::Up}, false},
    };
    app.add_window("main");
    fakes::FakeTray& tray = build();
    for (const auto& c : cases) {
        // Building the tray and the previous case both write to this log; without clearing, the
        // counts would add up.
        app.log.entries.clear();
        tray.spec.on_event(app, c.event);
        // Showing the window takes three calls: show, unminimize and focus. Acting on the release
        // alone means a press followed by its release shows the window once.
        EXPECT_EQ(app.log.entries.size(), c.shows ? 3u : 0u)
            << static_cast<int>(c.event.kind) << "/" << static_cast<int>(c.event.button);
    }
}

TEST_F(Tray, MenuAutostartFlipsTheRealStateAndShowsWhatWasReadBack) {
    const struct {
        const char* name;
        std::optional<bool> present;
        bool stale_mark;
        bool change_fails;
        const char* action;
        bool checked_after;
    } cases[] = {
        {"registered", true, true, false, "disable", false},
        {"not registered", false, false, false, "enable", true},
        {"registration fails", false, false, true, "enable", false},
        {"removal fails: the entry stays and so does the mark", true, false, true, "disable", true},
        {"stale mark (page switched it on)", true, false, false, "disable", false},
        {"stale mark (removed outside)", false, true, false, "enable", true},
        {"query fails", std::nullopt, true, false, "enable", false},
    };
    for (const auto& c : cases) {
        // A fresh state also empties the list of calls, so each case sees its own three.
        registration = fakes::DesktopState{};
        registration.registered = c.present;
        registration.fail_enable = registration.fail_disable = c.change_fails;
        // The item may start with a mark that disagrees with the registration, which shows that
        // the handler does not decide by the mark.
        auto item = shell::MenuItem::check("autostart", "Start when I log in", c.stale_mark);
        fakes::FakeDesktopServices desktop(registration);
        ormel::handle_tray_menu(app, desktop, *item, "autostart");
        // The first query chooses the action and the second sets the mark. With no registration
        // and a failing change, the calls are query, enable, query; the second still finds
        // nothing, so the mark stays off.
        EXPECT_EQ(registration.calls, (std::vector<std::string>{"query", c.action, "query"})) << c.name;
        // When the query gives no value, the handler treats it as not registered and enables;
        // reading back still gives no value, so the mark is cleared.
        EXPECT_EQ(item->checked(), c.checked_after) << c.name;
    }
}

TEST_F(Tray, MenuThroughTheTrayKeepsItsCheckItem) {
    app.add_window("main");
    registration.registered = false;
    fakes::FakeTray& tray = build();
    // A weak pointer watches the item without keeping it alive, so it cannot hide a handler that
    // fails to hold it.
    std::weak_ptr<shell::MenuItem> item = tray.spec.menu.items[1];
    tray.spec.menu.items.clear();  // the handler alone still holds the check item
    // The lock below is dereferenced at once, so the item must be known to exist.
    ASSERT_FALSE(item.expired());
    tray.spec.on_menu(app, "autostart");
    EXPECT_TRUE(item.lock()->checked());
    // Both ends changed: the mark on the item and the registration behind it.
    EXPECT_EQ(registration.registered, true);
}

TEST_F(Tray, MenuOpenQuitAndUnknownIds) {
    app.add_window("main");
    fakes::FakeTray& tray = build();
    // Clears what building logged, so the next check sees just the three window calls, in order.
    app.log.entries.clear();

    tray.spec.on_menu(app, "open");
    EXPECT_EQ(app.log.entries, (std::vector<std::string>{"main.show", "main.unminimize", "main.focus"}));

    app.log.entries.clear();
    registration.calls.clear();
    // Ids are matched exactly: a different case, a trailing space or an empty id, which the
    // separator has, selects nothing.
    for (const char* id : {"Open", "QUIT", "", "separator", "autostart "}) tray.spec.on_menu(app, id);
    EXPECT_TRUE(app.log.entries.empty());
    EXPECT_TRUE(registration.calls.empty());
    // Together with the two checks above, this covers each effect a known id could have had:
    // window calls, registration calls and an exit.
    EXPECT_FALSE(app.exit_code.has_value());

    tray.spec.on_menu(app, "quit");
    // Quit asks the app to end with code 0, a normal exit.
    EXPECT_EQ(app.exit_code, 0);
}

}  // namespace
