// The Windows bindings of the desktop services.
#pragma once

#include <string_view>

#include "desktop/bindings.h"

namespace ormel::desktop {

// For the application `identifier`.
[[nodiscard]] DesktopBindings win32_bindings(std::string_view identifier);

}  // namespace ormel::desktop
