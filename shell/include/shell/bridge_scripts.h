// The bridge's page scripts, from shell/scripts/*.js, embedded by the build with the names of
// shell/bridge_protocol.h written in. Each text is followed by a NUL, so `data()` is a C string.
#pragma once

#include <string_view>

namespace shell::scripts {

[[nodiscard]] std::string_view bridge_page();   // bridge_page.js: the page world's bridge object
[[nodiscard]] std::string_view bridge_relay();  // bridge_relay.js: the isolated world's relay
// bridge_webview.js: the page world's relay where the browser has no isolated world (Windows)
[[nodiscard]] std::string_view bridge_webview();

}  // namespace shell::scripts
