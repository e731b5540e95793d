// The engine's end of the command bridge. Requests arrive from the isolated-world relay of a
// window's top frame with the page's real address; the window is the one whose content
// manager received them. The bridge core (shell/bridge_core.h) judges and answers them;
// this file only takes them from the engine and hands replies and events back.
#include <optional>
#include <string>

#include "backend.h"
#include "shell/bridge_args.h"
#include "shell/bridge_protocol.h"
#include "shell/bridge_text.h"
#include "shell/log.h"

namespace shell::gtk {
namespace {

constexpr std::string_view kLogDomain = "ormel-bridge";

// A string property of the message, as UTF-8 bytes; none when absent or not a string.
std::optional<std::string> take_string(JSCValue* object, const char* key) {
    g_autoptr(JSCValue) value = jsc_value_object_get_property(object, key);
    if (!value || !jsc_value_is_string(value)) return std::nullopt;
    g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
    if (!bytes) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // The bytes carry a terminating NUL that is not part of the text.
    if (size > 0 && data[size - 1] == '\0') --size;
    return std::string(data, size);
}

// A boolean property of the message; false when absent or of another type.
bool take_flag(JSCValue* object, const char* key) {
    g_autoptr(JSCValue) value = jsc_value_object_get_property(object, key);
    return value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
}

// The reply as a structured value of the message's context: { ok, value }.
JSCValue* reply_value(JSCContext* context, const bridge::Reply& reply) {
    // Most commands answer true, false or null: their texts are known.
    if (reply.ok && reply.value.is_null()) return jsc_value_new_from_json(context, R"({"ok":true,"value":null})");
    if (reply.ok && reply.value.is_boolean())
        return jsc_value_new_from_json(
            context, reply.value.get<bool>() ? R"({"ok":true,"value":true})" : R"({"ok":true,"value":false})");
    // Invalid UTF-8 from a command's text must not throw out of the event loop.
    const std::string text =
        Json{{"ok", reply.ok}, {"value", reply.value}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    return jsc_value_new_from_json(context, text.c_str());
}

// Emitting an event is fire-and-forget; a page that cannot take it leaves a debug line.
void on_emitted(GObject* view, GAsyncResult* result, gpointer) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!value && error)
        log::debug(kLogDomain, [&] { return std::string("an event did not reach the page: ") + error->message; });
}

}  // namespace

gboolean ShellWindow::on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                        gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    if (!message) {
        webkit_script_message_reply_return_error_message(reply, bridge_text::no_message().c_str());
        return TRUE;
    }
    bridge::Reply answer;
    // A request, the common kind, carries the page's address; a link announcement none.
    std::optional<std::string> page_url;
    std::optional<std::string> announce;
    if (jsc_value_is_object(message)) {
        page_url = take_string(message, "url");
        if (!page_url) announce = take_string(message, "announce");
    }
    if (!jsc_value_is_object(message)) {
        answer = {false, bridge_text::unreadable("")};
    } else if (announce) {
        self->announce_navigation(std::move(*announce), take_flag(message, "trusted"));
        answer = {true, nullptr};
    } else {
        const std::optional<std::string> name = take_string(message, "name");
        const std::optional<std::string> args = take_string(message, "args");
        const char* view_uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
        const bridge::Context context{
            self->spec_.label,         view_uri ? view_uri : "", self->app_.config().permissions.resolved,
            self->app_.local_origin(), self->app_.dispatch(),    self->app_};
        answer = self->bridge_.handle({page_url, name, args}, context);
    }
    g_autoptr(JSCValue) value = reply_value(jsc_value_get_context(message), answer);
    if (value)
        webkit_script_message_reply_return_value(reply, value);
    else
        webkit_script_message_reply_return_error_message(reply, bridge_text::no_reply().c_str());
    return TRUE;
}

Result<void> ShellWindow::emit(std::string_view event, const Json& payload) {
    if (!app_.on_ui_thread()) {
        app_.post([label = spec_.label, event = std::string(event), payload](App& app) {
            if (auto* w = app.window(label))
                log::dropped(kLogDomain, w->emit(event, payload), [&] { return "the event " + event; });
        });
        return {};
    }
    TRY(alive());
    if (bridge_.subscribers(event).empty()) return {};
    if (!g_utf8_validate(event.data(), static_cast<gssize>(event.size()), nullptr))
        return fail("an event name must be UTF-8 text");
    // The engine passes numbers, strings and dictionaries to the function: the payload, which may
    // be any JSON, goes as its text.
    static const std::string body = "window." + std::string(bridge::kRelayEmit) + "(event, payload);";
    const std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert_value(&args, "event", g_variant_new_take_string(g_strndup(event.data(), event.size())));
    g_variant_dict_insert_value(&args, "payload", g_variant_new_string(text.c_str()));
    webkit_web_view_call_async_javascript_function(view_, body.c_str(), static_cast<gssize>(body.size()),
                                                   g_variant_dict_end(&args), kBridgeWorld, nullptr, nullptr,
                                                   on_emitted, nullptr);
    return {};
}

}  // namespace shell::gtk
