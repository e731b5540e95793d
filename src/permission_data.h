// The program's permission set, its one grant (the main window) and the resolved table the
// bridge consults, all derived from the command table. Fixed at build time; nothing changes
// them while the program runs.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "config.h"
#include "shell/permissions.h"

namespace ormel {

// "allow-set-badge" for ("allow-", "set_badge").
[[nodiscard]] std::string permission_id(std::string_view prefix, std::string_view command);

// An allow and a deny permission per command (in the commands' order); the main-window grant of
// every allow permission and the bridge's event requests, for local content and the service
// origin's pages; and that grant resolved by request name.
[[nodiscard]] shell::PermissionData derive_permission_data(std::span<const std::string_view> commands,
                                                           const ServiceOrigin& origin);

// Derived from the command table and the service origin once, on first use; the same record
// for the whole run.
[[nodiscard]] const shell::PermissionData& permission_data();

}  // namespace ormel
