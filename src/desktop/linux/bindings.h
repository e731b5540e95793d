// The Linux bindings of the desktop services.
#pragma once

#include <string_view>

#include "desktop/bindings.h"

namespace ormel::desktop {

// For the application `identifier`. Reads this launch's activation token from the
// environment, so call it before the window shell starts.
[[nodiscard]] DesktopBindings linux_bindings(std::string_view identifier);

}  // namespace ormel::desktop
