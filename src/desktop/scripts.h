// The desktop services' page scripts, from src/desktop/scripts/*.js, embedded by the build with
// the bridge's shared names written in.
#pragma once

#include <string_view>

namespace ormel::desktop::scripts {

[[nodiscard]] std::string_view notification();  // notification.js
[[nodiscard]] std::string_view link_click();    // link_click.js

}  // namespace ormel::desktop::scripts
