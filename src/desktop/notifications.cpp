#include "desktop/notifications.h"

#include <algorithm>
#include <deque>
#include <map>

#include <gio/gio.h>

#include "desktop/scripts.h"
#include "shell/log.h"

namespace ormel::desktop {

namespace {

constexpr std::string_view kLogDomain = "ormel-notifications";

// https://specifications.freedesktop.org/notification-spec/latest/protocol.html
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kDefaultAction = "default";

// Activations we still wait for. A server that never sends NotificationClosed (some keep
// notifications for good) must not make the map grow without end; the oldest go first.
constexpr std::size_t kMaxPending = 256;


struct BusDeleter {
    void operator()(GDBusConnection* c) const { g_object_unref(c); }
};
using BusPtr = std::unique_ptr<GDBusConnection, BusDeleter>;

// D-Bus strings are UTF-8 without NUL. The texts come from pages, so mend what would make
// the message invalid instead of letting GLib refuse (or cut) it.
std::string dbus_text(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (c != '\0') clean += c;
    if (g_utf8_validate(clean.data(), static_cast<gssize>(clean.size()), nullptr)) return clean;
    g_autofree gchar* valid = g_utf8_make_valid(clean.data(), static_cast<gssize>(clean.size()));
    return valid;
}

enum class BodyMarkup { Unknown, Supported, Unsupported };

}  // namespace

std::string escape_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

struct NotificationService::State {
    NotificationOptions options;
    shell::App* app = nullptr;
    BusPtr bus;
    std::string no_bus;  // why there is no bus, for the error of a show
    std::string product_name, identifier;
    guint action_subscription = 0, closed_subscription = 0, token_subscription = 0;
    guint name_watch = 0;
    // Cancelled when the service stops: replies still on their way then touch nothing.
    GCancellable* cancellable = g_cancellable_new();
    std::string server;  // the unique bus name that owns the notification name, or ""
    BodyMarkup markup = BodyMarkup::Unknown;  // what `server` said; asked once per owner

    struct Pending {
        std::string server;  // unique bus name of the server that gave the id
        std::function<void(std::string_view)> on_activated;
    };
    std::map<guint32, Pending> pending;
    std::deque<guint32> order;

    // The server treats the summary as plain text, but may read the body as markup. Escaped,
    // markup in the body shows as typed where the server reads markup; where it says it does
    // not, the escaping itself would show, so the text goes as it is. An unknown answer
    // (a server without GetCapabilities) escapes.
    [[nodiscard]] std::string body_text(std::string_view body) const {
        return markup == BodyMarkup::Unsupported ? dbus_text(body) : dbus_text(escape_markup(body));
    }

    void remember(guint32 id, std::string from, std::function<void(std::string_view)> on_activated) {
        if (pending.erase(id)) std::erase(order, id);
        pending.emplace(id, Pending{std::move(from), std::move(on_activated)});
        order.push_back(id);
        while (order.size() > kMaxPending) {
            pending.erase(order.front());
            order.pop_front();
        }
    }
    void forget(guint32 id) {
        if (pending.erase(id)) std::erase(order, id);
    }
    const Pending* find(guint32 id, const char* sender) const {
        auto it = pending.find(id);
        // Only the server that handed out the id may speak for it.
        if (it == pending.end() || !sender || it->second.server != sender) return nullptr;
        return &it->second;
    }

    // Asks a server that has just taken the name (a new one, or a replacement) whether it
    // reads body markup, once, without waiting: until it answers, bodies go escaped.
    void ask_capabilities() {
        g_dbus_connection_call(bus.get(), server.c_str(), kPath, kInterface, "GetCapabilities", nullptr,
                               G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable,
                               &State::on_capabilities,
                               new Asked{this, G_CANCELLABLE(g_object_ref(cancellable)), server});
    }
    struct Asked {
        State* state;
        GCancellable* cancellable;  // a reference of its own, so cancellation can be read
        std::string server;
        ~Asked() { g_object_unref(cancellable); }
    };
    static void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (g_cancellable_is_cancelled(asked->cancellable)) return;  // the service is gone
        State& self = *asked->state;
        if (self.server != asked->server) return;  // replaced meanwhile: its own answer counts
        // No usable answer: stays unknown, so bodies stay escaped.
        if (!reply) return;
        g_autofree const gchar** caps = nullptr;
        g_variant_get(reply, "(^a&s)", &caps);
        self.markup = BodyMarkup::Unsupported;
        for (const gchar** c = caps; c && *c; ++c)
            if (g_str_equal(*c, "body-markup")) self.markup = BodyMarkup::Supported;
    }
    static void on_name_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
        auto* self = static_cast<State*>(data);
        self->server = owner ? owner : "";
        self->markup = BodyMarkup::Unknown;
        if (!self->server.empty()) self->ask_capabilities();
    }
    static void on_name_vanished(GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<State*>(data);
        self->server.clear();
        self->markup = BodyMarkup::Unknown;
    }

    // A Notify on its way: what its reply needs to make the notification activatable.
    struct Sent {
        State* state;
        GCancellable* cancellable;  // a reference of its own, so cancellation can be read
        std::function<void(std::string_view)> on_activated;
        ~Sent() { g_object_unref(cancellable); }
    };
    static void on_notify_reply(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(GDBusMessage) reply =
            g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), result, &error);
        if (g_cancellable_is_cancelled(sent->cancellable)) return;  // the service is gone
        // The notification was handed over and the command has replied; a server that
        // refuses it now or never answers shows nothing, and no fallback is shown instead.
        if (!reply || g_dbus_message_to_gerror(reply, &error)) {
            shell::log::debug(kLogDomain, std::string("the notification server did not take a notification: ") +
                                              (error ? error->message : "no reply"));
            return;
        }
        GVariant* body = g_dbus_message_get_body(reply);
        if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)"))) return;
        guint32 id = 0;
        g_variant_get(body, "(u)", &id);
        // The reply names the server, which alone may later activate this id.
        const char* server = g_dbus_message_get_sender(reply);
        if (id != 0 && server && sent->on_activated)
            sent->state->remember(id, server, std::move(sent->on_activated));
    }

    ~State() { g_object_unref(cancellable); }

    void stop() {
        g_cancellable_cancel(cancellable);
        if (name_watch) g_bus_unwatch_name(std::exchange(name_watch, 0));
        if (bus) {
            for (guint* id : {&action_subscription, &closed_subscription, &token_subscription})
                if (*id) g_dbus_connection_signal_unsubscribe(bus.get(), std::exchange(*id, 0));
        }
        pending.clear();
        order.clear();
    }

    static void on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* signal,
                          GVariant* parameters, gpointer user_data) {
        auto* self = static_cast<State*>(user_data);
        if (g_str_equal(signal, "ActionInvoked") || g_str_equal(signal, "ActivationToken")) {
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
            guint32 id = 0;
            const gchar* value = nullptr;
            g_variant_get(parameters, "(u&s)", &id, &value);
            const Pending* entry = self->find(id, sender);
            if (!entry) return;
            if (g_str_equal(signal, "ActivationToken")) {
                // Sent just before ActionInvoked: lets the window really come to the front.
                if (self->app) self->app->set_activation_token(value);
                return;
            }
            if (!g_str_equal(value, kDefaultAction) || !entry->on_activated) return;
            // A copy: the callback may show another notification and so change the map.
            auto on_activated = entry->on_activated;
            on_activated(value);
        } else if (g_str_equal(signal, "NotificationClosed")) {
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
            guint32 id = 0, reason = 0;
            g_variant_get(parameters, "(uu)", &id, &reason);
            if (self->find(id, sender)) self->forget(id);
        }
    }
};

NotificationService::NotificationService() : NotificationService(NotificationOptions{}) {}

NotificationService::NotificationService(NotificationOptions options) : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
    if (state_->options.reply_timeout_ms <= 0) state_->options.reply_timeout_ms = 25000;
}

NotificationService::~NotificationService() { state_->stop(); }

shell::Result<shell::Service::Flow> NotificationService::init(shell::App& app) {
    State& s = *state_;
    s.app = &app;
    s.product_name = app.config().product_name;
    s.identifier = app.config().identifier;

    // No bus is no reason to stop the program: each show then reports why.
    g_autoptr(GError) error = nullptr;
    GDBusConnection* bus = nullptr;
    if (s.options.bus_address.empty()) {
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    } else {
        bus = g_dbus_connection_new_for_address_sync(
            s.options.bus_address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
    }
    if (!bus) {
        // GIO's text can quote the machine id (its autolaunch command line), which is not the
        // pages' business: they get a fixed text.
        s.no_bus = "no session bus: desktop notifications are not available";
        return Flow{};
    }
    s.bus.reset(bus);

    // Delivered on this thread's main context, the UI thread's: the activation runs there.
    for (auto [signal, slot] : {std::pair{"ActionInvoked", &s.action_subscription},
                                std::pair{"NotificationClosed", &s.closed_subscription},
                                std::pair{"ActivationToken", &s.token_subscription}}) {
        *slot = g_dbus_connection_signal_subscribe(bus, kName, kInterface, signal, kPath, nullptr,
                                                   G_DBUS_SIGNAL_FLAGS_NONE, &State::on_signal, &s, nullptr);
    }
    // Who serves notifications, and from then on every change of owner: each new owner is
    // asked for its capabilities once, not every notification.
    s.name_watch = g_bus_watch_name_on_connection(bus, kName, G_BUS_NAME_WATCHER_FLAGS_NONE, &State::on_name_appeared,
                                                  &State::on_name_vanished, &s, nullptr);
    return Flow{};
}

bool NotificationService::capabilities_known() const { return state_->markup != BodyMarkup::Unknown; }

void NotificationService::on_exit(shell::App& /*app*/) { state_->stop(); }

std::vector<shell::PageScript> NotificationService::page_scripts() const { return {{std::string(scripts::notification())}}; }

shell::Result<void> NotificationService::show_desktop(DesktopNotification notification) {
    State& s = *state_;
    if (!s.bus) return shell::fail(s.no_bus.empty() ? "no session bus" : s.no_bus);
    const std::string sender_id = dbus_text(notification.app_id.empty() ? s.identifier : notification.app_id);
    // A bus that is gone cannot take the call at all: that, and only that, is a failure.
    if (g_dbus_connection_is_closed(s.bus.get())) return shell::fail("the session bus connection is closed");

    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // The default action is what a click on the notification invokes; its label is shown
    // only by servers that list the default action among the buttons.
    g_variant_builder_add(&actions, "s", kDefaultAction);
    g_variant_builder_add(&actions, "s", "Open");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(sender_id.c_str()));

    const std::string summary = dbus_text(notification.title);
    const std::string body = s.body_text(notification.body);
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", dbus_text(s.product_name).c_str(), guint32{0},
                                         sender_id.c_str(), summary.c_str(), body.c_str(), &actions, &hints,
                                         gint32{-1});

    g_autoptr(GDBusMessage) call = g_dbus_message_new_method_call(kName, kPath, kInterface, "Notify");
    g_dbus_message_set_body(call, parameters);
    // Handed over without waiting: a slow server must not hold the window, and the command
    // replies once the bus has the message. The reply, whenever it comes, only makes the
    // notification activatable.
    g_dbus_connection_send_message_with_reply(
        s.bus.get(), call, G_DBUS_SEND_MESSAGE_FLAGS_NONE, s.options.reply_timeout_ms, nullptr, s.cancellable,
        &State::on_notify_reply,
        new State::Sent{&s, G_CANCELLABLE(g_object_ref(s.cancellable)), std::move(notification.on_activated)});
    return {};
}

shell::Result<void> NotificationService::show_fallback(std::string_view title, std::string_view body) {
    State& s = *state_;
    if (!s.bus) return shell::fail(s.no_bus.empty() ? "no session bus" : s.no_bus);
    const std::string sender_id = dbus_text(s.identifier);

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(sender_id.c_str()));
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));

    const std::string summary = dbus_text(title);
    // An empty second line, the body on the third.
    const std::string text = "\n" + s.body_text(body);
    // No actions: clicking it runs nothing of ours.
    GVariantBuilder no_actions;
    g_variant_builder_init(&no_actions, G_VARIANT_TYPE("as"));
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", dbus_text(s.product_name).c_str(), guint32{0},
                                         sender_id.c_str(), summary.c_str(), text.c_str(), &no_actions, &hints,
                                         gint32{-1});
    // No callback: sent without waiting for (or asking for) a reply; the outcome is dropped.
    g_dbus_connection_call(s.bus.get(), kName, kPath, kInterface, "Notify", parameters, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    return {};
}

}  // namespace ormel::desktop
