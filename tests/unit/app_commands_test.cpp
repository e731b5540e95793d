// The commands through their table and dispatch, over the shell doubles and an in-memory desktop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "commands.h"
#include "images.h"
#include "fakes.h"
#include "registered_desktop_services.h"
#include "shell/image.h"
#include "shell/log.h"

namespace {

using shell::Json;

// `desktop` is declared before `services`, which is built from it: members are initialised in that
// order. Tests set failures and read results on `desktop`. `images` is the fixture's own copy, so
// a test can replace it without changing the compiled-in images.
struct Fixture : ::testing::Test {
    fakes::FakeApp app;
    fakes::DesktopState desktop;
    fakes::FakeDesktopServices services{desktop};
    ormel::BadgeImages images = ormel::embedded_badge_images();

    std::optional<shell::CommandReply> call(std::string_view name, const Json& args, std::string_view window = "main") {
        // An empty optional means that no command has this name, which differs from a reply that
        // reports a failure.
        shell::CommandRequest request{name, args, window, "ormel://app.invalid/index.html", app};
        return ormel::dispatch(request, services, images);
    }
    // Runs a command that must be handled and returns its reply.
    shell::CommandReply run(std::string_view name, const Json& args) {
        // ASSERT cannot be used in a function that returns a value, so a missing reply is recorded
        // as a test failure and replaced by a failed reply, and the caller can go on.
        auto reply = call(name, args);
        EXPECT_TRUE(reply.has_value()) << name;
        return reply.value_or(shell::CommandReply::failure("not handled"));
    }
};

using Commands = Fixture;

// Names match whole and by exact case: a trailing space, a hyphen for the underscore or capitals
// make a name unknown. An unknown name must also leave the desktop untouched.
TEST_F(Commands, OnlyTheTableNamesAreHandled) {
    app.add_window("main");
    for (const char* name : {"Notify", "notify ", "set-badge", "SET_BADGE", "", "event:subscribe", "open"})
        EXPECT_FALSE(call(name, Json::object()).has_value()) << name;
    EXPECT_TRUE(desktop.calls.empty());

    // With an empty object, commands that need arguments fail, but that failure is still a reply,
    // so has_value shows that the name was found.
    for (const ormel::Command& command : ormel::command_table())
        EXPECT_TRUE(call(command.name, Json::object()).has_value()) << command.name;
}

TEST_F(Commands, ArgumentErrorsStopBeforeTheCommand) {
    app.add_window("main");
    // 4294967296 is 2^32, one above the largest unsigned 32-bit count. The values -1, 2.5 and "3"
    // are refused rather than rounded or converted, and so are 1 and "true" where a boolean is
    // needed. Arguments that are no object at all give the same error as a missing argument.
    struct Case {
        const char* name;
        const char* args;
        const char* key;  // the argument the error names
    } cases[] = {
        {"notify", R"({"body":5})", "`title`"},  // the first failing argument wins
        {"notify", R"({"title":"t"})", "`body`"},      {"notify", R"({"title":"t","body":"b","url":5})", "`url`"},
        {"notify", R"("not an object")", "`title`"},   {"set_badge", R"({"count":4294967296})", "`count`"},
        {"set_badge", R"({"count":-1})", "`count`"},   {"set_badge", R"({"count":2.5})", "`count`"},
        {"set_badge", R"({"count":"3"})", "`count`"},  {"set_autostart", R"({"on":1})", "`on`"},
        {"set_autostart", R"({"on":"true"})", "`on`"}, {"open_external", R"({"url":null})", "`url`"},
        {"open_external", R"([])", "`url`"},
    };
    for (const Case& c : cases) {
        shell::CommandReply reply = run(c.name, Json::parse(c.args));
        EXPECT_FALSE(reply.ok) << c.name << " " << c.args;
        ASSERT_TRUE(reply.value.is_string());
        // The message has to name both the argument and the command, since it is all the page gets
        // to find the mistake.
        EXPECT_NE(reply.value.get<std::string>().find(c.key), std::string::npos) << reply.value;
        EXPECT_NE(reply.value.get<std::string>().find(c.name), std::string::npos) << reply.value;
    }
    // One check after all the cases is enough, because nothing clears these lists in between: a
    // single command that ran despite its bad argument would show here.
    EXPECT_TRUE(desktop.calls.empty());
    EXPECT_TRUE(app.log.entries.empty());  // no overlay, no tray change
}

TEST_F(Commands, NotifyCutsTitleAndBodyByCodePoints) {
    const std::string astral = "\xF0\x9F\x98\x80";  // one code point, four bytes
    std::string astral_200;
    for (int i = 0; i < 200; ++i) astral_200 += astral;
    // The limit counts code points, not bytes: astral_200 is 800 bytes long and passes a limit of
    // 200 whole, while one more letter is cut off. "h\xC3\xA9llo" cut to 2 keeps three bytes, as
    // its second character takes two. The literals with \x80 are split before "b" because a hex
    // escape would otherwise take the letters b and c as further digits.
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    } cases[] = {
        {std::string(201, 't'), 200, std::string(200, 't')},
        {std::string(200, 't'), 200, std::string(200, 't')},
        {std::string(500, 'b'), 500, std::string(500, 'b')},
        {std::string(501, 'b'), 500, std::string(500, 'b')},
        {astral_200, 200, astral_200},
        {astral_200 + "x", 200, astral_200},
        {"", 200, ""},
        {"h\xC3\xA9llo", 2, "h\xC3\xA9"},
        {"a\x80\x80"
         "bc",
         2,
         "a\x80\x80"
         "b"},                            // stray continuation bytes stay with their neighbour
        {"ab\xF0\x9F", 3, "ab\xF0\x9F"},  // a cut-off sequence at the end is kept as it is
    };
    for (const Case& c : cases) EXPECT_EQ(base::cut_code_points(c.text, c.limit), c.expected) << c.text;

    // The same limits seen through the command: 201 and 501 letters arrive as 200 and 500. The
    // unknown key `extra` is ignored, not an error.
    shell::CommandReply reply =
        run("notify", {{"title", std::string(201, 't')}, {"body", std::string(501, 'b')}, {"extra", 1}});
    EXPECT_TRUE(reply.ok);
    EXPECT_TRUE(reply.value.is_null());
    ASSERT_EQ(desktop.notifications.size(), 1u);
    const auto& n = desktop.notifications[0];
    EXPECT_EQ(n.app_id, "com.pellimar.ormel");
    EXPECT_EQ(n.title, std::string(200, 't'));
    EXPECT_EQ(n.body, std::string(500, 'b'));
    EXPECT_TRUE(desktop.fallbacks.empty());
}

// The url is not checked when the notification is made or when it is activated; the page receives
// the text exactly as it sent it. The window is brought forward before the event is emitted, and
// the log order holds that.
TEST_F(Commands, NotifyActivationShowsTheWindowThenEmitsTheUrlAsReceived) {
    auto& window = app.add_window("main");
    window.visible = false;
    window.minimized = true;
    ASSERT_TRUE(run("notify", {{"title", "t"}, {"body", "b"}, {"url", "not an address at all"}}).ok);
    ASSERT_TRUE(run("notify", {{"title", "t"}, {"body", "b"}, {"url", nullptr}}).ok);
    ASSERT_EQ(desktop.notifications.size(), 2u);

    desktop.notifications[0].on_activated("default");
    EXPECT_TRUE(app.log.entries.empty());  // handed to the UI thread, not run in place
    app.run_posted();
    EXPECT_EQ(app.log.entries,
              (std::vector<std::string>{"main.show", "main.unminimize", "main.focus", "main.emit:open-url"}));
    ASSERT_EQ(window.emitted.size(), 1u);
    EXPECT_EQ(window.emitted[0].second, Json("not an address at all"));

    app.log.entries.clear();
    // The activation argument differs from the first one, "" against "default", and both bring the
    // window forward.
    desktop.notifications[1].on_activated("");  // url null: the same as no url
    app.run_posted();
    EXPECT_EQ(app.log.entries, (std::vector<std::string>{"main.show", "main.unminimize", "main.focus"}));

    // Without the window, the activation does nothing at all.
    app.windows.clear();
    // This notification was made while the window existed, so the result shows that the window is
    // looked up on activation and not kept from the time of the call.
    app.log.entries.clear();
    desktop.notifications[0].on_activated("default");
    app.run_posted();
    EXPECT_TRUE(app.log.entries.empty());
}

// A failed desktop notification is no error for the page as long as the fallback works. The
// fallback gets the title already cut, here 300 letters to 200, and no url.
TEST_F(Commands, NotifyFallsBackAndFailsOnlyWhenBothFail) {
    desktop.fail_desktop_notification = true;
    EXPECT_TRUE(run("notify", {{"title", std::string(300, 'x')}, {"body", "b"}, {"url", "https://x/"}}).ok);
    ASSERT_EQ(desktop.fallbacks.size(), 1u);
    EXPECT_EQ(desktop.fallbacks[0].first, std::string(200, 'x'));
    EXPECT_EQ(desktop.fallbacks[0].second, "b");

    // fail_desktop_notification is still set, so now both ways fail, and the reply carries the
    // fallback's error, not the first one.
    desktop.fail_fallback = true;
    shell::CommandReply reply = run("notify", {{"title", "t"}, {"body", "b"}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, Json("the fallback failed too"));
}

// One call changes three things in a fixed order: the window's overlay, the tray image and the
// tray tooltip. A count above zero uses the images with the dot, and zero goes back to the plain
// image and clears the overlay.
TEST_F(Commands, SetBadge) {
    auto& window = app.add_window("main");
    shell::TraySpec spec;
    spec.id = "ormel-tray";
    ASSERT_TRUE(app.create_tray(std::move(spec)));
    fakes::FakeTray& tray = *app.fake_tray("ormel-tray");
    // Creating the tray may have left entries, and the comparisons below expect only those of
    // set_badge.
    app.log.entries.clear();

    const auto dot = shell::decode_png(ormel::images::badge_dot_png());
    // Each with its other sizes (the tray's own test checks them).
    const auto tray_dot = ormel::embedded_tray_icon(true);
    const auto plain = ormel::embedded_tray_icon(false);
    ASSERT_TRUE(dot && tray_dot && plain);

    EXPECT_TRUE(run("set_badge", {{"count", 5u}}).ok);
    EXPECT_EQ(app.log.entries,
              (std::vector<std::string>{"main.overlay:set:5", "tray.set_icon", "tray.set_tooltip:Ormel: 5 new"}));
    EXPECT_EQ(window.overlay, *dot);
    EXPECT_EQ(tray.icon, *tray_dot);

    app.log.entries.clear();
    shell::CommandReply reply = run("set_badge", {{"count", 0u}});
    EXPECT_TRUE(reply.ok);
    EXPECT_TRUE(reply.value.is_null());
    EXPECT_EQ(app.log.entries,
              (std::vector<std::string>{"main.overlay:clear", "tray.set_icon", "tray.set_tooltip:Ormel"}));
    EXPECT_FALSE(window.overlay.has_value());
    EXPECT_EQ(tray.icon, *plain);

    // Shell errors are dropped: the command still answers null, and each leaves a debug line.
    static std::vector<std::string> lines;
    // The list is static so that the lambda below can reach it without a capture. A static keeps
    // its content when the test is repeated in one process, hence the clearing.
    lines.clear();
    shell::log::set_sink([](std::string_view domain, shell::log::Level level, std::string_view message) {
        if (level == shell::log::Level::Debug) lines.push_back(std::string(domain) + " " + std::string(message));
    });
    window.failing.insert("set_overlay_icon");
    tray.failing = {"set_icon", "set_tooltip"};
    EXPECT_TRUE(run("set_badge", {{"count", 1u}}).ok);
    // The sink is taken out before the checks, so nothing logged later ends up in this test's
    // list.
    shell::log::set_sink(nullptr);
    // All three lines must be there in call order: a failed overlay does not stop the image, and a
    // failed image does not stop the tooltip.
    EXPECT_EQ(lines, (std::vector<std::string>{"ormel-commands badge overlay: set_overlay_icon failed",
                                               "ormel-commands tray image: set_icon failed",
                                               "ormel-commands tray tooltip: set_tooltip failed"}));
}

// Zero gives the bare name without a number. The largest 32-bit count is written out in full, with
// no cap such as "99+".
TEST_F(Commands, SetBadgeTooltips) {
    EXPECT_EQ(ormel::badge_tooltip(0), "Ormel");
    EXPECT_EQ(ormel::badge_tooltip(1), "Ormel: 1 new");
    EXPECT_EQ(ormel::badge_tooltip(4294967295u), "Ormel: 4294967295 new");
}

// The two absences are not alike. Without the window the command fails before it touches the tray,
// so the tray cannot show a count that the window lacks. Without the tray it succeeds and sets
// only the overlay.
TEST_F(Commands, SetBadgeWithoutWindowOrTray) {
    shell::TraySpec spec;
    spec.id = "ormel-tray";
    spec.tooltip = "Ormel";
    ASSERT_TRUE(app.create_tray(std::move(spec)));
    app.log.entries.clear();

    shell::CommandReply reply = run("set_badge", {{"count", 3u}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, Json("no window"));
    EXPECT_TRUE(app.log.entries.empty());  // the tray keeps its image and tooltip
    EXPECT_EQ(app.fake_tray("ormel-tray")->tooltip, "Ormel");

    app.trays.clear();
    app.add_window("main");
    EXPECT_TRUE(run("set_badge", {{"count", 3u}}).ok);
    EXPECT_EQ(app.log.entries, (std::vector<std::string>{"main.overlay:set:3"}));
}

TEST_F(Commands, SetBadgeWithUndecodableImages) {
    app.add_window("main");
    shell::TraySpec spec;
    spec.id = "ormel-tray";
    ASSERT_TRUE(app.create_tray(std::move(spec)));
    app.log.entries.clear();
    static const std::uint8_t junk[] = {1, 2, 3};
    // Three bytes are no PNG, so each of the three images comes out empty. Replacing the fixture's
    // copy is enough, because call hands it to dispatch.
    images = ormel::decode_badge_images(junk, junk, junk);
    EXPECT_FALSE(images.tray || images.tray_with_dot || images.badge_dot);

    // Every call behaves as a failed decode: no dot, so the overlay is cleared; the tray
    // keeps its image but the tooltip is still set.
    for (std::uint32_t count : {2u, 0u, 7u}) {
        app.log.entries.clear();
        EXPECT_TRUE(run("set_badge", {{"count", count}}).ok);
        EXPECT_EQ(app.log.entries,
                  (std::vector<std::string>{"main.overlay:clear", "tray.set_tooltip:" + ormel::badge_tooltip(count)}));
    }
}

// The images are compiled in and decoded once at start-up; one that does not decode is a
// fault of the build, not something a user can cause.
TEST(BadgeImages, TheCompiledInImagesDecodeAtStartUp) {
    const ormel::BadgeImages& images = ormel::embedded_badge_images();
    ASSERT_TRUE(images.tray && images.tray_with_dot && images.badge_dot);
    EXPECT_EQ(std::pair(images.tray->width, images.tray->height), std::pair(32u, 32u));
    EXPECT_EQ(std::pair(images.tray_with_dot->width, images.tray_with_dot->height), std::pair(32u, 32u));
    EXPECT_EQ(std::pair(images.badge_dot->width, images.badge_dot->height), std::pair(16u, 16u));
    // The kept copy is what a fresh decode of the compiled-in bytes gives: the tray icons in
    // every size, the dot alone.
    const ormel::BadgeImages fresh = ormel::decode_badge_images(
        ormel::images::tray_png(), ormel::images::tray_with_dot_png(), ormel::images::badge_dot_png());
    EXPECT_TRUE(*ormel::embedded_tray_icon(false) == *images.tray &&
                *ormel::embedded_tray_icon(true) == *images.tray_with_dot && *fresh.badge_dot == *images.badge_dot);
    // The tray icons are compared with the fresh decode by their pixels only, while the check
    // above compares whole images with what embedded_tray_icon returns.
    EXPECT_TRUE(images.tray->rgba == fresh.tray->rgba && images.tray_with_dot->rgba == fresh.tray_with_dot->rgba);
}

// `registered` has three states in the double: true, false and empty, the last standing for a
// query that fails. Setting and then reading back shows that set_autostart reaches the same state
// that get_autostart reports.
TEST_F(Commands, StartAtLogin) {
    desktop.registered = true;
    EXPECT_EQ(run("get_autostart", {{"ignored", 1}}).value, Json(true));
    EXPECT_EQ(run("get_autostart", Json()).value, Json(true));  // no object: the same

    EXPECT_TRUE(run("set_autostart", {{"on", false}}).value.is_null());
    EXPECT_EQ(run("get_autostart", Json::object()).value, Json(false));
    EXPECT_TRUE(run("set_autostart", {{"on", true}}).ok);
    EXPECT_EQ(run("get_autostart", Json::object()).value, Json(true));

    // A failed change is reported with the service's own text, unlike a failed query further down.
    desktop.fail_enable = true;
    shell::CommandReply reply = run("set_autostart", {{"on", true}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, Json("cannot write the autostart entry"));

    desktop.registered.reset();  // the query fails: answered as false, never an error
    reply = run("get_autostart", Json::object());
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, Json(false));
}

// The opener gets the parsed address, not the text received: outer spaces are dropped, scheme and
// host are lower-cased, an inner space becomes %20 and port 80 is left out for http. Other schemes
// are refused even when well formed, as are a bare host name and an address without a host.
TEST_F(Commands, OpenExternal) {
    struct Case {
        const char* url;
        const char* opened;  // nullptr: "not a web address"
    } cases[] = {
        {"HTTPS://EXAMPLE.COM", "https://example.com/"},
        {"  https://example.com/a b  ", "https://example.com/a%20b"},
        {"http://example.com:80/x?q#f", "http://example.com/x?q#f"},
        {"mailto:a@example.com", nullptr},
        {"tel:+1", nullptr},
        {"file:///etc/passwd", nullptr},
        {"example.com", nullptr},
        {"", nullptr},
        {"https://", nullptr},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so an address opened earlier cannot satisfy or spoil the next
        // comparison.
        desktop.opened.clear();
        shell::CommandReply reply = run("open_external", {{"url", c.url}});
        if (c.opened) {
            EXPECT_TRUE(reply.ok) << c.url;
            EXPECT_EQ(desktop.opened, std::vector<std::string>{c.opened}) << c.url;
        } else {
            EXPECT_EQ(reply.value, Json("not a web address")) << c.url;
            EXPECT_TRUE(desktop.opened.empty()) << c.url;
        }
    }
    // The address is valid here, so the error comes from the opener and is passed on as it is,
    // distinct from "not a web address".
    desktop.fail_open = true;
    shell::CommandReply reply = run("open_external", {{"url", "https://example.com/"}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, Json("no default browser"));
}

// With three null pointers no operation may crash. The three start-at-login operations share one
// message and the two notification ones another, so the text names the service, not the operation.
TEST(RegisteredDesktopServices, AMissingServiceIsAnErrorOfEachOperation) {
    ormel::RegisteredDesktopServices desktop(nullptr, nullptr, nullptr);  // none registered
    const std::string autostart = "the start-at-login service is not available";
    EXPECT_EQ(desktop.autostart_enabled().error().message, autostart);
    EXPECT_EQ(desktop.enable_autostart().error().message, autostart);
    EXPECT_EQ(desktop.disable_autostart().error().message, autostart);
    EXPECT_EQ(desktop.open_link("https://example.com/").error().message, "the link-opening service is not available");
    const std::string notification = "the notification service is not available";
    EXPECT_EQ(desktop.show_desktop_notification({}).error().message, notification);
    EXPECT_EQ(desktop.show_fallback_notification("t", "b").error().message, notification);
}

}  // namespace
