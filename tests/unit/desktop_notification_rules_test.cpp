// The notification rules over an in-memory server: what each path hands over, how the body
// follows the server's markup, and who may activate a notification.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/notifications.h"
#include "fakes.h"

namespace {

using namespace ormel::desktop;

// Runs the notification service against a server that lives in memory and only records what it is
// given. A Fixture moves the server into the service, keeps a raw pointer to it and starts the
// service with init(). From then on a test plays both sides: it calls the service to show
// something, runs the stored answer callback to hand out an id and a sender name, and then speaks
// through the listener as the server or as a stranger. Activations end up in the fixture's list
// and tokens in the fake app.
class MemoryServer : public NotificationServer {
public:
    bool refuse_start = false;
    BodyMarkup markup = BodyMarkup::Unknown;
    // Set by a successful start() and not owned. It stays null when the start is refused, so only
    // tests with a working server may use it.
    Listener* listener = nullptr;
    std::vector<NotificationRequest> shown, fallbacks;
    // One callback for each show() call, in order, run only when the test chooses. Until then the
    // service has no id for that notification.
    std::vector<Shown> answers;
    bool stopped = false;

    shell::Result<void> start(Listener& l) override {
        if (refuse_start) return shell::fail("no session bus: desktop notifications are not available");
        listener = &l;
        return {};
    }
    void stop() override { stopped = true; }
    [[nodiscard]] BodyMarkup body_markup() const override { return markup; }
    shell::Result<void> show(const NotificationRequest& request, Shown on_shown) override {
        shown.push_back(request);
        answers.push_back(std::move(on_shown));
        return {};
    }
    shell::Result<void> show_fallback(const NotificationRequest& request) override {
        fallbacks.push_back(request);
        return {};
    }
};

struct Fixture {
    fakes::FakeApp app;
    // Taken before ownership moves into the service, so it is valid only as long as the service
    // lives.
    MemoryServer* server = nullptr;
    std::unique_ptr<NotificationService> service;
    std::vector<std::string> activations;

    explicit Fixture(BodyMarkup markup = BodyMarkup::Unknown, bool refuse = false) {
        auto s = std::make_unique<MemoryServer>();
        s->markup = markup;
        s->refuse_start = refuse;
        server = s.get();
        service = std::make_unique<NotificationService>(std::move(s));
        // init() must succeed even when the server refuses to start. That failure is meant to
        // appear later, at each show.
        EXPECT_TRUE(service->init(app).ok());
    }
    DesktopNotification notification() {
        DesktopNotification n;
        n.title = "Fish & <chips>";
        n.body = "It's <b>ready</b>";
        // The callback holds the fixture's address, so a fixture must not be copied or moved while
        // a notification can still be activated.
        n.on_activated = [this](std::string_view key) { activations.emplace_back(key); };
        return n;
    }
};

TEST(NotificationRules, WhatEachPathHandsOver) {
    struct Case {
        const char* name;
        BodyMarkup markup;
        // The fallback body differs from the main one by a leading line break, which is never
        // escaped.
        std::string body, fallback_body;
    } cases[] = {
        {"unknown markup escapes", BodyMarkup::Unknown, "It&apos;s &lt;b&gt;ready&lt;/b&gt;",
         "\nIt&apos;s &lt;b&gt;ready&lt;/b&gt;"},
        {"markup read: escaped", BodyMarkup::Supported, "It&apos;s &lt;b&gt;ready&lt;/b&gt;",
         "\nIt&apos;s &lt;b&gt;ready&lt;/b&gt;"},
        {"no markup: as typed", BodyMarkup::Unsupported, "It's <b>ready</b>", "\nIt's <b>ready</b>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.markup);
        ASSERT_TRUE(f.service->show_desktop(f.notification()).ok());
        ASSERT_TRUE(f.service->show_fallback("Fish & <chips>", "It's <b>ready</b>").ok());
        ASSERT_EQ(f.server->shown.size(), 1u);
        ASSERT_EQ(f.server->fallbacks.size(), 1u);
        const NotificationRequest& main = f.server->shown[0];
        const NotificationRequest& fallback = f.server->fallbacks[0];
        EXPECT_EQ(main.app_name, "Ormel");
        EXPECT_EQ(main.sender_id, "com.pellimar.ormel");
        EXPECT_EQ(main.summary, "Fish & <chips>");  // the summary is plain text to every server
        EXPECT_EQ(main.body, c.body);
        EXPECT_TRUE(main.activatable);
        EXPECT_FALSE(main.silent);
        EXPECT_EQ(fallback.sender_id, "com.pellimar.ormel");
        EXPECT_EQ(fallback.summary, "Fish & <chips>");
        EXPECT_EQ(fallback.body, c.fallback_body);
        EXPECT_FALSE(fallback.activatable);
        EXPECT_TRUE(fallback.silent);
    }
}

TEST(NotificationRules, OnlyTheServerThatGaveTheIdActivatesIt) {
    Fixture f;
    ASSERT_TRUE(f.service->show_desktop(f.notification()).ok());
    // From here the notification is known by the pair of id 7 and sender ":1.5". Each of the next
    // calls gets one part wrong.
    f.server->answers[0](7, ":1.5");
    auto& listener = *f.server->listener;
    listener.on_action(7, ":1.9", "default");  // someone else
    listener.on_action(8, ":1.5", "default");  // another id
    listener.on_action(7, ":1.5", "other");    // not the click
    listener.on_activation_token(7, ":1.9", "stolen");
    EXPECT_TRUE(f.activations.empty());
    EXPECT_TRUE(f.app.activation_tokens.empty());
    listener.on_activation_token(7, ":1.5", "tok");
    listener.on_action(7, ":1.5", "default");
    listener.on_action(7, ":1.5", "default");  // until the server closes it
    EXPECT_EQ(f.activations, (std::vector<std::string>{"default", "default"}));
    EXPECT_EQ(f.app.activation_tokens, (std::vector<std::string>{"tok"}));
    listener.on_closed(7, ":1.9");  // not the server's word
    listener.on_action(7, ":1.5", "default");
    // The third activation shows that the stranger's close was ignored. After the real close
    // below, the count stays at 3.
    EXPECT_EQ(f.activations.size(), 3u);
    listener.on_closed(7, ":1.5");
    listener.on_action(7, ":1.5", "default");
    EXPECT_EQ(f.activations.size(), 3u);
}

TEST(NotificationRules, PendingActivationsAreBoundedOldestFirst) {
    Fixture f;
    // 257 notifications are answered and none is closed. Id 1 is gone afterwards while 2 and 257
    // still work, so 256 is the most that are kept.
    for (std::uint32_t id = 1; id <= 257; ++id) {
        ASSERT_TRUE(f.service->show_desktop(f.notification()).ok());
        f.server->answers.back()(id, ":1.5");
    }
    f.server->listener->on_action(1, ":1.5", "default");  // the oldest went
    EXPECT_TRUE(f.activations.empty());
    f.server->listener->on_action(2, ":1.5", "default");
    f.server->listener->on_action(257, ":1.5", "default");
    EXPECT_EQ(f.activations.size(), 2u);
}

TEST(NotificationRules, NoServerMakesEveryShowFailAndStopEndsActivations) {
    Fixture none(BodyMarkup::Unknown, /*refuse=*/true);
    DesktopNotification n;
    auto shown = none.service->show_desktop(std::move(n));
    ASSERT_FALSE(shown.ok());
    EXPECT_EQ(shown.error().message, "no session bus: desktop notifications are not available");
    EXPECT_FALSE(none.service->show_fallback("t", "b").ok());
    // The request never got as far as the server: the service itself returned the error from the
    // failed start.
    EXPECT_TRUE(none.server->shown.empty());

    Fixture f;
    ASSERT_TRUE(f.service->show_desktop(f.notification()).ok());
    f.server->answers[0](3, ":1.5");
    f.service->on_exit(f.app);
    EXPECT_TRUE(f.server->stopped);
    f.server->listener->on_action(3, ":1.5", "default");
    EXPECT_TRUE(f.activations.empty());
}

}  // namespace
