// The native command bridge's request and reply: what a page's call(name, args) reaches.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/shell.h"

namespace shell {

struct CommandRequest {
    std::string_view name;
    const Json& args;  // whatever the page sent; not necessarily an object
    std::string_view window_label;
    std::string_view page_url;
    App& app;
};

// A command's reply: Ok(result) or Err(error value), both JSON.
struct CommandReply {
    bool ok = true;
    Json value;
    static CommandReply success(Json v) { return {true, std::move(v)}; }
    static CommandReply failure(Json v) { return {false, std::move(v)}; }
};

// nullopt: "not handled" (the bridge then answers with its not-found error).
using CommandDispatch = std::function<std::optional<CommandReply>(const CommandRequest&)>;

}  // namespace shell
