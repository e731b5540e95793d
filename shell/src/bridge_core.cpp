// The native command bridge's checks and its own event requests.
#include "shell/bridge_core.h"

#include <algorithm>

#include "base/text.h"
#include "shell/bridge_args.h"
#include "shell/bridge_protocol.h"
#include "shell/bridge_text.h"
#include "shell/origin.h"
#include "url/url.h"

namespace shell::bridge {
namespace {

Reply refuse(std::string text) { return {false, std::move(text)}; }

}  // namespace

int json_depth(std::string_view text, int limit) {
    int depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"')
            in_string = true;
        else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) return deepest;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

Reply Bridge::handle(const Request& request, const Context& context) {
    // 1. The form: an address and a name that is short, valid UTF-8 text.
    std::string_view name = request.name.value_or("");
    if (!request.page_url || !request.name || name.size() > kMaxNameBytes || !base::is_utf8(name))
        return refuse(bridge_text::unreadable(name.substr(0, std::min(name.size(), kMaxNameBytes))));

    // 2. The relay's address is the document's own; the view's address must agree with it, so a
    //    request that races a navigation to another origin is refused rather than misjudged.
    const std::optional<url::Url> page = url::parse(*request.page_url);
    const std::optional<url::Url> view = url::parse(context.view_url);
    if (!page || !view || !same_url_origin(*view, *page)) return refuse(bridge_text::not_allowed(name));

    // 3. The permission table, over the address parsed above.
    if (!is_allowed(context.permissions, name, context.window_label, page, context.local))
        return refuse(bridge_text::not_allowed(name));

    // 4. The arguments: present, within the caps, JSON.
    if (!request.args || request.args->size() > kMaxRequestBytes ||
        json_depth(*request.args, kMaxJsonDepth) > kMaxJsonDepth)
        return refuse(bridge_text::unreadable(name));
    Json args = Json::parse(*request.args, nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded()) return refuse(bridge_text::unreadable(name));

    // 5. The bridge's own requests, then the program's.
    if (name == kEventSubscribe) return subscribe(name, args);
    if (name == kEventUnsubscribe) return unsubscribe(name, args);
    if (!context.dispatch) return refuse(bridge_text::not_found(name));
    std::optional<CommandReply> reply =
        context.dispatch(CommandRequest{name, args, context.window_label, *request.page_url, context.app});
    if (!reply) return refuse(bridge_text::not_found(name));
    return {reply->ok, std::move(reply->value)};
}

Reply Bridge::subscribe(std::string_view name, const Json& args) {
    auto event = args::short_string(name, args, "event", kMaxEventNameBytes);
    if (!event) return refuse(event.error().message);
    if (held_ >= kMaxSubscriptions) return refuse(bridge_text::too_many_subscriptions(kMaxSubscriptions));
    const std::uint32_t id = next_id_++;
    if (subscriptions_[*event].insert(id).second) ++held_;
    return {true, id};
}

Reply Bridge::unsubscribe(std::string_view name, const Json& args) {
    auto event = args::short_string(name, args, "event", kMaxEventNameBytes);
    if (!event) return refuse(event.error().message);
    auto id = args::u32(name, args, "id");
    if (!id) return refuse(id.error().message);
    if (auto it = subscriptions_.find(*event); it != subscriptions_.end()) {
        held_ -= it->second.erase(*id);
        if (it->second.empty()) subscriptions_.erase(it);
    }
    return {true, nullptr};
}

std::vector<std::uint32_t> Bridge::subscribers(std::string_view event) const {
    auto it = subscriptions_.find(event);
    if (it == subscriptions_.end()) return {};
    return {it->second.begin(), it->second.end()};
}

void Bridge::clear() {
    subscriptions_.clear();
    held_ = 0;
}

}  // namespace shell::bridge
