#include "desktop/win32/bindings.h"

namespace ormel::desktop {

// Placeholder until the Win32 bindings land: no binding is made yet.
DesktopBindings win32_bindings(std::string_view /*identifier*/) { return DesktopBindings{}; }

}  // namespace ormel::desktop
