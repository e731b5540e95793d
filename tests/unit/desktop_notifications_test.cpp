// Notifications: the markup escaping, the service against a notification server on a
// private bus (its own dbus-daemon, ended by PID), and the page's Notification replacement
// run in Node with a stand-in bridge.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include <gio/gio.h>

#include "needs_tool.h"
#include "desktop/linux/notifications_dbus.h"
#include "desktop/notifications.h"
#include "fakes.h"
#include "desktop_script_runner.h"
#include "private_bus.h"

namespace {

using ormel::desktop::DesktopNotification;
using ormel::desktop::DbusNotificationServer;
using ormel::desktop::NotificationOptions;
using ormel::desktop::NotificationService;

// Tests notifications at three levels: the escaping function alone, the service talking over a
// private bus to a small server, and the page script in Node. In the bus tests TestServer answers
// from its own thread, because the service's show calls block the test thread until a reply or a
// timeout. Signals come back through the test thread's main context, so a test must pump that
// context before it can see an activation or a capabilities answer. What the server received is
// copied out under its lock and compared.
TEST(EscapeMarkup, Table) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a & b", "a &amp; b"},
        {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
        {R"(say "hi")", "say &quot;hi&quot;"},
        {"it's", "it&apos;s"},
        {"&amp; stays visible", "&amp;amp; stays visible"},
        {"line\nbreak\ttab  spaces", "line\nbreak\ttab  spaces"},
        {"\xF0\x9F\x98\x80 <\xC3\xA9>", "\xF0\x9F\x98\x80 &lt;\xC3\xA9&gt;"},
    };
    // An entity in the input is escaped again, "&amp;" becoming "&amp;amp;", so text must pass
    // through this function once only. Line breaks, tabs and multi-byte UTF-8 pass unchanged.
    for (const auto& c : cases) EXPECT_EQ(ormel::desktop::escape_markup(c.in), c.out) << c.in;
}

// ---- a private bus and a notification server on it ----

using testing_support::PrivateBus;

// Opens a separate connection on each call, where the usual shared bus connection would give every
// caller the same one. Each connection thus has its own unique name, which lets a test act as
// server and as stranger at once. The caller owns the result, which is null on failure.
GDBusConnection* connect(const std::string& address, GError** error) {
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error);
}

// GDBus checks incoming calls against these signatures before it passes them on, so the handler
// can unpack the arguments with a fixed format.
constexpr const char* kServerXml = R"XML(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)XML";

struct Received {
    std::string app_name, icon, summary, body;
    // Starts at a value no test expects, so the check for 0 passes only if the call really carried
    // 0.
    guint32 replaces = 99;
    std::vector<std::string> actions;
    // The values are in GVariant text form: a string keeps its single quotes, as in
    // 'com.pellimar.ormel', and a boolean reads true.
    std::map<std::string, std::string> hints;  // printed values
    gint32 timeout = 0;
};

// The notification server: its own thread and main context, so it answers while the test
// thread waits in a synchronous call.
class TestServer {
public:
    // Decides what Notify gets back: an id, a D-Bus error, or nothing at all. GetCapabilities is
    // answered in every mode.
    enum class Mode { Answer, Error, Silent };
    TestServer(const std::string& address, Mode mode, std::vector<std::string> caps)
        : address_(address), mode_(mode), caps_(std::move(caps)) {
        // Started in the constructor's body, when all members exist. run() uses the mutex and
        // condition variables, which are declared after thread_.
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        // ready_ means that the set-up has ended, not that it worked, so tests check ok() next.
        // Seeing it under the lock also makes loop_ and connection_, written earlier by the
        // thread, visible here.
        ready_cv_.wait_for(lock, std::chrono::seconds(10), [this] { return ready_; });
    }
    ~TestServer() {
        if (loop_) g_main_loop_quit(loop_);
        // Waits until run() has closed the connection. The bus then drops the name, so another
        // server can take it as soon as this destructor returns.
        if (thread_.joinable()) thread_.join();
    }
    [[nodiscard]] bool ok() const { return connection_ != nullptr; }

    std::vector<Received> received() {
        // Returns a copy, because the server thread may append to the list while the test reads
        // it.
        std::lock_guard lock(mutex_);
        return received_;
    }
    int capability_questions() {
        std::lock_guard lock(mutex_);
        return capability_questions_;
    }
    // Waits (bounded) until `count` Notify calls arrived.
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        // Counts all Notify calls since the server started, not only those after this call. It
        // returns false if 10 seconds pass first.
        return received_cv_.wait_for(lock, std::chrono::seconds(10), [&] { return received_.size() >= count; });
    }
    void emit(const char* signal, GVariant* parameters) {
        g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", signal, parameters, nullptr);
        // Sends the signal out before returning, so that it is on its way ahead of whatever the
        // test does next.
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }

private:
    void run() {
        GMainContext* context = g_main_context_new();
        // Must come before the connection and the registration. GDBus runs an object's handlers in
        // the context that was the thread's default when the object was registered. Without this,
        // calls would wait for the test thread, which is itself blocked waiting for their answer.
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        g_autoptr(GError) error = nullptr;
        GDBusConnection* connection = connect(address_, &error);
        g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kServerXml, nullptr);
        if (connection && node) {
            static const GDBusInterfaceVTable vtable{&TestServer::on_call, nullptr, nullptr, {}};
            // The handler gets a bare pointer to this object. It stays valid because the
            // destructor joins this thread, and the connection is closed before the thread ends.
            g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", node->interfaces[0],
                                              &vtable, this, nullptr, nullptr);
            // The name is requested after the object is registered, so a client that reacts to the
            // new owner finds its methods already in place.
            g_autoptr(GVariant) owned = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (owned) connection_ = connection;
        }
        {
            std::lock_guard lock(mutex_);
            // Set after a failed set-up too. Otherwise the constructor would sit out its full 10
            // seconds before the test could report the failure.
            ready_ = true;
        }
        ready_cv_.notify_all();
        // Serves calls here until the destructor quits the loop. Without a connection it goes
        // straight on to the clean-up.
        if (connection_) g_main_loop_run(loop_);
        // Calls left unanswered in Silent mode are let go only now, after the loop has ended.
        for (GDBusMethodInvocation* held : held_) g_object_unref(held);
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    // Runs on the server thread. The interface declares two methods, so whatever is not
    // GetCapabilities is handled as Notify.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user_data) {
        auto* self = static_cast<TestServer*>(user_data);
        if (g_str_equal(method, "GetCapabilities")) {
            {
                std::lock_guard lock(self->mutex_);
                ++self->capability_questions_;
            }
            GVariantBuilder caps;
            g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
            for (const auto& c : self->caps_) g_variant_builder_add(&caps, "s", c.c_str());
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
            return;
        }
        Received r;
        const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        GVariantIter *actions = nullptr, *hints = nullptr;
        // The & forms borrow strings that live inside parameters, which is why they are copied
        // into r below. The two iterators are new objects and have to be freed.
        g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &r.replaces, &icon, &summary, &body, &actions, &hints,
                      &r.timeout);
        r.app_name = app, r.icon = icon, r.summary = summary, r.body = body;
        const gchar* action = nullptr;
        while (g_variant_iter_next(actions, "&s", &action)) r.actions.emplace_back(action);
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        // The key is borrowed but the value comes with a reference of its own, so each round
        // releases it.
        while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
            g_autofree gchar* printed = g_variant_print(value, FALSE);
            r.hints[key] = printed;
            g_variant_unref(value);
        }
        g_variant_iter_free(actions);
        g_variant_iter_free(hints);
        guint32 id = 0;
        {
            std::lock_guard lock(self->mutex_);
            self->received_.push_back(std::move(r));
            // The id follows from the count, 41 for the first call and 42 for the second, so a
            // test knows it in advance. The call is stored before any reply goes out. A client
            // that has its answer can therefore rely on finding the call in received().
            id = static_cast<guint32>(self->received_.size()) + 40;
        }
        self->received_cv_.notify_all();
        switch (self->mode_) {
            case Mode::Answer:
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
                break;
            case Mode::Error:
                // The last argument is the text that the service is expected to repeat in its own
                // error message.
                g_dbus_method_invocation_return_dbus_error(invocation, "org.example.Refused", "notifications are off");
                break;
            case Mode::Silent:
                // Keeps the call without replying, so the client waits until its own timeout ends.
                self->held_.push_back(static_cast<GDBusMethodInvocation*>(g_object_ref(invocation)));
                break;
        }
    }

    std::string address_;
    Mode mode_;
    std::vector<std::string> caps_;
    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    // Set only after the name request went through, which is what ok() reports. run() closes and
    // releases it.
    GDBusConnection* connection_ = nullptr;
    // Touched by the server thread alone, so it needs no lock.
    std::vector<GDBusMethodInvocation*> held_;
    // Guards ready_, capability_questions_ and received_, which both threads use.
    std::mutex mutex_;
    std::condition_variable ready_cv_, received_cv_;
    bool ready_ = false;
    int capability_questions_ = 0;
    std::vector<Received> received_;
};

// Runs the test thread's main context, where the service's signals arrive, until `done`
// or a bound of iterations.
bool pump_until(const std::function<bool()>& done) {
    // At most 1000 rounds with a 5 ms sleep, so a condition that never comes true costs about 5
    // seconds. The condition is evaluated several times per round and must not change anything.
    for (int i = 0; i < 1000 && !done(); ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}
// Lets everything already sent arrive and be dispatched (for "nothing happened" checks):
// a round trip to the server from another connection orders after the signals.
void settle() {
    // In effect a timed wait: 20 rounds of 5 ms, at least 100 ms in all, with the context emptied
    // at the start of each.
    for (int i = 0; i < 20; ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Gives every test a bus of its own, so a server name or a signal left over from one test can't
// reach another.
class NotificationBus : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TOOL("dbus-daemon");
        bus_ = std::make_unique<PrivateBus>();
        ASSERT_FALSE(bus_->address().empty()) << "the private bus did not start";
    }
    // init() is expected to succeed whether or not a server is on the bus. Tests keep the result
    // in a local variable, so it is gone before app_ and the bus are.
    std::unique_ptr<NotificationService> service(int timeout_ms = 25000) {
        auto s = std::make_unique<NotificationService>(
            std::make_unique<DbusNotificationServer>(NotificationOptions{bus_->address(), timeout_ms}));
        auto init = s->init(app_);
        EXPECT_TRUE(init.ok());
        return s;
    }
    DesktopNotification notification(std::vector<std::string>* activations = nullptr) {
        DesktopNotification n;
        n.app_id = "com.pellimar.ormel";
        n.title = "Fish & <chips>";
        n.body = R"(It's "ready" <now> & hot)";
        // Only the pointer is captured, so the vector must still exist whenever signals are
        // dispatched. Without a vector the notification has no callback.
        if (activations) n.on_activated = [activations](std::string_view args) { activations->emplace_back(args); };
        return n;
    }
    fakes::FakeApp app_;
    std::unique_ptr<PrivateBus> bus_;
};

TEST_F(NotificationBus, NotifyCarriesTheDefaultActionAndSenderIdentity) {
    TestServer server(bus_->address(), TestServer::Mode::Answer, {"body", "body-markup", "actions"});
    ASSERT_TRUE(server.ok());
    auto s = service();
    auto shown = s->show_desktop(notification());
    ASSERT_TRUE(shown.ok()) << shown.error().message;
    ASSERT_TRUE(server.wait_for(1));
    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].app_name, "Ormel");
    EXPECT_EQ(got[0].replaces, 0u);
    EXPECT_EQ(got[0].icon, "com.pellimar.ormel");
    EXPECT_EQ(got[0].summary, "Fish & <chips>");  // plain text to the server: shown as typed
    EXPECT_EQ(got[0].body, "It&apos;s &quot;ready&quot; &lt;now&gt; &amp; hot");
    // The list alternates keys and labels: "default" is the key that comes back in ActionInvoked,
    // "Open" the text for the user.
    EXPECT_EQ(got[0].actions, (std::vector<std::string>{"default", "Open"}));
    EXPECT_EQ(got[0].hints, (std::map<std::string, std::string>{{"desktop-entry", "'com.pellimar.ormel'"}}));
    // In the notification protocol, -1 leaves the display time to the server, just as 0 for
    // replaces means a new notification.
    EXPECT_EQ(got[0].timeout, -1);
}

TEST_F(NotificationBus, BodyGoesPlainToAServerWithoutBodyMarkup) {
    TestServer server(bus_->address(), TestServer::Mode::Answer, {"body", "actions"});
    ASSERT_TRUE(server.ok());
    auto s = service();
    // The answer about capabilities arrives through the main context. Without pumping first, the
    // service would not yet know that markup is missing and would send the body escaped.
    ASSERT_TRUE(pump_until([&] { return s->capabilities_known(); }));
    ASSERT_TRUE(s->show_desktop(notification()).ok());
    ASSERT_TRUE(s->show_fallback("T", "a < b").ok());
    ASSERT_TRUE(server.wait_for(2));
    auto got = server.received();
    EXPECT_EQ(got[0].body, R"(It's "ready" <now> & hot)");
    EXPECT_EQ(got[1].body, "\na < b");
}

TEST_F(NotificationBus, ActivationRunsTheCallbackUntilTheServerClosesIt) {
    TestServer server(bus_->address(), TestServer::Mode::Answer, {"body-markup", "actions"});
    ASSERT_TRUE(server.ok());
    auto s = service();
    std::vector<std::string> activations;
    ASSERT_TRUE(s->show_desktop(notification(&activations)).ok());
    // One stored call plus 40, as the server computes it.
    const guint32 id = 41;  // the server's first id
    // The show waited for the server's id.
    ASSERT_EQ(server.received().size(), 1u);

    // The token goes out before the action on the same connection, and the bus keeps that order.
    // The app thus has the token by the time the callback runs.
    server.emit("ActivationToken", g_variant_new("(us)", id, "token-1"));
    server.emit("ActionInvoked", g_variant_new("(us)", id, "default"));
    ASSERT_TRUE(pump_until([&] { return !activations.empty(); }));
    EXPECT_EQ(activations, std::vector<std::string>{"default"});
    EXPECT_EQ(app_.activation_tokens, std::vector<std::string>{"token-1"});

    // Another action key, another id, or a stranger speaking for the server: nothing.
    server.emit("ActionInvoked", g_variant_new("(us)", id, "other"));
    server.emit("ActionInvoked", g_variant_new("(us)", id + 7, "default"));
    {
        // Path, interface, signal and id all match the real thing. Only the connection's unique
        // name differs, so the sender check alone has to stop it.
        g_autoptr(GDBusConnection) stranger = connect(bus_->address(), nullptr);
        ASSERT_TRUE(stranger);
        g_dbus_connection_emit_signal(stranger, nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", "ActionInvoked",
                                      g_variant_new("(us)", id, "default"), nullptr);
        g_dbus_connection_flush_sync(stranger, nullptr, nullptr);
    }
    settle();
    EXPECT_EQ(activations.size(), 1u);

    // Activated again while still shown: runs again. Closed: the callback is gone.
    server.emit("ActionInvoked", g_variant_new("(us)", id, "default"));
    ASSERT_TRUE(pump_until([&] { return activations.size() == 2; }));
    // The close and the action after it travel in order on one connection, so the action surely
    // arrives when the notification is already closed.
    server.emit("NotificationClosed", g_variant_new("(uu)", id, 2u));
    server.emit("ActionInvoked", g_variant_new("(us)", id, "default"));
    settle();
    EXPECT_EQ(activations.size(), 2u);
}

TEST_F(NotificationBus, FallbackIsSilentWithoutActionsAndTheBodyOnTheThirdLine) {
    TestServer server(bus_->address(), TestServer::Mode::Answer, {"body-markup"});
    ASSERT_TRUE(server.ok());
    auto s = service();
    ASSERT_TRUE(s->show_fallback("Fish & <chips>", "it's <b>").ok());
    ASSERT_TRUE(server.wait_for(1));
    auto got = server.received();
    EXPECT_EQ(got[0].app_name, "Ormel");
    EXPECT_EQ(got[0].summary, "Fish & <chips>");
    EXPECT_EQ(got[0].body, "\nit&apos;s &lt;b&gt;");
    EXPECT_TRUE(got[0].actions.empty());
    // Compares the whole map, so an extra hint fails the test as much as a missing one.
    EXPECT_EQ(got[0].hints, (std::map<std::string, std::string>{{"desktop-entry", "'com.pellimar.ormel'"},
                                                                {"suppress-sound", "true"}}));
}

// A show waits for the server's answer: a refusal, or no server at all, is its failure (so
// the command can fall back), for the fallback as much as for the notification. A server that
// does not answer in time is taken to have it, so no fallback is added to what it may show.
TEST_F(NotificationBus, ShowReportsWhatTheServerAnswered) {
    {
        TestServer server(bus_->address(), TestServer::Mode::Error, {"body-markup"});
        ASSERT_TRUE(server.ok());
        auto s = service();
        std::vector<std::string> activations;
        auto shown = s->show_desktop(notification(&activations));
        ASSERT_FALSE(shown.ok());
        EXPECT_EQ(shown.error().message, "the notification server did not show it: notifications are off");
        auto fallback = s->show_fallback("t", "b");
        ASSERT_FALSE(fallback.ok());
        EXPECT_EQ(fallback.error().message, "the notification server did not show it: notifications are off");
        // One call for the notification and one for the fallback: neither was retried after the
        // refusal.
        EXPECT_EQ(server.received().size(), 2u);
    }
    {
        TestServer server(bus_->address(), TestServer::Mode::Silent, {"body-markup"});
        ASSERT_TRUE(server.ok());
        // With 300 ms per call, the two unanswered shows take well under the default of 25 seconds
        // each.
        auto s = service(300);
        EXPECT_TRUE(s->show_desktop(notification()).ok());
        EXPECT_TRUE(s->show_fallback("t", "b").ok());
        EXPECT_EQ(server.received().size(), 2u);
    }
    auto s = service();  // nobody owns the name now
    auto shown = s->show_desktop(notification());
    ASSERT_FALSE(shown.ok());
    // The rest of the message comes from the D-Bus error and can differ between systems, so only
    // the service's own prefix is checked.
    EXPECT_TRUE(shown.error().message.starts_with("the notification server did not show it: "))
        << shown.error().message;
    EXPECT_FALSE(s->show_fallback("t", "b").ok());
}

TEST_F(NotificationBus, CapabilitiesAreAskedOncePerServerNotPerNotification) {
    // The optional lets one variable hold two servers in turn. Each is built in place, since an
    // object with a mutex and a thread pointing at it can't be moved.
    std::optional<TestServer> server;
    server.emplace(bus_->address(), TestServer::Mode::Answer, std::vector<std::string>{"body"});
    ASSERT_TRUE(server->ok());
    auto s = service();
    ASSERT_TRUE(pump_until([&] { return s->capabilities_known(); }));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->show_desktop(notification()).ok());
    ASSERT_TRUE(server->wait_for(3));
    // Three shows and still one question: the answer is kept for as long as the same server owns
    // the name.
    EXPECT_EQ(server->capability_questions(), 1);
    EXPECT_EQ(server->received()[2].body, R"(It's "ready" <now> & hot)");  // plain: no body markup

    // Another server takes the name: it is asked in turn, and its answer counts.
    server.reset();
    server.emplace(bus_->address(), TestServer::Mode::Answer, std::vector<std::string>{"body", "body-markup"});
    ASSERT_TRUE(server->ok());
    // Both conditions are needed. capabilities_known() alone could still be true from the first
    // server, while the counter belongs to the new server and starts at 0.
    ASSERT_TRUE(pump_until([&] { return server->capability_questions() == 1 && s->capabilities_known(); }));
    ASSERT_TRUE(s->show_desktop(notification()).ok());
    ASSERT_TRUE(server->wait_for(1));
    EXPECT_EQ(server->received()[0].body, "It&apos;s &quot;ready&quot; &lt;now&gt; &amp; hot");
    EXPECT_EQ(server->capability_questions(), 1);
}

// Needs no dbus-daemon, since the address names a socket that does not exist. The error must come
// from the shows and not from init().
TEST(NotificationNoBus, InitSucceedsAndShowsReportTheMissingBus) {
    fakes::FakeApp app;
    NotificationService s(
        std::make_unique<DbusNotificationServer>(NotificationOptions{"unix:path=/nonexistent/ormel-test-bus", 500}));
    ASSERT_TRUE(s.init(app).ok());
    DesktopNotification n;
    n.title = "t";
    auto shown = s.show_desktop(std::move(n));
    ASSERT_FALSE(shown.ok());
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(shown.error().message.rfind("no session bus", 0), 0u) << shown.error().message;
    EXPECT_FALSE(s.show_fallback("t", "b").ok());
}

// ---- the page's Notification, replaced ----

TEST(NotificationScript, PermissionGrantedAndRequestsGoOverTheBridge) {
    REQUIRE_TOOL("node");
    // Needed only for its page script: init() is not called, so the test runs without a bus.
    NotificationService s(std::make_unique<DbusNotificationServer>());
    const auto scripts = s.page_scripts();
    ASSERT_EQ(scripts.size(), 1u);
    // The script collects its findings in one object and returns them for the checks below. It
    // waits for a zero timeout before it copies the calls and the count of unhandled rejections,
    // so that the refusals have arrived by then.
    auto run = test_scripts::run_in_node(scripts[0].source, R"JS(
      const out = {};
      out.permission = Notification.permission;
      try { Notification.permission = "denied"; out.assign = "no exception"; }
      catch (e) { out.assign = e instanceof TypeError ? "TypeError" : String(e); }
      out.after = Notification.permission;
      let threw = false, n = null;
      try { n = new Notification("Hi <b>", { body: "there", tag: "t1" }); } catch (e) { threw = true; }
      out.constructed = !threw && n instanceof Notification && n.title === "Hi <b>" && n.body === "there";
      out.plain = (() => { try { new Notification(); return "ok"; } catch (e) { return "threw"; } })();
      const answer = Notification.requestPermission();
      out.isPromise = answer instanceof Promise;
      answer.then(() => { out.permissionAnswer = "resolved"; }, (e) => { out.permissionAnswer = String(e); });
      await new Promise((r) => setTimeout(r, 0));
      out.calls = bridgeCalls;
      out.unhandled = unhandled.length;
      return out;
    )JS");
    ASSERT_TRUE(run.ok()) << run.error().message;
    const auto& out = *run;
    EXPECT_EQ(out["permission"], "granted");
    EXPECT_EQ(out["assign"], "TypeError");
    EXPECT_EQ(out["after"], "granted");
    EXPECT_EQ(out["constructed"], true);
    EXPECT_EQ(out["plain"], "ok");
    EXPECT_EQ(out["isPromise"], true);
    // The bridge's refusal reaches the page.
    EXPECT_EQ(out["permissionAnswer"], shell::bridge_text::not_allowed("notification:request_permission"));
    // Two constructors and one permission request make three calls, at indexes 0, 1 and 2.
    // Assigning to permission made none.
    ASSERT_EQ(out["calls"].size(), 3u);
    EXPECT_EQ(out["calls"][0][0], "notification:notify");
    EXPECT_EQ(out["calls"][0][1]["title"], "Hi <b>");
    EXPECT_EQ(out["calls"][0][1]["options"]["body"], "there");
    EXPECT_EQ(out["calls"][2][0], "notification:request_permission");
    // The two refused notify calls surface only as unhandled rejections.
    EXPECT_EQ(out["unhandled"], 2);
}

}  // namespace
