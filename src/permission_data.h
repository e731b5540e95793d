// The program's permission set, its one grant (the main window) and the resolved table the
// bridge consults. Fixed at build time; nothing changes it while the program runs.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "shell/permissions.h"

namespace ormel {

// The five application commands, in the order the permission set lists them.
inline constexpr std::array<std::string_view, 5> kCommandNames = {"get_autostart", "notify", "open_external",
                                                                  "set_autostart", "set_badge"};

// "allow-set-badge" for ("allow-", "set_badge").
[[nodiscard]] std::string permission_id(std::string_view prefix, std::string_view command);

// The URL pattern of the service origin: "https://<service host>/*".
[[nodiscard]] std::string service_origin_pattern();

// Built once on first use; the same record for the whole run.
[[nodiscard]] const shell::PermissionData& permission_data();

}  // namespace ormel
