// Where the web-process extension sends a refused main-frame request that starts a load: an
// address of a scheme nothing serves, so the provisional load fails before anything leaves
// the machine and the committed page stays. The UI process knows a failure there for the
// refusal it is and shows nothing for it.
#pragma once

namespace shell::gtk {

inline constexpr const char kRefusedNavigationAddress[] = "ormel-refused:navigation";

}  // namespace shell::gtk
