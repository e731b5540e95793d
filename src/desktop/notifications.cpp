#include "desktop/notifications.h"

#include <algorithm>
#include <deque>
#include <map>

#include <gio/gio.h>

namespace ormel::desktop {

namespace {

// https://specifications.freedesktop.org/notification-spec/latest/protocol.html
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kDefaultAction = "default";

// Activations we still wait for. A server that never sends NotificationClosed (some keep
// notifications for good) must not make the map grow without end; the oldest go first.
constexpr std::size_t kMaxPending = 256;

// The page's Notification, replaced. Pages show notifications through the `notify` command
// only; these two requests are refused by the permission table, so a notification made here
// is never shown and its refusal surfaces as an unhandled rejection, nowhere else.
constexpr const char* kNotificationScript = R"JS((() => {
  "use strict";
  if (window.top !== window) return;
  const P = Promise, str = String, defineProperties = Object.defineProperties;
  const call = (name, args) => {
    const bridge = window.__ormel;
    if (!bridge || typeof bridge.call !== "function") return P.reject(new Error("the native bridge is not available"));
    return bridge.call(name, args);
  };
  const text = (value) => {
    try { return value === undefined || value === null ? "" : str(value); } catch (_) { return ""; }
  };
  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      const o = options !== null && typeof options === "object" ? options : {};
      const read = (key) => { try { return o[key]; } catch (_) { return undefined; } };
      const fields = {
        title: text(title), body: text(read("body")), tag: text(read("tag")), icon: text(read("icon")),
        lang: text(read("lang")), dir: text(read("dir")) || "auto",
      };
      const data = read("data");
      const props = { data: { value: data === undefined ? null : data, enumerable: true } };
      for (const key in fields) props[key] = { value: fields[key], enumerable: true };
      defineProperties(this, props);
      this.onclick = null; this.onshow = null; this.onerror = null; this.onclose = null;
      // Deliberately left unhandled, and never awaited: the constructor returns at once.
      call("notification:notify", { title: fields.title, options: { body: fields.body, tag: fields.tag,
        icon: fields.icon, lang: fields.lang, dir: fields.dir } });
    }
    close() {}
    static get permission() { return "granted"; }
    static set permission(_) { throw new TypeError("Notification.permission is read-only"); }
    static get maxActions() { return 0; }
    static requestPermission(callback) {
      const answer = call("notification:request_permission");
      if (typeof callback === "function") answer.then(callback, () => {});
      return answer;
    }
  }
  Object.defineProperty(window, "Notification", { value: Notification, writable: true, configurable: true });
})();
)JS";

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

// "GDBus.Error:org.example.Name: text" -> "text": the name is for programs, not people.
std::string error_text(const GError* error) {
    g_autoptr(GError) copy = g_error_copy(error);
    g_dbus_error_strip_remote_error(copy);
    return copy->message;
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
    BodyMarkup markup = BodyMarkup::Unknown;
    std::string markup_server;  // the server that answered GetCapabilities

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

    void remember(guint32 id, std::string server, std::function<void(std::string_view)> on_activated) {
        if (pending.erase(id)) std::erase(order, id);
        pending.emplace(id, Pending{std::move(server), std::move(on_activated)});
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

    // Asks the server once (again after it was replaced) whether it reads body markup. Only
    // a server that does not answer at all is an error, so a show waits for it once at most.
    shell::Result<void> learn_markup(int timeout_ms) {
        if (markup != BodyMarkup::Unknown) return {};
        g_autoptr(GDBusMessage) call = g_dbus_message_new_method_call(kName, kPath, kInterface, "GetCapabilities");
        g_autoptr(GError) error = nullptr;
        g_autoptr(GDBusMessage) reply = g_dbus_connection_send_message_with_reply_sync(
            bus.get(), call, G_DBUS_SEND_MESSAGE_FLAGS_NONE, timeout_ms, nullptr, nullptr, &error);
        if (!reply) return shell::fail(error_text(error));  // timed out, or the bus is gone
        GVariant* body = g_dbus_message_get_body(reply);
        if (g_dbus_message_get_message_type(reply) != G_DBUS_MESSAGE_TYPE_METHOD_RETURN || !body ||
            !g_variant_is_of_type(body, G_VARIANT_TYPE("(as)")))
            return {};  // no usable answer: stays unknown, and Notify tells the rest
        g_autofree const gchar** caps = nullptr;
        g_variant_get(body, "(^a&s)", &caps);
        markup = BodyMarkup::Unsupported;
        for (const gchar** c = caps; c && *c; ++c)
            if (g_str_equal(*c, "body-markup")) markup = BodyMarkup::Supported;
        const char* sender = g_dbus_message_get_sender(reply);
        markup_server = sender ? sender : "";
        return {};
    }

    void stop() {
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
    if (state_->options.call_timeout_ms <= 0) state_->options.call_timeout_ms = 3000;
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
    return Flow{};
}

void NotificationService::on_exit(shell::App& /*app*/) { state_->stop(); }

std::vector<shell::PageScript> NotificationService::page_scripts() const { return {{kNotificationScript}}; }

shell::Result<void> NotificationService::show_desktop(DesktopNotification notification) {
    State& s = *state_;
    if (!s.bus) return shell::fail(s.no_bus.empty() ? "no session bus" : s.no_bus);
    const std::string sender_id = dbus_text(notification.app_id.empty() ? s.identifier : notification.app_id);
    // One bound for the whole show, the capabilities question included.
    const gint64 started = g_get_monotonic_time();
    if (auto learned = s.learn_markup(s.options.call_timeout_ms); !learned) return learned;
    const gint64 spent_ms = (g_get_monotonic_time() - started) / 1000;
    const int timeout_ms = static_cast<int>(std::max<gint64>(1, s.options.call_timeout_ms - spent_ms));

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
    g_autoptr(GError) error = nullptr;
    // Synchronous, so the command's reply tells whether the desktop took it, but bounded.
    // The reply message also names the server, which alone may later activate this id.
    g_autoptr(GDBusMessage) reply = g_dbus_connection_send_message_with_reply_sync(
        s.bus.get(), call, G_DBUS_SEND_MESSAGE_FLAGS_NONE, timeout_ms, nullptr, nullptr, &error);
    if (!reply) return shell::fail(error_text(error));
    if (g_dbus_message_to_gerror(reply, &error)) return shell::fail(error_text(error));
    GVariant* result = g_dbus_message_get_body(reply);
    if (!result || !g_variant_is_of_type(result, G_VARIANT_TYPE("(u)")))
        return shell::fail("the notification server gave an invalid reply");
    guint32 id = 0;
    g_variant_get(result, "(u)", &id);
    const char* server = g_dbus_message_get_sender(reply);
    // Another server took over since we asked: ask it next time.
    if (!server || s.markup_server != server) s.markup = BodyMarkup::Unknown;
    if (id != 0 && server && notification.on_activated) s.remember(id, server, std::move(notification.on_activated));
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
