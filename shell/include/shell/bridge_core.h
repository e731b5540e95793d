// The native command bridge apart from the engine: what one relayed request is checked for,
// the bridge's own event requests, the page's event subscriptions, and the hand-over to the
// program's dispatch. A backend gathers the request from its engine, calls `handle` and sends
// the reply back; it trusts nothing else the page says.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command.h"
#include "shell/permissions.h"
#include "shell/shell.h"

namespace url {
class Url;
}  // namespace url

namespace shell::bridge {

// Nesting depth of a JSON text, counted outside strings; stops counting past `limit`.
[[nodiscard]] int json_depth(std::string_view text, int limit);

// One request as the relay handed it over. Absent fields are ones the relay did not send as
// text; the arguments are the page's JSON text, unparsed.
struct Request {
    std::optional<std::string_view> page_url;  // the document's own address, read in the isolated world
    std::optional<std::string_view> name;
    std::optional<std::string_view> args;
};

// The check sees the JSON value's invariant assertions in the implicit move as throwing.
struct Reply {  // NOLINT(bugprone-exception-escape)
    bool ok = true;
    Json value;
};

// What the request is judged against, besides itself.
struct Context {
    std::string_view window_label;
    std::string_view view_url;  // the view's current address; "" when it has none
    const ResolvedPermissions& permissions;
    LocalOrigin local;
    const CommandDispatch& dispatch;  // may be empty
    App& app;
};

// The bridge of one window: its page's event subscriptions live here and go with the page.
class Bridge {
public:
    // Checks, in this order: the request's form, the page's address against the view's origin,
    // the permission table, the arguments' size, depth and syntax; then runs the bridge's own
    // event request or hands the request to the dispatch. Every request gets a reply.
    [[nodiscard]] Reply handle(const Request& request, const Context& context);

    // The ids subscribed to `event`, in ascending order.
    [[nodiscard]] std::vector<std::uint32_t> subscribers(std::string_view event) const;
    [[nodiscard]] std::size_t subscription_count() const { return held_; }
    // A new document (or none): the previous page's subscriptions went with it.
    void clear();

private:
    Reply subscribe(std::string_view name, const Json& args);
    Reply unsubscribe(std::string_view name, const Json& args);

    std::map<std::string, std::set<std::uint32_t>, std::less<>> subscriptions_;
    std::size_t held_ = 0;
    std::uint32_t next_id_ = 1;
};

}  // namespace shell::bridge
