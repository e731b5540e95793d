// How long `notify` holds the UI thread: one show_desktop hand-over (the Notify is queued,
// its reply handled later on the loop) to a notification server on a private bus, the
// fire-and-forget fallback, and the markup escaping of a full 500-character body. The bus is a dbus-daemon
// of our own, ended by its PID; the server answers from its own thread.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gio/gio.h>

#include "../tests/unit/fakes.h"
#include "../tests/unit/private_bus.h"
#include "desktop/linux/notifications_dbus.h"
#include "desktop/notifications.h"

namespace {

using testing_support::PrivateBus;

// GDBus checks incoming calls against this description before they reach on_call, so the argument
// types must match what the client sends, and a method added to on_call must be declared here too.
constexpr const char* kXml = R"XML(<node><interface name="org.freedesktop.Notifications">
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
</interface></node>)XML";

// A small notification server on its own thread, so that its answers do not run on the thread
// being timed. The constructor returns when the thread reports that its set-up has ended, well or
// badly, or after 10 seconds; the caller then reads ok to learn which.
class Server {
public:
    explicit Server(std::string address) : address_(std::move(address)) {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::seconds(10), [this] { return ready_; });
    }
    ~Server() {
        if (loop_) g_main_loop_quit(loop_);
        thread_.join();
    }
    bool ok = false;

private:
    void run() {
        GMainContext* context = g_main_context_new();
        // Must come before the object is registered: GDBus delivers method calls to the context
        // that is the thread's default at registration, and loop_ runs this one.
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        // The message-bus flag makes GDBus send the Hello greeting, without which the bus would
        // not accept the RequestName call below.
        GDBusConnection* c = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kXml, nullptr);
        if (c && node) {
            static const GDBusInterfaceVTable vtable{&Server::on_call, nullptr, nullptr, {}};
            // Registered before the name is requested, so a client that sees the name appear
            // already finds the object behind it.
            g_dbus_connection_register_object(c, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this,
                                              nullptr, nullptr);
            g_autoptr(GVariant) owned =
                g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                                            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            ok = owned != nullptr;
        }
        {
            // ok is written before ready_ is set under the lock, so a constructor woken by ready_
            // also sees the final ok.
            std::lock_guard lock(mutex_);
            ready_ = true;
        }
        cv_.notify_all();
        if (ok) g_main_loop_run(loop_);
        if (c) g_object_unref(c);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }
    // Runs on the server thread alone, which is why next_id_ needs no lock. The description in
    // kXml lets only two methods through, so whatever is not GetCapabilities is a Notify; its
    // arguments are not read, and the replies count up 1, 2, 3.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer user_data) {
        auto* self = static_cast<Server*>(user_data);
        if (g_str_equal(method, "GetCapabilities")) {
            const gchar* caps[] = {"body", "body-markup", "actions", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++self->next_id_));
    }

    std::string address_;
    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool ready_ = false;
    guint32 next_id_ = 0;
};

// Members are destroyed in reverse order: the service goes first, then the app, then the server
// with its thread, and the bus last. Keep this order, since each later part relies on the earlier
// ones. An early return in the constructor leaves ok false, and the benchmarks then skip.
struct Setup {
    PrivateBus bus;
    std::unique_ptr<Server> server;
    fakes::FakeApp app;
    std::unique_ptr<ormel::desktop::NotificationService> service;
    bool ok = false;
    Setup() {
        if (bus.address().empty()) return;
        server = std::make_unique<Server>(bus.address());
        if (!server->ok) return;
        service = std::make_unique<ormel::desktop::NotificationService>(
            std::make_unique<ormel::desktop::DbusNotificationServer>(
                ormel::desktop::NotificationOptions{bus.address(), 3000}));
        ok = service->init(app).ok();
    }
    // Handles what is ready on the default context and returns without blocking, so replies still
    // on their way are left for a later call.
    void drain() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
};

// Sized as a long message: a 200-character title and a 500-character body, half of it '<'
// characters, which need escaping in markup.
ormel::desktop::DesktopNotification sample() {
    ormel::desktop::DesktopNotification n;
    n.app_id = "com.pellimar.ormel";
    n.title = std::string(200, 't');
    n.body = std::string(250, 'b') + std::string(250, '<');
    n.on_activated = [](std::string_view) {};
    return n;
}

void BM_ShowDesktop(benchmark::State& state) {
    Setup s;
    if (!s.ok) {
        state.SkipWithError("no private bus or notification server");
        return;
    }
    // The capabilities are asked once, when the server is seen.
    for (int i = 0; i < 1000 && !s.service->capabilities_known(); ++i) {
        // The answer is handled on this thread's loop, so sleeping alone would never make it
        // known. After 1000 tries, a second or more, the benchmark goes on regardless.
        s.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto _ : state) {
        // The sample is built inside the timed part, so its string allocations count towards the
        // figure.
        auto shown = s.service->show_desktop(sample());
        if (!shown) state.SkipWithError(shown.error().message.c_str());
        s.drain();  // the replies that have come, as the UI loop would between commands
    }
    s.drain();
}
// Measured by wall clock, because time spent waiting on another thread or the bus does not show in
// this thread's CPU time.
BENCHMARK(BM_ShowDesktop)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ShowFallback(benchmark::State& state) {
    Setup s;
    if (!s.ok) {
        state.SkipWithError("no private bus or notification server");
        return;
    }
    // Built once outside the loop, unlike the sample in BM_ShowDesktop, so the two figures do not
    // cover quite the same work.
    const std::string title(200, 't'), body(500, 'b');
    for (auto _ : state) benchmark::DoNotOptimize(s.service->show_fallback(title, body));
    s.drain();
}
BENCHMARK(BM_ShowFallback)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_EscapeMarkup(benchmark::State& state) {
    // Half of the 500 characters are ampersands, so the escaping has both plain text and
    // replacements to deal with.
    const std::string body = std::string(250, 'b') + std::string(250, '&');
    for (auto _ : state) benchmark::DoNotOptimize(ormel::desktop::escape_markup(body));
}
BENCHMARK(BM_EscapeMarkup);

}  // namespace

BENCHMARK_MAIN();
