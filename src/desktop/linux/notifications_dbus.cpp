#include "desktop/linux/notifications_dbus.h"

#include <gio/gio.h>

#include <utility>

#include "base/linux/gobject_ptr.h"
#include "base/text.h"
#include "base/translation.h"
#include "shell/log.h"

namespace ormel::desktop {

namespace {

constexpr std::string_view kLogDomain = "ormel-notifications";

// https://specifications.freedesktop.org/notification-spec/latest/protocol.html
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kDefaultAction = "default";

// D-Bus strings are UTF-8 without NUL. The texts come from pages, so mend what would make
// the message invalid instead of letting GLib refuse (or cut) it.
std::string dbus_text(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (c != '\0') clean += c;
    if (g_utf8_validate(clean.data(), static_cast<gssize>(clean.size()), nullptr)) return clean;  // the usual case
    return base::utf8_sanitize(clean);
}

// The Notify call's parameters for `request`.
GVariant* notify_parameters(const NotificationRequest& request) {
    const std::string sender_id = dbus_text(request.sender_id);
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (request.activatable) {
        // The default action is what a click on the notification invokes; its label is
        // shown only by servers that list the default action among the buttons.
        g_variant_builder_add(&actions, "s", kDefaultAction);
        // TRANSLATORS: the button of a notification that opens what it is about.
        g_variant_builder_add(&actions, "s", base::tr("Open"));
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(sender_id.c_str()));
    if (request.silent) g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    return g_variant_new("(susssasa{sv}i)", dbus_text(request.app_name).c_str(), guint32{0}, sender_id.c_str(),
                         dbus_text(request.summary).c_str(), dbus_text(request.body).c_str(), &actions, &hints,
                         gint32{-1});
}

}  // namespace

struct DbusNotificationServer::State {
    NotificationOptions options;
    Listener* listener = nullptr;
    base::GPtr<GDBusConnection> bus;
    guint action_subscription = 0, closed_subscription = 0, token_subscription = 0;
    guint name_watch = 0;
    // Cancelled when the service stops: replies still on their way then touch nothing.
    base::GPtr<GCancellable> cancellable = base::GPtr<GCancellable>::adopt(g_cancellable_new());
    std::string server;                       // the unique bus name that owns the notification name, or ""
    BodyMarkup markup = BodyMarkup::Unknown;  // what `server` said; asked once per owner

    // Asks a server that has just taken the name (a new one, or a replacement) whether it
    // reads body markup, once, without waiting: until it answers, bodies go escaped.
    void ask_capabilities() {
        g_dbus_connection_call(bus.get(), server.c_str(), kPath, kInterface, "GetCapabilities", nullptr,
                               G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable.get(),
                               &State::on_capabilities,
                               new Asked{this, base::GPtr<GCancellable>::ref(cancellable.get()), server});
    }
    struct Asked {
        State* state;
        base::GPtr<GCancellable> cancellable;  // a reference of its own, so cancellation can be read
        std::string server;
    };
    static void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (g_cancellable_is_cancelled(asked->cancellable.get())) return;  // the service is gone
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

    static void on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* signal,
                          GVariant* parameters, gpointer user_data) {
        auto* self = static_cast<State*>(user_data);
        if (!self->listener || !sender) return;
        if (g_str_equal(signal, "ActionInvoked") || g_str_equal(signal, "ActivationToken")) {
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
            guint32 id = 0;
            const gchar* value = nullptr;
            g_variant_get(parameters, "(u&s)", &id, &value);
            if (g_str_equal(signal, "ActivationToken"))
                self->listener->on_activation_token(id, sender, value);
            else
                self->listener->on_action(id, sender, value);
        } else if (g_str_equal(signal, "NotificationClosed")) {
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
            guint32 id = 0, reason = 0;
            g_variant_get(parameters, "(uu)", &id, &reason);
            self->listener->on_closed(id, sender);
        }
    }

    void stop() {
        g_cancellable_cancel(cancellable.get());
        if (name_watch) g_bus_unwatch_name(std::exchange(name_watch, 0));
        if (bus) {
            for (guint* id : {&action_subscription, &closed_subscription, &token_subscription})
                if (*id) g_dbus_connection_signal_unsubscribe(bus.get(), std::exchange(*id, 0));
        }
        listener = nullptr;
    }

    // Sends Notify and waits (bounded) for the answer: a refusal is the show's failure, so the
    // caller can show its fallback, or report that nothing could be shown.
    shell::Result<void> notify(const NotificationRequest& request, const Shown& on_shown) {
        auto call = base::GPtr<GDBusMessage>::adopt(g_dbus_message_new_method_call(kName, kPath, kInterface, "Notify"));
        g_dbus_message_set_body(call.get(), notify_parameters(request));
        g_autoptr(GError) error = nullptr;
        auto reply = base::GPtr<GDBusMessage>::adopt(g_dbus_connection_send_message_with_reply_sync(
            bus.get(), call.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, options.reply_timeout_ms, nullptr, nullptr, &error));
        if (!reply && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
            shell::log::debug(kLogDomain, "the notification server has not answered; it may still show it");
            return {};
        }
        if (!reply || g_dbus_message_to_gerror(reply.get(), &error)) {
            if (error) g_dbus_error_strip_remote_error(error);
            return shell::fail(std::string("the notification server did not show it: ") +
                               (error ? error->message : "no answer"));
        }
        GVariant* body = g_dbus_message_get_body(reply.get());
        if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)"))) return {};
        guint32 id = 0;
        g_variant_get(body, "(u)", &id);
        // The reply names the server, which alone may later activate this id.
        const char* sender = g_dbus_message_get_sender(reply.get());
        if (on_shown) on_shown(id, sender ? sender : "");
        return {};
    }

    shell::Result<void> can_send() const {
        if (!bus) return shell::fail("no session bus");
        // A bus that is gone cannot take the call at all: that, and only that, is a failure.
        if (g_dbus_connection_is_closed(bus.get())) return shell::fail("the session bus connection is closed");
        return {};
    }
};

DbusNotificationServer::DbusNotificationServer(NotificationOptions options) : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
    if (state_->options.reply_timeout_ms <= 0) state_->options.reply_timeout_ms = 5000;
}

DbusNotificationServer::~DbusNotificationServer() { state_->stop(); }

shell::Result<void> DbusNotificationServer::start(Listener& listener) {
    State& s = *state_;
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
    // GIO's text can quote the machine id (its autolaunch command line), which is not the
    // pages' business: they get a fixed text.
    if (!bus) return shell::fail("no session bus: desktop notifications are not available");
    s.bus = base::GPtr<GDBusConnection>::adopt(bus);
    s.listener = &listener;

    // Delivered on this thread's main context, the UI thread's: the activation runs there.
    for (auto [signal, slot] :
         {std::pair{"ActionInvoked", &s.action_subscription}, std::pair{"NotificationClosed", &s.closed_subscription},
          std::pair{"ActivationToken", &s.token_subscription}}) {
        *slot = g_dbus_connection_signal_subscribe(bus, kName, kInterface, signal, kPath, nullptr,
                                                   G_DBUS_SIGNAL_FLAGS_NONE, &State::on_signal, &s, nullptr);
    }
    // Who serves notifications, and from then on every change of owner: each new owner is
    // asked for its capabilities once, not every notification.
    s.name_watch = g_bus_watch_name_on_connection(bus, kName, G_BUS_NAME_WATCHER_FLAGS_NONE, &State::on_name_appeared,
                                                  &State::on_name_vanished, &s, nullptr);
    return {};
}

void DbusNotificationServer::stop() { state_->stop(); }

BodyMarkup DbusNotificationServer::body_markup() const { return state_->markup; }

shell::Result<void> DbusNotificationServer::show(const NotificationRequest& request, Shown on_shown) {
    State& s = *state_;
    TRY(s.can_send());
    return s.notify(request, on_shown);
}

shell::Result<void> DbusNotificationServer::show_fallback(const NotificationRequest& request) {
    State& s = *state_;
    TRY(s.can_send());
    return s.notify(request, nullptr);
}

}  // namespace ormel::desktop
