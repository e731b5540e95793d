// The native end of the command bridge. Requests arrive from the isolated-world relay of a
// window's top frame with the page's real address; the window is the one whose content
// manager received them. Each is checked against the permission table before anything
// runs: the bridge's own event requests are handled here, everything else goes to the
// program's dispatch.
#include <string>

#include "backend.h"
#include "shell/bridge_args.h"
#include "shell/permissions.h"
#include "url/url.h"

namespace shell::gtk {
namespace {

constexpr std::size_t kMaxNameBytes = 1024;
// What one page may make the UI process keep for its event subscriptions.
constexpr std::size_t kMaxEventNameBytes = 256;
constexpr std::size_t kMaxSubscriptions = 1000;

std::string reply_text(bool ok, const Json& value) {
    // Invalid UTF-8 from a command's text must not throw out of the event loop.
    return Json::array({ok, value}).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string take_string(JSCValue* object, const char* key, bool* present, bool* is_null) {
    *present = false;
    *is_null = false;
    g_autoptr(JSCValue) value = jsc_value_object_get_property(object, key);
    if (!value) return {};
    if (jsc_value_is_null(value) || jsc_value_is_undefined(value)) {
        *is_null = true;
        return {};
    }
    if (!jsc_value_is_string(value)) return {};
    g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
    if (!bytes) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // The bytes carry a terminating NUL that is not part of the text.
    if (size > 0 && data[size - 1] == '\0') --size;
    *present = true;
    return std::string(data, size);
}

}  // namespace

bool same_origin(std::string_view a, std::string_view b) {
    auto x = url::parse(a);
    auto y = url::parse(b);
    if (!x || !y) return false;
    return x->scheme() == y->scheme() && x->host() == y->host() && x->port() == y->port();
}

int json_depth(std::string_view text, int limit) {
    int depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) return deepest;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

std::string WebWindow::handle_bridge_request(std::string_view page_url, std::string_view name,
                                             const std::string* args_text) {
    const auto& config = app_.config();
    // The relay's address is the document's own; the view's address must agree with it, so a
    // request that races a navigation to another origin is refused rather than misjudged.
    const char* view_uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    if (!view_uri || !same_origin(view_uri, page_url)) return reply_text(false, bridge_text::not_allowed(name));

    const Caller caller{spec_.label, page_url};
    if (!is_allowed(config.permissions.resolved, name, caller, LocalOrigin{kLocalScheme, kLocalHost}))
        return reply_text(false, bridge_text::not_allowed(name));

    if (!args_text || args_text->size() > kMaxRequestBytes || json_depth(*args_text, kMaxJsonDepth) > kMaxJsonDepth)
        return reply_text(false, bridge_text::invalid_payload(name));
    Json args = Json::parse(*args_text, nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded()) return reply_text(false, bridge_text::invalid_payload(name));

    if (name == kEventSubscribe) {
        auto event = args::short_string(name, args, "event", kMaxEventNameBytes);
        if (!event) return reply_text(false, event.error().message);
        std::size_t held = 0;
        for (const auto& [_, ids] : subscriptions_) held += ids.size();
        if (held >= kMaxSubscriptions)
            return reply_text(false, bridge_text::too_many_subscriptions(name, kMaxSubscriptions));
        const std::uint32_t id = next_subscription_++;
        subscriptions_[*event].insert(id);
        return reply_text(true, id);
    }
    if (name == kEventUnsubscribe) {
        auto event = args::short_string(name, args, "event", kMaxEventNameBytes);
        if (!event) return reply_text(false, event.error().message);
        auto id = args::u32(name, args, "id");
        if (!id) return reply_text(false, id.error().message);
        if (auto it = subscriptions_.find(*event); it != subscriptions_.end()) {
            it->second.erase(*id);
            if (it->second.empty()) subscriptions_.erase(it);
        }
        return reply_text(true, nullptr);
    }

    const CommandDispatch& dispatch = app_.dispatch();
    if (!dispatch) return reply_text(false, bridge_text::not_found(name));
    const std::string label = spec_.label;
    const std::string url(page_url);
    std::optional<CommandReply> reply = dispatch(CommandRequest{name, args, label, url, app_});
    if (!reply) return reply_text(false, bridge_text::not_found(name));
    return reply_text(reply->ok, reply->value);
}

gboolean WebWindow::on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                      gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    if (!message) {
        webkit_script_message_reply_return_error_message(reply, "no message");
        return TRUE;
    }
    std::string text;
    bool announced = false, null_announce = false;
    const std::string announce =
        jsc_value_is_object(message) ? take_string(message, "announce", &announced, &null_announce) : std::string();
    if (announced) {
        self->announce_navigation(announce);
        text = reply_text(true, nullptr);
    } else if (!jsc_value_is_object(message)) {
        text = reply_text(false, bridge_text::invalid_payload(""));
    } else {
        bool has_url = false, has_name = false, has_args = false, null_url = false, null_name = false,
             null_args = false;
        const std::string page_url = take_string(message, "url", &has_url, &null_url);
        std::string name = take_string(message, "name", &has_name, &null_name);
        const std::string args = take_string(message, "args", &has_args, &null_args);
        if (!has_url || !has_name || name.size() > kMaxNameBytes || !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
            if (name.size() > kMaxNameBytes) name.resize(kMaxNameBytes);
            text = reply_text(false, bridge_text::invalid_payload(name));
        } else {
            text = self->handle_bridge_request(page_url, name, has_args ? &args : nullptr);
        }
    }
    JSCContext* context = jsc_value_get_context(message);
    g_autoptr(JSCValue) value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    return TRUE;
}

Result<void> WebWindow::emit(std::string_view event, const Json& payload) {
    if (!app_.on_ui_thread()) {
        app_.post([label = spec_.label, event = std::string(event), payload](App& app) {
            if (auto* w = app.window(label)) static_cast<void>(w->emit(event, payload));
        });
        return {};
    }
    if (auto r = alive(); !r) return r;
    auto it = subscriptions_.find(event);
    if (it == subscriptions_.end() || it->second.empty()) return {};
    Json ids = Json::array();
    for (auto id : it->second) ids.push_back(id);
    const std::string text =
        Json::array({std::string(event), ids, payload}).dump(-1, ' ', false, Json::error_handler_t::replace);
    // The text goes in as a JSON string literal, which is also a JavaScript one.
    const std::string script =
        "window.__ormelRelayEmit(" + Json(text).dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorld,
                                        nullptr, nullptr, nullptr, nullptr);
    return {};
}

}  // namespace shell::gtk
