// The names and caps that the bridge's page scripts and its native side share. The build
// writes them into the scripts (`$NAME$` in a script under shell/scripts or src/desktop/scripts
// becomes the value below), so each is written down here alone. Standard library only: the
// build-time embedder includes this header.
#pragma once

#include <cstddef>
#include <string_view>

#include "shell/permissions.h"

namespace shell::bridge {

// The isolated script world of the relay, and the message handler that exists in it alone.
inline constexpr std::string_view kWorld = "ormel-bridge";
inline constexpr std::string_view kHandler = "ormelBridge";
// The page world's bridge object.
inline constexpr std::string_view kPageGlobal = "__ormel";
// DOM events between the page world and the relay.
inline constexpr std::string_view kRequestEvent = "ormel-bridge:request";
inline constexpr std::string_view kReplyEvent = "ormel-bridge:reply";
inline constexpr std::string_view kEventEvent = "ormel-bridge:event";
inline constexpr std::string_view kHelloEvent = "ormel-bridge:hello";
inline constexpr std::string_view kReadyEvent = "ormel-bridge:ready";
// The relay's function that the native side calls with (event, ids, payload text).
inline constexpr std::string_view kRelayEmit = "__ormelRelayEmit";

// Caps on what one page request may carry.
inline constexpr std::size_t kMaxRequestBytes = 8u * 1024u * 1024u;
inline constexpr int kMaxJsonDepth = 128;
inline constexpr std::size_t kMaxNameBytes = 1024;
// What one page may make the UI process keep for its event subscriptions.
inline constexpr std::size_t kMaxEventNameBytes = 256;
inline constexpr std::size_t kMaxSubscriptions = 1000;

// What the build writes into the scripts: a string becomes a JavaScript string literal, a
// number its decimal digits.
struct ScriptConstant {
    std::string_view name;
    std::string_view text;  // for strings
    std::size_t number = 0;
    bool is_number = false;
};

inline constexpr ScriptConstant kScriptConstants[] = {
    {"BRIDGE_WORLD", kWorld},
    {"BRIDGE_HANDLER", kHandler},
    {"BRIDGE_GLOBAL", kPageGlobal},
    {"REQUEST_EVENT", kRequestEvent},
    {"REPLY_EVENT", kReplyEvent},
    {"EVENT_EVENT", kEventEvent},
    {"HELLO_EVENT", kHelloEvent},
    {"READY_EVENT", kReadyEvent},
    {"RELAY_EMIT", kRelayEmit},
    {"EVENT_SUBSCRIBE", kEventSubscribe},
    {"EVENT_UNSUBSCRIBE", kEventUnsubscribe},
    {"MAX_REQUEST_BYTES", {}, kMaxRequestBytes, true},
    {"MAX_NAME_BYTES", {}, kMaxNameBytes, true},
};

}  // namespace shell::bridge
